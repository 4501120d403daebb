// A Linux player's first start and join in the real launcher window: Skyrim installed by Steam
// in a second library and run through a Proton (the stand-in, running Debian's wine) in its own
// prefix, found from Steam's own files with nothing set by hand.

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/steam_tree.hpp"
#include "frontend_journey.hpp"
#include "wine_world.hpp"

#if defined(NOXAR_LAUNCHER_E2E_EXE)

namespace noxar::shell::testing {
namespace {

using wine_testing::kPrefix;
using wine_testing::kProton;
using wine_testing::kStandIns;

// The account the Windows stand-in of the Steam library is signed in as.
constexpr const char* kSteamId = "76561197960287930";

class WineJourney : public FrontendJourney {
 protected:
  // The suite's prefix is where Proton made it, in this library.
  static fs::path library() { return kPrefix.parent_path().parent_path().parent_path().parent_path(); }
  fs::path game_folder() const override {
    return library() / "steamapps" / "common" / "Skyrim Special Edition";
  }

  void before_start(std::vector<std::string>& environment) override {
    // Nothing the player would have to set: no runner, no Windows folders, no drives.
    std::erase_if(environment, [](const std::string& entry) {
      for (const char* name : {"LOCALAPPDATA=", "ProgramFiles(x86)=", "USERPROFILE=",
                               "NOXAR_WINDOWS_RUNNER=", "WINEPREFIX="})
        if (entry.starts_with(name)) return true;
      return false;
    });
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);

    // Steam's own files: the root under the data folder, the game in a second library, the
    // prefix Proton made at the game's first start, a Proton the player added, mapped to it.
    using noxar_test::SteamTree;
    const fs::path root = home_ / "data" / "Steam";
    fs::create_directories(root / "steamapps");
    SteamTree::list_libraries(root, {library()});
    const fs::path game = SteamTree::install_app(library(), "489830", "Skyrim Special Edition");
    for (const char* name : {"SkyrimSE.exe", "skse64_loader.exe", "steam_api64.dll"})
      fs::copy_file(kStandIns / name, game / name, fs::copy_options::overwrite_existing);
    // The runtime library carries the loader's version, as the real pair does.
    fs::copy_file(kStandIns / "skse64_loader.exe", game / "skse64_1_6_1170.dll");
    std::ofstream(game / "game.conf") << "exit 1234";
    const fs::path tool = SteamTree::custom_tool(root, "Proton stand-in", "proton_standin");
    fs::remove(tool / "proton");
    fs::copy_file(kProton, tool / "proton");
    SteamTree::map_tools(root, {{"489830", "proton_standin"}});
  }

  void TearDown() override {
    // A stand-in game still running ends now; the suite's prefix goes with its wineserver, the
    // rest of the library here.
    if (!home_.empty()) std::ofstream(game_ / "game.release") << "";
    FrontendJourney::TearDown();
    std::error_code ignored;
    fs::remove_all(library() / "steamapps" / "common", ignored);
    fs::remove(library() / "steamapps" / "appmanifest_489830.acf", ignored);
  }

  // The text of a file, or "" when it is not there.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Waits as long as a prefix's slow first start may take, a page's poll at a time.
  JsonValue wait_long(const std::string& condition) {
    JsonValue value;
    for (int poll = 0; poll < 6 && !(value = wait_for(condition)).is_boolean(); ++poll) {
    }
    return value;
  }
};

TEST_F(WineJourney, FirstStartFindsTheGameBySteamsFilesAndAJoinPlaysItInItsPrefix) {
  const std::string session(64, 'c');
  arrange_server(fakes::FakeReply::answer(
      200, std::string(R"({"steamId":")") + kSteamId + R"(","steamSession":")" + session +
               R"(","accountLoginRequired":false})"));
  reload();

  // Auto detect at the first start found the game in the second library.
  const JsonValue detected = wait_for(
      "document.querySelector('#setup-path') && document.querySelector('#setup-path').value");
  EXPECT_EQ(detected, game_.string());
  finish_setup();
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");
  click("[data-server-id='wr'] .server-open");
  wait_for("document.querySelector('#details-name')");
  click("#connect-button");

  // Steam signed in through the Windows library in the game's world; the game started there.
  const JsonValue joined = wait_long(
      "document.querySelector('#connection-failure') ? "
      "document.querySelector('#connection-failure').textContent : "
      "(!document.querySelector('#splash') && !!document.querySelector('#connection-status'))");
  ASSERT_EQ(joined, true) << joined.dump() << "\n" << read(log_folder() / "launcher.log");
  EXPECT_EQ(text("#connection-status"),
            "Files verified, Skyrim started. Wait for multiplayer sign-in in game; do not select "
            "New.");
  EXPECT_NE(read(game_ / "Data/Platform/Plugins/noxar5-client-settings.txt").find(session),
            std::string::npos);

  // The game ran as Proton's Windows user and read the server's load order where it reads it.
  const fs::path plugins = kPrefix / "drive_c/users/steamuser/AppData/Local/Skyrim Special "
                                     "Edition/plugins.txt";
  const std::string written = read(plugins);
  EXPECT_NE(written.find("*ModA.esp"), std::string::npos) << written;
  const std::string seen = read(game_ / "game.seen");
  EXPECT_EQ(seen, "user steamuser\n" + written);

  // The game ends with a code of more than eight bits; the player reads all of it.
  std::ofstream(game_ / "game.release") << "";
  const JsonValue closed =
      wait_long("document.body.textContent.includes('(Windows exit code: 0x000004D2)')");
  EXPECT_EQ(closed, true) << read(log_folder() / "launcher.log");
  game_ended_ = true;
  std::ifstream ended_file(log_folder() / "latest-game-session.json");
  const JsonValue ended = JsonValue::parse(ended_file, nullptr, false);
  EXPECT_EQ(ended.value("exitCode", 0u), 1234u) << ended.dump();
  const std::string log = read(log_folder() / "launcher.log");
  EXPECT_NE(log.find("tool=proton_standin mapped=proton_standin"), std::string::npos) << log;
}

}  // namespace
}  // namespace noxar::shell::testing

#endif
