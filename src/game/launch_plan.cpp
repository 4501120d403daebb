/*
 * Works out the command, environment and prefix for starting a Windows program of the game;
 * nothing is started here. A runner named in the environment variable wins over everything else.
 * Otherwise the game's world decides: one that belongs to Steam goes through Proton, another
 * through wine. Without a world, only a program that is not a Windows program gets a plan, and it
 * runs directly. The working folder is added last, in one place for every route.
 */
#include "game/launch_plan.hpp"

#include "game/skyrim_paths.hpp"
#include "platform/windows_world/windows_world.hpp"
#include "platform/program_search.hpp"
#include "platform/steam/compat_tools.hpp"
#include "platform/steam/steam_roots.hpp"

namespace noxar::game {

namespace fs = std::filesystem;
using platform::WindowsWorld;

namespace {

// The Windows program comes first because a runner takes it as its own first argument, followed by
// that program's arguments.
std::vector<std::string> program_and_args(const fs::path& program,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Leaves world_prefix and the environment empty, because nothing here knows which prefix a runner
// of the user's choice works in.
Result<LaunchPlan> through_override(const std::string& runner, const fs::path& windows_program,
                                    const std::vector<std::string>& args,
                                    const Environment& environment) {
  auto found = platform::find_program(runner, environment);
  if (!found) {
    return fail("The Windows program runner " + platform::program_not_found_text(runner) +
                " (" + kWindowsRunnerVariable + ")");
  }
  LaunchPlan plan;
  plan.program = *found;
  plan.args = program_and_args(windows_program, args);
  plan.description = "launch runner=" + found->string() + " from=" + kWindowsRunnerVariable;
  return plan;
}

Result<LaunchPlan> through_wine(const WindowsWorld& world, const fs::path& windows_program,
                                const std::vector<std::string>& args,
                                const Environment& environment) {
  auto wine = platform::find_program("wine", environment);
  if (!wine) {
    return fail("Wine is needed to start the game in the prefix " + world.prefix.string() +
                ", but " + platform::program_not_found_text("wine"));
  }
  LaunchPlan plan;
  plan.program = *wine;
  plan.args = program_and_args(windows_program, args);
  // Without this variable wine would use its default prefix in the home folder instead of the
  // game's.
  plan.environment = {{"WINEPREFIX", world.prefix.string()}};
  plan.world_prefix = world.prefix;
  plan.description = "launch runner=" + wine->string() + " prefix=" + world.prefix.string();
  return plan;
}

struct ChosenTool {
  platform::steam::CompatTool tool;
  // Ends up in the plan's log line, to show why this tool was picked.
  std::string reason;
};

// Needs world.steam to be set. Steam's own mapping for the game is binding: if the mapped tool is
// not installed this fails rather than picking another one. The newest tool is used only when
// Steam has no mapping.
Result<ChosenTool> steam_tool(const WindowsWorld& world, const Environment& environment) {
  namespace steam = platform::steam;
  const auto roots = steam::steam_roots(environment);
  const auto tools = steam::find_compat_tools(roots, steam::steam_libraries(roots));
  if (auto mapped = steam::mapped_compat_tool(world.steam->root, kSkyrimAppId)) {
    for (const steam::CompatTool& tool : tools) {
      if (steam::answers_to(tool, *mapped)) return ChosenTool{tool, "mapped=" + *mapped};
    }
    return fail("Steam runs Skyrim with the compatibility tool \"" + *mapped +
                "\", which is not installed: start Skyrim once from Steam, which installs it, "
                "then try again");
  }
  if (const steam::CompatTool* newest = steam::newest_tool(tools)) {
    return ChosenTool{*newest, "mapped=none chosen=newest"};
  }
  return fail("No Proton was found in Steam's folders: install Proton in Steam, start Skyrim "
              "once from Steam, then try again");
}

Result<LaunchPlan> through_proton(const WindowsWorld& world, const fs::path& windows_program,
                                  const std::vector<std::string>& args,
                                  const Environment& environment) {
  auto chosen = steam_tool(world, environment);
  if (!chosen) return std::move(chosen).take_error();
  const fs::path proton = chosen->tool.dir / "proton";
  LaunchPlan plan;
  plan.program = proton;
  plan.args = program_and_args(windows_program, args);
  // Proton expects its verb ahead of the program, so the arguments become: waitforexitandrun, the
  // Windows program, its arguments.
  plan.args.insert(plan.args.begin(), "waitforexitandrun");
  plan.description = "launch runner=" + proton.string() + " tool=" + chosen->tool.name + " " +
                     chosen->reason;
  // A tool that names a required app is meant to run inside that runtime. The entry point then
  // becomes the program and Proton moves into its arguments: --verb=waitforexitandrun -- proton
  // waitforexitandrun program. This insert has to follow the one above, or the verb would land in
  // front of the runtime's options.
  if (const auto& runtime = chosen->tool.required_app) {
    const auto libraries = platform::steam::steam_libraries(environment);
    if (auto entry = platform::steam::runtime_entry_point(libraries, *runtime)) {
      plan.program = *entry;
      plan.args.insert(plan.args.begin(),
                       {"--verb=waitforexitandrun", "--", proton.string()});
      plan.description += " runtime=" + entry->string();
    } else {
      // A missing runtime does not stop the launch: Proton is started directly, and the log line
      // says so.
      plan.description += " runtime=" + *runtime + " runtimeInstalled=false";
    }
  }
  // Proton finds the prefix through the compat data folder, not through WINEPREFIX, and reads
  // Steam's own folder from the second variable.
  plan.environment = {
      {"STEAM_COMPAT_DATA_PATH", world.compat_data().string()},
      {"STEAM_COMPAT_CLIENT_INSTALL_PATH", world.steam->root.string()},
      {"SteamAppId", kSkyrimAppId},
      {"SteamGameId", kSkyrimAppId},
  };
  plan.description += " prefix=" + world.prefix.string();
  plan.world_prefix = world.prefix;
  return plan;
}

// The plan without its working folder.
Result<LaunchPlan> plan_for(const fs::path& game_dir, const fs::path& windows_program,
                            const std::vector<std::string>& args,
                            const Environment& environment) {
  // Looked at before the world is searched, so an override works even where no prefix can be
  // found; an empty value counts as unset.
  if (auto runner = environment.get(kWindowsRunnerVariable); runner && !runner->empty()) {
    return through_override(*runner, windows_program, args, environment);
  }
  auto world = skyrim_world(game_dir, environment);
  if (!world) return std::move(world).take_error();
  // A search that failed has returned above; an empty result here means that no library or prefix
  // holds the folder.
  if (world->has_value()) {
    if ((*world)->steam) return through_proton(**world, windows_program, args, environment);
    return through_wine(**world, windows_program, args, environment);
  }
  if (platform::is_windows_program(windows_program)) {
    return fail("No Steam library or Wine prefix holds the game folder " + game_dir.string() +
                ", so there is nothing to start " + windows_program.filename().string() +
                " with: set " + kWindowsRunnerVariable +
                " to the program that starts Windows programs");
  }
  // A program this system starts by itself: nothing to tell.
  return LaunchPlan{windows_program, args, {}, {}, {}};
}

}  // namespace

Result<LaunchPlan> windows_launch_plan(const fs::path& game_dir, const fs::path& windows_program,
                                       const std::vector<std::string>& args,
                                       const Environment& environment) {
  auto plan = plan_for(game_dir, windows_program, args, environment);
  // A failed plan has no value to write to, so its error passes through unchanged.
  if (plan) plan->working_dir = game_dir;
  return plan;
}

}  // namespace noxar::game
