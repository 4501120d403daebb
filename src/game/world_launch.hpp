#pragma once
// A Windows game started and followed by the helper inside the game's world: the helper starts the
// loader, finds the game by its image name and reports the game's full 32-bit exit code, which
// a Unix parent of the runner never sees.

#include <chrono>
#include <filesystem>

#include "common/result.hpp"
#include "game/game_launch.hpp"

namespace noxar::game {

// How long the helper may take to report the loader's start: a prefix's first start is slow.
inline constexpr std::chrono::seconds kHelperStartWait{120};

// Starts the helper through system.launch_plan with the game folder; the run reads the game
// from its events. Error: why the helper or the loader did not start (the system's text).
Result<LoaderRun> start_in_game_world(const std::filesystem::path& game_dir,
                                      const LaunchSystem& system);

}  // namespace noxar::game
