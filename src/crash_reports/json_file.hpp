#pragma once
// The store's only way of writing JSON files: pretty JSON into a fresh temporary file in the
// target's folder, then one rename over the target. The target holds its old or its whole new
// content, and no temporary file stays behind.

#include <filesystem>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace noxar::crash_reports {

Status write_json_atomically(const std::filesystem::path& target, const json::Value& value);

template <json::Record T>
Status write_json_atomically(const std::filesystem::path& target, const T& record) {
  return write_json_atomically(target, json::to_value(record));
}

}  // namespace noxar::crash_reports
