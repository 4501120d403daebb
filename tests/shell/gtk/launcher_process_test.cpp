// The launcher executable as a player starts it: one instance per user, and the crash-watch mode
// that never opens a window, writes a log or takes the lock.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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

#include <gtest/gtest.h>

#ifdef NOXAR_LAUNCHER_EXE

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Launched {
  pid_t pid = -1;
  int stderr_fd = -1;
};

// Starts the launcher with its per-user folders under `home`; standard error goes to a pipe.
Launched launch(const fs::path& home, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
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

class LauncherProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/noxar-launcher-process-XXXXXX";
    home_ = mkdtemp(tmpl);
    logs_ = home_ / "data" / "io.noxar.launcher" / "logs";
  }
  void TearDown() override { fs::remove_all(home_); }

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
