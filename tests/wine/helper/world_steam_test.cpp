// Steam sign-in when the game folder's Steam library is a Windows library: the helper loads it in
// the game's world (here through the stand-in Proton) and answers for it.

#include <gtest/gtest.h>

#include <string>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "fakes/steam_game_server.hpp"
#include "steam_sign_in/server_sign_in.hpp"
#include "steam_sign_in/steam_session.hpp"
#include "wine_world.hpp"

namespace noxar::wine_testing {
namespace {

using namespace steam_sign_in;

constexpr const char* kSteamId = "76561197960287930";

class SteamInTheWorld : public ::testing::Test {
 protected:
  SteamInTheWorld() {
    put_standins(game_);
    // Captures this, so helper_ is read when the hook is called and a test can swap the helper
    // after construction.
    runtime_.world_helper = [this](const fs::path& dir, const std::vector<std::string>& args) {
      return Result<platform::SpawnRequest>(spawn_request(proton_plan(dir, helper_, args)));
    };
  }
  void steam_says(const std::string& mode) { noxar_test::put(game_ / "steam_standin.txt", mode); }

  Result<std::optional<SteamProof>> join() {
    return steam_sign_in::steam_sign_in(runtime_, {"127.0.0.1", server_.resource_url("/files/"), std::nullopt},
                         game_);
  }

  noxar_test::ScratchDir tmp_;
  // Initialised from tmp_, so it has to stay declared after it.
  fs::path game_ = tmp_.path() / "Skyrim Special Edition";
  fs::path helper_ = kHelper;
  SteamRuntime runtime_ = default_steam_runtime();
  fakes::FakeSteamGameServer server_;
};

TEST_F(SteamInTheWorld, TheAccountIsReadThroughTheHelper) {
  auto account = query_steam_account(runtime_, game_);
  ASSERT_TRUE(account.ok()) << account.error();
  EXPECT_EQ(account->steam_id, kSteamId);
  EXPECT_EQ(account->persona_name, "Wine Dragonborn");
}

TEST_F(SteamInTheWorld, ASteamRequiredJoinSignsInThroughTheHelper) {
  server_.policy(true, true, kSkyrimAppId, "noxar-server:1");
  const std::string session(64, 'a');
  server_.proof(kSteamId, session, false);

  auto proof = join();
  ASSERT_TRUE(proof.ok()) << proof.error();
  ASSERT_TRUE(proof->has_value());
  EXPECT_EQ((*proof)->steam_id, kSteamId);
  EXPECT_EQ((*proof)->steam_session, session);

  const auto sent = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath);
  ASSERT_EQ(sent.size(), 1u);
  // The stand-in's ticket: bytes 0xA0, 0xA1, ... 0xBF, for the policy's identity.
  EXPECT_NE(sent[0].body.find("\"ticket\":\"a0a1a2a3"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find("\"ticketIdentity\":\"noxar-server:1\""), std::string::npos);
  EXPECT_NE(sent[0].body.find("\"playerName\":\"Wine Dragonborn\""), std::string::npos);
}

TEST_F(SteamInTheWorld, FailuresGiveTheSignInsTexts) {
  server_.policy(true, true, kSkyrimAppId, "noxar-server:1");
  struct Case {
    std::string name;
    std::string steam_mode;
    fs::path helper;
    std::string text;
  };
  // The last two cases leave Steam signed in and break only the helper: one path names no file,
  // the other a DLL that cannot run as a program. Both end in the same text.
  const std::vector<Case> cases{
      {"Steam not running", "not-started", kHelper,
       "Start Steam, sign in, and ensure Skyrim is installed in your Steam account"},
      {"refused ticket", "refuse-ticket", kHelper, "Steam refused an authentication ticket"},
      {"missing helper", "signed-in", tmp_.path() / "no-helper.exe",
       "Steam's native library could not be loaded"},
      {"failing helper", "signed-in", game_ / "steam_api64.dll",
       "Steam's native library could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before join(), because the library reads its mode once, as it loads.
    steam_says(c.steam_mode);
    helper_ = c.helper;
    auto proof = join();
    ASSERT_FALSE(proof.ok());
    EXPECT_EQ(proof.error(), c.text);
  }
  // No case got as far as sending a proof to the server.
  EXPECT_TRUE(server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath).empty());
}

}  // namespace
}  // namespace noxar::wine_testing
