#pragma once
// SHA-256 of files, streamed in fixed pieces so that no file is ever held whole in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace noxar::connection {

inline constexpr std::size_t kHashReadSize = 131072;

// The file's SHA-256 as 64 lower-case hex digits.
Result<std::string> hash_file(const std::filesystem::path& path);

// True only for an existing regular file (links followed) of exactly `size` bytes whose SHA-256
// equals `sha256` (already in normal form). The size is checked first, so a file of another size
// is never read. Never fails.
bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256);

}  // namespace noxar::connection
