/*
 * Checks how the start of skse64_loader.exe is planned from where the game folder lies: through
 * Proton in a Steam library, through wine in another prefix, through a runner named by a variable,
 * or directly. Each test builds a fake tree of folders and programs in a scratch directory, asks
 * for a plan and compares its parts or the error text; no plan is run. Steps within a test add to
 * the same tree, so a later result rests on what the earlier steps left there.
 */
#include "game/launch_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/scratch_dir.hpp"
#include "fakes/steam_tree.hpp"

namespace noxar::game {
namespace {

namespace fs = std::filesystem;
using noxar_test::SteamTree;
using Variables = std::vector<std::pair<std::string, std::string>>;

class LaunchPlanTest : public ::testing::Test {
 protected:
  // "-x" stands for the loader's own arguments. In each successful plan it has to come out last,
  // whatever runner goes in front of it.
  Result<LaunchPlan> plan_for(const fs::path& game) {
    return windows_launch_plan(game, game / "skse64_loader.exe", {"-x"}, tree_.env);
  }
  // The two folders can differ: the data path belongs to the library that holds the game, the
  // client path to the Steam root. The plan's variables are compared as a list, so their order
  // counts.
  static Variables steam_variables(const fs::path& library, const fs::path& root) {
    return {{"STEAM_COMPAT_DATA_PATH", (library / "steamapps/compatdata/489830").string()},
            {"STEAM_COMPAT_CLIENT_INSTALL_PATH", root.string()},
            {"SteamAppId", "489830"},
            {"SteamGameId", "489830"}};
  }
  static std::vector<std::string> proton_args(const fs::path& game) {
    return {"waitforexitandrun", (game / "skse64_loader.exe").string(), "-x"};
  }

