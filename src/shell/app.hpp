#pragma once
// The application handle: events to the page, managed states, the system browser.
// Cheap to copy; every copy names the same application; usable from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/main_thread.hpp"
#include "shell/reply.hpp"

namespace noxar::shell {

// Receives the events that the native side sends to every window.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread; a failure is the sink's own business and never reported back.
  virtual void emit(std::string_view event, const JsonValue& payload) = 0;
};

// Keeps every event it is given, in order (for tests and for code that runs without a window).
class RecordingEvents final : public EventSink {
 public:
  struct Event {
    std::string name;
    JsonValue payload;
  };
  void emit(std::string_view event, const JsonValue& payload) override;
  std::vector<Event> events() const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// True for the addresses the page may open in the system browser: "^https?://.+".
bool is_openable_url(std::string_view url);

class App {
 public:
  // Opens an address that passed is_openable_url; returns false when it could not be handed on.
  using UrlLauncher = std::function<bool(const std::string& url)>;

  struct Parts {
    std::shared_ptr<EventSink> events;        // null: events are dropped
    std::shared_ptr<MainThread> main_thread;  // null: tasks run on the posting thread
    UrlLauncher launch_url;                   // null: nothing can be opened
    std::function<void()> exit;               // null: exit() does nothing
  };

  explicit App(Parts parts);

  // An application without a window: events go to `events` (a RecordingEvents by default),
  // replies are delivered through `main_thread` (inline by default), addresses are handed to
  // `launch_url` (refused by default).
  static App for_tests(std::shared_ptr<EventSink> events = nullptr,
                       std::shared_ptr<MainThread> main_thread = nullptr,
                       UrlLauncher launch_url = nullptr);

  // Sends one event to every window (or, for a copy made by with_events, to its sink). Any
  // thread; failures are ignored.
  void emit(std::string_view event, const JsonValue& payload) const;

  // The same application, whose events go to `events` instead: what a command gets, so that the
  // events of its work reach only the page load that asked for it.
  App with_events(std::shared_ptr<EventSink> events) const;

  // Registers a managed state under its type for the life of the application. A type that is
  // already managed is refused: the first value stays and false is returned.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_erased(typeid(T), std::shared_ptr<void>(std::move(value)));
  }

  // The managed state of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  // Opens the address in the system's default browser when it matches "^https?://.+";
  // every other address is refused (false).
  bool open_url(std::string_view url) const;

  // Asks the event loop to close every window and end.
  void exit() const;

  const std::shared_ptr<MainThread>& main_thread() const;

  // Where emit sends: the sink of with_events, else the one given at construction (a
  // RecordingEvents for App::for_tests() without one).
  std::shared_ptr<EventSink> events() const;

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;

  struct Core;
  std::shared_ptr<Core> core_;
  std::shared_ptr<EventSink> events_;  // null: the Core's
};

}  // namespace noxar::shell
