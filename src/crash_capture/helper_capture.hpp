#pragma once
// The files of a game crash that the Windows helper captured as the game's debugger: the same
// "exception.json" the watcher writes, rewritten once the dump's outcome is known, and
// "capture-status.json" once the capture has ended. The helper writes the dump itself.

#include <filesystem>

#include "game_world/world_capture.hpp"

namespace noxar::crash_capture {

// Texts for the helper's capture failures, as the watcher words them.
std::string helper_capture_error(std::string_view why);
// "dumpError" for the helper's dump outcome; none when the dump was taken (or only its rename
// failed).
std::optional<std::string> helper_dump_error(const game_world::Dump& dump);

// Turns the helper's capture events into the report folder's files.
game_world::CaptureEvents helper_capture_writer(const std::filesystem::path& report_folder);

}  // namespace noxar::crash_capture