  // The order of these three matters: tree_ is built from the path of scratch_, and home_ refers
  // into tree_. The path is made canonical so that a temporary directory reached through a link
  // does not make expected and planned paths differ.
  noxar_test::ScratchDir scratch_;
  SteamTree tree_{fs::canonical(scratch_.path())};
  const fs::path& home_ = tree_.home();
};

TEST_F(LaunchPlanTest, ThroughTheProtonSteamChoosesInTheGamesPrefix) {
  // Native and Flatpak Steam alike; the game on a second library, as on a Deck's card.
  for (const char* where : {".local/share/Steam", ".var/app/com.valvesoftware.Steam/data/Steam"}) {
    SCOPED_TRACE(where);
    // Each round needs an empty home, or the Steam root of the round before would still be there
    // to be found.
    fs::remove_all(home_);
    fs::create_directories(home_);
    const fs::path root = tree_.root(where);
    const fs::path card = home_ / "run/media/deck/SD/SteamLibrary";
    SteamTree::list_libraries(root, {card});
    const fs::path game = SteamTree::install_game(card);
    SteamTree::make_prefix(card);
    // One Proton lies in the Steam root and the other on the card, so the rows below pass only if
    // tools are looked for in both libraries.
    const fs::path proton8 = SteamTree::proton(root, "Proton 8.0");
    const fs::path proton9 = SteamTree::proton(card, "Proton 9.0");
    const fs::path custom = SteamTree::custom_tool(root, "GE-Proton9-20", "GE-Proton9-20");

    // Key "489830" maps the game itself and "0" is the default. The first row has both, and the
    // game's own entry wins: Proton 8.0 runs although the default names the newer 9.0. With
    // nothing mapped, GE-Proton9-20 counts as newer than Proton 9.0.
    const struct {
      const char* what;
      std::vector<std::pair<std::string, std::string>> mapping;
      fs::path tool;
      std::string reason;
    } cases[] = {
        {"the game's own mapping", {{"0", "proton_9"}, {"489830", "proton_8"}}, proton8,
         "mapped=proton_8"},
        {"the default mapping", {{"0", "proton_9"}}, proton9, "mapped=proton_9"},
        {"a tool of the player's", {{"489830", "GE-Proton9-20"}}, custom, "mapped=GE-Proton9-20"},
        {"nothing mapped: the newest", {}, custom, "mapped=none chosen=newest"},
    };
    for (const auto& c : cases) {
      // Has to replace the mapping of the row before; the last row's empty list must leave none
      // behind.
      SteamTree::map_tools(root, c.mapping);
      auto plan = plan_for(game);
      ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
      EXPECT_EQ(plan->program, c.tool / "proton") << c.what;
      EXPECT_EQ(plan->args, proton_args(game)) << c.what;
      EXPECT_EQ(plan->environment, steam_variables(card, root)) << c.what;
      // The prefix is the "pfx" folder, one level below the data path handed over in the
      // environment.
      EXPECT_EQ(plan->world_prefix, card / "steamapps/compatdata/489830/pfx") << c.what;
      EXPECT_EQ(plan->working_dir, game) << c.what;
      // Only the reason is looked for, so the rest of the description may change freely.
      EXPECT_NE(plan->description.find(c.reason), std::string::npos)
          << c.what << ": " << plan->description;
    }
  }
}

TEST_F(LaunchPlanTest, InsideTheSteamLinuxRuntimeWhenTheToolAsksAndItIsThere) {
  const fs::path root = tree_.root(".local/share/Steam");
  const fs::path game = SteamTree::install_game(root);
  SteamTree::make_prefix(root);
  // The last argument is the id of the runtime this tool asks for. The same id names the runtime
  // installed further down.
  const fs::path proton = SteamTree::proton(root, "Proton - Experimental", "1628350");
  SteamTree::map_tools(root, {{"0", "proton_experimental"}});

  // Not installed: Proton alone, and the log says why.
  auto alone = plan_for(game);
  ASSERT_TRUE(alone.ok()) << alone.error();
  EXPECT_EQ(alone->program, proton / "proton");
  EXPECT_NE(alone->description.find("runtime=1628350 runtimeInstalled=false"), std::string::npos);

  const fs::path runtime = SteamTree::runtime(root, "1628350");
  auto wrapped = plan_for(game);
  ASSERT_TRUE(wrapped.ok()) << wrapped.error();
  EXPECT_EQ(wrapped->program, runtime / "_v2-entry-point");
  // The runtime's entry point becomes the program and Proton moves behind the "--". The verb
  // appears twice, once for the entry point and once for Proton.
  EXPECT_EQ(wrapped->args,
            (std::vector<std::string>{"--verb=waitforexitandrun", "--", (proton / "proton").string(),
                                      "waitforexitandrun", (game / "skse64_loader.exe").string(),
                                      "-x"}));
  EXPECT_EQ(wrapped->environment, steam_variables(root, root));
}

TEST_F(LaunchPlanTest, ASteamGameWithoutItsPrefixOrProtonGetsAReason) {
  const fs::path root = tree_.root(".steam/debian-installation");
  const fs::path game = SteamTree::install_game(root);
  // Prefix and Proton are both missing here, and the prefix is the one reported. Each step below
  // supplies what the last message asked for and so reaches the next one.
  EXPECT_EQ(plan_for(game).error(),
            "Skyrim's Wine prefix " + (root / "steamapps/compatdata/489830/pfx").string() +
                " does not exist yet: start Skyrim once from Steam, then try again");
  SteamTree::make_prefix(root);
  EXPECT_EQ(plan_for(game).error(),
            "No Proton was found in Steam's folders: install Proton in Steam, start Skyrim once "
            "from Steam, then try again");
  SteamTree::map_tools(root, {{"489830", "proton_7"}});
  SteamTree::proton(root, "Proton 9.0");
  // Proton 9.0 is installed by now but is not used instead: a mapped tool that is missing is an
  // error, and the newest is chosen only when nothing is mapped.
  EXPECT_EQ(plan_for(game).error(),
            "Steam runs Skyrim with the compatibility tool \"proton_7\", which is not installed: "
            "start Skyrim once from Steam, which installs it, then try again");
}

TEST_F(LaunchPlanTest, AGameInAnotherPrefixRunsThroughWineFromThePath) {
  const fs::path prefix = home_ / "Games/skyrim";
  const fs::path game = prefix / "drive_c/Games/Skyrim Special Edition";
  fs::create_directories(game);
  fs::create_directories(prefix / "drive_c/users/jane");
  // The prefix is the folder above "drive_c", worked out from the game's path alone.
  EXPECT_EQ(plan_for(game).error(), "Wine is needed to start the game in the prefix " +
                                        prefix.string() +
                                        ", but \"wine\" was not found on the PATH");
  SteamTree::write_program(home_ / "bin/wine", "#!/bin/sh\n");
  auto plan = plan_for(game);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->program, home_ / "bin/wine");
  EXPECT_EQ(plan->args,
            (std::vector<std::string>{(game / "skse64_loader.exe").string(), "-x"}));
  EXPECT_EQ(plan->environment, (Variables{{"WINEPREFIX", prefix.string()}}));
  // Here the prefix is the folder itself, without the "pfx" level of a Steam prefix.
  EXPECT_EQ(plan->world_prefix, prefix);
  EXPECT_EQ(plan->working_dir, game);
}

TEST_F(LaunchPlanTest, TheRunnerVariableOverridesAnyWorld) {
  const fs::path root = tree_.root(".local/share/Steam");
  const fs::path game = SteamTree::install_game(root);  // no prefix: the override needs none
  tree_.env.set(kWindowsRunnerVariable, "my-runner");
  // A bare name is looked up on the PATH. The missing prefix, an error in the Steam test above, is
  // not mentioned because the variable is considered first.
  EXPECT_EQ(plan_for(game).error(),
            "The Windows program runner \"my-runner\" was not found on the PATH "
            "(NOXAR_WINDOWS_RUNNER)");
  SteamTree::write_program(home_ / "bin/my-runner", "#!/bin/sh\n");
  auto plan = plan_for(game);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->program, home_ / "bin/my-runner");
  EXPECT_EQ(plan->args,
            (std::vector<std::string>{(game / "skse64_loader.exe").string(), "-x"}));
  EXPECT_TRUE(plan->environment.empty());
  EXPECT_FALSE(plan->world_prefix);

