/*
 * Checks the search for the Skyrim folder, the choice between a configured and a detected one, the
 * profile folder of an installation, and the guard against a running game. The fixture points the
 * drives root at a temporary folder, so a drive letter becomes a plain folder there and an
 * installation is one small file. Steps within a test build on each other: files written earlier
 * stay in place and decide what the next call finds.
 */
#include "game/skyrim_paths.hpp"

#include <gtest/gtest.h>

#include "platform/drive.hpp"
#include "fakes/steam_tree.hpp"
#include "temp_dir.hpp"

namespace noxar::game {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::put;

class SkyrimPathsTest : public ::testing::Test {
 protected:
  SkyrimPathsTest() : env_{{platform::kDrivesRootVariable, (tmp_.path() / "mnt").string()}} {}

  fs::path drive(char letter) const { return tmp_.path() / "mnt" / std::string(1, letter); }
  fs::path library(char letter) const {
    return drive(letter) / "SteamLibrary" / "steamapps" / "common" / "Skyrim Special Edition";
  }
  fs::path program_files(char letter) const {
    return drive(letter) / "Program Files (x86)" / "Steam" / "steamapps" / "common" /
           "Skyrim Special Edition";
  }
  static void install(const fs::path& dir) { put(dir / "SkyrimSE.exe", "MZ"); }

