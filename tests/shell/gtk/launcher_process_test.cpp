// The launcher executable as a player starts it: one instance per user, and the crash-watch mode
// that never opens a window, writes a log or takes the lock.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "crash_reports/launcher_session.hpp"
#include "fakes/scratch_dir.hpp"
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef NOXAR_LAUNCHER_EXE

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Launched {
  pid_t pid = -1;
  int stderr_fd = -1;
};

// Starts the launcher with its per-user folders under `home`; standard error goes to a pipe.
// `display`, when given, replaces DISPLAY.
Launched launch(const fs::path& home, const std::vector<std::string>& args,
                const std::string& display = "") {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(NOXAR_LAUNCHER_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(NOXAR_LAUNCHER_EXE, argv.data());
    _exit(127);
  }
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{process.stderr_fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(process.pid, SIGKILL);
      out += "[killed: still running]";
      break;
    }
    const ssize_t n = read(process.stderr_fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(process.stderr_fd);
  return out;
}

int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  close(pipe_fds[1]);
  std::string number;
  char c = 0;
  pollfd p{pipe_fds[0], POLLIN, 0};
  // Xvfb writes its display number once it accepts clients.
  while (poll(&p, 1, 30'000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, ":" + number};
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class LauncherProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_.path();
    logs_ = home_ / "data" / "io.noxar.launcher" / "logs";
  }

  // Waits until the log holds `starts` start lines: the launcher is then set up.
  bool wait_for_start(std::size_t starts) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count_of(read_file(logs_ / "launcher.log"), "launcher started version=0.2.1") < starts) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The messages after the last start line, times removed.
  std::vector<std::string> lines_of_last_run() {
    const std::string log = read_file(logs_ / "launcher.log");
    std::vector<std::string> lines;
    std::istringstream in(log.substr(log.rfind(" launcher started version=0.2.1")));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }

  std::size_t exit_unknown_reports() {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(logs_ / "crash-reports")) {
      if (entry.path().filename() == "record.json" &&
          read_file(entry.path()).find("launcherExitUnknown") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  const std::vector<std::string> kCleanEnd{
      "launcher started version=0.2.1", "launcher window close requested",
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
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (read_file(logs_ / "launcher.log").find("launcher started version=0.2.1") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  const std::string log_before = read_file(logs_ / "launcher.log");
  ASSERT_NE(log_before.find("launcher started version=0.2.1"), std::string::npos);
  const fs::path lock = logs_ / "crash-reports" / "launcher.lock";
  const std::string session_before = read_file(logs_ / "crash-reports" / "launcher-session.json");
  ASSERT_TRUE(lock_is_held(lock));

  Launched second = launch(home_, {});
  ASSERT_GT(second.pid, 0);
  const std::string second_stderr = drain(second);
  EXPECT_NE(wait_exit(second.pid), 0);
  EXPECT_NE(second_stderr.find(
                "error while building Noxar Launcher: Another launcher instance is running"),
            std::string::npos)
      << second_stderr;

  EXPECT_EQ(read_file(logs_ / "launcher.log"), log_before);
  EXPECT_EQ(read_file(logs_ / "crash-reports" / "launcher-session.json"), session_before);
  EXPECT_TRUE(lock_is_held(lock));

  kill(first.pid, SIGKILL);
  wait_exit(first.pid);
  close(first.stderr_fd);
}

// A logout, a shutdown, Ctrl+C or the display going away end the launcher as closing its window
// does: the close lines are logged, the session is closed, and the next start reports nothing.
// 0 stands for the display going away.
class LauncherEndTest : public LauncherProcessTest, public testing::WithParamInterface<int> {};

TEST_P(LauncherEndTest, ClosesTheWindowAndTheSessionCleanly) {
  const int end = GetParam();
  PrivateDisplay display = start_private_display();
  if (display.name.empty()) GTEST_SKIP() << "Xvfb is not available";
  Launched launcher = launch(home_, {}, display.name);
  ASSERT_GT(launcher.pid, 0);
  const bool started = wait_for_start(1);
  if (end == 0) {
    kill(display.pid, SIGTERM);
    waitpid(display.pid, nullptr, 0);
  } else {
    kill(launcher.pid, end);
  }
  const std::string err = drain(launcher);
  const int code = wait_exit(launcher.pid);
  if (end != 0) {
    kill(display.pid, SIGTERM);
    waitpid(display.pid, nullptr, 0);
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(err.find("[killed"), std::string::npos) << err;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lines_of_last_run(), kCleanEnd);

  // What the next start does first: it finds the session closed and reports nothing.
  const std::string session = read_file(logs_ / "crash-reports" / "launcher-session.json");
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
  kill(launcher.pid, SIGKILL);
  wait_exit(launcher.pid);
  close(launcher.stderr_fd);
  kill(display.pid, SIGTERM);
  waitpid(display.pid, nullptr, 0);
  ASSERT_TRUE(started);
  auto next = noxar::crash_reports::open_report_store(
      noxar::crash_reports::ReportStore(logs_ / "crash-reports", logs_ / "launcher.log"));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(exit_unknown_reports(), 1u);
}

TEST_F(LauncherProcessTest, CrashWatchModeWritesNoLogAndTakesNoLock) {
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
    EXPECT_FALSE(fs::exists(home_ / "data")) << args.size();
  }
}

}  // namespace

#endif
