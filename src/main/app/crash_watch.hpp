#pragma once
// The crash-watch mode of the executable.

#include <span>
#include <string_view>

#include "crash_capture/spawn_watcher.hpp"

namespace noxar::app {

inline constexpr std::string_view kCrashWatchSwitch = crash_capture::kCrashWatchSwitch;

// True when the process was started as a crash watcher (first argument after the program name is
// the switch); the caller then ends without a window, a log or a lock. With exactly four
// arguments after the program name and a valid process id, the target is captured first and
// "capture-status.json" written into its report folder; otherwise nothing is done.
bool run_crash_watch(std::span<char* const> argv);

// Lets this process's own descendants (its crash watcher) attach to it where the system restricts
// tracing to ancestors; a system without that restriction ignores it.
void allow_tracing_by_own_watcher();

}  // namespace noxar::app
