#pragma once
// SHA-256 of a file, refused above a size cap so that a huge dump is never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace noxar::crash_reports {

// Every caller hashes up to this size.
inline constexpr std::uint64_t kHashCapBytes = 134'217'728;

// 64 lower-case hex digits; nothing when the file cannot be read or is larger than `cap`.
std::optional<std::string> hash_file_sha256(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace noxar::crash_reports
