/*
 * Checks a game launch from its starting phase to its end: the launch call, the watcher that goes
 * on following the game, and what both leave in the session status, the log, the events and the
 * status file. The usual order is to configure the loader, launch, let the game end, run a watcher
 * pass on the fake clock and wait until the session is idle before reading results. Where real
 * processes can't give the needed answer, a test replaces members of context_.system before it
 * launches. A second fixture covers the version check made before a launch, and the last test
 * reads the process list's arguments while the process exits.
 */
#include "game/game_launch.hpp"

#include <gtest/gtest.h>

#include "launch_fixture.hpp"
#include "session/launcher_log.hpp"
#include "version_reader/pe_builder.hpp"

namespace noxar::game {
namespace {

using testing::LaunchFixture;
using testing::listing;
using namespace std::chrono_literals;
using session::GamePhase;
using session::GameStatus;
namespace fs = std::filesystem;

using GameLaunchTest = LaunchFixture;

// The game runs before the launch looks for it, so the first probe finds it at 0 seconds. It then
// ends 2 seconds into the watch, well under the two minutes that separate exitedEarly from exited.
TEST_F(GameLaunchTest, GameFoundAtOnceThenCrashes) {
  const std::uint32_t pid = start_game_first();
  configure_loader("game 0\nexit 0\n");

  Status launched = launch_game(session_, game_, loader(), "op-1", context_);
  ASSERT_TRUE(launched.ok()) << launched.error();
  EXPECT_TRUE(session_.game_launch_busy());
  EXPECT_EQ(session::game_launch_status(session_),
            (GameStatus{"op-1", GamePhase::kRunning, pid, 0, log_path_text(), std::nullopt}));
  EXPECT_EQ(status_file(), expected_status_file("op-1", "running", pid, 0, std::nullopt));

  // The watcher must be asleep on the fake clock before the game is let go. The 2 s advance then
  // wakes it once, and that pass reports 2 elapsed seconds.
  ASSERT_TRUE(clock_.wait_for_sleep(1));
  release_game("segv");
  // The process has to be gone before the clock moves, or the woken pass could still find it
  // running and go back to sleep.
  wait_for_end(pid);
  clock_.advance(2s);
  wait_until_idle();

  const std::string p = std::to_string(pid);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "game phase=starting pid=0 elapsedSeconds=0",
                                "game phase=running pid=" + p + " elapsedSeconds=0",
                                "game exitCode=0xC0000005",
                                "game phase=exitedEarly pid=" + p + " elapsedSeconds=2",
                            }));
  // The crash event comes after the last lifecycle event, so events[2] below is the end of the
  // game and events[3] the crash report.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"game-lifecycle", "game-lifecycle",
                                                     "game-lifecycle", "crash-report-ready"}));
  EXPECT_EQ(lifecycle_phases(), (std::vector<std::string>{"starting", "running", "exitedEarly"}));
  const auto events = events_->events();
  // A game not found yet has no pid in the status, while the log writes the same state as pid=0.
  EXPECT_EQ(events[0].payload, json::to_value(GameStatus{"op-1", GamePhase::kStarting, std::nullopt,
                                                         0, log_path_text(), std::nullopt}));
  // 3221225477 is 0xC0000005, the Windows code for an access violation, here reported for a game
  // ended by a segmentation fault.
  EXPECT_EQ(events[2].payload["exitCode"], 3221225477u);
  EXPECT_EQ(events[3].payload["id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(status_file(), expected_status_file("op-1", "exitedEarly", pid, 2, 3221225477u));
  // The status goes through a pending file that takes the place of the real one, so none may
  // remain once the write is done.
  EXPECT_FALSE(fs::exists(logs_ / "latest-game-session.pending.json"));
  EXPECT_EQ(watched(), std::vector<std::uint32_t>{pid});
  // The list holds the two phases before the end as well, not just the final one.
  EXPECT_EQ(finished(), (std::vector<GamePhase>{GamePhase::kStarting, GamePhase::kRunning,
                                                GamePhase::kExitedEarly}));

  // The next launch starts without the last session's exit code.
  EXPECT_FALSE(launch_game(session_, game_, game_ / "missing", "op-1b", context_).ok());
  EXPECT_EQ(session::game_launch_status(session_).exit_code, std::nullopt);
  EXPECT_EQ(status_file(),
            expected_status_file("op-1b", "launchFailed", std::nullopt, 0, std::nullopt));
}

// The limit belongs to the longer side: 119 s is still exitedEarly, 120 s is already exited. Both
// rounds end with code 0, so only the time decides the phase.
TEST_F(GameLaunchTest, EndBeforeAndAfterTwoMinutes) {
  struct Case {
    std::chrono::seconds advance;
    GamePhase phase;
  };
  for (const Case& c : {Case{119s, GamePhase::kExitedEarly}, Case{120s, GamePhase::kExited}}) {
    // Files left by the round before could let the new game go at once or give the old pid.
    fs::remove(game_ / "game.release");
    fs::remove(game_ / "game.pid");
    const std::uint32_t pid = start_game_first();
    configure_loader("game 0\nexit 0\n");
    // The clock is shared by both rounds, so its count of sleeps is compared with the value before
    // this launch, not with zero.
    const int sleeps_before = clock_.free_sleeps();
    ASSERT_TRUE(launch_game(session_, game_, loader(), "op-2", context_).ok());
    EXPECT_EQ(clock_.free_sleeps(), sleeps_before);  // found at the first probe

    release_game("exit 0");
    wait_for_end(pid);
    // Watcher passes are counted over the whole test, not per launch: the 119 s round uses pass 1,
    // the 120 s round pass 2.
    run_watcher_pass(c.advance == 119s ? 1 : 2, c.advance);
    wait_until_idle();
    EXPECT_EQ(session::game_launch_status(session_),
              (GameStatus{"op-2", c.phase, pid, static_cast<std::uint64_t>(c.advance.count()),
                          log_path_text(), 0u}));
    // The log grows over both rounds, so the exit code is looked up from the end: the final phase
    // is last and the code stands just before it.
    const auto messages = log_messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "game exitCode=0x00000000");
  }
}

