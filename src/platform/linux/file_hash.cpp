/*
 * Computes a file's SHA-256 in pieces of fixed size, so memory use does not grow with the file.
 * The path form opens and checks the file, then lends its descriptor to the descriptor form.
 */
#include "platform/file_hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <variant>

#include "common/sha256.hpp"

namespace noxar::platform {
namespace {

constexpr std::size_t kPieceBytes = 131072;

}  // namespace

// Starts at the descriptor's current position and leaves it open for the caller.
HashResult hash_open_file(int fd, std::uint64_t cap) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  HashResult result;
  common::Sha256 hasher;
  auto buffer = std::make_unique_for_overwrite<char[]>(kPieceBytes);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kPieceBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.error = ReadError{ReadFailure::kRead, errno};
      return result;
    }
    if (got == 0) break;
    // Counted before the test below: exactly cap bytes pass, one more fails.
    result.size += static_cast<std::uint64_t>(got);
    // A file that grows past the cap while read.
    if (result.size > cap) {
      result.error = ReadError{ReadFailure::kTooLarge, EFBIG};
      return result;
    }
    hasher.update(buffer.get(), static_cast<std::size_t>(got));
  }
  result.sha256 = hasher.finish_hex();
  return result;
}

HashResult hash_regular_file(const std::filesystem::path& path, std::uint64_t cap) {
  auto opened = open_regular_file(path);
  if (auto* error = std::get_if<ReadError>(&opened)) return HashResult{{}, 0, *error};
  const OpenedFile& file = std::get<OpenedFile>(opened);
  // Turns away a file already too large before reading any of it.
  if (file.size > cap) return HashResult{{}, 0, ReadError{ReadFailure::kTooLarge, EFBIG}};
  return hash_open_file(file.fd.get(), cap);
}

}  // namespace noxar::platform
