// The launcher executable as a player starts it: one instance per user, and the crash-watch mode
// that never opens a window, writes a log or takes the lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/version.hpp"
#include "connection/files/restore.hpp"
#include "connection/preparation_fixture.hpp"
#include "crash_reports/sessions/launcher_session.hpp"
#include "fakes/deadline.hpp"
#include "fakes/file_text.hpp"
#include "webdriver_client.hpp"
#include "x_windows.hpp"

#ifdef NOXAR_LAUNCHER_EXE

namespace {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;
using namespace std::chrono_literals;

// The message without its time. wait_for_start counts it anywhere in the log, while
// lines_of_last_run looks for it with the space that follows the time.
const std::string kStartLine = "launcher started version=" + std::string(noxar::kLauncherVersion);

// The caller owns both members: drain or close() ends the descriptor, and wait_exit reaps the
// process. A pid of -1 means that nothing was started.
struct Launched {
  pid_t pid = -1;
  int stderr_fd = -1;
};

// Starts the launcher with its per-user folders under `home`; standard error goes to a pipe.
// `display`, when given, replaces DISPLAY; `env` ("NAME=value") is added.
Launched launch(const fs::path& home, const std::vector<std::string>& args,
                const std::string& display = "", const std::vector<std::string>& env = {}) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the launcher; the copy that dup2 puts on standard
  // error has no such flag and survives execv.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    // putenv keeps the pointer instead of copying the text. That holds here because the strings
    // live until execv replaces this process, and the parent's environment stays as it was.
    for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(NOXAR_LAUNCHER_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(NOXAR_LAUNCHER_EXE, argv.data());
    // _exit skips the exit handlers and buffered output copied from the test program; wait_exit
    // reports 127 when execv failed.
    _exit(127);
  }
  // While the parent held a write end, drain would not see the end of the output.
  close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

// Reads standard error until the process closes it; a launcher that keeps running past the
// deadline is killed, so a wrong start fails the test instead of hanging it.
std::string drain(const Launched& process, std::chrono::seconds limit = 60s) {
  std::string out;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The remaining time is worked out anew for each read, so the limit covers the whole run:
    // output arriving after 59 of 60 seconds leaves one second, not another sixty.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{process.stderr_fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(process.pid, SIGKILL);
      // The tests search for "[killed" to tell a launcher that hung from one that ended. The
      // killed process still has to be reaped with wait_exit.
      out += "[killed: still running]";
      break;
    }
    const ssize_t n = read(process.stderr_fd, buf, sizeof buf);
    // End of file needs every holder of the write end to be gone, including children of the
    // launcher that inherited its standard error.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(process.stderr_fd);
  return out;
}

