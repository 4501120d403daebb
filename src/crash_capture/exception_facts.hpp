#pragma once
// Building "exception.json" from what the watcher saw at a fatal signal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crash_capture/exception_record.hpp"
#include "crash_capture/proc_maps.hpp"

namespace noxar::crash_capture {

struct FaultFacts {
  std::uint32_t code = 0;
  std::uint64_t address = 0;  // the instruction that faulted
  std::vector<std::uint64_t> parameters;
  std::uint32_t thread_id = 0;
};

inline constexpr std::size_t kMaxListedModules = 256;

// Modules listed up to the cap; details for the faulting module and the plug-in modules only.
ExceptionRecord build_exception_record(const FaultFacts& fault,
                                       const std::vector<ModuleRange>& modules,
                                       std::uint64_t captured_at_unix);

// Compact, written in place (create or truncate); failures are ignored.
void write_exception_record(const std::filesystem::path& folder, const ExceptionRecord& record);

// Lower-case hex SHA-256 of a module file; nothing when unreadable or over the module read limit.
std::optional<std::string> hash_module_file(const std::filesystem::path& path);

// A dump is kept when its size is known and at most `limit`.
bool dump_within_limit(std::optional<std::uint64_t> size, std::uint64_t limit);

}  // namespace noxar::crash_capture