TEST_F(GameLaunchTest, GameStartedByTheLoaderIsFollowedAfterTheLoaderLeft) {
  configure_loader("game 1\nexit 0\n");
  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-3", context_).ok());
  const std::uint32_t pid = wait_for_game_pid();
  const GameStatus running = session::game_launch_status(session_);
  EXPECT_EQ(running.phase, GamePhase::kRunning);
  EXPECT_EQ(running.pid, pid);
  // How many probes pass before the game shows up depends on real process timing, so only the
  // bound is checked: the search window closes at 60 s.
  EXPECT_LT(running.elapsed_seconds, 60u);

  // Once the loader is gone the game belongs to the launcher, whose handle reads its code.
  ASSERT_TRUE(noxar_test::eventually(
      [pid] { return testing::parent_of(static_cast<pid_t>(pid)) == ::getpid(); }));
  // The game is let go only after it has changed parent. While the loader is still its parent, the
  // exit code would go to the loader and be out of the launcher's reach.
  release_game("exit 7");
  wait_for_end(pid);
  run_watcher_pass(1);
  wait_until_idle();
  const GameStatus ended = session::game_launch_status(session_);
  EXPECT_EQ(ended.phase, GamePhase::kExitedEarly);
  EXPECT_EQ(ended.exit_code, 7u);
  // Messages 0 and 1 are the starting and running phases, so the exit code comes third, ahead of
  // the final phase.
  EXPECT_EQ(log_messages()[2], "game exitCode=0x00000007");
}

