/*
 * Builds fake Steam folder trees in a scratch home and checks what the Steam lookups read back
 * from them. Control follows the order a launcher needs: the environment leads to the Steam roots,
 * the roots to their libraries, and the libraries to an installed app, a compatibility tool or a
 * runtime's entry program. Each test gets its own fixture, so files written and variables set in
 * one do not reach another. Within a test the steps build on each other, since later expectations
 * rely on files left by earlier ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/scratch_dir.hpp"
#include "fakes/steam_tree.hpp"
#include "platform/steam/compat_tools.hpp"
#include "platform/steam/steam_libraries.hpp"
#include "platform/steam/steam_roots.hpp"

namespace noxar::platform::steam {
namespace {

namespace fs = std::filesystem;
using noxar_test::SteamTree;

class SteamFiles : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: the tree needs the scratch path, and
  // home_ refers into the tree. Reordering them would read an object before it exists.
  noxar_test::ScratchDir scratch_;
  // The canonical form has symbolic links resolved. If the scratch folder were reached through a
  // link, expected paths could differ in spelling from resolved results, and path equality
  // compares spelling.
  SteamTree tree_{fs::canonical(scratch_.path())};
  const fs::path& home_ = tree_.home();
};

TEST_F(SteamFiles, RootsOfEveryPackagingAreFoundOnceEach) {
  const fs::path native = tree_.root(".local/share/Steam");
  fs::create_directories(home_ / ".steam");
  // The native package links ~/.steam/root and ~/.steam/steam to its folder.
  fs::create_directory_symlink(native, home_ / ".steam" / "root");
  fs::create_directory_symlink(native, home_ / ".steam" / "steam");
  const fs::path flatpak = tree_.root(".var/app/com.valvesoftware.Steam/.local/share/Steam");
  const fs::path flatpak_old = tree_.root(".var/app/com.valvesoftware.Steam/data/Steam");
  const fs::path snap = tree_.root("snap/steam/common/.local/share/Steam");
  const fs::path debian = tree_.root(".steam/debian-installation");
  // A folder without steamapps is no Steam.
  fs::create_directories(home_ / "other" / "Steam");
  // The comparison includes the order. The Debian folder was made last yet is expected second, so
  // the order comes from the lookup and not from the order of creation. The native folder is
  // reachable by three paths and still counts once.
  EXPECT_EQ(steam_roots(tree_.env),
            (std::vector<fs::path>{native, debian, flatpak, flatpak_old, snap}));

  // XDG_DATA_HOME adds a root and replaces none: the native folder stays first and the moved one
  // comes second.
  tree_.env.set("XDG_DATA_HOME", (home_ / "data").string());
  const fs::path moved = tree_.root("data/Steam");
  EXPECT_EQ(steam_roots(tree_.env), (std::vector<fs::path>{native, moved, debian, flatpak,
                                                           flatpak_old, snap}));

  EXPECT_TRUE(steam_roots(FakeEnvironment{}).empty());
}

TEST_F(SteamFiles, LibrariesOfBothFileFormsAndTheGameInOne) {
  const fs::path root = tree_.root(".local/share/Steam");
  // A Deck's card and a second disk; one listed library is not mounted.
  const fs::path card = home_ / "run/media/deck/SD";
  const fs::path disk = home_ / "games/SteamLibrary";
  // The root's library list is written again in the other form on each pass, so both passes must
  // give the same result. The lookups after the loop work on the old form, which the last pass
  // left behind.
  for (bool old_form : {false, true}) {
    SCOPED_TRACE(old_form ? "old form" : "new form");
    SteamTree::list_libraries(root, {card, disk, home_ / "unmounted"}, old_form);
    // Removed after the list is written, so the entry stays listed while its folder is missing. It
    // has to be repeated on each pass, and remove_all accepts a path that does not exist.
    fs::remove_all(home_ / "unmounted");
    // The root is a library itself and comes first, although it was not among the folders passed
    // to the list.
    EXPECT_EQ(libraries_of_root(root), (std::vector<fs::path>{root, card, disk}));
  }
  const fs::path game = SteamTree::install_game(card);
  const auto libraries = steam_libraries(tree_.env);
  ASSERT_EQ(libraries.size(), 3u);
  auto found = find_installed_app(libraries, "489830");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dir, game);
  EXPECT_EQ(found->library.library, card);
  // A library remembers the Steam root that lists it. Here the two differ: the game lies on the
  // card, the root in the home folder.
  EXPECT_EQ(found->library.root, root);
  EXPECT_FALSE(find_installed_app(libraries, "1"));

  // Appending an empty path leaves a trailing separator, which must not keep the folder from
  // matching its library.
  auto holding = library_holding(libraries, game / "");
  ASSERT_TRUE(holding);
  EXPECT_EQ(holding->library, card);
  // Lying below a library is not enough: steamapps itself is no game folder. The next path has the
  // right shape but belongs to no listed library.
  EXPECT_FALSE(library_holding(libraries, card / "steamapps"));
  EXPECT_FALSE(library_holding(libraries, home_ / "elsewhere/steamapps/common/x"));
}

TEST_F(SteamFiles, AnInstallDirThatLeavesTheLibraryIsNotAnInstallation) {
  const fs::path root = tree_.root(".local/share/Steam");
  // Taken from steamapps/common, ".." gives steamapps, "../../x" gives a folder beside steamapps,
  // and the empty name gives common itself. None of them is a folder of one game.
  for (const char* install_dir : {"..", "../../x", ""}) {
    SteamTree::write(root / "steamapps" / "appmanifest_489830.acf",
                     std::string("AppState { installdir \"") + install_dir + "\" }");
    EXPECT_FALSE(find_installed_app(steam_libraries(tree_.env), "489830")) << install_dir;
  }
  // The block is never closed, so the manifest cannot be parsed. The lookup answers with no
  // installation, as it does for an app that is absent.
  SteamTree::write(root / "steamapps" / "appmanifest_489830.acf", "AppState {");
  EXPECT_FALSE(find_installed_app(steam_libraries(tree_.env), "489830"));
}

TEST_F(SteamFiles, ToolsAreFoundByTheirFilesAndTheirMappedNames) {
  const fs::path root = tree_.root(".local/share/Steam");
  const fs::path second = home_ / "games";
  SteamTree::list_libraries(root, {second});
  // The last argument is the app id of the runtime this tool needs and comes back as required_app.
  // The tool made without it must report none.
  const fs::path proton9 = SteamTree::proton(root, "Proton 9.0", "1628350");
  const fs::path experimental = SteamTree::proton(second, "Proton - Experimental");
  const fs::path custom = SteamTree::custom_tool(root, "GE-Proton9-20", "GE-Proton9-20");
  // A runtime is a tool without a proton script; a game is no tool at all.
  SteamTree::runtime(root, "1628350");
  SteamTree::install_game(second);

  // Five things were put on disk and three are tools. The custom tool comes first, then the
  // Protons in the order of their libraries.
  const auto tools = find_compat_tools({root}, steam_libraries(tree_.env));
  // The checks below index the vector, so a wrong count has to end the test here.
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].name, "GE-Proton9-20");
  EXPECT_EQ(tools[0].dir, custom);
  EXPECT_EQ(tools[1].dir, proton9);
  EXPECT_EQ(tools[1].required_app, "1628350");
  EXPECT_EQ(tools[2].dir, experimental);
  EXPECT_EQ(tools[2].required_app, std::nullopt);

  // The second field is an index into tools. With -1 no index matches, so all three tools must
  // deny the name; this covers the empty name too.
  const struct {
    const char* mapped;
    int tool;
  } names[] = {{"proton_9", 1},           {"Proton 9.0", 1},   {"proton_experimental", 2},
               {"GE-Proton9-20", 0},      {"ge-proton9-20", 0}, {"proton_8", -1},
               {"", -1}};
  for (const auto& n : names) {
    // Each name is put to every tool, so a name that two tools answer to fails as well as one that
    // none does.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(answers_to(tools[i], n.mapped), i == n.tool) << n.mapped << " / " << tools[i].name;
    }
  }
  // The result points into the vector passed in, so it is valid only while that vector lives
  // unchanged. An empty list gives null.
  EXPECT_EQ(newest_tool(tools), &tools[0]);
  EXPECT_EQ(newest_tool({}), nullptr);
}

TEST_F(SteamFiles, TheMappingOfTheAppElseTheDefault) {
  const fs::path root = tree_.root(".local/share/Steam");
  EXPECT_EQ(mapped_compat_tool(root, "489830"), std::nullopt);
  // The key "0" holds the default for apps without an entry of their own.
  SteamTree::map_tools(root, {{"0", "proton_9"}, {"489830", "GE-Proton9-20"}});
  EXPECT_EQ(mapped_compat_tool(root, "489830"), "GE-Proton9-20");
  // An entry with an empty name counts as no choice, so the default applies.
  SteamTree::map_tools(root, {{"0", "proton_9"}, {"489830", ""}});
  EXPECT_EQ(mapped_compat_tool(root, "489830"), "proton_9");
  // An entry for another app does not apply to this one, and without "0" there is nothing to fall
  // back on.
  SteamTree::map_tools(root, {{"22380", "proton_8"}});
  EXPECT_EQ(mapped_compat_tool(root, "489830"), std::nullopt);
}

TEST_F(SteamFiles, TheRuntimeEntryPoint) {
  const fs::path root = tree_.root(".local/share/Steam");
  // Gathered once, before the runtime exists. The later calls reuse this list and still see each
  // change, so the entry point must be looked up on disk at every call.
  const auto libraries = steam_libraries(tree_.env);
  EXPECT_EQ(runtime_entry_point(libraries, "1628350"), std::nullopt);
  const fs::path runtime = SteamTree::runtime(root, "1628350");
  EXPECT_EQ(runtime_entry_point(libraries, "1628350"), runtime / "_v2-entry-point");

  // Without the usual name, the program its manifest starts; never one outside its folder.
  fs::remove(runtime / "_v2-entry-point");
  EXPECT_EQ(runtime_entry_point(libraries, "1628350"), std::nullopt);
  SteamTree::write(runtime / "toolmanifest.vdf",
                   "manifest { commandline \"/run-in-sniper --verb=%verb% --\" }");
  // The manifest names a program that is not there yet, which must not be returned as a path.
  EXPECT_EQ(runtime_entry_point(libraries, "1628350"), std::nullopt);
  SteamTree::write_program(runtime / "run-in-sniper", "#!/bin/sh\n");
  // The leading slash is taken from the runtime's folder, not from the file system's root, and the
  // arguments after the program name are dropped.
  EXPECT_EQ(runtime_entry_point(libraries, "1628350"), runtime / "run-in-sniper");
  SteamTree::write(runtime / "toolmanifest.vdf", "manifest { commandline \"/../escape\" }");
  // The program really exists beside the runtime's folder, so the empty result is due to its place
  // and not to a missing file.
  SteamTree::write_program(runtime.parent_path() / "escape", "#!/bin/sh\n");
  EXPECT_EQ(runtime_entry_point(libraries, "1628350"), std::nullopt);
}

}  // namespace
}  // namespace noxar::platform::steam
