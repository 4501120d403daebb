// The steam_account command's work: the folder first, then the Steam query of the real runtime.

#include <gtest/gtest.h>

#include "main/app/command_work.hpp"
#include "main/app/command_work.hpp"
#include "steam_sign_in/steam_fixture.hpp"

namespace noxar::app {
namespace {

class SteamAccountWork : public steam_sign_in::testing::SteamFixture {
 protected:
  // The slot gets the real work function, so call() goes through CommandWork while Steam itself
  // stays the scripted fake.
  SteamAccountWork() { work_.steam_account = work::steam_account; }

  JsonResult call(const std::optional<std::string>& skyrim_dir) {
    return work_.steam_account(app_, skyrim_dir);
  }

  CommandWork work_;
  shell::App app_{shell::App::Parts{}};
};

TEST_F(SteamAccountWork, AnswersWithTheSignedInAccount) {
  // Two bytes are enough here: the folder check asks for SkyrimSE.exe, and this small file gets
  // past it.
  game::testing::put(game_dir() / "SkyrimSE.exe", "MZ");
  auto answer = call(game_dir().string());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(json::to_compact(*answer), R"({"steamId":"76561198000000001","personaName":"Lydia"})");
  // With the unload as the last recorded call, the Steam library is let go before the answer comes
  // back.
  EXPECT_EQ(fakes::fake_steam_calls().back(), "unload");
}

TEST_F(SteamAccountWork, AFolderWithoutTheGameNeverReachesSteam) {
  auto answer = call(game_dir().string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Configured Skyrim folder is invalid (SkyrimSE.exe missing)");
  // An empty call list proves the order: the folder is refused before Steam is loaded or asked for
  // anything.
  EXPECT_TRUE(fakes::fake_steam_calls().empty());
}

TEST_F(SteamAccountWork, SteamFailuresAreTheAnswer) {
  game::testing::put(game_dir() / "SkyrimSE.exe", "MZ");
  fakes::FakeSteamScript script;
  script.init_result = false;
  // The script must be in place before call(). The folder is valid here, so the error can come
  // only from the failed init.
  fakes::reset_fake_steam(std::move(script));
  auto answer = call(game_dir().string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "Start Steam, sign in, and ensure Skyrim is installed in your Steam account");
}

}  // namespace
}  // namespace noxar::app
