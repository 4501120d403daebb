#pragma once
// The launcher's end of one helper run: the helper started through the game's runner, requests
// written to it, its events read within the protocol's limits.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "game_world/helper_protocol.hpp"
#include "platform/piped_process.hpp"
#include "platform/process.hpp"

namespace noxar::game_world {

inline constexpr const char* kHelperFileName = "noxar-windows-helper.exe";

// Beside the running launcher.
std::filesystem::path installed_helper_path();

class HelperChannel {
 public:
  // `request` starts the helper (its runner, prefix and arguments). Error: why it did not start.
  static Result<HelperChannel> start(const platform::SpawnRequest& request);

  // The request line (a line feed is added); false once the helper no longer reads.
  bool send(std::string_view line);
  // Ends the helper's input: it finishes its job's tear-down and ends.
  void close();

  // The next event within `wait`, or none. Error (for good) once the helper has ended, wrote a
  // line that is not an event or went over the limits.
  Result<std::optional<HelperEvent>> next(std::chrono::milliseconds wait);

 private:
  explicit HelperChannel(platform::PipedProcess process) : process_(std::move(process)) {}

  platform::PipedProcess process_;
  LineSplitter lines_;
  std::optional<std::string> ended_;
};

// Blocks up to `wait` for an event that `wanted` accepts; other events go to `other`. Error when
// the helper ended or broke the protocol first, or "The helper did not answer" at the deadline.
template <class Wanted, class Other>
Result<HelperEvent> await_event(HelperChannel& channel, std::chrono::milliseconds wait,
                                Wanted wanted, Other other) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("The helper did not answer");
    auto event = channel.next(left);
    if (!event) return std::move(event).take_error();
    if (!*event) continue;
    if (wanted(**event)) return std::move(**event);
    other(**event);
  }
}

}  // namespace noxar::game_world
