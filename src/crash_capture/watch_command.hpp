#pragma once
// The watcher's command line: program, "--noxar-crash-watch", process id, report folder, image
// name.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crash_capture/capture.hpp"

namespace noxar::crash_capture {

// False when the switch is not the first argument after the program name. Otherwise true, having
// captured the target and written "capture-status.json" when the rest of the line is valid, and
// having done nothing when it is not (wrong count, bad process id).
bool run_watch_command(std::span<char* const> argv, const CaptureOptions& options = {});

// Decimal, an optional leading "+", no blanks, no overflow, not 0.
std::optional<std::uint32_t> parse_watch_pid(std::string_view text);

}  // namespace noxar::crash_capture
