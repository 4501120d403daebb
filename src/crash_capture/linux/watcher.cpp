// The watcher on Linux: ptrace on every thread of the target. Signals reach the target unchanged;
// a fatal one it does not handle is the moment of the capture, taken while the faulting thread
// still sits at its signal-delivery stop.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "crash_capture/capture.hpp"
#include "crash_capture/elf_build_id.hpp"
#include "crash_capture/exception_facts.hpp"
#include "crash_capture/minidump_writer.hpp"
#include "crash_capture/proc_maps.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_write.hpp"
#include "platform/signal_codes.hpp"

namespace noxar::crash_capture {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

constexpr const char* kUnavailable =
    "Exception capture unavailable (another debugger or permissions)";

// Reads until end of file, because /proc files report no usable size. An empty file gives an empty
// string; a failed open or read gives none, even if part of the text had arrived.
std::optional<std::string> read_proc_text(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string text;
  std::array<char, 16384> buffer{};
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Together with PTRACE_EVENT_STOP these signals mark a group stop; the stop that PTRACE_INTERRUPT
// causes reports SIGTRAP instead.
bool is_group_stop_signal(int sig) {
  return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

// Session keeps a reference to this, so it must outlive the session. attached_at and memory are
// filled in after attach() and must be set before loop() runs.
struct CaptureTarget {
  // A pidfd keeps naming the same process even if its pid is used again.
  UniqueFd process;  // pidfd
  Clock::time_point attached_at;
  pid_t pid = 0;
  fs::path folder;
  UniqueFd memory;  // /proc/<pid>/mem
};

// Follows one process from attach() to its end. ptrace ties a traced thread to the thread that
// seized it, so attach(), loop() and detach_all() must run on one thread. SIGCHLD must be blocked
// there the whole time.
class Session {
 public:
  Session(CaptureTarget& target, const CaptureOptions& options)
      : target_(target), options_(options) {}

  Status attach();
  Status loop();
  void detach_all();

 private:
  bool seize(pid_t tid);
  bool traced_by_us(pid_t tid);
  // True when the target has ended.
  bool handle(pid_t tid, int status);
  void capture(pid_t tid, int sig);
  bool process_ended();
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t size);
  std::optional<DumpThread> thread_state(pid_t tid, const std::vector<Mapping>& maps,
                                         const std::optional<ArgumentArea>& area, int& error);
  std::vector<DumpModule> dump_modules(const std::vector<ModuleRange>& modules);
  std::optional<std::string> write_dump(DumpContent& content, bool& captured);

  CaptureTarget& target_;
  const CaptureOptions& options_;
  // Ids of the threads under trace. handle() reports the end of the target once the last one is
  // erased.
  std::set<pid_t> threads_;
  // Wait statuses that capture() collected but did not deal with. waitpid reports a status once,
  // so loop() must take these before it asks for more.
  std::deque<std::pair<pid_t, int>> pending_;
};

// PTRACE_SEIZE attaches without stopping the thread, and PTRACE_INTERRUPT and PTRACE_LISTEN work
// only on seized threads. PTRACE_O_TRACECLONE makes the kernel trace the threads this one starts
// later.
bool Session::seize(pid_t tid) {
  return ::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACECLONE)) == 0;
}

// Tells a thread the kernel already attached through clone tracing from one held by another
// debugger: a second seize fails with EPERM for both.
bool Session::traced_by_us(pid_t tid) {
  const auto status = read_proc_text("/proc/" + std::to_string(target_.pid) + "/task/" +
                                     std::to_string(tid) + "/status");
  if (!status) return false;
  const auto at = status->find("TracerPid:");
  if (at == std::string::npos) return false;
  // "TracerPid:" is 10 characters long; atoi skips the tab after it and stops at the line end.
  return std::atoi(status->c_str() + at + 10) == ::getpid();
}

