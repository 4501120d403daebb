#pragma once
// The crash-watch mode of the executable.

#include <span>
#include <string_view>

namespace noxar::app {

inline constexpr std::string_view kCrashWatchSwitch = "--noxar-crash-watch";

// True when the process was started as a crash watcher (first argument after the program name is
// the switch); the caller then ends without a window, a log or a lock. The capture itself is not
// built yet, so a watcher ends at once.
bool run_crash_watch(std::span<char* const> argv);

}  // namespace noxar::app
