/*
 * Drives the crash watcher against a real child program and checks the files it leaves in a report
 * folder and the way the target ends. In the usual path a fixture test starts the target, runs the
 * watcher in a forked process until that process ends, then asks for the target's exit and reads
 * the status and exception files. The exit comes after the watch because a traced process can't be
 * ended normally while its tracer holds it. One test starts a detached watcher instead and has to
 * poll for it. The rest run the watcher's command line in a fork or call its parsing and matching
 * helpers directly.
 */
#include <sys/ptrace.h>

#include <array>
#include <cstdio>

#include "common/sha256.hpp"
#include "crash_capture/exception_facts.hpp"
#include "crash_capture/spawn_watcher.hpp"
#include "crash_capture/watch_command.hpp"
#include "watch_fixture.hpp"

namespace noxar::crash_capture::testing {
namespace {

using Entries = std::vector<std::string>;

TEST_F(WatchTest, AnInvalidWriteInAThreadIsCapturedAndStillEndsTheTarget) {
  start_target({"write"});
  // Copied now because target_exit() replaces the handle with an empty one, and the thread check
  // below still needs the id.
  const std::uint32_t pid = target_.pid();
  watch();
  // A Linux exit status holds 8 bits, so this 32-bit value has to come from poll_exit()
  // translating a death by signal. It shows that the fault still reached the target after the
  // capture.
  EXPECT_EQ(target_exit(), 0xC0000005u);

  // The list is sorted and compared whole, so a pending dump left behind would fail here too.
  EXPECT_EQ(folder_entries(), (Entries{"capture-status.json", "crash.dmp", "exception.json"}));
  const ExceptionRecord record = exception_file();
  EXPECT_EQ(record.exception_code, "0xC0000005");
  EXPECT_EQ(record.module, kTargetName);
  // Asserted rather than expected, since the next line dereferences it.
  ASSERT_TRUE(record.rva.has_value());
  EXPECT_EQ(record.rva->rfind("0x", 0), 0u);
  EXPECT_EQ(record.access, "write");
  EXPECT_EQ(record.invalid_address, "0x10");
  EXPECT_NE(record.thread_id, 0u);
  EXPECT_NE(record.thread_id, pid) << "the write happens in a thread of its own";
  EXPECT_TRUE(record.dump_captured);
  EXPECT_EQ(record.dump_error, std::nullopt);
  EXPECT_FALSE(record.stack_available);
  EXPECT_GT(record.captured_at_unix, 0u);

  // Details only for the faulting module; the executable is no PE file, so no debug record.
  ASSERT_FALSE(record.loaded_modules.empty());
  // Without this flag the loop would pass when the target is missing from the list, and its digest
  // would go unchecked.
  bool found = false;
  for (const LoadedModule& module : record.loaded_modules) {
    EXPECT_EQ(module.source, "loaded");
    if (module.name == kTargetName) {
      found = true;
      // The expected digest is taken from the program file on disk, not from the target's memory.
      EXPECT_EQ(module.sha256, common::sha256_hex(slurp(target_program())));
      EXPECT_EQ(module.pdb, std::nullopt);
      EXPECT_EQ(module.version, std::nullopt);
    } else {
      EXPECT_EQ(module.sha256, std::nullopt) << module.name;
    }
  }
  EXPECT_TRUE(found);
  const std::string dump = slurp(folder_ / kDumpFileName);
  // A minidump file begins with these four bytes.
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  EXPECT_EQ(status_file()->error, std::nullopt);
}

TEST_F(WatchTest, ASignalTheTargetHandlesGoesToItAndLeavesNoCapture) {
  start_target({"handle"});
  watch();
  EXPECT_EQ(target_exit(), 7u) << "the target saw its SIGSEGV and SIGUSR1 once each and went on";
  // A signal the target survives must produce neither a dump nor an exception record, though the
  // watcher sees it first.
  EXPECT_EQ(folder_entries(), (Entries{"capture-status.json"}));
  EXPECT_EQ(status_file()->error, std::nullopt);
}

TEST_F(WatchTest, AnAbortIsCapturedWithoutAnAccessViolationsDetails) {
  start_target({"abort"});
  const std::uint32_t pid = target_.pid();
  watch();
  EXPECT_EQ(target_exit(), 3u);
  const ExceptionRecord record = exception_file();
  EXPECT_EQ(record.exception_code, "0x40000015");
  // An abort has no faulting address, so both members stay empty instead of holding a zero or a
  // stale value.
  EXPECT_EQ(record.access, std::nullopt);
  EXPECT_EQ(record.invalid_address, std::nullopt);
  // On Linux the main thread's id equals the process id, so this places the abort in the main
  // thread.
  EXPECT_EQ(record.thread_id, pid);
  EXPECT_TRUE(record.dump_captured);
}

TEST_F(WatchTest, ACleanExitLeavesOnlyTheStatus) {
  start_target({"exit"});
  watch();
  EXPECT_EQ(target_exit(), 0u);
  EXPECT_EQ(folder_entries(), (Entries{"capture-status.json"}));
  // Compared as raw text, which makes the member order and the explicit null part of the file's
  // format.
  EXPECT_EQ(slurp(folder_ / kCaptureStatusFileName), R"({"completed":true,"error":null})");
}

TEST_F(WatchTest, AStopAndContinueReachTheTarget) {
  start_target({"stop"});
  const pid_t pid = static_cast<pid_t>(target_.pid());
  // A second thread is needed because watch() blocks until the watcher ends, and a stopped target
  // would keep it waiting.
  std::thread resume([pid] {
    // Continue the target once it shows as stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // If the stop never shows, the loop gives up after ten seconds and the signal is sent anyway,
    // so the test can't hang here.
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
      // The second field is the program name in parentheses and may itself contain a parenthesis,
      // so the last one is searched for. In "123 (crash_target) T 1" the state letter stands two
      // places after it.
      const auto close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() &&
          (stat[close + 2] == 'T' || stat[close + 2] == 't')) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGCONT);
  });
  watch();
  // Joined before anything else can end the test, since destroying a running std::thread
  // terminates the program.
  resume.join();
  EXPECT_EQ(target_exit(), 5u);
  EXPECT_EQ(folder_entries(), (Entries{"capture-status.json"}));
}