Status Session::attach() {
  if (!seize(target_.pid)) return fail(kUnavailable);
  threads_.insert(target_.pid);
  // Threads started by a thread not yet seized are missed by one listing; list until none is new.
  for (bool added = true; added;) {
    added = false;
    std::error_code error;
    fs::directory_iterator tasks("/proc/" + std::to_string(target_.pid) + "/task", error);
    if (error) break;
    for (const auto& entry : tasks) {
      const pid_t tid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
      // Threads known from an earlier pass are skipped, so a pass that finds nothing new ends the
      // loop.
      if (tid <= 0 || threads_.count(tid)) continue;
      if (seize(tid) || (errno == EPERM && traced_by_us(tid))) {
        threads_.insert(tid);
        added = true;
      } else if (errno != ESRCH) {
        // A fault in an untraced thread would go unseen, so a partly traced process is let go
        // again. ESRCH is no such failure: that thread ended after it was listed.
        detach_all();
        return fail("Cannot safely initialize exception capture");
      }
    }
  }
  return {};
}

// A pidfd turns readable when its process ends; the zero timeout makes this a check and not a
// wait.
bool Session::process_ended() {
  pollfd entry{target_.process.get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

void Session::detach_all() {
  // PTRACE_DETACH needs a stopped thread. All are interrupted before the first wait, so they come
  // to a stop side by side and not one after another.
  for (pid_t tid : threads_) ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
  for (pid_t tid : threads_) {
    int status = 0;
    while (true) {
      const pid_t got = ::waitpid(tid, &status, __WALL);
      if (got < 0 && errno == EINTR) continue;
      // The thread has ended or can no longer be waited for, so there is nothing to detach.
      if (got < 0 || !WIFSTOPPED(status)) break;
      const int event = status >> 16;
      // A signal caught on its way to the thread still goes to it.
      const int sig = event == 0 ? WSTOPSIG(status) : 0;
      ::ptrace(PTRACE_DETACH, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
      break;
    }
  }
  threads_.clear();
}

// Takes all ready statuses before it sleeps, since several stops can share one pending SIGCHLD. A
// stop that falls between waitpid and sigtimedwait leaves the blocked signal pending, which ends
// the sleep at once. Success means that the target has ended or nothing is left to trace.
Status Session::loop() {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  while (true) {
    int status = 0;
    pid_t tid = 0;
    if (!pending_.empty()) {
      std::tie(tid, status) = pending_.front();
      pending_.pop_front();
    } else {
      tid = ::waitpid(-1, &status, __WALL | WNOHANG);
      if (tid < 0 && errno == EINTR) continue;
      if (tid < 0) return {};  // nothing left to follow
    }
    if (tid > 0) {
      if (handle(tid, status)) return {};
      continue;
    }
    const auto wait = options_.event_wait;
    // Milliseconds are split into seconds and nanoseconds: 1500 gives 1 s and 500,000,000 ns.
    timespec timeout{static_cast<time_t>(wait.count() / 1000),
                     static_cast<long>(wait.count() % 1000) * 1'000'000};
    if (::sigtimedwait(&child, nullptr, &timeout) == SIGCHLD) continue;
    if (process_ended()) return {};
    if (Clock::now() - target_.attached_at > options_.session_limit) {
      detach_all();
      return fail("Capture session timed out");
    }
  }
}

// Deals with one wait status. A stopped thread must leave here either continued or in
// PTRACE_LISTEN, or it would stand still for good.
bool Session::handle(pid_t tid, int status) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    threads_.erase(tid);
    return threads_.empty();
  }
  if (!WIFSTOPPED(status)) return false;
  threads_.insert(tid);  // a new thread may report before its creator's clone event
  const int sig = WSTOPSIG(status);
  // The bits above the stop signal hold the ptrace event; 0 here means that the thread is about to
  // receive sig.
  const int event = status >> 16;
  // Stays 0 for ptrace events, so that their SIGTRAP does not reach the target as a real signal.
  int deliver = 0;
  if (event == PTRACE_EVENT_CLONE) {
    unsigned long child = 0;
    if (::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child) == 0) {
      threads_.insert(static_cast<pid_t>(child));
    }
  } else if (event == PTRACE_EVENT_STOP) {
    if (is_group_stop_signal(sig)) {
      // Stay stopped as the whole process is, and still hear of SIGCONT and SIGKILL.
      ::ptrace(PTRACE_LISTEN, tid, nullptr, nullptr);
      return false;
    }
  } else if (event == 0) {
    deliver = sig;
    const platform::SignalCodes codes = platform::signal_codes(sig);
    if (codes.exception_code) {
      const auto status_text = read_proc_text("/proc/" + std::to_string(target_.pid) + "/status");
      const auto dispositions =
          status_text ? parse_signal_dispositions(*status_text) : std::nullopt;
      // The signal is still undelivered here. The PTRACE_CONT below passes it on afterwards, and
      // the target then meets it as it would have without a tracer.
      if (dispositions && signal_unhandled(*dispositions, sig)) capture(tid, sig);
    }
  }
  ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  return false;
}