// The launcher adopts what the loader leaves behind, but only the game is kept for its exit code:
// a loader still running when the watch ends is collected once it ends, never left a zombie.
TEST_F(GameLaunchTest, LoaderStillRunningWhenTheWatchEndsIsCollectedOnceItEnds) {
  // The collector is restarted with a 5 ms period so that the loader's end is noticed quickly in
  // real time; the fake clock has no part in this wait.
  platform::stop_collecting_orphans();
  platform::start_collecting_orphans(5ms);  // the launch keeps this one running
  configure_loader("game 1\nwait 0\nlinger 1\n");
  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-9", context_).ok());
  const std::uint32_t pid = wait_for_game_pid();
  // The loader's pid is read as the game's parent, which works only while both are alive. The
  // assertion after it makes sure the game has not been adopted by this process yet.
  const pid_t loader_pid = testing::parent_of(static_cast<pid_t>(pid));
  ASSERT_NE(loader_pid, ::getpid());
  release_game("exit 0");
  wait_for_end(pid);
  run_watcher_pass(1);
  wait_until_idle();
  EXPECT_EQ(session::game_launch_status(session_).phase, GamePhase::kExitedEarly);

  // A zombie keeps its /proc entry until its parent collects it. The entry's disappearance
  // therefore proves collection, not merely that the loader ended.
  const fs::path loader_proc = "/proc/" + std::to_string(loader_pid);
  EXPECT_TRUE(fs::exists(loader_proc));  // still lingering
  testing::put(game_ / "loader.release", "");
  EXPECT_TRUE(noxar_test::eventually([&] { return !fs::exists(loader_proc); }, 10s))
      << "the loader stayed a zombie";
  platform::stop_collecting_orphans();
}

TEST_F(GameLaunchTest, ExitCodeOutOfReachFallsBackToTheProcessList) {
  // The loader stays and collects the game itself: the launcher's handle sees the end but no code.
  configure_loader("game 1\nwait 1\nexit 0\n");
  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-4", context_).ok());
  const std::uint32_t pid = wait_for_game_pid();
  release_game("exit 5");
  // The /proc entry goes away once the loader has collected the game. From then on the exit status
  // is used up and nobody else can read it, which is the state the watcher has to meet.
  ASSERT_TRUE(
      noxar_test::eventually([pid] { return !fs::exists("/proc/" + std::to_string(pid)); }));
  run_watcher_pass(1);
  wait_until_idle();
  const GameStatus ended = session::game_launch_status(session_);
  EXPECT_EQ(ended.phase, GamePhase::kExitedEarly);
  EXPECT_EQ(ended.exit_code, std::nullopt);
  const auto messages = log_messages();
  // ECHILD is what a wait reports for a process that is not the caller's child. The failed read is
  // logged, yet the session still ends as exitedEarly, without a code.
  EXPECT_EQ(messages[2], "game exitCodeReadFailed osError=Some(" + std::to_string(ECHILD) + ")");
  // An unknown code is left out of the file altogether instead of being written as some number.
  EXPECT_EQ(status_file().find("exitCode"), std::string::npos);
}

// A loader that ends with code 0 may still have a game on the way, so the launch keeps probing
// until the window closes. The session is free as soon as the call returns, with no wait for a
// watcher.
TEST_F(GameLaunchTest, GameNeverAppearsWithinTheWindow) {
  configure_loader("game 0\nexit 0\n");
  // These two hooks are set back to the defaults of LaunchSystem, so this failing path runs with
  // them and not with the fixture's own.
  context_.system.watch_game_process = LaunchSystem{}.watch_game_process;
  context_.system.finish_game_crash_session = LaunchSystem{}.finish_game_crash_session;

  Status launched = launch_game(session_, game_, loader(), "op-5", context_);
  EXPECT_EQ(launched.error(), "Skyrim did not start. Diagnostics: " + log_path_text());
  EXPECT_EQ(clock_.free_sleeps(), 80);  // 80 waits of 750 ms: 60 whole seconds
  EXPECT_FALSE(session_.game_launch_busy());
  EXPECT_EQ(session::game_launch_status(session_),
            (GameStatus{"op-5", GamePhase::kNotStarted, std::nullopt, 60, log_path_text(),
                        std::nullopt}));
  EXPECT_EQ(lifecycle_phases(), (std::vector<std::string>{"starting", "notStarted"}));
  EXPECT_EQ(log_messages().back(), "game phase=notStarted pid=0 elapsedSeconds=60");
  EXPECT_EQ(status_file(),
            expected_status_file("op-5", "notStarted", std::nullopt, 60, std::nullopt));
}