// Blocks until the process ends and reaps it, so it can be called once per pid. A death by signal
// is reported as 128 plus its number, as shells do: SIGKILL, 9, gives 137. The result is -1 if
// waitpid fails.
int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Tries to take the lock without blocking. flock locks belong to the open file, so this fresh
// descriptor conflicts with the launcher's. If the attempt succeeds, close releases the lock
// again; a file that cannot be opened counts as not held.
bool lock_is_held(const fs::path& lock) {
  const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

// A display of the test's own, so that it can be taken away from the launcher.
struct PrivateDisplay {
  pid_t pid = -1;
  std::string name;  // ":N", empty when Xvfb could not be started
};

// Lets Xvfb choose a free display and report its number through the pipe: "99" and a newline
// become ":99". The caller must end and reap the returned pid.
PrivateDisplay start_private_display() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 3);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, an Xvfb that is not installed or exits early shows up as
  // end of file at once instead of after the 30 second poll.
  close(pipe_fds[1]);
  std::string number;
  char c = 0;
  pollfd p{pipe_fds[0], POLLIN, 0};
  // Xvfb writes its display number once it accepts clients.
  while (poll(&p, 1, 30'000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  // No number means no usable display; the child is ended and reaped here because the empty result
  // no longer carries its pid.
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, ":" + number};
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Gives each test a home folder of its own, so logs, lock and session record start out absent. The
// paths are set in SetUp, which lets a derived fixture put the home elsewhere.
class LauncherProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_.path();
    // Has to agree with launch, which points XDG_DATA_HOME at the "data" folder under the home.
    logs_ = home_ / "data" / "io.noxar.launcher" / "logs";
  }

  // Waits until the log holds `starts` start lines: the launcher is then set up.
  bool wait_for_start(std::size_t starts) {
    return noxar_test::eventually(
        [&] { return count_of(slurp(logs_ / "launcher.log"), kStartLine) >= starts; }, 60s);
  }

  // The messages after the last start line, times removed.
  std::vector<std::string> lines_of_last_run() {
    const std::string log = slurp(logs_ / "launcher.log");
    std::vector<std::string> lines;
    // The cut starts at the space before the last start line, so that line loses just this space
    // and later ones lose their time. The log must already hold a start line: otherwise rfind
    // gives npos and substr throws.
    std::istringstream in(log.substr(log.rfind(" " + kStartLine)));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }

  // Counts the record.json files that mention launcherExitUnknown. The tests call it after
  // open_report_store, the step that files such a report for a session left open.
  std::size_t exit_unknown_reports() {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(logs_ / "crash-reports")) {
      if (entry.path().filename() == "record.json" &&
          slurp(entry.path()).find("launcherExitUnknown") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  // A fresh home holds no register of known values from earlier runs.
  const std::vector<std::string> kCleanEnd{
      kStartLine, "crash-report known values: none stored", "launcher window close requested",
      "launcher window destroyed", "launcher event loop exit requested"};

  noxar_test::ScratchDir scratch_;
  fs::path home_;
  fs::path logs_;
};

TEST_F(LauncherProcessTest, SecondInstanceEndsAndLeavesTheFirstUntouched) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test runs Xvfb)";
  Launched first = launch(home_, {});
  ASSERT_GT(first.pid, 0);
  // The first launcher is up once its log has the start line; a real process, so poll.
  ASSERT_TRUE(noxar_test::eventually(
      [&] { return slurp(logs_ / "launcher.log").find(kStartLine) != std::string::npos; },
      60s));
  // Log and session record are kept as text, so that whatever the second launcher might write to
  // them shows up as a difference.
  const std::string log_before = slurp(logs_ / "launcher.log");
  ASSERT_NE(log_before.find(kStartLine), std::string::npos);
  const fs::path lock = logs_ / "crash-reports" / "launcher.lock";
  const std::string session_before = slurp(logs_ / "crash-reports" / "launcher-session.json");
  // Checked before the second start, since the later check that the lock is still held means
  // nothing unless it was held now.
  ASSERT_TRUE(lock_is_held(lock));

  // The same home gives the second launcher the same log, session record and lock file.
  Launched second = launch(home_, {});
  ASSERT_GT(second.pid, 0);
  // Reading comes before waiting: a launcher blocked on a full pipe would not exit, and it is
  // drain's deadline that bounds the wait in wait_exit.
  const std::string second_stderr = drain(second);
  EXPECT_NE(wait_exit(second.pid), 0);
  EXPECT_NE(second_stderr.find(
                "error while building Noxar Launcher: Another launcher instance is running"),
            std::string::npos)
      << second_stderr;

  EXPECT_EQ(slurp(logs_ / "launcher.log"), log_before);
  EXPECT_EQ(slurp(logs_ / "crash-reports" / "launcher-session.json"), session_before);
  EXPECT_TRUE(lock_is_held(lock));

  // This test does not look at how the first launcher ends, so it is killed outright and its
  // output is discarded.
  kill(first.pid, SIGKILL);
  wait_exit(first.pid);
  close(first.stderr_fd);
}

