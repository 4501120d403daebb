#include "crash_reports/file_hash.hpp"

#include <variant>

#include "platform/file_hash.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {

std::optional<std::string> hash_file_sha256(const std::filesystem::path& path, std::uint64_t cap) {
  // Regular files only, opened without blocking: a pipe or a device under a game file's name
  // gives nothing instead of holding up the report.
  auto opened = platform::open_regular_file(path);
  auto* file = std::get_if<platform::OpenedFile>(&opened);
  if (file == nullptr || file->size > cap) return std::nullopt;
  auto hashed = platform::hash_open_file(file->fd.get(), cap);
  if (!hashed.ok()) return std::nullopt;
  return std::move(hashed.sha256);
}

}  // namespace noxar::crash_reports