TEST_F(GameLaunchTest, LoaderThatEndsBeforeTheGameAppears) {
  // Only a failing loader ends the wait, at the first probe that sees it gone.
  struct Case {
    const char* conf;
    // Expected waits between probes. None follow a failing loader; a loader that ended well gets
    // all 80, and 80 times 750 ms gives the 60 s in elapsed.
    int sleeps;
    std::uint64_t elapsed;
  };
  for (const Case& c : {Case{"game 0\nexit 4\n", 0, 0}, Case{"game 0\nexit 0\n", 80, 60}}) {
    configure_loader(c.conf);
    // Filled in by the start hook and read by the list hook below, so the first probe can wait for
    // exactly the process that was launched.
    pid_t loader_pid = 0;
    context_.system.start_process =
        [&](const platform::SpawnRequest& request) -> Result<platform::ProcessHandle> {
      auto started = platform::spawn_detached(request);
      if (started) loader_pid = static_cast<pid_t>(started->pid());
      return started;
    };
    bool first_probe = true;
    context_.system.list_processes =
        [&](const std::vector<std::string>& args) -> Result<platform::ToolOutput> {
      // Only the first probe waits for the loader to end. Without this the loader might still be
      // running when it is first checked, and the failing case would not reliably show zero
      // sleeps.
      if (std::exchange(first_probe, false)) wait_for_end(loader_pid);
      return testing::own_processes_only(args);
    };
    const int sleeps_before = clock_.free_sleeps();
    // A failing loader's code follows the player's text.
    EXPECT_EQ(launch_game(session_, game_, loader(), "op-6", context_).error(),
              "Skyrim did not start. Diagnostics: " + log_path_text() +
                  (c.sleeps == 0 ? "\nThe game's runner ended with exit code 4." : ""));
    // The second round shares the clock with the first, hence the difference and not the total.
    EXPECT_EQ(clock_.free_sleeps() - sleeps_before, c.sleeps) << c.conf;
    const GameStatus status = session::game_launch_status(session_);
    EXPECT_EQ(status.phase, GamePhase::kNotStarted);
    EXPECT_EQ(status.elapsed_seconds, c.elapsed) << c.conf;
    EXPECT_FALSE(session_.game_launch_busy());
  }
}

// The starting phase is reported before the process start is tried, so a start that fails leaves
// two phases in the log, both at 0 seconds and without a pid.
TEST_F(GameLaunchTest, LoaderThatCannotStart) {
  Status launched = launch_game(session_, game_, game_ / "skse64_loader.exe", "op-7", context_);
  EXPECT_EQ(launched.error(), "Failed to launch SKSE: No such file or directory");
  EXPECT_FALSE(session_.game_launch_busy());
  EXPECT_EQ(session::game_launch_status(session_),
            (GameStatus{"op-7", GamePhase::kLaunchFailed, std::nullopt, 0, log_path_text(),
                        std::nullopt}));
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"game phase=starting pid=0 elapsedSeconds=0",
                                      "game phase=launchFailed pid=0 elapsedSeconds=0"}));
}

