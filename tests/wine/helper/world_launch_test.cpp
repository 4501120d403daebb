// The game under Wine, started and followed by the Windows helper: its exit code read in full,
// and an access violation captured into a crash report with a Windows minidump.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "brisk_clock.hpp"
#include "common/json.hpp"
#include "crash_reports/sessions/game_session.hpp"
#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "fakes/deadline.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "game/game_launch.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"
#include "wine_world.hpp"

namespace noxar::wine_testing {
namespace {

using namespace std::chrono_literals;
using session::GamePhase;

class WorldLaunch : public ::testing::Test {
 protected:
  WorldLaunch() {
    put_standins(game_);
    fs::create_directories(logs_);
    context_.system.clock = &clock_;
    context_.system.launch_plan = [](const fs::path& dir, const fs::path& program,
                                     const std::vector<std::string>& args) {
      return Result<game::LaunchPlan>(wine_plan(dir, program, args));
    };
    context_.system.windows_helper = kHelper;
  }

  Status launch(const std::string& operation_id = "op-wine") {
    return game::launch_game(session_, game_, game_ / "skse64_loader.exe", operation_id, context_);
  }
  // The file's presence is the signal, as it has no content. The exit code test creates it only
  // after checking for kRunning, so that the game does not end before that check.
  void release_game() { noxar_test::put(game_ / "game.release", ""); }
  void wait_until_idle() {
    // Tests read the phase and exit code straight after this wait, so they rely on the busy flag
    // clearing only once both are recorded.
    ASSERT_TRUE(noxar_test::eventually([this] { return !session_.game_launch_busy(); }, 60s))
        << "the game's end was not seen";
  }
  // Returns a copy made inside with_status, so each call is a separate snapshot and two calls can
  // differ while the game runs.
  session::GameStatus status() const {
    return session_.with_status([](const session::GameStatus& s) { return s; });
  }
  std::string log() const { return noxar_test::slurp(session_.log_path()); }

  // The order of these members matters: game_ and logs_ are built from tmp_, session_ from logs_,
  // and context_ from events_.
  noxar_test::ScratchDir tmp_;
  fs::path game_ = tmp_.path() / "Skyrim Special Edition";
  fs::path logs_ = tmp_.path() / "logs";
  session::SessionState session_{logs_};
  std::shared_ptr<shell::RecordingEvents> events_ = std::make_shared<shell::RecordingEvents>();
  game::GameLaunchContext context_{shell::App::for_tests(events_)};
  BriskClock clock_;
};

class GameExitCode : public WorldLaunch, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(GameExitCode, IsReadInFull) {
  const std::uint32_t code = GetParam();
  noxar_test::put(game_ / "game.conf", "exit " + std::to_string(code));
  ASSERT_TRUE(launch().ok());
  EXPECT_EQ(status().phase, GamePhase::kRunning);
  release_game();
  wait_until_idle();

  // The phase is the same for every code in the list, so even an exit with 0 counts as an early
  // exit here.
  EXPECT_EQ(status().phase, GamePhase::kExitedEarly);
  EXPECT_EQ(status().exit_code, code);
  char line[32];
  // The code is padded to eight hex digits, so 1234 is logged as 0x000004D2. The text takes 24
  // characters and a NUL, which fits the 32-byte buffer.
  std::snprintf(line, sizeof line, "game exitCode=0x%08X", code);
  EXPECT_NE(log().find(line), std::string::npos) << log();
}

// Values above 255 show that the code is not cut to eight bits, as a Unix exit status would be:
// 256 would read as 0, 1234 as 210 and 0xC0000005 as 5.
INSTANTIATE_TEST_SUITE_P(Wine, GameExitCode,
                         ::testing::Values(0u, 1u, 255u, 256u, 1234u, 0xC0000005u));

TEST_F(WorldLaunch, AMissingHelperFailsTheLaunch) {
  context_.system.windows_helper = tmp_.path() / "no-helper.exe";
  const Status launched = launch();
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().rfind("Failed to launch SKSE: ", 0), 0u) << launched.error();
  EXPECT_EQ(status().phase, GamePhase::kLaunchFailed);
  // A failed launch must also release the busy state, or the session would still look occupied by
  // a game that never started.
  EXPECT_FALSE(session_.game_launch_busy());
}

TEST_F(WorldLaunch, AMissingLoaderGivesTheSystemsText) {
  fs::remove(game_ / "skse64_loader.exe");
  // The loader's path exists but holds no valid program, so the error comes from trying to start
  // it and not from a missing file.
  noxar_test::put(game_ / "skse64_loader.exe", "MZ but not a program");
  const Status launched = launch();
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().rfind("Failed to launch SKSE: ", 0), 0u) << launched.error();
  // Only the presence of some text after the prefix is checked, since its wording comes from the
  // system.
  EXPECT_GT(launched.error().size(), std::string("Failed to launch SKSE: ").size());
  EXPECT_EQ(status().phase, GamePhase::kLaunchFailed);
}

