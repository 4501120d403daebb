/*
 * Runs the launcher's set-up and exit against a scratch data folder, a manual clock and recorded
 * events, then judges them mainly by the log, the session record and the registered states. Most
 * tests call `setup_launcher_with` first and feed window or run events afterwards. The exit tests
 * send `ExitRequested` and then `Exit`, and expect background work to be stopped before the
 * session is marked clean. The fatal hook is shared by the whole process, so the fixture puts it
 * back after each test. Further tests cover the thread holder, command decoding and the
 * crash-watch switch.
 */
#include "main/app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "command_harness.hpp"
#include "common/version.hpp"
#include "crash_reports/sessions/launcher_session.hpp"
#include "discord_presence/presence_state.hpp"
#include "fakes/crash_report_service.hpp"
#include "fakes/deadline.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "launcher_account/account_service.hpp"
#include "main/app/background_threads.hpp"
#include "main/app/crash_watch.hpp"
#include "platform/file_lock.hpp"

namespace noxar::app {
namespace {

namespace fs = std::filesystem;
using noxar_test::slurp;
using namespace std::chrono_literals;

const std::string kStartLine = "launcher started version=" + std::string(kLauncherVersion);
// A first start finds no register of known values from earlier runs.
const std::string kNothingRemembered = "crash-report known values: none stored";

// Every line with its leading time removed.
std::vector<std::string> messages(const fs::path& log) {
  // "1700000000 launcher window destroyed" becomes "launcher window destroyed". A line without a
  // space is kept whole, because `npos + 1` wraps to 0.
  std::vector<std::string> out;
  std::istringstream in(slurp(log));
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (home_ / "data").string());
    env_.set("XDG_CACHE_HOME", (home_ / "cache").string());
    log_dir_ = home_ / "data" / "io.noxar.launcher" / "logs";
  }
  // Set-up and some tests install hooks that reach objects of the test, including locals captured
  // by reference. Without this reset a fatal error in a later test would call into destroyed
  // objects.
  void TearDown() override {
    set_fatal_hook(default_fatal_hook());
  }

  // The default argument needs the `StartupTest::` prefix, since a plain `clock` there would name
  // the parameter itself.
  SetupSources sources(const Clock* clock = StartupTest::clock()) {
    return SetupSources{.environment = &env_, .clock = clock, .exit = exit_sources()};
  }

  // The test's own end: its own stop signal and runtime, and a record of an end without
  // clean-up instead of one.
  ExitSources exit_sources() {
    // `end_now` only sets a flag, so the test process survives and can check whether the exit
    // chose that path. The pointers refer to fixture members, so an app must not use these sources
    // after its test ends.
    return ExitSources{
        .shutdown = &shutdown_, .runtime = &runtime_, .end_now = [this] { ended_now_ = true; }};
  }

  // Outlives the detached maintenance threads of every test.
  static ManualClock* clock() {
    // Allocated once and never deleted, so a thread still using it at process end finds it intact.
    // Its time carries over between tests in one process, so compare against a value read from it,
    // not a fixed time.
    static ManualClock* clock = new ManualClock();
    return clock;
  }

