/*
 * Starts programs, follows them through pidfds and collects ended children that no handle follows.
 * spawn_detached and open_process return a ProcessHandle and enter its pid in one shared registry;
 * poll_exit then reads the exit code through the handle's descriptor, and closing the handle takes
 * the entry out again. collect_orphans holds the registry's mutex for its whole walk of /proc and
 * skips the pids entered there, so it cannot take an exit code that a handle still needs. A
 * background thread repeats that walk until it is stopped and joined.
 */
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/error_tail.hpp"
#include "platform/file_ops.hpp"
#include "platform/program_search.hpp"
#include "platform/file_read.hpp"
#include "platform/signal_codes.hpp"

#ifndef P_PIDFD
// The C library may declare this as an enumerator, which #ifndef cannot see, so the macro must
// come after the includes or it would rewrite that declaration. The value is the kernel's.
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
  // Each flag is set only after its init succeeded, because destroying an uninitialised object is
  // undefined. A failure of the second init therefore destroys only attr.
  bool attr_ready = false;
  bool actions_ready = false;
  ~SpawnSetup() {
    if (attr_ready) posix_spawnattr_destroy(&attr);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
  }
};

// Pids that a handle follows. Held while a child is spawned and claimed, so a collection never
// takes a child between its start and its claim. Never destroyed: handles close during exit.
struct Claims {
  std::mutex mutex;
  // A multiset, because two handles may follow the same pid: each adds its own entry, and closing
  // one leaves the other's claim in place.
  std::multiset<pid_t> pids;
};

Claims& claims() {
  static Claims* const registry = new Claims();
  return *registry;
}

void release_claim(std::uint32_t pid) {
  Claims& registry = claims();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.pids.find(static_cast<pid_t>(pid));
  // Erasing by iterator removes one entry; erasing by value would drop the claims of other handles
  // on the same pid.
  if (found != registry.pids.end()) registry.pids.erase(found);
}