// Returns what could be read from address onward, which may be less than size or nothing: 8192
// bytes asked for at a page start, with the second page unmapped, give 4096. Callers must go by
// the size of the result.
std::vector<std::uint8_t> Session::read_memory(std::uint64_t address, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(target_.memory.get(), bytes.data() + done, size - done,
                              static_cast<off_t>(address + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The thread must be at a ptrace stop, or the register request fails; then error is set and none
// is returned. Missing floating-point registers do not lose the thread.
std::optional<DumpThread> Session::thread_state(pid_t tid, const std::vector<Mapping>& maps,
                                                const std::optional<ArgumentArea>& area,
                                                int& error) {
  DumpThread thread;
  thread.id = static_cast<std::uint32_t>(tid);
  user_regs_struct regs{};
  if (::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
    error = errno;
    return std::nullopt;
  }
  static_assert(sizeof(regs) == sizeof(GeneralRegisters));
  // Copied as raw bytes, so GeneralRegisters must keep the field order of user_regs_struct; the
  // assert checks only the size.
  std::memcpy(&thread.regs, &regs, sizeof(regs));
  user_fpregs_struct fp{};
  static_assert(sizeof(fp) == 512);
  if (::ptrace(PTRACE_GETFPREGS, tid, nullptr, &fp) == 0) {
    std::memcpy(thread.fxsave.data(), &fp, sizeof(fp));
  }
  const MemoryRange stack = stack_range(maps, thread.regs.rsp, area);
  thread.stack_start = stack.start;
  thread.stack = read_memory(stack.start, static_cast<std::size_t>(stack.size));
  return thread;
}

std::vector<DumpModule> Session::dump_modules(const std::vector<ModuleRange>& modules) {
  std::vector<DumpModule> out;
  for (const ModuleRange& module : modules) {
    const auto build_id = elf_build_id([&](std::uint64_t offset, std::size_t size) {
      // Offsets count from the module's base and reads are cut at its end, so they do not run into
      // a neighbouring mapping. With a size of 0x3000, 64 bytes asked for at 0x2FF0 become 16.
      if (offset >= module.size) return std::vector<std::uint8_t>{};
      return read_memory(module.base + offset, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   size, module.size - offset)));
    });
    // The dump holds a 32-bit module size, so a larger one is capped. An empty build id stands for
    // none.
    out.push_back({module.path, module.base,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(module.size, UINT32_MAX)),
                   build_id.value_or(std::vector<std::uint8_t>{})});
  }
  return out;
}