TEST_F(WorldLaunch, AHelperThatEndsWithoutAWordFailsTheLaunch) {
  context_.system.launch_plan = [](const fs::path& dir, const fs::path&,
                                   const std::vector<std::string>&) {
    // The false command exits at once with a failure status and prints nothing, so the launch sees
    // its helper end without any message.
    return Result<game::LaunchPlan>(
        game::LaunchPlan{"false", {}, {}, dir, "a failing helper", wine_testing::kPrefix});
  };
  const Status launched = launch();
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(),
            "Failed to launch SKSE: the Windows helper did not start the loader (The helper "
            "ended)");
  EXPECT_EQ(status().phase, GamePhase::kLaunchFailed);
}

TEST_F(WorldLaunch, ALoaderThatFailsEndsTheWaitAsNotStarted) {
  fs::remove(game_ / "SkyrimSE.exe");  // the stand-in loader then ends with 90
  const Status launched = launch();
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().rfind("Skyrim did not start. Diagnostics: ", 0), 0u)
      << launched.error();
  EXPECT_EQ(status().phase, GamePhase::kNotStarted);
  // BriskClock counts each sleep in full even though little real time passes, so waiting out the
  // window would still show up in elapsed_seconds.
  EXPECT_LT(status().elapsed_seconds, 59u);  // ended by the loader, not by the launch window
}

// lldb, a reader of Windows minidumps from outside the project.
std::string lldb_threads(const fs::path& dump) {
  // The time limit keeps a stuck debugger from blocking the test, --no-lldbinit keeps local
  // settings out of the output, and error output is merged in so that it appears in failure
  // messages.
  const std::string command =
      "timeout 120 lldb --batch --no-lldbinit --core '" + dump.string() + "' -o 'thread list' 2>&1";
  std::string out;
  // If the pipe cannot be opened the result is an empty string, and the caller's searches then
  // fail.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST_F(WorldLaunch, AnAccessViolationBecomesAGameCrashReportWithAWindowsDump) {
  crash_reports::ReportStore store(tmp_.path() / "crash-reports", session_.log_path());
  // Capturing is switched on and the crash session begun before the launch, under the same
  // operation id that launch() is given below.
  ASSERT_TRUE(crash_reports::set_capture_minidumps(store, true).ok());
  crash_reports::ReportContext report;
  report.operation_id = "op-crash";
  ASSERT_TRUE(crash_reports::begin_game_crash_session(store, report).ok());
  // Both callbacks hold their own copy of the store, so they do not depend on this local variable.
  context_.system.watch_world_game = [store](const game_world::CaptureThrough& capture) {
    crash_reports::watch_world_game(store, capture);
  };
  context_.system.finish_game_crash_session =
      [store](const session::GameStatus& status) -> std::optional<json::Value> {
    auto summary = crash_reports::finish_game_crash_session(store, status);
    if (!summary) return std::nullopt;
    return json::to_value(*summary);
  };
  // No release_game() is needed in this test, because the game ends through its own crash.
  noxar_test::put(game_ / "game.conf", "crash");

  ASSERT_TRUE(launch("op-crash").ok());
  wait_until_idle();

  EXPECT_EQ(status().exit_code, 0xC0000005u);
  std::optional<json::Value> ready;
  // Read only after the session is idle. If several events carry this name, the last one is used.
  for (const auto& event : events_->events()) {
    if (event.name == "crash-report-ready") ready = event.payload;
  }
  ASSERT_TRUE(ready.has_value()) << log();
  EXPECT_EQ((*ready)["eventKind"], "gameCrash");
  // The event carries the code as hex text, while the session status above holds it as a number.
  EXPECT_EQ((*ready)["exitCode"], "0xC0000005");

  const fs::path folder =
      crash_reports::report_folder(store.root, (*ready)["id"].get<std::string>()).value();
  const json::Value exception = json::parse(noxar_test::slurp(folder / "exception.json")).value();
  EXPECT_EQ(exception["exceptionCode"], "0xC0000005");
  EXPECT_EQ(exception["module"], "SkyrimSE.exe");
  // Together with the address 0x0 below, this identifies the fault as a write through a null
  // pointer.
  EXPECT_EQ(exception["access"], "write");
  EXPECT_EQ(exception["invalidAddress"], "0x0");
  EXPECT_EQ(exception["dumpCaptured"], true);
  EXPECT_EQ(exception["dumpError"], nullptr);
  // The faulting module's details come from its file, found through the prefix's drives.
  EXPECT_TRUE(exception["loadedModules"][0]["sha256"].is_string()) << exception.dump();
  const json::Value status_file =
      json::parse(noxar_test::slurp(folder / "capture-status.json")).value();
  EXPECT_EQ(status_file["error"], nullptr);

  ASSERT_TRUE(fs::exists(folder / "crash.dmp"));
  // The pending name must be gone, which shows that no unfinished dump is left beside the final
  // one.
  EXPECT_FALSE(fs::exists(folder / "crash.pending.dmp"));
  const std::string threads = lldb_threads(folder / "crash.dmp");
  // lldb has to find the exception code and the module name in the dump by itself, so this check
  // does not rest on the project's own reading of the crash.
  EXPECT_NE(threads.find("stop reason = Exception 0xc0000005"), std::string::npos) << threads;
  EXPECT_NE(threads.find("SkyrimSE.exe"), std::string::npos) << threads;
}

}  // namespace
}  // namespace noxar::wine_testing