TEST_F(GameLaunchTest, TheLoaderStartsThroughThePlanAndAFailingRunnerIsHeard) {
  // A runner that says why it fails, as a Proton without its prefix does.
  testing::put(tmp_.path() / "runner.sh",
      "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" \"$NOXAR_PLAN_VARIABLE\" > runner.args\n"
      "echo 'first line' >&2\necho 'wine: could not load kernel32.dll' >&2\nexit 5\n");
  fs::permissions(tmp_.path() / "runner.sh", fs::perms::owner_all);
  // Keeps what the launch asked the plan for. It is compared below with two entries only, which
  // shows that the launch passes no arguments of its own.
  std::vector<std::string> planned;
  context_.system.launch_plan = [&](const fs::path& game_dir, const fs::path& program,
                                    const std::vector<std::string>& args) -> Result<LaunchPlan> {
    planned = {game_dir.string(), program.string()};
    planned.insert(planned.end(), args.begin(), args.end());
    // The plan gives the program, its arguments, extra environment variables, the working
    // directory and a line for the log. Each is checked further down, the first four through what
    // the script writes to runner.args.
    return LaunchPlan{tmp_.path() / "runner.sh", {"waitforexitandrun", program.string()},
                      {{"NOXAR_PLAN_VARIABLE", "from the plan"}}, game_dir,
                      "launch runner=runner.sh tool=test"};
  };
  pid_t runner_pid = 0;
  context_.system.start_process =
      [&](const platform::SpawnRequest& request) -> Result<platform::ProcessHandle> {
    // The runner's error output must be asked for when it is started, since the messages below are
    // built from it.
    EXPECT_TRUE(request.keep_error_output);
    auto started = platform::spawn_detached(request);
    if (started) runner_pid = static_cast<pid_t>(started->pid());
    return started;
  };
  context_.system.list_processes =
      [&](const std::vector<std::string>& args) -> Result<platform::ToolOutput> {
    // Holding the probe until the runner has ended makes the result certain: the first probe sees
    // exit code 5 and the launch stops at 0 elapsed seconds.
    wait_for_end(runner_pid);
    return testing::own_processes_only(args);
  };
  const std::string log = log_path_text();
  // The player's text comes first, then the exit code, then the runner's error lines. A runner
  // that wrote none gets a full stop after the code instead of a colon, as in
  // LoaderThatEndsBeforeTheGameAppears.
  EXPECT_EQ(launch_game(session_, game_, game_ / "skse64_loader.exe", "op-16", context_).error(),
            "Skyrim did not start. Diagnostics: " + log +
                "\nThe game's runner ended with exit code 5:\nfirst line\n"
                "wine: could not load kernel32.dll");
  EXPECT_EQ(planned, (std::vector<std::string>{game_.string(),
                                                (game_ / "skse64_loader.exe").string()}));
  // The script writes runner.args by a relative name, so finding it in the game folder already
  // proves the working directory. Its lines are that directory, the two arguments and the variable
  // from the plan.
  std::ifstream ran(game_ / "runner.args");
  std::vector<std::string> lines;
  for (std::string line; std::getline(ran, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{game_.string(), "waitforexitandrun",
                                             (game_ / "skse64_loader.exe").string(),
                                             "from the plan"}));
  // The plan's own line is logged between the starting phase and the runner's result, and every
  // error line gets an entry of its own.
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"game phase=starting pid=0 elapsedSeconds=0",
                                      "launch runner=runner.sh tool=test",
                                      "game runner exitCode=5",
                                      "game runner stderr: first line",
                                      "game runner stderr: wine: could not load kernel32.dll",
                                      "game phase=notStarted pid=0 elapsedSeconds=0"}));
  EXPECT_FALSE(session_.game_launch_busy());
}

// A plan that fails is reported like a process that can't start: the same prefix before the reason
// and the same launchFailed phase.
TEST_F(GameLaunchTest, APlanThatCannotBeMadeFailsTheLaunch) {
  context_.system.launch_plan = [](const fs::path&, const fs::path&,
                                   const std::vector<std::string>&) -> Result<LaunchPlan> {
    return fail("\"wine\" was not found on the PATH");
  };
  EXPECT_EQ(launch_game(session_, game_, loader(), "op-17", context_).error(),
            "Failed to launch SKSE: \"wine\" was not found on the PATH");
  EXPECT_EQ(session::game_launch_status(session_).phase, GamePhase::kLaunchFailed);
  EXPECT_FALSE(session_.game_launch_busy());
}

TEST_F(GameLaunchTest, StatusFileThatCannotBeReplacedChangesNothingElse) {
  // The pending file cannot be written, or the status file cannot be replaced.
  for (const char* blocked : {"latest-game-session.pending.json", "latest-game-session.json"}) {
    // Clears the blocker of the round before together with the old log, so the log can be compared
    // as a whole in both rounds.
    fs::remove_all(logs_);
    // A folder with something in it can neither be opened as a file nor be replaced by renaming a
    // file over it, so the same obstacle serves both names.
    fs::create_directories(logs_ / blocked / "in-the-way");
    // Events, unlike the log, are kept from one round to the next, so only those after this count
    // belong to the current launch.
    const std::size_t earlier = lifecycle_phases().size();
    EXPECT_EQ(launch_game(session_, game_, game_ / "missing", "op-15", context_).error(),
              "Failed to launch SKSE: No such file or directory")
        << blocked;
    EXPECT_FALSE(session_.game_launch_busy());
    const std::vector<std::string> phases = lifecycle_phases();
    EXPECT_EQ(std::vector<std::string>(phases.begin() + earlier, phases.end()),
              (std::vector<std::string>{"starting", "launchFailed"}));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"game phase=starting pid=0 elapsedSeconds=0",
                                        "game phase=launchFailed pid=0 elapsedSeconds=0"}));
    EXPECT_TRUE(fs::is_directory(logs_ / blocked / "in-the-way"));
  }
}

