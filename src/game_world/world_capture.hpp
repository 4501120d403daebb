#pragma once
// Crash capture of a game that the helper follows: the helper is the game's debugger, and what it
// saw of a crash comes back as events for the crash capture to write into the report folder.

#include <filesystem>
#include <functional>

#include "common/result.hpp"
#include "game_world/helper_protocol.hpp"

namespace noxar::game_world {

// The crash capture's events: "capturing", "capture-failed", "crash", "module" (its path as a
// path of this machine where it can be one), "crash-end", "dump", "capture-done", in the order
// the helper saw them, all before the game's end is known.
using CaptureEvents = std::function<void(const HelperEvent&)>;

// Asks the helper to capture the game's crashes into `report_folder`; the events go to `events`.
using CaptureThrough =
    std::function<Status(const std::filesystem::path& report_folder, CaptureEvents events)>;

}  // namespace noxar::game_world
