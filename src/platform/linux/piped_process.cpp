/*
 * Runs a program with its input and output on pipes and its error output sent to /dev/null. start
 * spawns it and gives the parent's two pipe ends to a PipedProcess, through which the caller
 * writes, closes the input to signal its end, and polls for output. Letting go of the object
 * closes both ends and leaves a detached thread to reap the child. A pid of 0 and descriptors of
 * -1 mark an object that owns nothing.
 */
#include "platform/piped_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace noxar::platform {
namespace {

// The -1 makes a second call do nothing, so close_input may come before release.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// This process's variables with `added` on top, as the child's environment block.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& added) {
  // When `added` holds a name twice, the map keeps the first.
  std::map<std::string, std::string> replaced(added.begin(), added.end());
  std::vector<std::string> block;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' counts as a name in full. A variable present on both sides is left out
    // here, so the child gets it once, with the added value.
    const auto name = text.substr(0, text.find('='));
    if (!replaced.contains(std::string(name))) block.emplace_back(text);
  }
  for (const auto& [name, value] : replaced) block.push_back(name + "=" + value);
  return block;
}

}  // namespace

PipedProcess::PipedProcess(PipedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)) {}

PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept {
  if (this != &other) {
    // Lets go of the current child first, or its descriptors and pid would be lost under the new
    // ones.
    release();
    pid_ = std::exchange(other.pid_, 0);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
  }
  return *this;
}

PipedProcess::~PipedProcess() { release(); }

void PipedProcess::release() {
  close_fd(input_);
  close_fd(output_);
  if (pid_ != 0) {
    // Its input closed, the program ends by itself; a zombie must not stay behind meanwhile.
    const auto pid = static_cast<pid_t>(std::exchange(pid_, 0));
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

Result<PipedProcess> PipedProcess::start(const SpawnRequest& request) {
  int to_child[2];
  int from_child[2];
  // O_CLOEXEC matters on the parent's ends: a child holding its own copy of to_child[1] would
  // never see its input end.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(to_child[0]);
    ::close(to_child[1]);
    return fail(std::strerror(error));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made on 0 and 1 do not carry the close-on-exec flag, so they stay open in the
  // program.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec; this gives the child the default SIGPIPE even if
  // this process ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> arg_text{request.program.string()};
  arg_text.insert(arg_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  // The pointers lead into arg_text, which must not change until the spawn is done; the same holds
  // for env_text below.
  for (auto& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(request.environment);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // Returns the error number itself instead of setting errno. A program name without a slash is
  // searched for in PATH.
  const int spawned = ::posix_spawnp(&pid, request.program.c_str(), &actions, &attributes,
                                     argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The child's ends are closed in this process by now: while it held from_child[1], reading the
  // output would never reach end of file.
  if (spawned != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return fail(std::strerror(spawned));
  }
  PipedProcess process;
  process.pid_ = static_cast<std::uint32_t>(pid);
  process.input_ = to_child[1];
  process.output_ = from_child[0];
  return process;
}

// Blocks while the pipe is full. False means the input is closed or a write failed, and part of
// the bytes may already have gone.
bool PipedProcess::write_all(std::string_view bytes) {
  if (input_ < 0) return false;
  // A program that has gone must give an error here, not a SIGPIPE that ends the launcher.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked for this thread only: the write then fails with EPIPE and the signal stays pending.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Takes the pending SIGPIPE away before the old mask returns, which would otherwise deliver it
  // at once. The zero timeout ends the call directly when none is pending.
  if (!ok && errno == EPIPE) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

void PipedProcess::close_input() { close_fd(input_); }

// {0, false} means that nothing came within `wait`, {0, true} that the output ended or failed. A
// negative wait has no time limit.
PipedProcess::Read PipedProcess::read_some(std::span<char> buffer, std::chrono::milliseconds wait) {
  if (output_ < 0) return {0, true};
  pollfd ready{output_, POLLIN, 0};
  int polled = 0;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled < 0) return {0, true};
  if (polled == 0) return {0, false};
  // poll also wakes when the writer has gone; read then hands over what is left before it reports
  // the end with 0.
  ssize_t n = 0;
  do {
    n = ::read(output_, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return {0, true};
  return {static_cast<std::size_t>(n), false};
}

}  // namespace noxar::platform