TEST_F(GameLaunchTest, SecondLaunchWhileBusyTouchesNothing) {
  // Takes the busy flag by hand, as a running session would hold it. The refused launch must leave
  // the flag set, because it belongs to the other session.
  ASSERT_TRUE(session_.try_begin_game_launch());
  Status launched = launch_game(session_, game_, loader(), "op-8", context_);
  EXPECT_EQ(launched.error(), "A game session is already starting or running");
  EXPECT_TRUE(session_.game_launch_busy());
  EXPECT_EQ(session::game_launch_status(session_).operation_id, "");
  EXPECT_EQ(session::game_launch_status(session_).phase, GamePhase::kIdle);
  EXPECT_TRUE(events_->events().empty());
  EXPECT_FALSE(fs::exists(logs_ / "launcher.log"));
  EXPECT_FALSE(fs::exists(logs_ / "latest-game-session.json"));
  session_.set_game_launch_busy(false);
}

// A failed query ends the launch at once with checkFailed; only a clean answer without the game is
// worth another probe. The three cases are a tool that can't run, a tool that ends with code 1,
// and a game line whose process ID is 0.
TEST_F(GameLaunchTest, ProcessQueryFailuresDuringTheLaunch) {
  configure_loader("game 0\nexit 0\n");
  struct Case {
    Result<platform::ToolOutput> answer;
    const char* error;
  };
  const Case cases[] = {
      {fail("Too many open files"), "Check game process: Too many open files"},
      {platform::ToolOutput{1, "", "ERROR"}, "Could not query the Skyrim process"},
      {listing(0), "Could not read the Skyrim process ID"},
  };
  context_.system.list_processes = scripted_.tool();
  for (const Case& c : cases) {
    // Each launch takes one answer from the script. The lambda refers to the case, which outlives
    // the call that uses it.
    scripted_.then([&c] { return c.answer; });
    EXPECT_EQ(launch_game(session_, game_, loader(), "op-9", context_).error(), c.error);
    EXPECT_FALSE(session_.game_launch_busy());
    const GameStatus status = session::game_launch_status(session_);
    EXPECT_EQ(status.phase, GamePhase::kCheckFailed);
    EXPECT_EQ(status.pid, std::nullopt);
  }
}

// Without a process handle the end can only be seen in the process list. A listed game with
// another pid counts as the end of ours: 4242 is followed by 4243, two passes of 2 s give 4
// elapsed seconds, and no exit code is known.
TEST_F(GameLaunchTest, WatcherWithoutHandleFollowsTheProcessList) {
  configure_loader("game 0\nexit 0\n");
  context_.system.list_processes = scripted_.tool();
  // EPERM is 1 on Linux, the number the log shows as osError=Some(1).
  context_.system.open_process = [](std::uint32_t) -> std::variant<platform::ProcessHandle, int> {
    return EPERM;
  };
  scripted_.then_listed(4242);  // the launch finds it
  scripted_.then_listed(4242);  // first pass: still there
  scripted_.then_listed(4243);  // second pass: another game process, so ours has ended

  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-10", context_).ok());
  run_watcher_pass(1);
  run_watcher_pass(2);
  wait_until_idle();
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "game phase=starting pid=0 elapsedSeconds=0",
                                "game exitCodeTrackingUnavailable osError=Some(1)",
                                "game phase=running pid=4242 elapsedSeconds=0",
                                "game phase=exitedEarly pid=4242 elapsedSeconds=4",
                            }));
  EXPECT_EQ(status_file(), expected_status_file("op-10", "exitedEarly", 4242, 4, std::nullopt));
}

// Time moves on between any two readings, as it does on a busy machine.
class SteppingClock : public Clock {
 public:
  // Only a reference is kept, so the base clock has to outlive this one.
  explicit SteppingClock(const Clock& base) : base_(base) {}
  SystemTime now_system() const override { return base_.now_system(); }
  MonotonicTime now_monotonic() const override {
    std::lock_guard lock(mutex_);
    // The offset grows after the reading is taken. Once stepping, readings made at the same base
    // time T give T, T+1s, T+2s and so on, so the first is still exact.
    const MonotonicTime now = base_.now_monotonic() + extra_;
    if (stepping_) extra_ += 1s;
    return now;
  }
  // Takes no lock: a sleeping watcher that held it would block everyone else who reads the time.
  void sleep_for(std::chrono::nanoseconds duration) const override { base_.sleep_for(duration); }
  void start_stepping() {
    std::lock_guard lock(mutex_);
    stepping_ = true;
  }