TEST_F(WatchTest, ALeftoverPendingDumpKeepsTheDumpFromBeingWritten) {
  // The pending file already exists when the watcher starts, so it must not be overwritten. The
  // failure costs the dump but not the exception record, which carries the reason.
  std::ofstream(folder_ / kPendingDumpFileName) << "older";
  start_target({"write"});
  watch();
  EXPECT_EQ(target_exit(), 0xC0000005u);
  const ExceptionRecord record = exception_file();
  EXPECT_FALSE(record.dump_captured);
  EXPECT_EQ(record.dump_error, "Cannot create local dump file");
  EXPECT_EQ(slurp(folder_ / kPendingDumpFileName), "older");
  EXPECT_FALSE(fs::exists(folder_ / kDumpFileName));
}

TEST_F(WatchTest, ADumpOverTheLimitIsDeleted) {
  start_target({"write"});
  CaptureOptions options;
  // Smaller than the dump of this target, so the limit is certain to be passed.
  options.dump_limit = 4096;
  watch(kTargetName, options);
  EXPECT_EQ(target_exit(), 0xC0000005u);
  const ExceptionRecord record = exception_file();
  EXPECT_FALSE(record.dump_captured);
  EXPECT_EQ(record.dump_error, "Local dump limit exceeded");
  // Neither the pending nor the finished dump may remain once the limit is exceeded.
  EXPECT_EQ(folder_entries(), (Entries{"capture-status.json", "exception.json"}));
}

// This process's children started in watch mode.
std::vector<std::string> watcher_children() {
  std::vector<std::string> watchers;
  // The kernel lists children under the thread that created them, so every thread of this process
  // is visited.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::istringstream children(slurp(task.path() / "children"));
    for (std::string pid; children >> pid;) {
      // The crash target is a child of this process as well; the switch on the command line tells
      // the watcher apart from it.
      if (slurp("/proc/" + pid + "/cmdline").find(kCrashWatchSwitch) != std::string::npos) {
        watchers.push_back(pid);
      }
    }
  }
  return watchers;
}

TEST_F(WatchTest, AStartedWatcherCapturesAndIsCollectedWhenItEnds) {
  start_target({"write"});
  // Unlike watch(), this returns while the watcher is still running, so the steps below have to
  // poll.
  ASSERT_TRUE(spawn_crash_watcher(target_.pid(), folder_, kTargetName).ok());
  // The kernel's list of children may show a new child a moment late.
  std::vector<std::string> watchers = watcher_children();
  const auto listed_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watchers.empty() && std::chrono::steady_clock::now() < listed_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    watchers = watcher_children();
  }
  ASSERT_EQ(watchers.size(), 1u);
  EXPECT_EQ(target_exit(), 0xC0000005u);
  // Once collected, the watcher's /proc entry is gone; a zombie would keep it.
  const fs::path entry = "/proc/" + watchers[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists(entry) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(fs::exists(entry)) << slurp(entry / "stat");
  // Read after the watcher is gone, when its files can no longer change.
  EXPECT_EQ(status_file()->error, std::nullopt);
  EXPECT_TRUE(exception_file().dump_captured);
}

