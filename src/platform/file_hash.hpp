#pragma once
// SHA-256 of an open file, streamed in fixed pieces so that no file is ever held whole in memory,
// and refused once more bytes come than the caller takes.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "platform/file_read.hpp"

namespace noxar::platform {

inline constexpr std::uint64_t kNoHashCap = std::numeric_limits<std::uint64_t>::max();

struct HashResult {
  std::string sha256;              // 64 lower-case hex digits
  std::uint64_t size = 0;          // the bytes hashed
  std::optional<ReadError> error;  // kRead with its errno, kTooLarge past the cap; opening's own

  bool ok() const { return !error.has_value(); }
};

// Hashes from the file's current position to its end; more than `cap` bytes fail.
HashResult hash_open_file(int fd, std::uint64_t cap);

// Opens the file as open_regular_file does (never blocks on a pipe, regular files only) and
// hashes it whole; a file larger than `cap` when opened is refused without reading.
HashResult hash_regular_file(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace noxar::platform