 private:
  const Clock& base_;
  // Mutable, like the offset, because reading the time is const but moves the offset. The lock is
  // needed as the test turns stepping on while the watcher may be reading.
  mutable std::mutex mutex_;
  mutable std::chrono::nanoseconds extra_{0};
  bool stepping_ = false;
};

// The phase and the reported seconds must come from one reading. After a 119 s advance the first
// reading gives 119 and exitedEarly; deciding the phase by a second reading would see 120 and call
// the same end exited.
TEST_F(GameLaunchTest, EndPhaseAgreesWithTheElapsedTimeItReports) {
  configure_loader("game 0\nexit 0\n");
  SteppingClock stepping(clock_);
  context_.system.clock = &stepping;
  context_.system.list_processes = scripted_.tool();
  context_.system.open_process = [](std::uint32_t) -> std::variant<platform::ProcessHandle, int> {
    return EPERM;
  };
  scripted_.then_listed(4242);  // found by the launch; gone at the first pass
  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-14", context_).ok());
  // Stepping begins after the launch has returned, so the readings made during the launch add no
  // extra seconds to the 119.
  stepping.start_stepping();
  run_watcher_pass(1, 119s);
  wait_until_idle();
  EXPECT_EQ(
      session::game_launch_status(session_),
      (GameStatus{"op-14", GamePhase::kExitedEarly, 4242, 119, log_path_text(), std::nullopt}));
}

// Two ways for a watch to break: the list tool ends with code 1, or the list call throws. Both end
// in checkFailed with the pid still known, and the second launch succeeds only because the first
// session was freed.
TEST_F(GameLaunchTest, WatcherQueryFailureAndWatcherFault) {
  configure_loader("game 0\nexit 0\n");
  context_.system.list_processes = scripted_.tool();
  context_.system.open_process = [](std::uint32_t) -> std::variant<platform::ProcessHandle, int> {
    return EPERM;
  };

  scripted_.then_listed(4242);
  scripted_.then([]() -> Result<platform::ToolOutput> { return platform::ToolOutput{1, "", ""}; });
  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-11", context_).ok());
  run_watcher_pass(1);
  wait_until_idle();
  EXPECT_EQ(session::game_launch_status(session_),
            (GameStatus{"op-11", GamePhase::kCheckFailed, 4242, 2, log_path_text(), std::nullopt}));

  // A fault inside the watcher still ends the session and frees the next launch.
  scripted_.then_listed(4242);
  scripted_.then(
      []() -> Result<platform::ToolOutput> { throw std::runtime_error("lister broke"); });
  ASSERT_TRUE(launch_game(session_, game_, loader(), "op-12", context_).ok());
  // The second watcher continues the count of passes, so its first pass is number 2.
  run_watcher_pass(2);
  wait_until_idle();
  EXPECT_EQ(session::game_launch_status(session_).phase, GamePhase::kCheckFailed);
  const auto messages = log_messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "game watcher failed: lister broke");
  EXPECT_EQ(messages.back(), "game phase=checkFailed pid=4242 elapsedSeconds=2");
}

// Short codes are padded with zeros, so 0xABC becomes 0x00000ABC. Each recorded code replaces the
// one before it in the status, while the log keeps all three.
TEST_F(GameLaunchTest, RecordedExitCodesAreLoggedAsEightHexDigits) {
  record_game_exit_code(session_, 3221225477u);
  record_game_exit_code(session_, 0);
  record_game_exit_code(session_, 0xABCu);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"game exitCode=0xC0000005", "game exitCode=0x00000000",
                                      "game exitCode=0x00000ABC"}));
  EXPECT_EQ(session::game_launch_status(session_).exit_code, 0xABCu);
}