  // Polls up to 5000 times with 1 ms pauses, so a missing event costs at least five seconds before
  // false is returned. An event with the right name but a payload does not count. The cast is
  // unchecked and needs an app made by `for_tests`.
  static bool wait_for_event(const shell::App& app, const std::string& name) {
    auto events = std::static_pointer_cast<shell::RecordingEvents>(app.events());
    for (int i = 0; i < 5000; ++i) {
      for (const auto& event : events->events()) {
        if (event.name == name && event.payload.is_null()) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  FakeEnvironment env_;
  noxar_test::ScratchDir scratch_;
  // A reference into `scratch_`, which therefore has to be declared first.
  const fs::path& home_ = scratch_.path();
  fs::path log_dir_;
  // Declared before `runtime_` and so destroyed after it: work in the runtime may be waiting on
  // this signal.
  StopSignal shutdown_;
  AsyncRuntime runtime_;
  bool ended_now_ = false;
};

TEST_F(StartupTest, SetupLogsRegistersStatesAndRunsTheMaintenanceOnce) {
  shell::App app = shell::App::for_tests();
  // The maintenance thread moves the clock on, so the start time is taken before set-up.
  const std::uint64_t started = unix_seconds(*clock());
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());

  EXPECT_EQ(slurp(log_dir_ / "launcher.log"), std::to_string(started) + " " + kStartLine + "\n" +
                                                  std::to_string(started) + " " +
                                                  kNothingRemembered + "\n");
  EXPECT_TRUE(app.state<crash_reports::InstanceLock>());
  ASSERT_TRUE(app.state<session::SessionState>());
  EXPECT_EQ(app.state<session::SessionState>()->log_path(), log_dir_ / "launcher.log");
  EXPECT_TRUE(app.state<launcher_account::AccountService>());
  EXPECT_TRUE(app.state<discord_presence::DiscordPresence>());
  ASSERT_TRUE(app.state<crash_reports::ReportStore>());
  EXPECT_EQ(app.state<crash_reports::ReportStore>()->root, log_dir_ / "crash-reports");
  // The lock file lies inside the store's root, so launchers sharing a data folder compete for the
  // same lock.
  EXPECT_TRUE(fs::exists(log_dir_ / "crash-reports" / "launcher.lock"));

  EXPECT_TRUE(wait_for_event(app, "crash-reports-updated"));
  // Checked after the event has arrived, because the maintenance runs on its own thread. The
  // minute passes on the manual clock, not in real time.
  EXPECT_GE(clock()->slept(), 60s);
}

TEST_F(StartupTest, NormalCloseLogsInOrderAndClosesTheSession) {
  shell::App app = shell::App::for_tests();
  // Before set-up there is no session: nothing is written.
  on_window_event(app, "main", shell::WindowEvent::CloseRequested);
  EXPECT_FALSE(fs::exists(log_dir_ / "launcher.log"));

  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
  // Focus leaves no trace: the expected log goes straight from the set-up lines to the close
  // request. `Exit` adds no line either, but the whole sequence must leave the session record
  // clean.
  on_window_event(app, "main", shell::WindowEvent::Focused);
  on_window_event(app, "main", shell::WindowEvent::CloseRequested);
  on_window_event(app, "main", shell::WindowEvent::Destroyed);
  on_run_event(app, shell::RunEvent::ExitRequested);
  on_run_event(app, shell::RunEvent::Exit);

  EXPECT_EQ(messages(log_dir_ / "launcher.log"),
            (std::vector<std::string>{
                kStartLine, kNothingRemembered, "launcher window close requested",
                "launcher window destroyed", "launcher event loop exit requested"}));
  const std::string record = slurp(log_dir_ / "crash-reports" / "launcher-session.json");
  EXPECT_NE(record.find("\"clean\": true"), std::string::npos) << record;
}

// A clock whose stoppable sleeps last until the stop comes, as the real 60 seconds would.
class StoppableClock final : public ManualClock {
 public:
  // Ignores the requested duration and loops if an hour passes without a stop, so a true result
  // always means stopped. The flag is set last, just before the thread leaves the wait.
  bool sleep_for_unless_stopped(std::chrono::nanoseconds, const StopSignal& stop) const override {
    while (!stop.wait_for(std::chrono::hours(1))) {
    }
    returned_ = true;
    return true;
  }
  bool returned() const { return returned_; }

 private:
  // Atomic because the maintenance thread writes it and the test reads it; mutable because the
  // overridden sleep is const.
  mutable std::atomic<bool> returned_{false};
};

TEST_F(StartupTest, ExitStopsAndJoinsTheBackgroundThreadsBeforeClosingTheSession) {
  StoppableClock clock;
  {
    shell::App app = shell::App::for_tests();
    ASSERT_TRUE(setup_launcher_with(app, sources(&clock)).ok());
    auto presence = app.state<discord_presence::DiscordPresence>();
    ASSERT_TRUE(presence);
    // A weak pointer watches the block without adding to its count. The count of 1 expected after
    // the exit is then the handle's own reference, with none left over from the worker.
    const std::weak_ptr<discord_presence::PresenceShared> block = presence->shared();
    {
      // Turns a hang into a named failure: if the exit did not signal the threads, joining them
      // would block in the clock's endless sleep.
      noxar_test::Watchdog watchdog("the exit event to stop the background threads");
      on_run_event(app, shell::RunEvent::ExitRequested);
      on_run_event(app, shell::RunEvent::Exit);
    }
    EXPECT_TRUE(clock.returned());  // the maintenance thread has left its wait
    // The presence worker has ended and let go of the block; the handle keeps answering.
    EXPECT_EQ(block.use_count(), 1);
    EXPECT_TRUE(app.state<discord_presence::DiscordPresence>()->shared()->stop.load());
    const auto events = std::static_pointer_cast<shell::RecordingEvents>(app.events())->names();
    // The stop came during the wait, so the maintenance must return without announcing an update.
    EXPECT_EQ(std::count(events.begin(), events.end(), "crash-reports-updated"), 0);
    const std::string record = slurp(log_dir_ / "crash-reports" / "launcher-session.json");
    EXPECT_NE(record.find("\"clean\": true"), std::string::npos) << record;
  }
  // The application is gone and no thread can reach the clock any more.
}

// A command's blocking work when the launcher ends: the exit asks it to stop and waits for it,
// so nothing of ours runs under the process's own clean-up.
TEST_F(StartupTest, ExitStopsRunningWorkAndWaitsForIt) {
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
  noxar_test::Gate started;
  std::atomic<bool> work_ended{false};
  // The lambda captures locals by reference, which holds only because the exit waits for the work
  // before the test body returns.
  runtime_.spawn_blocking(
      [&] {
        started.open();
        // Only `shutdown_` ends this loop, so `work_ended` shows both that the exit gave the
        // signal and that it waited for the work.
        while (!shutdown_.wait_for(std::chrono::hours(1))) {
        }
        work_ended = true;
        return 0;
      },
      [](BlockingOutcome<int>) {});
  // Makes sure the exit meets work that is already running, not work still in the queue.
  ASSERT_TRUE(started.wait());
  {
    noxar_test::Watchdog watchdog("the exit to stop the work");
    on_run_event(app, shell::RunEvent::ExitRequested);
    on_run_event(app, shell::RunEvent::Exit);
  }
  EXPECT_TRUE(work_ended.load());
  EXPECT_FALSE(ended_now_);
  const std::string record = slurp(log_dir_ / "crash-reports" / "launcher-session.json");
  EXPECT_NE(record.find("\"clean\": true"), std::string::npos) << record;
}

// Work that is still inside a step it cannot leave when the wait is over: the session is closed
// and the process ends without its clean-up rather than running it under the work.
TEST_F(StartupTest, WorkStillRunningAfterTheWaitEndsTheProcessWithoutCleanUp) {
  shell::App app = shell::App::for_tests();
  SetupSources setup = sources();
  // With no time to wait, the exit gives up at once on the blocked work, and the test does not
  // have to sit through a real time-out.
  setup.exit.wait = std::chrono::milliseconds(0);
  ASSERT_TRUE(setup_launcher_with(app, setup).ok());
  // The work outlives the test body (nothing waits for it): it owns its gates with the test.
  auto started = std::make_shared<noxar_test::Gate>();
  auto release = std::make_shared<noxar_test::Gate>();
  runtime_.spawn_blocking(
      [started, release] {
        started->open();
        (void)release->wait();
        return 0;
      },
      [](BlockingOutcome<int>) {});
  ASSERT_TRUE(started->wait());
  on_run_event(app, shell::RunEvent::ExitRequested);
  on_run_event(app, shell::RunEvent::Exit);
  // The session record below must still be clean: closing the session does not depend on the work
  // having finished.
  EXPECT_TRUE(ended_now_);
  const std::string record = slurp(log_dir_ / "crash-reports" / "launcher-session.json");
  EXPECT_NE(record.find("\"clean\": true"), std::string::npos) << record;
  // Opened only after the checks. Earlier, the work could finish in time and the exit would take
  // the ordinary path; without it the work would stay blocked.
  release->open();
}

// A pending report retried while the launcher ends, against a service that takes the upload and
// never answers: the exit ends the transfer instead of waiting for it, and the next start finds
// the instance lock free.
TEST_F(StartupTest, ExitEndsAStalledUploadAndTheNextStartSucceeds) {
  fakes::FakeCrashReportService service;
  // Has to be scripted before set-up, because the retry starts without any command from the test.
  service.script_reports({fakes::FakeReply::stall()});
  const std::string id = "0123456789abcdef0123456789abcdef";
  const fs::path folder = log_dir_ / "crash-reports" / "reports" / id;
  fs::create_directories(folder);
  // A consented report in the pending state with no server ID yet, so the retry begins by sending
  // the report itself. It must be on disk before set-up, and its time comes from the clock set-up
  // uses, so the report is not old by that clock.
  std::ofstream(folder / "record.json") << shell::JsonValue{
      {"id", id},
      {"report", {{"eventKind", "launcherPanic"}, {"occurredAtUnix", unix_seconds(*clock())}}},
      {"dismissed", false},
      {"consented", true},
      {"dumpConsented", false},
      {"serverReportId", nullptr},
      {"uploadToken", nullptr},
      {"dumpUploaded", false},
      {"state", "pending"}}.dump();
  {
    shell::App app = shell::App::for_tests();
    SetupSources setup = sources();
    setup.upload.endpoint = service.endpoint();
    ASSERT_TRUE(setup_launcher_with(app, setup).ok());
    // Uses the real steady clock, since the manual one says nothing about how long another thread
    // has had to run.
    const auto deadline = std::chrono::steady_clock::now() + noxar_test::kThreadDeadline;
    while (service.report_requests().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // Exiting before the request has arrived would not test a stalled transfer.
    ASSERT_EQ(service.report_requests().size(), 1u);
    {
      // Far below the upload's own time-out, which the exit would otherwise wait for.
      noxar_test::Watchdog watchdog("the exit to end the stalled upload");
      on_run_event(app, shell::RunEvent::ExitRequested);
      on_run_event(app, shell::RunEvent::Exit);
    }
    EXPECT_FALSE(ended_now_);
  }
  // The block above has destroyed the app, so opening the store again succeeds only if nothing
  // left from the first launcher still holds the lock.
  auto next = crash_reports::open_report_store(
      crash_reports::ReportStore(log_dir_ / "crash-reports", log_dir_ / "launcher.log"));
  EXPECT_TRUE(next.ok()) << next.error();
}

TEST(BackgroundThreadsTest, StopReachesEveryThreadAndLaterStartsDoNotRun) {
  BackgroundThreads threads;
  std::atomic<int> stopped{0};
  for (int i = 0; i < 3; ++i) {
    threads.start([&](const StopSignal& stop) {
      // The hour-long sleep returns true only when stopped, so a count of 3 means the signal
      // reached each of the three threads.
      if (system_clock().sleep_for_unless_stopped(std::chrono::hours(1), stop)) ++stopped;
    });
  }
  {
    noxar_test::Watchdog watchdog("the background threads to stop");
    threads.stop_and_join();
  }
  EXPECT_EQ(stopped.load(), 3);
  bool ran = false;
  // After a stop, `start` drops the function instead of running it. The second `stop_and_join`
  // makes sure a thread started by mistake would have set `ran` before it is read.
  threads.start([&](const StopSignal&) { ran = true; });
  threads.stop_and_join();
  EXPECT_FALSE(ran);
}

// Both gates are shared with the thread, because it is still running when the holder gives up on
// it and must not depend on the test's locals.
TEST(BackgroundThreadsTest, AThreadStillRunningAtTheDeadlineIsLeftToEndOnItsOwn) {
  auto release = std::make_shared<noxar_test::Gate>();
  auto ended = std::make_shared<noxar_test::Gate>();
  BackgroundThreads threads;
  threads.start([release, ended](const StopSignal&) {
    (void)release->wait();
    ended->open();
  });
  // The deadline has already come and the thread waits on `release`, so the answer is false.
  // Opening the gate afterwards shows that the thread can still finish.
  EXPECT_FALSE(threads.stop_and_join_until(std::chrono::steady_clock::now()));
  release->open();
  EXPECT_TRUE(ended->wait());

  // The opposite case: this thread heeds the stop signal, so it ends well before the deadline and
  // the answer is true.
  BackgroundThreads stopping;
  stopping.start([](const StopSignal& stop) { (void)stop.wait_for(std::chrono::hours(1)); });
  EXPECT_TRUE(
      stopping.stop_and_join_until(std::chrono::steady_clock::now() + noxar_test::kThreadDeadline));
}

TEST_F(StartupTest, SecondLauncherFailsAndLeavesTheFirstUntouched) {
  shell::App first = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(first, sources()).ok());
  // Both files are copied before the second start, so any line or session change it makes before
  // noticing the lock shows up as a difference.
  const std::string log_before = slurp(log_dir_ / "launcher.log");
  const std::string session_before = slurp(log_dir_ / "crash-reports" / "launcher-session.json");

  shell::App second = shell::App::for_tests();
  const Status status = setup_launcher_with(second, sources());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Another launcher instance is running");
  EXPECT_FALSE(second.state<session::SessionState>());

  EXPECT_EQ(slurp(log_dir_ / "launcher.log"), log_before);
  EXPECT_EQ(slurp(log_dir_ / "crash-reports" / "launcher-session.json"), session_before);
  // Shows that the failed second start did not release the first launcher's lock. `kHeld`
  // separates a lock in use from other failures, such as a file that cannot be opened.
  auto probe = platform::FileLock::try_lock_exclusive(log_dir_ / "crash-reports" / "launcher.lock");
  ASSERT_FALSE(probe.ok());
  EXPECT_EQ(probe.failure(), platform::LockFailure::kHeld);
}

TEST_F(StartupTest, NoDataFolderMeansNoLogFolder) {
  // Has none of the XDG paths the fixture sets, so no log folder can be derived and set-up must
  // answer with an error.
  FakeEnvironment empty;
  shell::App app = shell::App::for_tests();
  const Status status = setup_launcher_with(app, SetupSources{.environment = &empty, .clock = clock()});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Launcher log directory is unavailable");
}

TEST_F(StartupTest, FatalErrorIsLoggedReportedAndHandedOn) {
  std::vector<std::string> earlier;
  // Installed before set-up, which must keep the earlier hook and call it after its own work.
  set_fatal_hook([&](const FatalInfo& info) { earlier.push_back(info.message); });
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());

  EXPECT_THROW(raise_fatal("src/connection/pipeline.cpp", 77, "index out of range"), Panic);

  const auto lines = messages(log_dir_ / "launcher.log");
  ASSERT_EQ(lines.size(), 3u);
  // The log line holds only the place of the error. The message "index out of range" goes to the
  // earlier hook.
  EXPECT_EQ(lines[2], "launcher panic at src/connection/pipeline.cpp:77");
  EXPECT_EQ(earlier, std::vector<std::string>{"index out of range"});
  bool reported = false;
  // The report's ID is made during the crash, so its folder is not known here and the tree is
  // searched for the record.
  for (const auto& entry : fs::recursive_directory_iterator(log_dir_ / "crash-reports")) {
    if (entry.path().filename() == "record.json" &&
        slurp(entry.path()).find("launcherPanic") != std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
}

TEST_F(StartupTest, FailedCheckInsideTheHookDoesNotRunItAgain) {
  int earlier_calls = 0;
  set_fatal_hook([&](const FatalInfo&) {
    // Raises on the first call only, from within the hook that set-up installed. The counter lets
    // the later fatal error at the end of the test pass through normally.
    if (++earlier_calls == 1) raise_fatal("src/common/inner.cpp", 3, "inside the hook");
  });
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());

  EXPECT_THROW(raise_fatal("src/connection/outer.cpp", 5, "outer"), Panic);
  // The inner failure must not enter the hook again: one call here, and no log line for inner.cpp
  // below. Otherwise a failing hook could call itself without end.
  EXPECT_EQ(earlier_calls, 1);
  EXPECT_EQ(messages(log_dir_ / "launcher.log"),
            (std::vector<std::string>{kStartLine, kNothingRemembered,
                                      "launcher panic at src/connection/outer.cpp:5"}));
  // The hook is usable again afterwards.
  EXPECT_THROW(raise_fatal("src/connection/later.cpp", 8, "later"), Panic);
  EXPECT_EQ(messages(log_dir_ / "launcher.log").back(),
            "launcher panic at src/connection/later.cpp:8");
}

TEST_F(StartupTest, PanicInsideAnAsyncCommandIsLoggedAndAnswered) {
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
  testing::CommandHarness harness;
  harness.app = app;
  // The harness gets the session that set-up registered, so the command and the fatal hook work
  // with the same log.
  harness.session = app.state<session::SessionState>();
  harness.work.restore_original_files = [](RestoreOperation) -> JsonResult {
    raise_fatal("src/connection/restore.cpp", 9, "journal \"entry\" missing");
  };
  const std::string text = harness.call("restore_skyrim").error();
  // The search starts at " panicked" because the text before it is not part of the check. The
  // quotes around entry must come back escaped, as in a quoted debug string.
  EXPECT_NE(text.find(" panicked with message \"journal \\\"entry\\\" missing\""),
            std::string::npos)
      << text;
  EXPECT_EQ(messages(log_dir_ / "launcher.log").back(),
            "launcher panic at src/connection/restore.cpp:9");
  // The panic must also release the mark for a running operation, or the launcher would go on
  // reporting the restore as in progress.
  EXPECT_FALSE(operation_in_progress());
}

TEST_F(StartupTest, CrashCaptureCommandsWorkOnTheStore) {
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
  testing::CommandHarness harness;
  harness.app = app;
  const fs::path settings = log_dir_ / "crash-reports" / "settings.json";

  EXPECT_EQ(harness.call("crash_capture_setting").value, false);
  EXPECT_EQ(harness.call("set_crash_capture", shell::JsonValue::parse(R"({"enabled":"true"})"))
                .error(),
            "invalid args `enabled` for command `set_crash_capture`: invalid type: string "
            "\"true\", expected a boolean");
  // The string "true" is refused while the arguments are decoded, so nothing is saved. Reading the
  // setting beforehand does not create the file either.
  EXPECT_FALSE(fs::exists(settings));

  const testing::Answer set =
      harness.call("set_crash_capture", shell::JsonValue::parse(R"({"enabled":true})"));
  EXPECT_TRUE(set.ok);
  EXPECT_TRUE(set.value.is_null());
  EXPECT_EQ(harness.call("crash_capture_setting").value, true);

  // "fr" is a valid string and passes decoding, so the refusal is the command's own text, without
  // the "invalid args" prefix.
  EXPECT_EQ(harness.call("set_crash_report_language", shell::JsonValue::parse(R"({"language":"fr"})"))
                .error(),
            "Invalid report language");
  const testing::Answer language =
      harness.call("set_crash_report_language", shell::JsonValue::parse(R"({"language":"ru"})"));
  EXPECT_TRUE(language.ok);
  EXPECT_TRUE(language.value.is_null());
}

TEST_F(StartupTest, PresenceCommandsReadTheirRequestAsObjectOrArray) {
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
  testing::CommandHarness harness;
  harness.app = app;
  const auto update = [&](const char* request) {
    return harness.call("discord_presence_update",
                        shell::JsonValue::parse(std::string(R"({"request":)") + request + "}"));
  };

  EXPECT_EQ(harness.call("discord_presence_status").value.dump(),
            R"({"state":"disabled","discordUser":null})");
  const testing::Answer object = update(R"({"mode":"disabled","language":"en"})");
  EXPECT_TRUE(object.ok) << object.error();
  EXPECT_EQ(object.value.dump(), R"({"state":"disabled","discordUser":null})");
  // Array values are taken by position: mode "disabled", streamerMode true, playing false,
  // serverName "Server", language "ru". The object form above may leave out the middle three.
  const testing::Answer array = update(R"(["disabled",true,false,"Server",  "ru"])");
  EXPECT_TRUE(array.ok) << array.error();

  struct Case {
    const char* request;
    const char* error;
  };
  // The first three requests fail in decoding and name the command and argument. The last decodes
  // well but has an unknown mode, so the later check of values answers with its own short text.
  const Case cases[] = {
      {R"({"mode":"enabled"})",
       "invalid args `request` for command `discord_presence_update`: missing field `language`"},
      {R"("enabled")",
       "invalid args `request` for command `discord_presence_update`: invalid type: string "
       "\"enabled\", expected struct PresenceRequest"},
      {R"({"mode":"enabled","language":"de","extra":1})",
       "invalid args `request` for command `discord_presence_update`: unknown field `extra`, "
       "expected one of `mode`, `streamerMode`, `playing`, `serverName`, `language`"},
      {R"({"mode":"loud","language":"de"})", "Invalid Discord settings"},
  };
  for (const Case& c : cases) EXPECT_EQ(update(c.request).error(), c.error) << c.request;
}

TEST(CrashWatchTest, OnlyTheSwitchAsFirstArgumentMakesAWatcher) {
  struct Case {
    std::vector<std::string> args;
    bool watcher;
  };
  // The switch must match exactly, including case, and come directly after the program name. A bad
  // process ID still gives true: the result says that this process was started as a watcher, not
  // that it found something to watch.
  const Case cases[] = {
      {{"noxar-launcher"}, false},
      {{"noxar-launcher", "--noxar-crash-watch"}, true},
      {{"noxar-launcher", "--noxar-crash-watch", "1234", "/r", "SkyrimSE.exe"}, true},
      {{"noxar-launcher", "--noxar-crash-watch", "not-a-pid"}, true},
      {{"noxar-launcher", "--other", "--noxar-crash-watch"}, false},
      {{"noxar-launcher", "--NOXAR-CRASH-WATCH"}, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The pointers refer to the strings in `c.args`, which outlive the call. The cast only fits
    // them to the `char*` form of `main`'s arguments.
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(run_crash_watch(argv), c.watcher) << c.args.back();
  }
}

}  // namespace
}  // namespace noxar::app
