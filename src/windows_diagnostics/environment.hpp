#pragma once
// The machine facts every crash report carries, and the user's Documents folder. Nothing here
// fails: a fact that cannot be read becomes null, or an empty adapter list.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/environment.hpp"
#include "common/json.hpp"
#include "windows_diagnostics/system_facts.hpp"

namespace noxar::windows_diagnostics {

inline constexpr std::size_t kMaxRegistryBytes = 4096;
inline constexpr std::uint32_t kMaxDisplayIndex = 32;
inline constexpr std::size_t kMaxGpuEntries = 4;

// The `Environment` object: os, architecture, cpu, ramTotalKiB, ramFreeKiB, hardwareAvailable,
// gpu (entries with "Name" and "DriverVersion"), in this order.
json::Value collect_environment(const SystemFacts& facts = system_facts());

// A string value of 2 to 4,096 bytes (an even count), read up to its first NUL and trimmed of
// white space; none when it is missing, of another size or empty after trimming.
std::optional<std::string> read_registry_string(const SystemFacts& facts, std::string_view key,
                                                std::string_view value);

// The absolute path of the user's Documents folder, whether or not it exists; none when it is
// unknown or not absolute.
std::optional<std::filesystem::path> documents_folder(
    const Environment& env = process_environment());

}  // namespace noxar::windows_diagnostics