  // A value with slashes is taken as a file, not looked up on the PATH, and its blanks do not
  // split it into program and arguments. Hence the different message.
  tree_.env.set(kWindowsRunnerVariable, (home_ / "runner with blanks").string());
  EXPECT_EQ(plan_for(game).error(), "The Windows program runner \"" +
                                        (home_ / "runner with blanks").string() +
                                        "\" is not an executable file (NOXAR_WINDOWS_RUNNER)");
}

TEST_F(LaunchPlanTest, OutsideAnyWorldOnlyAProgramOfThisSystemStarts) {
  const fs::path game = home_ / "SSE";
  SteamTree::write(game / "skse64_loader.exe", "MZ");
  EXPECT_EQ(plan_for(game).error(),
            "No Steam library or Wine prefix holds the game folder " + game.string() +
                ", so there is nothing to start skse64_loader.exe with: set NOXAR_WINDOWS_RUNNER "
                "to the program that starts Windows programs");
  // The same file name now holds a script this system can run, so the loader is itself the program
  // and only its own arguments remain.
  SteamTree::write_program(game / "skse64_loader.exe", "#!/bin/sh\n");
  auto plan = plan_for(game);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->program, game / "skse64_loader.exe");
  EXPECT_EQ(plan->args, std::vector<std::string>{"-x"});
  EXPECT_TRUE(plan->environment.empty());
  EXPECT_EQ(plan->description, "");
}

}  // namespace
}  // namespace noxar::game