// A logout, a shutdown, Ctrl+C or the display going away end the launcher as closing its window
// does: the close lines are logged, the session is closed, and the next start reports nothing.
// 0 stands for the display going away.
class LauncherEndTest : public LauncherProcessTest, public testing::WithParamInterface<int> {};

TEST_P(LauncherEndTest, ClosesTheWindowAndTheSessionCleanly) {
  // Signal number 0 is never delivered to a process, which leaves 0 free as the marker for losing
  // the display.
  const int end = GetParam();
  PrivateDisplay display = start_private_display();
  if (display.name.empty()) GTEST_SKIP() << "Xvfb is not available";
  Launched launcher = launch(home_, {}, display.name);
  ASSERT_GT(launcher.pid, 0);
  // The result is kept and asserted further down, because a failed ASSERT returns at once and
  // would leave the launcher and Xvfb running.
  const bool started = wait_for_start(1);
  if (end == 0) {
    kill(display.pid, SIGTERM);
    waitpid(display.pid, nullptr, 0);
  } else {
    kill(launcher.pid, end);
  }
  const std::string err = drain(launcher);
  const int code = wait_exit(launcher.pid);
  // In the signal cases the display outlives the launcher, so that its loss cannot be what ended
  // the launcher.
  if (end != 0) {
    kill(display.pid, SIGTERM);
    waitpid(display.pid, nullptr, 0);
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(err.find("[killed"), std::string::npos) << err;
  EXPECT_EQ(code, 0);
  // Compares the whole run, in order: an extra, missing or swapped line fails the test.
  EXPECT_EQ(lines_of_last_run(), kCleanEnd);

  // What the next start does first: it finds the session closed and reports nothing.
  const std::string session = slurp(logs_ / "crash-reports" / "launcher-session.json");
  EXPECT_NE(session.find("\"clean\": true"), std::string::npos) << session;
  auto next = noxar::crash_reports::open_report_store(
      noxar::crash_reports::ReportStore(logs_ / "crash-reports", logs_ / "launcher.log"));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(exit_unknown_reports(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EndsFromOutside, LauncherEndTest,
                         testing::Values(SIGTERM, SIGINT, SIGHUP, 0),
                         [](const testing::TestParamInfo<int>& info) -> std::string {
                           if (info.param == 0) return "DisplayLost";
                           return info.param == SIGTERM  ? "Sigterm"
                                  : info.param == SIGINT ? "Sigint"
                                                         : "Sighup";
                         });

// The check above can see an unclean end: a killed launcher is reported at the next start.
TEST_F(LauncherProcessTest, KilledLauncherIsReportedAtTheNextStart) {
  PrivateDisplay display = start_private_display();
  if (display.name.empty()) GTEST_SKIP() << "Xvfb is not available";
  Launched launcher = launch(home_, {}, display.name);
  ASSERT_GT(launcher.pid, 0);
  const bool started = wait_for_start(1);
  // SIGKILL cannot be caught, so the launcher has no chance to close its session record.
  kill(launcher.pid, SIGKILL);
  // Once the process is reaped its descriptors are closed, and with them any lock it held, before
  // the report store is opened below.
  wait_exit(launcher.pid);
  close(launcher.stderr_fd);
  kill(display.pid, SIGTERM);
  waitpid(display.pid, nullptr, 0);
  ASSERT_TRUE(started);
  auto next = noxar::crash_reports::open_report_store(
      noxar::crash_reports::ReportStore(logs_ / "crash-reports", logs_ / "launcher.log"));
  ASSERT_TRUE(next.ok()) << next.error();
  // One killed run must give exactly one report, which also shows that the zero expected after a
  // clean end is a real result.
  EXPECT_EQ(exit_unknown_reports(), 1u);
}

// A player ends the launcher while a preparation of many files downloads or installs them: the
// launcher ends without a signal and within a bound, and a restore afterwards brings back every
// original byte. 0 stands for closing the window.
class LauncherWorkEndTest : public LauncherProcessTest,
                            public testing::WithParamInterface<std::tuple<int, std::string_view>> {
 protected:
  // 400 files of 256 KiB come to about 100 MiB, work that has to be still going on when the end
  // arrives.
  static constexpr int kFiles = 400;
  static constexpr std::size_t kSize = 256 * 1024;
  static constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

  // A game server with kFiles scripts of kSize bytes, every other one replacing a file of the
  // player's, served slowly when `paced`.
  void arrange(bool paced) {
    using noxar::connection::testing_support::put;
    put(game_ / "SkyrimSE.exe", "game");
    put(game_ / "Data/Skyrim.esm", kSkyrimEsm);
    put(profile_ / "plugins.txt", "*Skyrim.esm\r\n");
    for (const auto& file : noxar::connection::testing_support::kRuntimeFiles) {
      put(client_ / file, "runtime " + file);
    }
    noxar::json::Value resources = noxar::json::Value::array();
    std::uint64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = "Data/Scripts/f" + std::to_string(i) + ".pex";
      // Even numbers exist beforehand, so 200 scripts are replaced and 200 are new: a restore must
      // bring back the former and remove the latter.
      if (i % 2 == 0) put(game_ / path, "the player's own " + path);
      std::string bytes(kSize, static_cast<char>('a' + i % 26));
      // Files 0 and 26 are both filled with 'a'; the path at the end makes their contents, hashes
      // and download addresses differ. It also makes each file longer than kSize: f0.pex has
      // 262144 + 19 = 262163 bytes.
      bytes += path;
      const std::string hash = noxar::common::sha256_hex(bytes);
      server_.add_file("api/launcher/files/" + hash, bytes,
                       paced ? noxar::fakes::FakeGameServer::Fault::kPaced
                             : noxar::fakes::FakeGameServer::Fault::kNone);
      resources.push_back({{"name", "f" + std::to_string(i) + ".pex"},
                           {"kind", "script"},
                           {"size", bytes.size()},
                           {"hash", hash},
                           {"path", path},
                           {"downloadPath", "api/launcher/files/" + hash}});
      total += bytes.size();
    }
    // The sizes, hashes and checksum are computed from the very bytes served or put on disk, so
    // the manifest stays true when the contents above are changed.
    server_.add_document(
        "api/launcher/manifest",
        noxar::json::Value{
            {"version", "2"},
            {"resources", resources},
            {"loadOrder", {"Skyrim.esm"}},
            {"requiredLocalFiles",
             {{{"filename", "Skyrim.esm"},
               {"size", kSkyrimEsm.size()},
               {"crc32", noxar::connection::testing_support::crc32_of(kSkyrimEsm)}}}},
            {"totalSize", total}}
            .dump());
    // Taken after the last file is put and before the launcher starts; these are the states a
    // restore is measured against.
    original_game_ = noxar::connection::testing_support::snapshot(game_);
    original_profile_ = noxar::connection::testing_support::snapshot(profile_);
  }

  // The JSON text is pasted into the page's script as it is, where it reads as an object literal.
  std::string request() const {
    return noxar::json::Value{{"ip", "127.0.0.1"},
                              {"port", 7777},
                              {"skyrimDir", game_.string()},
                              {"resourceUrl", server_.base_url()},
                              {"runtimeSource", client_.string()},
                              {"operationId", "op-end"},
                              {"offline", true},
                              {"playerName", "Lydia"}}
        .dump();
  }

  // The scripts that hold the server's bytes.
  int installed_scripts() const {
    int count = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = "Data/Scripts/f" + std::to_string(i) + ".pex";
      const std::string bytes = slurp(game_ / path);
      // The player's own files end with the same path, so it is the length above kSize that tells
      // them apart. A partly copied script lacks the path at its end and does not count.
      count += bytes.size() > kSize && bytes.ends_with(path) ? 1 : 0;
    }
    return count;
  }

  // Replaces the base SetUp without calling it, so home_ lies in in_memory_ and scratch_ stays
  // unused. profile_ sits under "local", the folder the test passes as LOCALAPPDATA.
  void SetUp() override {
    home_ = in_memory_.path();
    logs_ = home_ / "data" / "io.noxar.launcher" / "logs";
    game_ = home_ / "Skyrim Special Edition";
    profile_ = home_ / "local" / "Skyrim Special Edition";
    client_ = home_ / "client";
  }

  static constexpr std::string_view kSkyrimEsm = "base game master";
  // In memory, so that the work hashes and copies instead of waiting for the disk.
  noxar_test::ScratchDir in_memory_{noxar::connection::testing_support::memory_folder()};
  fs::path game_;
  fs::path profile_;
  fs::path client_;
  noxar::fakes::FakeGameServer server_{"/s/"};
  std::map<std::string, std::string> original_game_;
  std::map<std::string, std::string> original_profile_;
};

TEST_P(LauncherWorkEndTest, EndsWithoutASignalAndARestoreBringsBackEveryByte) {
  const auto [end, stage] = GetParam();
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test runs Xvfb)";
  if (!fs::exists(kDriver)) GTEST_SKIP() << kDriver << " is not installed";
  // Only the download case is paced, to keep that stage going; the install case gets its files at
  // full speed and soon reaches the copying.
  arrange(stage == "downloading");

  // The launcher and the driver are given the same address, so that the driver can reach the
  // launcher that is already running.
  const std::string inspector = "127.0.0.1:" + std::to_string(noxar::shell::testing::free_port());
  Launched launcher = launch(
      home_, {}, "",
      {"LOCALAPPDATA=" + (home_ / "local").string(), "WEBKIT_INSPECTOR_SERVER=" + inspector});
  ASSERT_GT(launcher.pid, 0);
  ASSERT_TRUE(wait_for_start(1));
  noxar::shell::testing::WebDriver driver;
  ASSERT_TRUE(driver.start(kDriver, {}, inspector).ok());
  auto session = driver.new_session(NOXAR_LAUNCHER_EXE, {});
  ASSERT_TRUE(session.ok()) << session.error();
  auto nav = driver.command("POST", "/url", {{"url", "app://localhost/index.html"}});
  ASSERT_TRUE(nav.ok()) << nav.error();
  // The listener is registered before the command is invoked, so that the first stages are not
  // missed. The script returns without waiting for the promise, whose outcome lands in
  // window.answer, and the test goes on while the work runs.
  auto started = driver.command(
      "POST", "/execute/sync",
      {{"script",
        "window.stages = [];"
        "window.__NOXAR__.listen('server-preparation', e => stages.push(e.payload.stage));"
        "window.__NOXAR__.invoke('prepare_server', {request: " +
            request() + "}).then(v => window.answer = 'ready', e => window.answer = String(e));"},
       {"args", noxar::shell::JsonValue::array()}});
  ASSERT_TRUE(started.ok()) << started.error();
  // Looks every 5 ms and finishes when the stage was seen, the command answered or 60 seconds
  // passed. It returns both facts, so a preparation that failed early shows its error in the
  // assertion's message.
  auto reached = driver.command(
      "POST", "/execute/async",
      {{"script",
        "const done = arguments[arguments.length - 1]; const end = Date.now() + 60000;"
        "const poll = () => { if (stages.includes('" +
            std::string(stage) +
            "') || window.answer || Date.now() > end) done([stages.includes('" +
            std::string(stage) +
            "'), window.answer || null]); else setTimeout(poll, 5); }; poll();"},
       {"args", noxar::shell::JsonValue::array()}});
  ASSERT_TRUE(reached.ok()) << reached.error();
  ASSERT_EQ((*reached)[0], true) << reached->dump();
  if (stage == "installing") {
    // Once the journal names the first files, they are being copied.
    ASSERT_TRUE(noxar_test::eventually(
        [&] {
          return slurp(game_ / ".noxar-launcher" / "active.json").find("\"path\"") !=
                 std::string::npos;
        },
        60s))
        << "nothing was journaled";
  }

  // The clock starts just before the end is requested, so `took` includes the launcher's whole
  // shutdown.
  const auto asked = std::chrono::steady_clock::now();
  if (end == 0) {
    ASSERT_TRUE(noxar::shell::testing::request_window_close(launcher.pid));
  } else {
    kill(launcher.pid, end);
  }
  const std::string err = drain(launcher);
  const int code = wait_exit(launcher.pid);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(err.find("[killed"), std::string::npos) << err;
  EXPECT_EQ(code, 0) << err;
  // Tighter than drain's 60 seconds: a launcher that ends by itself after 40 seconds escapes the
  // kill but still fails here.
  EXPECT_LT(took, 30s);
  EXPECT_EQ(lines_of_last_run(), kCleanEnd);
  const std::string session_record = slurp(logs_ / "crash-reports" / "launcher-session.json");
  EXPECT_NE(session_record.find("\"clean\": true"), std::string::npos) << session_record;

  // The end came while the work ran: before any file changed, or part-way through installing.
  const int installed = installed_scripts();
  if (stage == "downloading") {
    EXPECT_EQ(noxar::connection::testing_support::without_state(
                  noxar::connection::testing_support::snapshot(game_)),
              original_game_);
  } else {
    // With all 400 scripts in place the end would have interrupted nothing, and the restore below
    // would not be tested on a half-done install.
    EXPECT_LT(installed, kFiles) << "the preparation ended before the launcher did";
  }
  // Runs in the test's process after the launcher is gone, so the two never work on the folders
  // together. It must also succeed in the download case, where no game file was changed.
  auto restored = noxar::connection::restore_activation(game_, profile_);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(noxar::connection::testing_support::without_state(
                noxar::connection::testing_support::snapshot(game_)),
            original_game_);
  EXPECT_EQ(noxar::connection::testing_support::snapshot(profile_), original_profile_);
  std::cout << stage << ": " << installed << " of " << kFiles << " scripts installed when ended\n";
}