  // Must stay above env_: members are built in this order, and env_ takes its drives root from
  // tmp_.path().
  TempDir tmp_;
  FakeEnvironment env_;
};

TEST_F(SkyrimPathsTest, CandidatesInSearchOrder) {
  std::vector<fs::path> expected;
  for (char letter : std::string("cdefgh")) {
    expected.push_back(library(letter));
    expected.push_back(program_files(letter));
  }
  EXPECT_EQ(skyrim_dir_candidates(env_), expected);

  // This folder goes ahead of the drives: 6 letters with 2 folders each, plus this one, make 13.
  env_.set("ProgramFiles(x86)", "/opt/pf86");
  auto with_program_files = skyrim_dir_candidates(env_);
  ASSERT_EQ(with_program_files.size(), 13u);
  EXPECT_EQ(with_program_files.front(),
            fs::path("/opt/pf86/Steam/steamapps/common/Skyrim Special Edition"));

  // A value that is not valid Unicode is left out.
  env_.set("ProgramFiles(x86)", "/opt/\xff");
  EXPECT_EQ(skyrim_dir_candidates(env_), expected);
}

TEST_F(SkyrimPathsTest, DetectionPrefersEarlierDrivesAndTheSteamLibrary) {
  EXPECT_EQ(detect_skyrim_dir(env_), std::nullopt);

  // A folder named like the game does not count.
  fs::create_directories(library('c') / "SkyrimSE.exe");
  // The directory above sits in the first candidate of all, so the search has to go on past it to
  // reach drive d.
  install(program_files('d'));
  EXPECT_EQ(detect_skyrim_dir(env_), program_files('d'));

  install(library('d'));
  EXPECT_EQ(detect_skyrim_dir(env_), library('d'));

  // Drive c now holds only the second choice of folder and d holds both, yet c wins: the letter
  // counts before the kind of folder.
  install(program_files('c'));
  EXPECT_EQ(detect_skyrim_dir(env_), program_files('c'));
}

TEST_F(SkyrimPathsTest, ResolveTakesATrimmedConfiguredFolderOrDetects) {
  const fs::path configured = tmp_.path() / "Games" / "Skyrim";
  install(configured);
  install(library('e'));

  // Trimming covers Unicode white space too: U+3000 goes along with the tab and the newline.
  EXPECT_EQ(*resolve_skyrim_dir(" \t" + configured.string() + "\u3000\n", env_), configured);
  EXPECT_EQ(*resolve_skyrim_dir(std::nullopt, env_), library('e'));
  // A setting of nothing but white space, here with a no-break space, counts as unset and leads to
  // detection, not to an error.
  EXPECT_EQ(*resolve_skyrim_dir(std::string(" \u00a0 "), env_), library('e'));

  // A configured folder without the game is never replaced by a detected one.
  EXPECT_EQ(resolve_skyrim_dir((tmp_.path() / "Games").string(), env_).error(),
            "Configured Skyrim folder is invalid (SkyrimSE.exe missing)");

  // Drive e held the only installation below the drives root. The one in Games is still on disk,
  // but detection does not look there.
  fs::remove_all(drive('e'));
  EXPECT_EQ(resolve_skyrim_dir(std::nullopt, env_).error(),
            "Skyrim installation not found automatically. Please configure Skyrim folder in "
            "launcher settings.");
}

TEST_F(SkyrimPathsTest, SteamsOwnFilesNameTheFirstCandidate) {
  noxar_test::SteamTree steam(tmp_.path() / "home");
  // The tree brings its own environment, so the drives root has to be set again for the letter
  // candidates to match library().
  steam.env.set(platform::kDrivesRootVariable, (tmp_.path() / "mnt").string());
  const fs::path root = steam.root(".local/share/Steam");
  const fs::path card = tmp_.path() / "run/media/deck/SD/SteamLibrary";
  noxar_test::SteamTree::list_libraries(root, {card});
  // Steam's manifest names the folder, whatever it is called.
  const fs::path game = noxar_test::SteamTree::install_app(card, kSkyrimAppId, "SSE");
  install(game);
  // A rival that detection would accept, so Steam's folder has to win by its place in the order.
  install(library('c'));
  const auto candidates = skyrim_dir_candidates(steam.env);
  ASSERT_EQ(candidates.size(), 13u);
  EXPECT_EQ(candidates.front(), game);
  EXPECT_EQ(candidates[1], library('c'));
  EXPECT_EQ(detect_skyrim_dir(steam.env), game);
}

TEST_F(SkyrimPathsTest, ProfileFolderOfTheGamesWorldUnlessLocalAppDataIsSet) {
  noxar_test::SteamTree steam(tmp_.path() / "home");
  const fs::path root = steam.root(".local/share/Steam");
  const fs::path steam_game = noxar_test::SteamTree::install_game(root);
  const fs::path pfx = root / "steamapps/compatdata/489830/pfx";
  const fs::path other_prefix = tmp_.path() / "bottles/skyrim";
  const fs::path prefix_game = other_prefix / "drive_c/Games/Skyrim Special Edition";
  // The only user folder in this prefix, so the name in the expected path has to be read from
  // disk.
  fs::create_directories(other_prefix / "drive_c/users/jane");
  install(prefix_game);
  const fs::path plain_game = tmp_.path() / "plain";
  install(plain_game);

  // Has to run before make_prefix, since the error depends on the prefix being absent.
  EXPECT_EQ(skyrim_profile_dir(steam_game, steam.env).error(),
            "Skyrim's Wine prefix " + pfx.string() +
                " does not exist yet: start Skyrim once from Steam, then try again");
  noxar_test::SteamTree::make_prefix(root);
  EXPECT_EQ(*skyrim_profile_dir(steam_game, steam.env),
            pfx / "drive_c/users/steamuser/AppData/Local/Skyrim Special Edition");
  EXPECT_EQ(*skyrim_profile_dir(prefix_game, steam.env),
            other_prefix / "drive_c/users/jane/AppData/Local/Skyrim Special Edition");
  EXPECT_EQ(skyrim_profile_dir(plain_game, steam.env).error(),
            "LOCALAPPDATA is unavailable; cannot set the Skyrim plugin load order");

  steam.env.set("LOCALAPPDATA", "/home/player/.local/share/\xff");
  // The variable overrides the prefix for all three games, and its invalid byte is kept, whereas
  // such a value in ProgramFiles(x86) is dropped.
  for (const fs::path& game : {steam_game, prefix_game, plain_game}) {
    EXPECT_EQ(*skyrim_profile_dir(game, steam.env),
              fs::path("/home/player/.local/share/\xff/Skyrim Special Edition"));
  }
}

TEST(EnsureSkyrimNotRunningTest, DecidesOnTheListedImageName) {
  struct Case {
    const char* name;
    Result<platform::ToolOutput> output;
    const char* error;  // null: not running
  };
  // Exit status 0 does not settle the matter, because the tool also ends with 0 when nothing
  // matches; the listed text decides.
  const Case cases[] = {
      {"tool cannot run", fail("Permission denied"), "Check running game: Permission denied"},
      {"tool fails", platform::ToolOutput{1, "", "ERROR"},
       "Could not check whether Skyrim is running"},
      {"nothing listed",
       platform::ToolOutput{0, "INFO: No tasks are running which match the specified criteria.\r\n",
                            ""},
       nullptr},
      {"game listed",
       platform::ToolOutput{0, "\"SkyrimSE.exe\",\"4242\",\"Console\",\"1\",\"1 K\"\r\n", ""},
       "Please close Skyrim before preparing or switching servers"},
      {"any letter case, anywhere", platform::ToolOutput{0, "\xff junk SKYRIMse.EXE junk", ""},
       "Please close Skyrim before preparing or switching servers"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    Status status = ensure_skyrim_not_running([&](const std::vector<std::string>& args) {
      seen = args;
      return c.output;
    });
    EXPECT_EQ(seen,
              (std::vector<std::string>{"/FI", "IMAGENAME eq SkyrimSE.exe", "/FO", "CSV", "/NH"}));
    if (c.error) {
      // An unexpected success is compared as an empty text, so error() is not called on a status
      // without one.
      EXPECT_EQ(status.ok() ? "" : status.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error();
    }
  }
}

}  // namespace
}  // namespace noxar::game
