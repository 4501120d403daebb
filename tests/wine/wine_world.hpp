#pragma once
// What a Wine test works with: its suite's prefix (in a Proton-like compat data folder), the
// Windows stand-ins, the stand-in Proton, the helper, and launch plans through wine or Proton.

#include <filesystem>
#include <string>
#include <vector>

#include "game/launch_plan.hpp"
#include "platform/process.hpp"

namespace noxar::wine_testing {

namespace fs = std::filesystem;

inline const fs::path kPrefix = NOXAR_WINE_PREFIX;
inline const fs::path kCompatData = kPrefix.parent_path();
inline const fs::path kStandIns = NOXAR_WINE_STANDINS;
inline const fs::path kProton = NOXAR_WINE_PROTON;
inline const fs::path kHelper = NOXAR_WINDOWS_HELPER;

// `program` run by Debian's wine in the suite's prefix.
inline game::LaunchPlan wine_plan(const fs::path& game_dir, const fs::path& program,
                                  const std::vector<std::string>& args) {
  game::LaunchPlan plan{"wine", {program.string()}, {}, game_dir, "wine"};
  plan.args.insert(plan.args.end(), args.begin(), args.end());
  plan.environment = {{"WINEPREFIX", kPrefix.string()}, {"WINEDEBUG", "-all"}};
  plan.world_prefix = kPrefix;
  return plan;
}

// `program` run as Steam runs the game: through the stand-in Proton, with Steam's variables.
inline game::LaunchPlan proton_plan(const fs::path& game_dir, const fs::path& program,
                                    const std::vector<std::string>& args) {
  game::LaunchPlan plan{kProton, {"waitforexitandrun", program.string()}, {}, game_dir, "proton"};
  plan.args.insert(plan.args.end(), args.begin(), args.end());
  plan.environment = {{"STEAM_COMPAT_DATA_PATH", kCompatData.string()},
                      {"STEAM_COMPAT_CLIENT_INSTALL_PATH", (kCompatData / "steam").string()},
                      {"SteamAppId", "489830"},
                      {"SteamGameId", "489830"},
                      {"WINEDEBUG", "-all"}};
  plan.world_prefix = kPrefix;
  return plan;
}

inline platform::SpawnRequest spawn_request(const game::LaunchPlan& plan) {
  return {plan.program, plan.args, plan.working_dir, plan.environment};
}

// A game folder holding the stand-in game, its loader and the Steam library.
inline void put_standins(const fs::path& game_dir) {
  fs::create_directories(game_dir);
  for (const char* name : {"SkyrimSE.exe", "skse64_loader.exe", "steam_api64.dll"}) {
    fs::copy_file(kStandIns / name, game_dir / name, fs::copy_options::overwrite_existing);
  }
}

}  // namespace noxar::wine_testing
