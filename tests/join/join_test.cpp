// A join end to end: Steam sign-in through the fake Steam library, the preparation against the
// fake game server, and the launch of the fake game.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "connection/preparation_fixture.hpp"
#include "join/server_operation.hpp"
#include "game/launch_fixture.hpp"
#include "version_reader/pe_builder.hpp"
#include "steam_sign_in/steam_fixture.hpp"

namespace noxar::steam_sign_in {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using connection::testing_support::put;
using connection::testing_support::slurp;

const std::string kSession(64, 'b');

class Join : public testing::SteamFixture, public connection::testing_support::FakeInstallation {
 protected:
  Join() : session_(root_.path() / "logs") {
    fs::create_directories(root_.path() / "logs");
    fakes::install_fake_steam_library(NOXAR_FAKE_STEAM_LIBRARY, game_);
    game::testing::write_game_and_skse(game_);
    // The loader itself cannot run here: the stand-in game is started in its place, under the
    // game's process name, in the game folder.
    fs::create_directories(root_.path() / "bin");
    fs::create_symlink(game::testing::kPrograms / "game_fake", root_.path() / "bin/SkyrimSE.exe");

    system_.folders = {
        [] { return Status{}; },
        [this](const std::optional<std::string>&) -> Result<fs::path> { return game_; },
        [this]() -> Result<fs::path> { return profile_; }};
    system_.steam = runtime();
    system_.launch.clock = &clock_;
    system_.launch.list_processes = game::testing::own_processes_only;
    system_.launch.start_process = [this](const platform::SpawnRequest& request) {
      started_.push_back(request);
      return platform::spawn_detached(
          {root_.path() / "bin/SkyrimSE.exe", {}, request.working_dir, {}});
    };
    system_.crash.watch_game_process = [](const crash_reports::ReportStore&, std::uint32_t) {};
    system_.crash.finish_game_crash_session =
        [this](const crash_reports::ReportStore&,
               const session::GameStatus& status) -> std::optional<crash_reports::ReportSummary> {
      if (status.phase != session::GamePhase::kStarting &&
          status.phase != session::GamePhase::kRunning) {
        session_ended_ = true;
      }
      return std::nullopt;
    };

    // The Steam endpoints live at the game server's host root.
    launcher_.http().script(
        "/api/launcher/auth-policy",
        {fakes::FakeReply::answer(200,
                                  "{\"steamRequired\":true,\"steamConfigured\":true,"
                                  "\"steamAppId\":489830,\"ticketIdentity\":\"noxar-test\"}")});
    launcher_.http().script(
        "/api/launcher/auth/steam",
        {fakes::FakeReply::answer(200, "{\"steamId\":\"76561198000000001\",\"steamSession\":\"" +
                                           kSession + "\",\"accountLoginRequired\":false}")});
    fakes::FakeSteamScript script;
    fakes::FakeSteamCallback answer;
    answer.number = 168;
    answer.payload = fakes::ticket_answer(7, 1, std::vector<std::uint8_t>(20, 1));
    script.callbacks.push_back(answer);
    fakes::reset_fake_steam(std::move(script));
  }

  ~Join() override {
    // The game ends on its own and the launch's watcher, which sleeps on the test's clock, sees
    // it go before the clock does.
    if (started_.empty()) return;
    put(game_ / "game.release.tmp", "exit 0");
    fs::rename(game_ / "game.release.tmp", game_ / "game.release");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!session_ended_ && std::chrono::steady_clock::now() < deadline) {
      clock_.advance(2s);
      std::this_thread::sleep_for(1ms);
    }
  }

  Result<connection::PreparedServer> join(connection::ConnectRequest request) {
    crash_reports::ReportStore reports(root_.path() / "logs/crash-reports",
                                       root_.path() / "logs/launcher.log");
    return join::run_server_operation(
        {std::move(request), shell::App::for_tests(events_), true, cache_, session_, reports},
        system_);
  }

  session::SessionState session_;
  game::testing::ScriptedClock clock_{750ms};
  join::ServerSystem system_;
  std::vector<platform::SpawnRequest> started_;
  std::atomic<bool> session_ended_{false};
};

TEST_F(Join, SignsInPreparesAndStartsTheGame) {
  auto request = request_for(launcher_);
  request.offline = false;
  auto joined = join(request);
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ(joined->verified_files, 13u);

  // The server's Steam session reached the client settings file.
  EXPECT_NE(slurp(game_ / "Data/Platform/Plugins/noxar5-client-settings.txt").find(kSession),
            std::string::npos);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, game_ / "skse64_loader.exe");
  EXPECT_EQ(started_[0].working_dir, game_);
  expect_nothing_left();

  // A download's request is told as it starts, maybe before the one ahead of it is settled: the
  // requests are counted apart from the order of the rest.
  std::vector<std::string> order;
  int requests = 0;
  for (const auto& event : events_->events()) {
    if (event.name == "server-preparation") {
      const std::string stage = event.payload["stage"];
      if (stage == "downloading") {
        if (event.payload["completed"] == 0) ++requests;
        continue;
      }
      if (order.empty() || order.back() != stage) order.push_back(stage);
    } else if (event.name == "game-lifecycle") {
      order.push_back("game " + event.payload["phase"].get<std::string>());
    }
  }
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"steam", "manifest", "verifying", "downloaded",
                                             "verifying", "runtime", "installing", "ready",
                                             "game starting", "game running"}));
  const auto first = events_->events().front().payload;
  EXPECT_EQ(first["file"], "Steam");
  EXPECT_EQ(first["total"], 1);
}

TEST_F(Join, ASteamRefusalEndsTheJoinBeforeAnythingIsPrepared) {
  launcher_.http().script(
      "/api/launcher/auth-policy",
      {fakes::FakeReply::answer(200,
                                "{\"steamRequired\":true,\"steamConfigured\":true,"
                                "\"steamAppId\":1,\"ticketIdentity\":\"noxar-test\"}")});
  auto joined = join(request_for(launcher_));
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error(), "Invalid Steam ticket audience in server policy");
  EXPECT_FALSE(fs::exists(game_ / ".noxar-launcher"));
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace noxar::steam_sign_in
