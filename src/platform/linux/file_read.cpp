/*
 * Opens and reads regular files and reports a failure as the stage that failed with its errno.
 * Every open goes through open_regular_file_at, the path forms passing AT_FDCWD. The kind and size
 * come from fstat on the open descriptor, so they describe the very file that is then read.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace noxar::platform {

std::string ReadError::description() const {
  // EISDIR has a fitting system text; the EINVAL set for other kinds does not.
  if (failure == ReadFailure::kNotRegular && error_number != EISDIR) return "Not a regular file";
  return system_error_text(error_number);
}

std::variant<OpenedFile, ReadError> open_regular_file_at(int dir_fd, const char* name,
                                                         bool follow_links) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // Covers the last component only; links in the folders before it are still followed.
  if (!follow_links) flags |= O_NOFOLLOW;
  UniqueFd fd;
  for (;;) {
    fd.reset(::openat(dir_fd, name, flags));
    if (fd.valid() || errno != EINTR) break;
  }
  if (!fd.valid()) return ReadError{ReadFailure::kOpen, errno};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return ReadError{ReadFailure::kStat, errno};
  if (S_ISDIR(info.st_mode)) return ReadError{ReadFailure::kNotRegular, EISDIR};
  if (!S_ISREG(info.st_mode)) return ReadError{ReadFailure::kNotRegular, EINVAL};
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

std::variant<OpenedFile, ReadError> open_regular_file(const std::filesystem::path& path,
                                                      bool follow_links) {
  return open_regular_file_at(AT_FDCWD, path.c_str(), follow_links);
}

ReadResult read_whole_file_at(int dir_fd, const char* name, const ReadOptions& options) {
  ReadResult result;
  auto opened = open_regular_file_at(dir_fd, name, options.follow_links);
  if (auto* error = std::get_if<ReadError>(&opened)) {
    result.error = *error;
    return result;
  }
  OpenedFile& file = std::get<OpenedFile>(opened);
  // An early refusal only: the file may grow after fstat, so the loop below tests the cap again.
  if (file.size > options.cap) {
    result.error = ReadError{ReadFailure::kTooLarge, EFBIG};
    return result;
  }
  result.bytes.reserve(static_cast<std::size_t>(file.size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.error = ReadError{ReadFailure::kRead, errno};
      result.bytes.clear();
      return result;
    }
    if (got == 0) return result;
    result.bytes.append(buffer, static_cast<std::size_t>(got));
    // Tested after appending, so the text may pass the cap by up to one buffer before it is
    // cleared; an error comes with no partial bytes.
    if (result.bytes.size() > options.cap) {
      result.error = ReadError{ReadFailure::kTooLarge, EFBIG};
      result.bytes.clear();
      return result;
    }
  }
}

ReadResult read_whole_file(const std::filesystem::path& path, const ReadOptions& options) {
  return read_whole_file_at(AT_FDCWD, path.c_str(), options);
}

}  // namespace noxar::platform