struct ChildState {
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

// State, parent and process group from /proc/<pid>/stat; none when the process is gone.
std::optional<ChildState> read_child_state(const std::string& pid) {
  UniqueFd fd(::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  // Only the fields up to the process group are needed and they stand near the start, so a cut-off
  // tail does no harm.
  char buffer[1024];
  ssize_t got = 0;
  do {
    got = ::read(fd.get(), buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(got));
  // The name may hold blanks and parentheses; the fields start after the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  ChildState child;
  long parent = 0;
  long group = 0;
  // The copy gives sscanf a terminated string, which the raw buffer is not. For "4242 (a) b) Z 100
  // 4242 ..." it holds " Z 100 4242 ...", read as state Z, parent 100, group 4242.
  const std::string rest(stat.substr(close + 1));
  if (std::sscanf(rest.c_str(), " %c %ld %ld", &child.state, &parent, &group) != 3) {
    return std::nullopt;
  }
  child.parent = static_cast<pid_t>(parent);
  child.group = static_cast<pid_t>(group);
  return child;
}

// The background collection: one thread, stopped and joined at exit.
struct Collector {
  // Guards stop and thread. The collecting thread releases it during a walk, so a stop request
  // need not wait for the walk to set the flag.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

Collector& collector() {
  static Collector* const instance = new Collector();
  return *instance;
}

// This process's environment with `added` set on top, as "NAME=value" strings.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // Inherited entries with an added name are dropped, so the new value is not hidden behind the
    // old one: A=1 and B=2 with A set to 3 give B=2, A=3.
    const bool replaced = std::any_of(added.begin(), added.end(),
                                      [&](const auto& pair) { return pair.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
  return entries;
}

// The result points into `strings`, which must outlive it and stay unchanged. The closing null is
// the end mark that argv and envp require.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// For a normal exit `status` is the exit value, cut to its low 8 bits; otherwise it is the number
// of the signal that ended the process and goes through the table, so SIGSEGV gives 0xC0000005.
std::uint32_t exit_code_from_wait(int how, int status) {
  if (how == CLD_EXITED) return static_cast<std::uint32_t>(status) & 0xFF;
  return signal_codes(status).exit_code;
}

// The source is left with no descriptor and no claim, so its destructor neither closes the
// descriptor nor releases the claim that moved here.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_),
      fd_(std::exchange(other.fd_, -1)),
      exit_code_(other.exit_code_),
      claimed_(std::exchange(other.claimed_, false)),
      error_tail_(std::move(other.error_tail_)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    // Gives up the old descriptor and claim before they are overwritten, which would leak both.
    close();
    pid_ = other.pid_;
    fd_ = std::exchange(other.fd_, -1);
    exit_code_ = other.exit_code_;
    claimed_ = std::exchange(other.claimed_, false);
    error_tail_ = std::move(other.error_tail_);
  }
  return *this;
}

// Can be called repeatedly, as both fields are reset. A claimed handle takes the registry's mutex
// here, so it must not be closed by code that already holds it. A stored exit code survives.
void ProcessHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (claimed_) release_claim(pid_);
  claimed_ = false;
}

ExitPoll ProcessHandle::poll_exit() {
  // Once waitid has collected the child, asking again would fail, so the stored code answers from
  // then on.
  if (exit_code_) return {ExitPoll::State::kExited, *exit_code_, 0};
  if (fd_ < 0) return {ExitPoll::State::kFailed, 0, EBADF};
  // A pidfd becomes readable when its process ends; the zero timeout only asks, without waiting.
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
  // With WNOHANG, waitid succeeds with a zero si_pid when there is nothing to collect yet.
  if (info.si_pid == 0) return {ExitPoll::State::kRunning, 0, 0};
  exit_code_ = exit_code_from_wait(info.si_code, info.si_status);
  return {ExitPoll::State::kExited, *exit_code_, 0};
}

std::variant<ProcessHandle, int> open_process(std::uint32_t pid) {
  // Larger values would turn negative as a pid_t.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return EINVAL;
  Claims& registry = claims();
  std::lock_guard lock(registry.mutex);
  int fd = pidfd_open(static_cast<pid_t>(pid));
  if (fd < 0) return errno;
  ProcessHandle handle(pid, fd);
  registry.pids.insert(static_cast<pid_t>(pid));
  handle.claimed_ = true;
  // The move leaves the local handle unclaimed. Its destructor runs while the lock is still held
  // and would otherwise block on the same mutex.
  return handle;
}

std::string ProcessHandle::error_output(std::chrono::milliseconds drain) const {
  if (!error_tail_) return {};
  (void)error_tail_->wait_closed(drain);
  // The wait's outcome is ignored: when a writer still holds the pipe after `drain`, the text
  // gathered so far is returned.
  return error_tail_->text();
}

Result<ProcessHandle> spawn_detached(const SpawnRequest& request) {
  const auto program = find_program(request.program, process_environment());
  if (!program && request.program.native().find('/') == std::string::npos) {
    return fail(program_not_found_text(request.program));
  }
  // A path that is no executable file: the system's own reason, from the spawn below.
  const std::filesystem::path& path = program ? *program : request.program;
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
  // A signal mask and ignored signals survive exec, so both are reset for the new program.
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  // Group 0 means a new group named after the child's pid. collect_orphans skips this process's
  // own group, so without it the child would stay a zombie once its handle is closed.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The child performs the file actions in the order they are added. The pipe must be copied to
  // descriptor 2 before everything from 3 up is closed.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  UniqueFd error_read;
  UniqueFd error_write;
  if (request.keep_error_output) {
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copy made by dup2
    // does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(system_error_text(errno));
    error_read = UniqueFd(ends[0]);
    error_write = UniqueFd(ends[1]);
    posix_spawn_file_actions_adddup2(&setup.actions, error_write.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Libraries (curl, GLib) open descriptors we cannot mark close-on-exec; a started game must
  // inherit none of them, and above all no lock.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());
  }

  std::vector<std::string> strings;
  // argv[0] is the name as requested, not the path found for it.
  strings.push_back(request.program.string());
  strings.insert(strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv = pointers_to(strings);
  std::vector<std::string> environment = environment_with(request.environment);
  std::vector<char*> envp = pointers_to(environment);

  Claims& registry = claims();
  std::lock_guard lock(registry.mutex);
  pid_t pid = 0;
  rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(system_error_text(rc));
  // This process's copy of the write end must go, or the reader would never see the end of the
  // pipe.
  error_write.reset();
  // A child that has already ended stays a zombie until it is waited for, and the held lock keeps
  // collect_orphans away, so the pid still names this child.
  int fd = pidfd_open(pid);
  if (fd < 0) {
    // Without a handle the child could never be collected; wait for it rather than leak it.
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(system_error_text(error));
  }
  ProcessHandle handle(static_cast<std::uint32_t>(pid), fd);
  registry.pids.insert(pid);
  handle.claimed_ = true;
  if (error_read.valid()) {
    handle.error_tail_ = std::make_shared<ErrorTail>();
    read_into_tail(error_read.release(), handle.error_tail_);
  }
  return handle;
}

// The subreaper setting makes the kernel hand orphaned descendants to this process, which must
// then wait for them, or they stay zombies after they end.
void adopt_orphaned_descendants() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  start_collecting_orphans();
}

void collect_orphans() {
  const pid_t self = ::getpid();
  const pid_t own_group = ::getpgrp();
  Claims& registry = claims();
  std::lock_guard lock(registry.mutex);
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (!proc) return;
  while (dirent* entry = ::readdir(proc.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto child = read_child_state(name);
    // Only an ended child of this process can be collected; its state letter is Z until then.
    if (!child || child->parent != self || child->state != 'Z') continue;
    if (child->group == own_group) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    // The handle's own poll_exit must collect this one, or its exit code would be lost.
    if (registry.pids.count(pid) != 0) continue;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) < 0 &&
           errno == EINTR) {
    }
  }
}

void start_collecting_orphans(std::chrono::milliseconds interval) {
  Collector& c = collector();
  std::lock_guard lock(c.mutex);
  // A joinable thread means the collection is already running, and it keeps the interval it was
  // started with.
  if (c.thread.joinable()) return;
  c.stop = false;
  try {
    c.thread = std::thread([&c, interval] {
      std::unique_lock lock(c.mutex);
      while (!c.stop) {
        // The walk runs without this mutex. It is taken again before the wait, so a stop set in
        // between is seen by the predicate even if its notification came too early.
        lock.unlock();
        collect_orphans();
        lock.lock();
        c.wake.wait_for(lock, interval, [&c] { return c.stop; });
      }
    });
  } catch (const std::system_error&) {
    // Without the thread, orphans are still collected whenever collect_orphans runs.
  }
}

void stop_collecting_orphans() {
  Collector& c = collector();
  std::thread thread;
  {
    std::lock_guard lock(c.mutex);
    c.stop = true;
    // Moved out under the lock but joined after it is released: the thread needs the mutex to see
    // `stop`, so joining inside would deadlock. A second call finds nothing to join.
    thread = std::move(c.thread);
  }
  c.wake.notify_all();
  if (thread.joinable()) thread.join();
}

}  // namespace noxar::platform
