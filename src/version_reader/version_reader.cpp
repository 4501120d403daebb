#include "version_reader/version_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "version_reader/pe_reads.hpp"
#include "platform/file_ops.hpp"

namespace noxar::version_reader {

namespace {

constexpr const char* kTooLarge = "Executable exceeds version-inspection limit";

Error read_error(const std::filesystem::path& path, int error) {
  return fail("Read " + path.string() + ": " + platform::system_error_text(error));
}

}  // namespace

Result<GameVersion> read_file_version(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return read_error(path, errno);
  if (static_cast<std::uintmax_t>(info.st_size) > kVersionInspectionLimit) return fail(kTooLarge);

  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return read_error(path, errno);
  // The file may grow after the size check; never hold more than the limit.
  std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::size_t length = 0;
  while (true) {
    if (length == capacity) {
      if (capacity > kVersionInspectionLimit) return fail(kTooLarge);
      std::size_t grown = std::min<std::size_t>(capacity * 2, kVersionInspectionLimit + 1);
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      std::copy_n(buffer.get(), length, bigger.get());
      buffer = std::move(bigger);
      capacity = grown;
    }
    ssize_t got = ::read(file.get(), buffer.get() + length, capacity - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return read_error(path, errno);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > kVersionInspectionLimit) return fail(kTooLarge);

  auto version = parse_file_version(Bytes(buffer.get(), length));
  if (!version) {
    return fail("Cannot read executable version from " + path.string() + ": " + version.error());
  }
  return version;
}

}  // namespace noxar::version_reader
