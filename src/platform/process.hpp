#pragma once
// Starting processes and following them until they end.
//
// Exit codes are 32-bit as on Windows. A process ended by a signal reads as the code Windows gives
// the matching fault, from the table in signal_codes.hpp (SIGSEGV: 0xC0000005, ...; any signal it
// does not name: 1, the code of a process ended from outside).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/environment.hpp"
#include "common/result.hpp"

namespace noxar::platform {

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

 private:
  friend std::variant<ProcessHandle, int> open_process(std::uint32_t pid);
  friend Result<ProcessHandle> spawn_detached(const struct SpawnRequest& request);

  std::uint32_t pid_ = 0;
  int fd_ = -1;
  std::optional<std::uint32_t> exit_code_;
  bool claimed_ = false;  // its pid is in the registry that collect_orphans respects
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
};

// Windows programs do not run here by themselves. Where this variable names a runner program (as
// Linux players run Windows games through one), a program file in the Windows format is started
// through it: the runner gets the program's path, then the program's arguments.
inline constexpr const char* kWindowsRunnerVariable = "NOXAR_WINDOWS_RUNNER";

// The request as it is started here: through the runner when one is named and `request.program`
// begins like a Windows program ("MZ"); otherwise unchanged.
SpawnRequest windows_program_request(SpawnRequest request, const Environment& environment);

// Starts the program (a Windows program as windows_program_request of the process environment
// gives it) with every standard stream on the null device, in a process group of its own, with
// default signal handling. Error: the system's description.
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