// Writes the exception record, then the dump, then the record again with the dump's outcome. The
// faulting thread stays at its signal stop throughout; handle() continues it after the return.
void Session::capture(pid_t tid, int sig) {
  // handle() calls this only for signals that have an exception code, so the optional is set.
  const std::uint32_t code = *platform::signal_codes(sig).exception_code;
  siginfo_t info{};
  const bool have_info = ::ptrace(PTRACE_GETSIGINFO, tid, nullptr, &info) == 0;
  user_regs_struct regs{};
  const bool have_regs = ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0;
  const int regs_error = have_regs ? 0 : errno;

  FaultFacts fault;
  fault.code = code;
  fault.thread_id = static_cast<std::uint32_t>(tid);
  fault.address = have_regs ? regs.rip : 0;
  // Only a fault the processor raised carries an address; a signal sent by a program has none.
  if (code == 0xC0000005u && have_info && info.si_code > 0) {
    const auto address = reinterpret_cast<std::uint64_t>(info.si_addr);
    std::uint32_t access = kAccessUnknown;
    // An address equal to rip means that fetching the instruction failed: a call through a null
    // pointer gives 0 for both. Otherwise the instruction at rip tells the access; 16 bytes are
    // enough, as an x86 instruction has at most 15.
    if (have_regs && address == regs.rip) {
      access = kAccessExecute;
    } else if (have_regs) {
      const auto code_bytes = read_memory(regs.rip, 16);
      access = code_bytes.empty() ? kAccessExecute
                                  : instruction_access(code_bytes).value_or(kAccessUnknown);
    }
    fault.parameters = {access, address};
  }

  const auto maps_text = read_proc_text("/proc/" + std::to_string(target_.pid) + "/maps");
  const std::vector<Mapping> maps =
      maps_text ? parse_proc_maps(*maps_text) : std::vector<Mapping>{};
  const std::vector<ModuleRange> modules = modules_from_maps(maps);
  const auto stat_text = read_proc_text("/proc/" + std::to_string(target_.pid) + "/stat");
  const auto area = stat_text ? parse_argument_area(*stat_text) : std::nullopt;
  ExceptionRecord record = build_exception_record(fault, modules, unix_seconds(system_clock()));
  // Written before the dump is begun, so the record is on disk whatever becomes of the later
  // steps.
  write_exception_record(target_.folder, record);

  // Without registers there is no stack pointer to work from. No other thread has been halted yet,
  // so none needs to be continued on this way out.
  if (!have_regs) {
    record.dump_error = "GetThreadContext osError=" + std::to_string(regs_error);
    write_exception_record(target_.folder, record);
    return;
  }

  // Every other thread holds still while its registers and stack are read.
  std::vector<pid_t> halted;   // stopped by us: continued after the dump
  std::vector<pid_t> stopped;  // stopped, read for the dump, continued by the loop
  for (pid_t other : threads_) {
    // The faulting thread is already stopped and its status has been collected; a wait for it here
    // would have nothing to return.
    if (other == tid) continue;
    if (::ptrace(PTRACE_INTERRUPT, other, nullptr, nullptr) != 0) continue;
    int status = 0;
    pid_t got = 0;
    do {
      got = ::waitpid(other, &status, __WALL);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) continue;
    // This is the stop our own interrupt caused. It carries no signal for the target, so the
    // thread can simply be continued at the end.
    if (WIFSTOPPED(status) && (status >> 16) == PTRACE_EVENT_STOP &&
        !is_group_stop_signal(WSTOPSIG(status))) {
      halted.push_back(other);
    } else {
      // Some other stop or an exit: the loop deals with it as it would have.
      pending_.emplace_back(other, status);
      if (WIFSTOPPED(status)) stopped.push_back(other);
    }
  }

  DumpContent content;
  content.process_id = static_cast<std::uint32_t>(target_.pid);
  content.time_stamp = static_cast<std::uint32_t>(record.captured_at_unix);
  content.system = this_system();
  int error = 0;
  if (auto state = thread_state(tid, maps, area, error)) {
    content.threads.push_back(std::move(*state));
  }
  for (const auto* list : {&halted, &stopped}) {
    for (pid_t other : *list) {
      // A thread whose registers cannot be read is left out, and the dump goes on with the others.
      if (auto state = thread_state(other, maps, area, error)) {
        content.threads.push_back(std::move(*state));
      }
    }
  }
  content.modules = dump_modules(modules);
  content.exception.thread_id = static_cast<std::uint32_t>(tid);
  // The dump carries the Linux signal number and si_code, while the exception record holds the
  // mapped exception code.
  content.exception.code = static_cast<std::uint32_t>(sig);
  content.exception.flags = have_info ? static_cast<std::uint32_t>(info.si_code) : 0;
  // The accessed address if the fault has one, otherwise the instruction's: a bad read of 0x10 at
  // rip 0x401000 gives 0x10, an abort there gives 0x401000.
  content.exception.address = fault.parameters.size() == 2 ? fault.parameters[1] : fault.address;

  bool captured = false;
  record.dump_error = write_dump(content, captured);
  record.dump_captured = captured;
  write_exception_record(target_.folder, record);

  // Only the halted threads are continued here. Those in stopped still have a status in pending_,
  // and handle() must continue them so that a signal they were about to receive is not lost.
  for (pid_t other : halted) ::ptrace(PTRACE_CONT, other, nullptr, nullptr);
}