TEST(DumpLimitTest, ADumpOfExactlyTheLimitIsKept) {
  // The limit is inclusive: a size equal to it passes and one byte more does not.
  EXPECT_TRUE(dump_within_limit(kDumpLimitBytes, kDumpLimitBytes));
  EXPECT_FALSE(dump_within_limit(kDumpLimitBytes + 1, kDumpLimitBytes));
  EXPECT_FALSE(dump_within_limit(std::nullopt, kDumpLimitBytes)) << "an unknown size is too big";
}

TEST_F(WatchTest, AtTheSessionLimitTheWatcherLetsGoAndTheTargetRunsOn) {
  start_target({"--no-wait", "pause"});
  CaptureOptions options;
  options.event_wait = std::chrono::milliseconds(1);
  // A limit of zero is used up at once, while the short event wait lets the watcher notice it
  // quickly.
  options.session_limit = std::chrono::milliseconds(0);
  watch(kTargetName, options);
  EXPECT_EQ(status_file()->error, "Capture session timed out");
  const std::string status = slurp("/proc/" + std::to_string(target_.pid()) + "/status");
  // A TracerPid of zero means no process is tracing the target any more.
  EXPECT_NE(status.find("TracerPid:\t0\n"), std::string::npos) << status;
  EXPECT_EQ(target_.poll_exit().state, platform::ExitPoll::State::kRunning);
  ::kill(static_cast<pid_t>(target_.pid()), SIGTERM);
  EXPECT_EQ(target_exit(), 1u) << "ended by our signal, not by the watcher";
}

TEST_F(WatchTest, AnotherProgramUnderTheIdIsNotWatched) {
  start_target({"--no-wait", "pause"});
  // Process ids are reused, so the watcher compares the program behind the id with the expected
  // image name before it captures.
  watch("SkyrimSE.exe");
  EXPECT_EQ(status_file()->error, "Capture target changed");
}

TEST_F(WatchTest, AnAlreadyTracedTargetGivesTheUnavailableText) {
  start_target({"--no-wait", "pause"});
  // The test holds the target itself, as another debugger would.
  ASSERT_EQ(::ptrace(PTRACE_SEIZE, static_cast<pid_t>(target_.pid()), nullptr, nullptr), 0);
  // Linux allows one tracer per process. The test process holds that place, so the forked watcher
  // can't attach.
  watch();
  EXPECT_EQ(status_file()->error,
            "Exception capture unavailable (another debugger or permissions)");
  EXPECT_EQ(folder_entries(), (Entries{"capture-status.json"}));
}

TEST_F(WatchTest, FoldersThatAreNotReportFoldersAreRefused) {
  start_target({"--no-wait", "pause"});
  const std::uint32_t pid = target_.pid();
  // The names have 31 digits, 33 digits, and 32 characters ending in a letter that is no hex
  // digit.
  for (const std::string name :
       {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
        "0123456789abcdef0123456789abcdeg"}) {
    const fs::path folder = root_ / name;
    // The folder is created first, so its name is what gets it refused, not its absence.
    fs::create_directories(folder);
    in_watcher_process(
        [&] { write_capture_status(folder, capture_process_crash(pid, folder, kTargetName)); });
    EXPECT_EQ(slurp(folder / kCaptureStatusFileName),
              R"({"completed":true,"error":"Invalid capture directory"})")
        << name;
  }
  // The name is well formed and the fixture uses it too; here it is refused because the path is
  // relative.
  EXPECT_EQ(capture_process_crash(pid, fs::path(kFolderName), kTargetName).error(),
            "Invalid capture directory");
  EXPECT_EQ(
      capture_process_crash(pid, root_ / "0123456789abcdef0123456789abcdee", kTargetName).error(),
      "Invalid capture directory")
      << "a folder that does not exist";
}

TEST_F(WatchTest, AProcessThatIsGoneCannotBeOpened) {
  start_target({"--no-wait", "exit"});
  const std::uint32_t pid = target_.pid();
  // This collects the ended child, after which its id no longer names a process. With --no-wait
  // the target ends without a watcher attached.
  EXPECT_EQ(target_exit(), 0u);
  EXPECT_EQ(capture_process_crash(pid, folder_, kTargetName).error(), "Cannot open capture target");
}

