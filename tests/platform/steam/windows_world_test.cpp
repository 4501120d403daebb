/*
 * Checks how a game's folder leads to the Windows environment it runs in: the Wine prefix, the
 * user in it and the folders derived from both. A game in a listed Steam library gets Proton's
 * prefix of that library, and a game below a drive_c gets the prefix around it. WINEPREFIX serves
 * a game outside both. Fake trees are extended step by step within a test, so each call sees the
 * folders made before it.
 */
#include "platform/windows_world/windows_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/scratch_dir.hpp"
#include "fakes/steam_tree.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;
using noxar_test::SteamTree;

class WindowsWorldTest : public ::testing::Test {
 protected:
  // The result has three outcomes: an error when a prefix or user cannot be settled, success with
  // an empty optional when the game belongs to no prefix, and success with a world. Tests
  // therefore check ok() before has_value().
  Result<std::optional<WindowsWorld>> world_of(const fs::path& game) {
    return windows_world(game, "489830", "Skyrim", tree_.env);
  }

  noxar_test::ScratchDir scratch_;
  // Built from scratch_ and referred to by home_, so the three must keep this order.
  SteamTree tree_{fs::canonical(scratch_.path())};
  const fs::path& home_ = tree_.home();
};

TEST_F(WindowsWorldTest, ASteamGameLivesInProtonsPrefixOfItsLibrary) {
  const fs::path root = tree_.root(".var/app/com.valvesoftware.Steam/.local/share/Steam");
  const fs::path card = home_ / "run/media/deck/SD/SteamLibrary";
  SteamTree::list_libraries(root, {card});
  const fs::path game = SteamTree::install_game(card);

  auto missing = world_of(game);
  ASSERT_FALSE(missing.ok());
  // The prefix lies in the library that holds the game, not in the root that lists it. The error
  // names this path although nothing exists there yet.
  const fs::path pfx = card / "steamapps/compatdata/489830/pfx";
  EXPECT_EQ(missing.error(), "Skyrim's Wine prefix " + pfx.string() +
                                 " does not exist yet: start Skyrim once from Steam, then try "
                                 "again");

  SteamTree::make_prefix(card);
  // A WINEPREFIX of the player's shell does not move Proton's prefix.
  tree_.env.set("WINEPREFIX", (home_ / ".wine").string());
  auto world = world_of(game);
  ASSERT_TRUE(world.ok()) << world.error();
  ASSERT_TRUE(world->has_value());
  const WindowsWorld& w = **world;
  EXPECT_EQ(w.prefix, pfx);
  EXPECT_EQ(w.user, "steamuser");
  EXPECT_EQ(w.compat_data(), card / "steamapps/compatdata/489830");
  EXPECT_EQ(w.local_app_data(), pfx / "drive_c/users/steamuser/AppData/Local");
  EXPECT_EQ(w.documents(), pfx / "drive_c/users/steamuser/Documents");
  EXPECT_EQ(w.user_profile(), pfx / "drive_c/users/steamuser");
  ASSERT_TRUE(w.steam);
  // The root is the Flatpak folder, while the prefix above is on the card.
  EXPECT_EQ(w.steam->root, root);
}

TEST_F(WindowsWorldTest, AGameInsideAnotherPrefixTakesThatPrefixAndItsUser) {
  const fs::path prefix = home_ / "Games/skyrim";
  // This path also contains steamapps/common, but no Steam root lists it as a library. The folder
  // above drive_c decides.
  const fs::path game = prefix / "drive_c/Program Files (x86)/Steam/steamapps/common/SSE";
  fs::create_directories(game);
  // Public alone does not count as a user, hence the error below.
  fs::create_directories(prefix / "drive_c/users/Public");

  auto no_user = world_of(game);
  ASSERT_FALSE(no_user.ok());
  EXPECT_EQ(no_user.error(), "The Wine prefix " + prefix.string() +
                                 " has no Windows user yet: start the game once in it, then try "
                                 "again");

  fs::create_directories(prefix / "drive_c/users/jane");
  auto world = world_of(game);
  ASSERT_TRUE(world.ok()) << world.error();
  ASSERT_TRUE(world->has_value());
  EXPECT_EQ((*world)->prefix, prefix);
  EXPECT_EQ((*world)->user, "jane");
  // The prefix was not found through a Steam library, so no Steam is attached.
  EXPECT_FALSE((*world)->steam);

  // With jane and joe both present the choice is ambiguous and an error, until USER names one of
  // them.
  fs::create_directories(prefix / "drive_c/users/joe");
  EXPECT_FALSE(world_of(game).ok());
  tree_.env.set("USER", "joe");
  EXPECT_EQ((*world_of(game))->user, "joe");

  // The player's WINEPREFIX names the prefix of a game that lies outside of it.
  const fs::path elsewhere = home_ / "SSE";
  fs::create_directories(elsewhere);
  // No variable names a prefix yet, so this is a success without a world and not an error.
  EXPECT_FALSE(world_of(elsewhere)->has_value());
  tree_.env.set("WINEPREFIX", (home_ / ".wine").string());
  // The folder is named joe to match USER, which is still set from above.
  fs::create_directories(home_ / ".wine/drive_c/users/joe");
  auto named = world_of(elsewhere);
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ((*named)->prefix, home_ / ".wine");
}

TEST_F(WindowsWorldTest, AFolderOutsideSteamsLibrariesAndPrefixesHasNoWorld) {
  // Shaped like a library, but no Steam of this home lists it.
  const fs::path game = home_ / "mnt/c/SteamLibrary/steamapps/common/Skyrim Special Edition";
  fs::create_directories(game);
  auto world = world_of(game);
  ASSERT_TRUE(world.ok()) << world.error();
  // Being outside every known prefix is a valid answer: the call succeeds and the optional is
  // empty.
  EXPECT_FALSE(world->has_value());
}

}  // namespace
}  // namespace noxar::platform
