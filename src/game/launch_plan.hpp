#pragma once
// How a Windows program of the game's world is started on this platform: through the game's
// runner (its Proton, or wine), in the game's Wine prefix, with the variables the runner needs.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/environment.hpp"
#include "common/result.hpp"

namespace noxar::game {

// Names the program that starts Windows programs, in place of the one the game's world gives
// (a bare name is looked up on the PATH); it gets the Windows program, then its arguments.
inline constexpr const char* kWindowsRunnerVariable = "NOXAR_WINDOWS_RUNNER";

struct LaunchPlan {
  // The program actually started (the runner, or the Windows program itself when it is a Linux
  // program); a bare name is looked up on the PATH.
  std::filesystem::path program;
  std::vector<std::string> args;
  // Set in the started process's environment on top of the launcher's own.
  std::vector<std::pair<std::string, std::string>> environment;
  std::filesystem::path working_dir;
  // One line for the log: which runner and prefix, and why.
  std::string description;
  // The game's prefix, when the runner is one the launcher knows (Proton, wine in that prefix):
  // it then runs any Windows program of the game's world, the helper too.
  std::optional<std::filesystem::path> world_prefix = std::nullopt;
};

// The plan that starts `windows_program` (a path on this machine inside or beside the game
// folder) with `args` in the world of the game at `game_dir`. Fails with a text for the player
// when the game's prefix or runner is missing.
Result<LaunchPlan> windows_launch_plan(const std::filesystem::path& game_dir,
                                       const std::filesystem::path& windows_program,
                                       const std::vector<std::string>& args,
                                       const Environment& environment = process_environment());

}  // namespace noxar::game
