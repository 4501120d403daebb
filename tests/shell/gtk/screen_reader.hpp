#pragma once
// What a Linux screen reader hears of the launcher's window: screen_reader_listener.py on an
// accessibility bus of its own (in a session bus of its own), its sayings kept in order.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/reply.hpp"

namespace noxar::shell::testing {

// One thing said: a node added to a live region ("live"), a focused element ("focus") or the
// engine's own announcement ("announcement").
struct Utterance {
  std::string kind;
  std::string text;             // live, announcement
  std::string politeness;       // live: "polite" or "assertive"
  std::string region;           // live: the id of the live region (or of the alert itself)
  std::string name;             // focus
  std::string role;             // focus: the AT-SPI role name ("push button", "list item")
  std::string id;               // focus: the element's id attribute
  std::optional<int> posinset;  // focus: its place in its set ...
  std::optional<int> setsize;   // ... and the set's size, when it says them
  std::string line;             // as the listener wrote it
};

class ScreenReader {
 public:
  ScreenReader() = default;
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Starts the listener and waits for its accessibility bus.
  Status start();
  // For the launcher's environment (AT_SPI_BUS_ADDRESS).
  const std::string& bus_address() const { return bus_; }

  // How many things were said so far: journeys listen from such a mark on.
  std::size_t mark();
  // The place in heard() of the first utterance from `from` on that `match` accepts, waiting up
  // to `limit` for it.
  std::optional<std::size_t> wait_for(const std::function<bool(const Utterance&)>& match,
                                      std::size_t from, std::chrono::milliseconds limit);
  // Every utterance from `from` on, one a line: for failure messages.
  std::string transcript(std::size_t from = 0) const;
  const std::vector<Utterance>& heard() const { return heard_; }

 private:
  // Takes in what the listener wrote, waiting up to `limit` for more; false once it has ended.
  bool read_more(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int to_listener_ = -1;
  int from_listener_ = -1;
  std::string pending_;
  std::string bus_;
  std::vector<Utterance> heard_;
};

// The process `parent` started whose program file's name begins with `name`, or -1.
pid_t child_process(pid_t parent, const std::string& name);

}  // namespace noxar::shell::testing
