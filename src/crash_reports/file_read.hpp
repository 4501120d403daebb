#pragma once
// Whole-file reads of the store's small JSON files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace noxar::crash_reports {

// Where a read names no limit: far above any record the store writes, and a file linked to an
// endless device still ends.
inline constexpr std::size_t kDefaultReadBelow = 1 << 20;

// The file's bytes; nothing when it is not a regular file (a folder, a pipe), cannot be opened
// or read, or holds `below` bytes or more. Never blocks on a pipe.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::optional<std::size_t> below = std::nullopt);

}  // namespace noxar::crash_reports