// Starts without a game executable and never starts a process: each start request is stored and
// then refused. A stored request therefore means that the version check let the launch through.
class SkseCheckTest : public LaunchFixture {
 protected:
  SkseCheckTest() {
    fs::remove(game_ / "SkyrimSE.exe");
    context_.system.launch_plan = [](const fs::path& game_dir, const fs::path& program,
                                     const std::vector<std::string>& args) {
      return Result<LaunchPlan>(LaunchPlan{program, args, {}, game_dir, {}});
    };
    context_.system.start_process =
        [this](const platform::SpawnRequest& request) -> Result<platform::ProcessHandle> {
      started_.push_back(request);
      return fail("simulated");
    };
  }
  // Writes a Windows executable that carries the version major.minor.build.revision. It hides
  // testing::put, so plain text files need the qualified name in this fixture.
  void put(const std::string& name, std::uint16_t major, std::uint16_t minor, std::uint16_t build,
           std::uint16_t revision) {
    testing::PeLayout layout;
    layout.language_versions_major = {major};
    layout.minor = minor;
    layout.build = build;
    layout.revision = revision;
    testing::build_pe(layout).write(game_ / name);
  }

  std::vector<platform::SpawnRequest> started_;
};

// Goes through the checks one by one, adding one file at a time, so each refusal has a single
// cause. The game's own version is read first, because the name of the runtime DLL depends on it.
TEST_F(SkseCheckTest, LoaderAndRuntimeMustExistAndMatch) {
  const std::string game = (game_ / "SkyrimSE.exe").string();
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op", context_).error(),
            "Read " + game + ": No such file or directory");

  // Version 1.6.1170.0 calls for skse64_1_6_1170.dll: the first three numbers go into the name,
  // the fourth does not.
  put("SkyrimSE.exe", 1, 6, 1170, 0);
  const std::string missing =
      "SKSE for Skyrim 1.6.1170.0 is missing. Use a complete client package or version catalog "
      "for this server.";
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op", context_).error(), missing);
  // A loader alone is not enough; the message stays the same until a runtime with the right name
  // is there too.
  put("skse64_loader.exe", 0, 2, 2, 6);
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op", context_).error(), missing);
  put("skse64_1_6_1169.dll", 0, 2, 2, 6);  // a runtime for another game version
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op", context_).error(), missing);

  put("skse64_1_6_1170.dll", 0, 2, 2, 7);
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op", context_).error(),
            "The SKSE loader and runtime DLL have different versions. Prepare the matching client "
            "package again.");
  testing::put(game_ / "skse64_loader.exe", "not an executable");
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op", context_).error(),
            "Cannot read executable version from " + (game_ / "skse64_loader.exe").string() +
                ": Not a Windows executable");
  // None of the refusals above got as far as the start call or an event, so the check comes before
  // the starting phase.
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(events_->events().empty());

  put("skse64_loader.exe", 0, 2, 2, 7);
  EXPECT_EQ(launch_with_skse_check(game_, session_, "op-13", context_).error(),
            "Failed to launch SKSE: simulated");
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, game_ / "skse64_loader.exe");
  EXPECT_TRUE(started_[0].args.empty());
  EXPECT_EQ(started_[0].working_dir, game_);
  EXPECT_EQ(lifecycle_phases(), (std::vector<std::string>{"starting", "launchFailed"}));
}

}  // namespace
}  // namespace noxar::game

namespace noxar::game {
namespace {

// A watcher still following the game while the process ends asks for the process list's
// arguments after static objects are destroyed.
TEST(GameProcessListArgs, OutliveTheDestructionOfStatics) {
  // In this style the child runs the test program afresh, so no earlier test in the same process
  // has already called the function and created its statics.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit work runs in reverse order of registration. The handler is registered before the first
  // call, so a static list made by that call and destroyed at exit would already be gone when the
  // handler reads it.
  EXPECT_EXIT(
      {
        std::atexit([] {
          const auto& args = game_process_list_args();
          // Ends the process on the spot with 0 or 2. The std::exit(1) below sets a different
          // code, so 0 can only come from a handler that ran and found the arguments intact.
          std::_Exit(args.size() == 5 && args[1] == "IMAGENAME eq SkyrimSE.exe" ? 0 : 2);
        });
        (void)game_process_list_args();
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace noxar::game
