/*
 * Checks that the session state acts as a shared handle: copies see one launch flag and one game
 * status, and of several threads trying to begin a launch exactly one succeeds. The status is read
 * with game_launch_status and changed inside a with_status callback. The last test pins the phase
 * names in both directions.
 */
#include "session/session_state.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes/deadline.hpp"

namespace noxar::session {
namespace {

TEST(SessionStateTest, StartsIdleWithLogPathAsDiagnosticsPath) {
  SessionState session("/var/tmp/noxar logs");
  EXPECT_EQ(session.log_path(), "/var/tmp/noxar logs/launcher.log");
  const GameStatus status = game_launch_status(session);
  EXPECT_EQ(status.operation_id, "");
  EXPECT_EQ(status.phase, GamePhase::kIdle);
  EXPECT_FALSE(status.pid.has_value());
  EXPECT_EQ(status.elapsed_seconds, 0u);
  EXPECT_EQ(status.diagnostics_path, "/var/tmp/noxar logs/launcher.log");
  EXPECT_FALSE(status.exit_code.has_value());
  EXPECT_FALSE(is_game_launch_busy(session));
}

TEST(SessionStateTest, DiagnosticsPathReplacesInvalidBytes) {
  // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that "(" cannot continue. Each
  // becomes one U+FFFD (EF BF BD), while "(" and "b" survive.
  SessionState session(std::string("/tmp/a\xff\xc3(b"));
  EXPECT_EQ(game_launch_status(session).diagnostics_path,
            "/tmp/a\xEF\xBF\xBD\xEF\xBF\xBD(b/launcher.log");
}

TEST(SessionStateTest, CopiesShareFlagAndStatus) {
  SessionState original("/tmp/logs");
  SessionState copy = original;
  EXPECT_TRUE(copy.try_begin_game_launch());
  EXPECT_TRUE(is_game_launch_busy(original));
  // The copy already raised the flag, so a second begin must fail until the flag is cleared.
  EXPECT_FALSE(original.try_begin_game_launch());
  copy.with_status([](GameStatus& s) {
    s.phase = GamePhase::kRunning;
    s.pid = 42;
  });
  EXPECT_EQ(game_launch_status(original).phase, GamePhase::kRunning);
  EXPECT_EQ(game_launch_status(original).pid, 42u);
  original.set_game_launch_busy(false);
  EXPECT_FALSE(is_game_launch_busy(copy));
}

TEST(SessionStateTest, OnlyOneConcurrentLaunchWinsTheFlag) {
  SessionState session("/tmp/logs");
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread captures its own copy of the session, so a single winner is possible only if the
    // copies share the flag.
    threads.emplace_back([session, &winners]() mutable {
      if (session.try_begin_game_launch()) ++winners;
    });
  }
  for (auto& t : threads) noxar_test::join_within(t, "a launching thread");
  EXPECT_EQ(winners.load(), 1);
}

TEST(GamePhaseTest, NamesRoundTrip) {
  const std::vector<std::pair<GamePhase, std::string>> names = {
      {GamePhase::kIdle, "idle"},           {GamePhase::kStarting, "starting"},
      {GamePhase::kLaunchFailed, "launchFailed"}, {GamePhase::kRunning, "running"},
      {GamePhase::kNotStarted, "notStarted"}, {GamePhase::kCheckFailed, "checkFailed"},
      {GamePhase::kExited, "exited"},       {GamePhase::kExitedEarly, "exitedEarly"}};
  for (const auto& [phase, name] : names) {
    EXPECT_EQ(phase_name(phase), name);
    EXPECT_EQ(phase_from_name(name), phase);
  }
  // The lookup is case-sensitive, and an unknown name gives no value instead of a default phase.
  EXPECT_FALSE(phase_from_name("Idle").has_value());
}

}  // namespace
}  // namespace noxar::session
