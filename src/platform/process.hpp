#pragma once
// Starting processes and following them until they end.
//
// Exit codes are 32-bit as on Windows. A process ended by a signal reads as the code Windows gives
// the matching fault, from the table in signal_codes.hpp (SIGSEGV: 0xC0000005, ...; any signal it
// does not name: 1, the code of a process ended from outside).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/environment.hpp"
#include "common/result.hpp"

namespace noxar::platform {

class ErrorTail;

struct ExitPoll {
  enum class State { kRunning, kExited, kFailed };
  State state = State::kRunning;
  std::uint32_t exit_code = 0;  // kExited
  int error = 0;                // kFailed: the system's error code
};

// A process handle (a pidfd): it can be asked whether the process has ended, and for its exit
// code while the process is this process's child. Move-only; closing it leaves the process alone.
// While a handle from spawn_detached or open_process is open, collect_orphans leaves its process
// to it; once closed, an ended child of ours is collected there.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(std::uint32_t pid, int fd) : pid_(pid), fd_(fd) {}
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle() { close(); }

  bool valid() const { return fd_ >= 0; }
  std::uint32_t pid() const { return pid_; }

  // Never blocks. An ended child is collected here, once; later calls give the same code.
  ExitPoll poll_exit();
  void close();

  // The last lines (error_tail.hpp's bounds) that the process and whatever shares its standard
  // error wrote there, when the spawn kept them; else empty. Waits at most `drain` for every
  // writer to close it, so an ended process's last words are in.
  std::string error_output(std::chrono::milliseconds drain = std::chrono::milliseconds(0)) const;

 private:
  friend std::variant<ProcessHandle, int> open_process(std::uint32_t pid);
  friend Result<ProcessHandle> spawn_detached(const struct SpawnRequest& request);

  std::uint32_t pid_ = 0;
  int fd_ = -1;
  std::optional<std::uint32_t> exit_code_;
  bool claimed_ = false;  // its pid is in the registry that collect_orphans respects
  std::shared_ptr<ErrorTail> error_tail_;
};



// A handle to a running process, or the system's error code.
std::variant<ProcessHandle, int> open_process(std::uint32_t pid);

// A process id as text: decimal, an optional leading "+", no blanks, no overflow, not 0.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

struct SpawnRequest {
  std::filesystem::path program;  // a name without a slash is looked up on the PATH
  std::vector<std::string> args;  // after the program name
  std::filesystem::path working_dir;
  // Set on top of this process's environment in the started one.
  std::vector<std::pair<std::string, std::string>> environment;
  // Standard error goes to a pipe whose last lines the handle keeps (error_output), instead of
  // the null device: what a runner says when it fails.
  bool keep_error_output = false;
};

// Starts the program with every standard stream on the null device (standard error kept when
// asked), in a process group of its own, with default signal handling. Error: the system's
// description, or that a bare name is not on the PATH.
Result<ProcessHandle> spawn_detached(const SpawnRequest& request);

// From now on, descendants that lose their parent become children of this process. A program
// started through a loader then stays collectable, with its exit code, after the loader is gone,
// as a process handle keeps it on Windows. Starts the orphan collection.
void adopt_orphaned_descendants();

// Collects, once, every ended child of this process that nobody follows: orphans it adopted and
// programs it started whose handle is closed. Children in this process's own process group are
// left alone, because the libraries that start them (the toolkit, the web view) collect them.
void collect_orphans();

// A background thread that runs collect_orphans every `interval`; started once, later calls do
// nothing until it is stopped.
void start_collecting_orphans(std::chrono::milliseconds interval = std::chrono::seconds(2));
// Stops and joins that thread (at exit). Idempotent.
void stop_collecting_orphans();

// The Windows-style exit code of a waitid result: `how` is its si_code, `status` its si_status.
std::uint32_t exit_code_from_wait(int how, int status);

}  // namespace noxar::platform