std::optional<std::string> Session::write_dump(DumpContent& content, bool& captured) {
  // Written under a pending name and renamed when complete, so the final name does not show a
  // half-written dump. O_EXCL makes the open fail if a pending file is already there.
  const fs::path pending = target_.folder / kPendingDumpFileName;
  UniqueFd fd(::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return "Cannot create local dump file";
  const std::vector<std::uint8_t> bytes = build_minidump(content);
  const int write_error = platform::write_all(
      fd.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  struct stat info {};
  std::optional<std::uint64_t> size;
  if (::fstat(fd.get(), &info) == 0) size = static_cast<std::uint64_t>(info.st_size);
  fd.reset();
  const bool within = dump_within_limit(size, options_.dump_limit);
  if (write_error == 0 && within) {
    // A failed rename leaves captured false but gives no error text.
    captured = ::rename(pending.c_str(), (target_.folder / kDumpFileName).c_str()) == 0;
    return std::nullopt;
  }
  ::unlink(pending.c_str());
  // The limit is tested first, so it is the error reported when the write failed as well.
  if (!within) return "Local dump limit exceeded";
  return "MiniDumpWriteDump osError=" + std::to_string(write_error);
}

// The executable's file name, and the name the program was started under (a program started
// through a link, or by a loader, shows its own name only there).
std::vector<std::string> image_names(pid_t pid, bool& identified) {
  std::vector<std::string> names;
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  identified = !error;
  if (error) return names;
  names.push_back(last_component(exe.string()));
  if (const auto cmdline = read_proc_text("/proc/" + std::to_string(pid) + "/cmdline")) {
    // Arguments in cmdline are separated by NUL, so the first ends at the first one:
    // "/opt/a/game", NUL, "-w" gives "game".
    const std::string first = cmdline->substr(0, cmdline->find('\0'));
    if (!first.empty()) names.push_back(last_component(first));
  }
  return names;
}

// SIGCHLD announces every ptrace stop; it stays blocked so that the loop can wait for it.
class BlockChildSignal {
 public:
  BlockChildSignal() {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &child, &previous_);
  }
  ~BlockChildSignal() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  // The mask from before, put back as it was: if the caller already had SIGCHLD blocked, it stays
  // blocked.
  sigset_t previous_;
};

}  // namespace

Status capture_process_crash(std::uint32_t pid, const fs::path& report_folder,
                             const std::string& image_name, const CaptureOptions& options) {
  if (!valid_capture_folder(report_folder)) return fail("Invalid capture directory");
  CaptureTarget target;
  target.pid = static_cast<pid_t>(pid);
  target.folder = report_folder;
  // A larger value would turn negative as a pid_t, and system calls give negative pids other
  // meanings.
  if (pid > static_cast<std::uint32_t>(INT32_MAX)) return fail("Cannot open capture target");
  target.process = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, target.pid, 0)));
  if (target.process.get() < 0) return fail("Cannot open capture target");
  bool identified = false;
  const std::vector<std::string> names = image_names(target.pid, identified);
  if (!identified) return fail("Cannot identify capture target");
  bool matches = false;
  for (const std::string& name : names) {
    const auto text = text::utf8_text_or_none(name);
    // One matching name is enough. A name that is not valid text, or is empty, cannot match.
    matches = matches || (text && !text->empty() && image_name_matches(image_name, *text));
  }
  if (!matches) return fail("Capture target changed");

  // Must come before attach(): an unblocked SIGCHLD with the default action is discarded, and the
  // loop could not wait for it.
  BlockChildSignal blocked;
  Session session(target, options);
  NOXAR_TRY(session.attach());
  // The session limit counts from here, so time spent on attaching is not part of it.
  target.attached_at = Clock::now();
  target.memory =
      UniqueFd(::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  return session.loop();
}

}  // namespace noxar::crash_capture
