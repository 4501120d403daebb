#pragma once
// Whole-file reads of the store's small JSON files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace noxar::crash_reports {

// The file's bytes; nothing when it cannot be opened or read (a folder in its place included),
// or when it holds `below` bytes or more.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::optional<std::size_t> below = std::nullopt);

}  // namespace noxar::crash_reports
