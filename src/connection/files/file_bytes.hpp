#pragma once
// Whole reads of the small files the launcher takes over from a game or server folder.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace noxar::connection {

// Far above any settings file a player or a server build holds; a file linked to an endless
// device still ends.
inline constexpr std::uint64_t kMaxTakenOverFileBytes = 8ull << 20;

// The file's bytes (links followed), never waiting on a pipe. Fails with the system's
// description alone ("Not a regular file" for a pipe or device, "File too large" above the cap).
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace noxar::connection
