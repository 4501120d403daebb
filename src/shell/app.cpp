/*
 * Implements the application handle as a pointer to one shared Core plus an optional sink of the
 * copy's own. Events go through events(), which prefers the copy's sink, while managed states, the
 * URL launcher, the exit hook and the main thread come from the Core, so they are the same for
 * every copy.
 */
#include "shell/app.hpp"

namespace noxar::shell {

void RecordingEvents::emit(std::string_view event, const JsonValue& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back(Event{std::string(event), payload});
}

std::vector<RecordingEvents::Event> RecordingEvents::events() const {
  std::lock_guard lock(mutex_);
  // Copied while the lock is held, so the caller can walk the list while other threads go on
  // emitting.
  return events_;
}

std::vector<std::string> RecordingEvents::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : events_) names.push_back(e.name);
  return names;
}

bool is_openable_url(std::string_view url) {
  // "^https?://.+" where '.' is any character but a line feed.
  std::string_view rest;
  if (url.starts_with("https://"))
    rest = url.substr(8);
  else if (url.starts_with("http://"))
    rest = url.substr(7);
  else
    return false;
  return !rest.empty() && rest.front() != '\n';
}

struct App::Core {
  Parts parts;
  mutable std::mutex states_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
};

App::App(Parts parts) : core_(std::make_shared<Core>()) {
  // Filled in before the parts are moved into the Core, so main_thread() does not have to deal
  // with null.
  if (!parts.main_thread) parts.main_thread = std::make_shared<InlineThread>();
  core_->parts = std::move(parts);
}

App App::for_tests(std::shared_ptr<EventSink> events, std::shared_ptr<MainThread> main_thread,
                   UrlLauncher launch_url) {
  if (!events) events = std::make_shared<RecordingEvents>();
  return App(Parts{std::move(events), std::move(main_thread), std::move(launch_url), nullptr});
}

void App::emit(std::string_view event, const JsonValue& payload) const {
  if (auto sink = events()) sink->emit(event, payload);
}

App App::with_events(std::shared_ptr<EventSink> events) const {
  // The copy shares core_, so states registered through either handle are found by both; a null
  // sink here falls back to the Core's.
  App copy = *this;
  copy.events_ = std::move(events);
  return copy;
}

bool App::open_url(std::string_view url) const {
  if (!is_openable_url(url) || !core_->parts.launch_url) return false;
  return core_->parts.launch_url(std::string(url));
}

void App::exit() const {
  if (core_->parts.exit) core_->parts.exit();
}

const std::shared_ptr<MainThread>& App::main_thread() const {
  return core_->parts.main_thread;
}

std::shared_ptr<EventSink> App::events() const {
  return events_ ? events_ : core_->parts.events;
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->states_mutex);
  // emplace leaves an existing entry alone and reports false, which is how the first value stays
  // registered.
  return core_->states.emplace(type, std::move(value)).second;
}

// The type key is what makes the cast back in state() valid: manage() stored the pointer under the
// same typeid(T).
std::shared_ptr<void> App::state_erased(std::type_index type) const {
  std::lock_guard lock(core_->states_mutex);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

}  // namespace noxar::shell
