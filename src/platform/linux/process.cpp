#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_ops.hpp"
#include "platform/signal_codes.hpp"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace noxar::platform {

namespace {

int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// posix_spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ready = false;
  bool actions_ready = false;
  ~SpawnSetup() {
    if (attr_ready) posix_spawnattr_destroy(&attr);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

std::uint32_t exit_code_from_wait(int how, int status) {
  if (how == CLD_EXITED) return static_cast<std::uint32_t>(status) & 0xFF;
  return signal_codes(status).exit_code;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), fd_(std::exchange(other.fd_, -1)), exit_code_(other.exit_code_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    close();
    pid_ = other.pid_;
    fd_ = std::exchange(other.fd_, -1);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

void ProcessHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ExitPoll ProcessHandle::poll_exit() {
  if (exit_code_) return {ExitPoll::State::kExited, *exit_code_, 0};
  if (fd_ < 0) return {ExitPoll::State::kFailed, 0, EBADF};
  pollfd entry{fd_, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return {ExitPoll::State::kFailed, 0, errno};
  if (ready == 0) return {ExitPoll::State::kRunning, 0, 0};
  siginfo_t info{};
  int rc = 0;
  do {
    rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG);
  } while (rc < 0 && errno == EINTR);
  // Ended but not ours to collect (its parent is still alive): the code is out of reach.
  if (rc < 0) return {ExitPoll::State::kFailed, 0, errno};
  if (info.si_pid == 0) return {ExitPoll::State::kRunning, 0, 0};
  exit_code_ = exit_code_from_wait(info.si_code, info.si_status);
  return {ExitPoll::State::kExited, *exit_code_, 0};
}

std::variant<ProcessHandle, int> open_process(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return EINVAL;
  int fd = pidfd_open(static_cast<pid_t>(pid));
  if (fd < 0) return errno;
  return ProcessHandle(pid, fd);
}

Result<ProcessHandle> spawn_detached(const SpawnRequest& request) {
  SpawnSetup setup;
  int rc = posix_spawnattr_init(&setup.attr);
  if (rc != 0) return fail(system_error_text(rc));
  setup.attr_ready = true;
  rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return fail(system_error_text(rc));
  setup.actions_ready = true;

  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // Libraries (curl, GLib) open descriptors we cannot mark close-on-exec; a started game must
  // inherit none of them, and above all no lock.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());
  }

  std::vector<std::string> strings;
  strings.push_back(request.program.string());
  strings.insert(strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc =
      posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return fail(system_error_text(rc));
  int fd = pidfd_open(pid);
  if (fd < 0) {
    // Without a handle the child could never be collected; wait for it rather than leak it.
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(system_error_text(error));
  }
  return ProcessHandle(static_cast<std::uint32_t>(pid), fd);
}

void adopt_orphaned_descendants() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

}  // namespace noxar::platform
