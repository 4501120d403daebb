/*
 * Reads a JSON file whole or not at all, and writes one by making the folder, checking the value's
 * text and handing the pretty-printed form to replace_file_contents, whose failed step picks the
 * error message.
 */
#include "crash_reports/common/json_file.hpp"

#include <string>
#include <system_error>

#include "crash_reports/common/json_values.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {

std::optional<json::Value> read_json_file(const std::filesystem::path& path, std::uint64_t cap) {
  auto read = platform::read_whole_file(path, {.cap = cap});
  if (!read.ok()) return std::nullopt;
  auto value = json::parse(read.bytes);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

Status write_json_atomically(const std::filesystem::path& target, const json::Value& value,
                             platform::FileAccess access) {
  // A bare file name such as "record.json" has an empty parent path and is refused; so is a path
  // that ends in a separator, since it names no file.
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty() || !target.has_filename()) return fail("Invalid report directory");

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Report directory unavailable");

  // A string that is not valid text cannot be written.
  if (!is_encodable(value)) return fail("Cannot encode report");
  const auto failed = platform::replace_file_contents(target, json::to_pretty(value), access);
  if (!failed) return {};
  switch (failed->step) {
    case platform::ReplaceStep::kCreate:
      return fail("Cannot create report");
    case platform::ReplaceStep::kWrite:
    // A failed write or flush gives the same message as a value that is not valid text, so the
    // message alone does not tell them apart.
    case platform::ReplaceStep::kFlush:
      return fail("Cannot encode report");
    case platform::ReplaceStep::kRename:
    case platform::ReplaceStep::kFlushFolder:
      break;
  }
  return fail("Cannot save report");
}

}  // namespace noxar::crash_reports
