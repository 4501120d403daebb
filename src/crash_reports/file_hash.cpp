#include "crash_reports/file_hash.hpp"

#include <unistd.h>

#include <cerrno>
#include <variant>
#include <vector>

#include "common/sha256.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {

std::optional<std::string> hash_file_sha256(const std::filesystem::path& path, std::uint64_t cap) {
  // Regular files only, opened without blocking: a pipe or a device under a game file's name
  // gives nothing instead of holding up the report.
  auto opened = platform::open_regular_file(path);
  auto* file = std::get_if<platform::OpenedFile>(&opened);
  if (file == nullptr || file->size > cap) return std::nullopt;

  common::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(file->fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > cap) return std::nullopt;  // grew past the cap while read
    hash.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return hash.finish_hex();
}

}  // namespace noxar::crash_reports