// The command line, run as the executable's entry runs it.
class WatchCommandTest : public WatchTest {
 protected:
  // Carries the bool result across the fork as an exit code: 0 for handled, 1 for not handled. A
  // child killed by a signal counts as not handled.
  bool run(std::vector<std::string> args) {
    args.insert(args.begin(), "noxar-launcher");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change or move until the command
    // has run.
    for (std::string& arg : args) argv.push_back(arg.data());
    bool handled = false;
    const pid_t child = ::fork();
    // _exit() keeps the child from running the test program's exit handlers and flushing its
    // copied output buffers.
    if (child == 0) ::_exit(run_watch_command(argv) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    handled = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return handled;
  }
};

TEST_F(WatchCommandTest, WrongCountsAndBadIdsAreWatcherModeThatDoesNothing) {
  start_target({"--no-wait", "pause"});
  const std::string pid = std::to_string(target_.pid());
  const std::string folder = folder_.string();
  // A valid line has exactly four arguments after the program name. 4294967296 is one more than 32
  // bits can hold.
  const std::vector<std::vector<std::string>> lines = {
      {"--noxar-crash-watch"},
      {"--noxar-crash-watch", pid, folder},
      {"--noxar-crash-watch", pid, folder, kTargetName, "extra"},
      {"--noxar-crash-watch", "0", folder, kTargetName},
      {"--noxar-crash-watch", "-" + pid, folder, kTargetName},
      {"--noxar-crash-watch", "4294967296", folder, kTargetName},
      {"--noxar-crash-watch", " " + pid, folder, kTargetName},
      {"--noxar-crash-watch", pid + "x", folder, kTargetName},
      {"--noxar-crash-watch", "", folder, kTargetName},
  };
  for (const auto& line : lines) {
    // Still reported as handled, so a malformed watcher line doesn't make the executable go on as
    // if started normally.
    EXPECT_TRUE(run(line)) << line.size() << " " << (line.size() > 1 ? line[1] : "");
    EXPECT_TRUE(folder_entries().empty()) << (line.size() > 1 ? line[1] : "");
  }
}

TEST_F(WatchCommandTest, OnlyTheExactSwitchInSecondPlaceIsWatcherMode) {
  EXPECT_FALSE(run({}));
  EXPECT_FALSE(run({"--NOXAR-CRASH-WATCH", "1", folder_.string(), kTargetName}));
  EXPECT_FALSE(run({"x", "--noxar-crash-watch", "1", folder_.string()}));
  EXPECT_TRUE(folder_entries().empty());
}

TEST_F(WatchCommandTest, AnIdWithAPlusSignIsWatched) {
  start_target({"exit"});
  EXPECT_TRUE(run({"--noxar-crash-watch", "+" + std::to_string(target_.pid()), folder_.string(),
                   "CRASH_TARGET"}));
  EXPECT_EQ(target_exit(), 0u);
  EXPECT_EQ(status_file()->error, std::nullopt) << "the name matched ignoring ASCII case";
}

TEST(WatchPidTest, ParsesUnsigned32BitDecimal) {
  EXPECT_EQ(parse_watch_pid("1"), 1u);
  EXPECT_EQ(parse_watch_pid("+42"), 42u);
  EXPECT_EQ(parse_watch_pid("4294967295"), 4294967295u);
  // "+0" is still zero after its sign, and the twenty-digit number overflows even 64 bits.
  for (const char* bad :
       {"", "+", "0", "+0", "-1", "4294967296", "99999999999999999999", "1 ", "0x10", "++1"}) {
    EXPECT_EQ(parse_watch_pid(bad), std::nullopt) << bad;
  }
}

TEST(ImageNameTest, OnlyAsciiLettersFold) {
  EXPECT_TRUE(image_name_matches("SkyrimSE.exe", "skyrimse.EXE"));
  EXPECT_FALSE(image_name_matches("SkyrimSE.exe", "SkyrimSE.exe "));
  EXPECT_FALSE(image_name_matches("SkyrimSE.exe", "SkyrimSE.ex"));
  // The two UTF-8 letters differ in their last byte, 0x84 against 0xA4. That gap of 0x20 is the
  // same as between ASCII cases, so folding bytes without a letter check would match them.
  EXPECT_FALSE(image_name_matches("\xC3\x84.exe", "\xC3\xA4.exe")) << "no folding beyond ASCII";
}

}  // namespace
}  // namespace noxar::crash_capture::testing
