#pragma once
// The store's only way of writing JSON files: pretty JSON into a fresh temporary file in the
// target's folder, then one rename over the target. The target holds its old or its whole new
// content, and no temporary file stays behind. And the one way of reading one back whole.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "platform/file_write.hpp"

namespace noxar::crash_reports {

// The largest store file read where no smaller cap applies: far above any record the store
// writes, and a file linked to an endless device still ends. One byte more (1 MiB) is refused.
inline constexpr std::uint64_t kMaxStoreFileBytes = (1 << 20) - 1;

// The file parsed as JSON; nothing when it is not a regular file (a folder, a pipe), cannot be
// read, is larger than `cap` bytes, or is not JSON. Never blocks on a pipe.
std::optional<json::Value> read_json_file(const std::filesystem::path& path, std::uint64_t cap);

Status write_json_atomically(const std::filesystem::path& target, const json::Value& value,
                             platform::FileAccess access = platform::FileAccess::kOthersRead);

template <json::Record T>
Status write_json_atomically(const std::filesystem::path& target, const T& record) {
  return write_json_atomically(target, json::to_value(record));
}

}  // namespace noxar::crash_reports
