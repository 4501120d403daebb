// A pipe or socket where the launcher expects one of the player's files: the text names the
// file and says what is wrong, the same for both, and nothing waits on the pipe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "connection/downloads/download.hpp"
#include "connection/files/activation.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/journal.hpp"
#include "connection/files/staging.hpp"
#include "connection/generated/client_settings.hpp"
#include "connection/generated/load_order.hpp"
#include "connection/journal_fixture.hpp"
#include "fakes/deadline.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;

// A listening-free Unix socket bound at `path`; it stays a socket in the folder after the close.
bool make_socket(const fs::path& path) {
  // Zeroing the structure also supplies the terminating null after the copied path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strcpy below needs room for the path and its terminator, so a path exactly as long as
  // sun_path is refused too. On Linux the array holds 108 bytes: 107 characters fit, 108 do not.
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // bind is what creates the entry in the folder. It fails when something already exists at the
  // path, so a caller has to remove the old entry before asking for a new one.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Gives each test a game folder with an executable and a Data folder, plus an empty profile
// folder. The cache and state folders are left for the code under test to make.
class NonRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put(game_ / "SkyrimSE.exe", "game");
    fs::create_directories(game_ / "Data");
    fs::create_directories(profile_);
  }

  ScratchDir scratch_{memory_folder()};
  // One-letter folder names leave more of the limited sun_path for the targets below them. A path
  // that does not fit makes make_socket return false, which stops the test at its first ASSERT.
  fs::path game_ = scratch_.path() / "g";
  fs::path profile_ = scratch_.path() / "p";
  fs::path cache_ = scratch_.path() / "c";
  fs::path state_ = game_ / ".noxar-launcher";
};

TEST_F(NonRegularFileTest, EveryPlaceNamesTheFileAndSaysItIsNotARegularFile) {
  // Builds the action for one activation target: stage harmless bytes in the cache, then activate
  // them over the special file. The inner closure copies root and target because it is stored in
  // the table and runs after this lambda's parameters are gone.
  auto activating = [&](InstallRoot root, std::string target) {
    return [this, root, target]() -> Status {
      // Staging touches only the cache, so it is expected to succeed; the error the table waits
      // for comes from the activation's backup of what stands at the target.
      auto staged = stage_content(cache_, root, target, "server bytes");
      if (!staged.ok()) return std::move(staged).take_error();
      auto activated = activate_staged_files({*staged}, state_, game_, profile_);
      if (!activated.ok()) return std::move(activated).take_error();
      return {};
    };
  };
  auto backup_text = [](const fs::path& path) {
    return "Cannot back up the original file " + path.string() + ": Not a regular file";
  };
  struct Case {
    fs::path path;
    std::function<Status()> run;
    std::string expected;
  };
  const fs::path settings = game_ / kClientSettingsPath;
  const fs::path esm = game_ / "Data/Skyrim.esm";
  // The first five rows go through an activation and expect the backup text. The last three call a
  // reader directly and expect just the path and the cause.
  const Case cases[] = {
      {profile_ / "plugins.txt", activating(InstallRoot::Profile, "plugins.txt"),
       backup_text(profile_ / "plugins.txt")},
      {profile_ / "loadorder.txt", activating(InstallRoot::Profile, "loadorder.txt"),
       backup_text(profile_ / "loadorder.txt")},
      {game_ / "Skyrim.ccc", activating(InstallRoot::Game, "Skyrim.ccc"),
       backup_text(game_ / "Skyrim.ccc")},
      {game_ / "skse64_loader.exe", activating(InstallRoot::Game, "skse64_loader.exe"),
       backup_text(game_ / "skse64_loader.exe")},
      {game_ / "Data/replaced.esp", activating(InstallRoot::Game, "Data/replaced.esp"),
       backup_text(game_ / "Data/replaced.esp")},
      {settings,
       [&]() -> Status {
         // An empty journal has no entry for the settings file, so the base is read from the game
         // folder, where the special file stands.
         auto base = client_settings_base(Journal{}, state_, game_);
         if (!base.ok()) return std::move(base).take_error();
         return {};
       },
       settings.string() + ": Not a regular file"},
      {esm, [&] { return verify_game_file(esm, GameMod{"Skyrim.esm", 12, 0}); },
       esm.string() + ": Not a regular file"},
      {game_ / "Data/hashed.esp",
       [&]() -> Status {
         auto hash = hash_file(game_ / "Data/hashed.esp");
         if (!hash.ok()) return std::move(hash).take_error();
         return {};
       },
       (game_ / "Data/hashed.esp").string() + ": Not a regular file"},
  };
  for (const bool socket : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path.string() + (socket ? " as a socket" : " as a pipe"));
      fs::create_directories(c.path.parent_path());
      ASSERT_TRUE(socket ? make_socket(c.path) : ::mkfifo(c.path.c_str(), 0644) == 0);
      // The state folder is left out of the game listing, so files an activation keeps there for
      // itself do not count as a change to the player's files.
      auto player_files = [&] {
        auto files = files_under(game_, kStateDirName);
        files.merge(files_under(profile_));
        return files;
      };
      const auto before = player_files();
      Status result;
      {
        // Opening a pipe for reading normally blocks until a writer appears, and none ever does
        // here. The inner block ends the watchdog's scope as soon as the action returns.
        noxar_test::Watchdog watchdog("a special file in a player's file's place");
        result = c.run();
      }
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected);
      EXPECT_EQ(player_files(), before) << "nothing changed";
      // Frees the path for the socket round: after the pipe round, both mkfifo and bind would fail
      // on an entry that is still there.
      fs::remove(c.path);
    }
  }
}

}  // namespace
}  // namespace noxar::connection
