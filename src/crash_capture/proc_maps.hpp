#pragma once
// What /proc tells about a traced process: its mappings, the modules among them, which signals it
// handles itself and where its arguments and environment lie.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_capture {

struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  bool readable = false;
  bool writable = false;
  bool executable = false;
  std::uint64_t offset = 0;
  std::uint64_t inode = 0;
  std::string path;  // as the kernel prints it; empty for anonymous memory
};

// One line per mapping, "start-end perms offset dev inode [path]"; a malformed line ends the list
// there (the kernel never writes one, so the rest cannot be trusted either).
std::vector<Mapping> parse_proc_maps(std::string_view text);

// A file mapped with at least one executable range: an executable or a shared library.
struct ModuleRange {
  std::string path;
  std::string name;  // last path component, valid UTF-8
  std::uint64_t base = 0;
  std::uint64_t size = 0;
};

// Modules in address order: the mappings of one file, from the one at file offset 0 up to the
// last adjacent mapping of the same file. Files never mapped executable are left out.
std::vector<ModuleRange> modules_from_maps(const std::vector<Mapping>& maps);

// The module whose range holds `address`.
const ModuleRange* module_at(const std::vector<ModuleRange>& modules, std::uint64_t address);

struct SignalDispositions {
  std::uint64_t caught = 0;   // "SigCgt": bit n-1 for signal n
  std::uint64_t ignored = 0;  // "SigIgn"
};

// From the text of /proc/<pid>/status; nothing when either line is missing or malformed.
std::optional<SignalDispositions> parse_signal_dispositions(std::string_view status);

// True when `signal` ends the process: neither caught nor ignored (every signal of the crash
// table terminates by default).
bool signal_unhandled(const SignalDispositions& dispositions, int signal);

// The strings of the command line and the environment, which the kernel puts at the top of the
// main thread's stack: [arg_start, env_end).
struct ArgumentArea {
  std::uint64_t arg_start = 0;
  std::uint64_t env_end = 0;
};

// Fields 48 and 51 of /proc/<pid>/stat; nothing when the text is not of that form or the kernel
// withheld them (zeros).
std::optional<ArgumentArea> parse_argument_area(std::string_view stat);

// At most this much of a thread's stack goes into a dump, counted from the stack pointer up.
inline constexpr std::uint64_t kStackCopyLimit = 1u << 20;

struct MemoryRange {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

// The stack memory a dump holds for a thread: from just below its stack pointer up to the end of
// its stack mapping, at most kStackCopyLimit, and never the argument and environment area (when
// that area is unknown, nothing of the main stack). A stack pointer that has run into the guard
// below a stack (an overflow) takes the stack from its lowest address. Empty when `sp` is on no
// stack.
MemoryRange stack_range(const std::vector<Mapping>& maps, std::uint64_t sp,
                        const std::optional<ArgumentArea>& area);

}  // namespace noxar::crash_capture
