/*
 * Recognises the watcher's command line, checks its arguments before anything is captured, then
 * runs the capture and records how it went.
 */
#include "crash_capture/watch_command.hpp"

#include <filesystem>

#include "common/text.hpp"
#include "crash_capture/spawn_watcher.hpp"
#include "platform/process.hpp"

namespace noxar::crash_capture {

std::optional<std::uint32_t> parse_watch_pid(std::string_view text) {
  return platform::parse_process_id(text);
}

bool run_watch_command(std::span<char* const> argv, const CaptureOptions& options) {
  if (argv.size() < 2 || argv[1] == nullptr) return false;
  const std::string_view mode = argv[1];
  if (!text::is_valid_utf8(mode) || mode != kCrashWatchSwitch) return false;
  // From here on the switch has matched, so even a bad line returns true and the caller can tell
  // it from an ordinary start.
  if (argv.size() != 5 || argv[2] == nullptr || argv[3] == nullptr || argv[4] == nullptr) {
    return true;
  }
  const std::string_view pid_text = argv[2];
  if (!text::is_valid_utf8(pid_text)) return true;
  const auto pid = parse_watch_pid(pid_text);
  if (!pid) return true;
  const std::filesystem::path folder = argv[3];
  const Status outcome = capture_process_crash(*pid, folder, text::lossy_utf8(argv[4]), options);
  // Written for failures as well as successes.
  write_capture_status(folder, outcome);
  return true;
}

}  // namespace noxar::crash_capture