// Two ways to end times two stages make four tests, with names such as SigtermInstalling and
// WindowClosedDownloading.
INSTANTIATE_TEST_SUITE_P(
    EndsDuringWork, LauncherWorkEndTest,
    testing::Combine(testing::Values(SIGTERM, 0), testing::Values(std::string_view("installing"),
                                                                  std::string_view("downloading"))),
    [](const testing::TestParamInfo<std::tuple<int, std::string_view>>& info) -> std::string {
      const std::string end = std::get<0>(info.param) == 0 ? "WindowClosed" : "Sigterm";
      return end + (std::get<1>(info.param) == "installing" ? "Installing" : "Downloading");
    });

TEST_F(LauncherProcessTest, CrashWatchModeWritesNoLogAndTakesNoLock) {
  // None of these gives a usable process id: it is absent, not a number, or 4294967296, which is
  // 2^32 and too large for a 32-bit pid.
  const std::vector<std::vector<std::string>> command_lines = {
      {"--noxar-crash-watch"},
      {"--noxar-crash-watch", "not-a-pid", (home_ / "r").string(), "SkyrimSE.exe"},
      {"--noxar-crash-watch", "4294967296", (home_ / "r").string(), "SkyrimSE.exe"},
  };
  for (const auto& args : command_lines) {
    Launched watcher = launch(home_, args);
    ASSERT_GT(watcher.pid, 0);
    EXPECT_EQ(drain(watcher).find("[killed"), std::string::npos);
    EXPECT_EQ(wait_exit(watcher.pid), 0) << args.size();
    // Log, lock and session record would lie below "data", so its absence rules out all three. The
    // home is shared by the three runs, so a folder made by one would fail the later ones too.
    EXPECT_FALSE(fs::exists(home_ / "data")) << args.size();
  }
}

}  // namespace

#endif
