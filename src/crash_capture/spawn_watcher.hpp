#pragma once
// Starting a crash watcher: a second, window-less copy of this executable.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace noxar::crash_capture {

inline constexpr const char* kCrashWatchSwitch = "--noxar-crash-watch";

// Starts the watcher on `pid` and returns without waiting for it; it is never waited for.
// Errors: "Capture helper unavailable", "Capture helper could not start".
Status spawn_crash_watcher(std::uint32_t pid, const std::filesystem::path& report_folder,
                           const std::string& image_name);

}  // namespace noxar::crash_capture
