/*
 * Streams a file through one fixed buffer into a SHA-256 hex digest, and checks a file against an
 * expected size and digest, where a failed stat or read counts as a mismatch.
 */
#include "connection/file_hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "common/sha256.hpp"

namespace noxar::connection {
namespace {

std::string os_error_text(int error) {
  return std::generic_category().message(error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> hash_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(path.string() + ": " + os_error_text(errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  common::Sha256 hasher;
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  while (true) {
    ssize_t got = ::read(fd.get(), buffer.get(), kHashReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Hash file: " + os_error_text(errno));
    }
    if (got == 0) break;
    // A read may fill only part of the buffer; the bytes past `got` are stale or uninitialised.
    hasher.update(buffer.get(), static_cast<std::size_t>(got));
  }
  return hasher.finish_hex();
}

bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // Checked before hashing, so a file of the wrong length costs no read.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size) return false;
  auto digest = hash_file(path);
  // Compared as exact text: `sha256` must use the letter case finish_hex gives.
  return digest.ok() && *digest == sha256;
}

}  // namespace noxar::connection
