#include "connection/files/file_hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <variant>

#include "common/sha256.hpp"
#include "platform/file_read.hpp"

namespace noxar::connection {
namespace {

std::string os_error_text(int error) {
  return std::generic_category().message(error);
}

Result<std::string> hash_open_file(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  common::Sha256 hasher;
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  while (true) {
    ssize_t got = ::read(fd, buffer.get(), kHashReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Hash file: " + os_error_text(errno));
    }
    if (got == 0) break;
    hasher.update(buffer.get(), static_cast<std::size_t>(got));
  }
  return hasher.finish_hex();
}

}  // namespace

Result<std::string> hash_file(const std::filesystem::path& path) {
  // Regular files only, opened without blocking: a pipe under a game file's name must not hold
  // the installation's lock forever.
  auto opened = platform::open_regular_file(path);
  if (auto* error = std::get_if<platform::ReadError>(&opened)) {
    // A folder opens here as anywhere; it is reading it that fails.
    if (error->failure == platform::ReadFailure::kNotRegular && error->error_number == EISDIR) {
      return fail("Hash file: " + error->description());
    }
    return fail(path.string() + ": " + error->description());
  }
  return hash_open_file(std::get<platform::OpenedFile>(opened).fd.get());
}

bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256) {
  auto opened = platform::open_regular_file(path);
  auto* file = std::get_if<platform::OpenedFile>(&opened);
  if (file == nullptr || file->size != size) return false;
  auto digest = hash_open_file(file->fd.get());
  return digest.ok() && *digest == sha256;
}

}  // namespace noxar::connection
