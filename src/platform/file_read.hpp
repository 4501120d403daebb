#pragma once
// The one way to read a whole file, and to open a file for a streamed read: never blocks on a
// pipe or a device, takes regular files only, and stops at a size cap instead of reading until
// memory runs out. Callers turn the failure into their own text.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/file_ops.hpp"

namespace noxar::platform {

enum class ReadFailure {
  kOpen,        // cannot be opened: missing, no access, or a link where links are refused
  kStat,        // its metadata cannot be read from the open file
  kNotRegular,  // a folder, pipe, device or socket
  kTooLarge,    // more bytes than the cap
  kRead,        // reading failed
};

struct ReadError {
  ReadFailure failure;
  int error_number;  // errno of the failing step; EISDIR for a folder, EFBIG over the cap

  // The system's description of the fault ("Not a regular file" for a pipe or device).
  std::string description() const;
  bool missing() const { return failure == ReadFailure::kOpen && error_number == ENOENT; }
};

struct ReadOptions {
  std::uint64_t cap = 0;     // the largest size taken; one byte more is refused
  bool follow_links = true;  // false: a link as the last component fails to open
};

struct ReadResult {
  std::string bytes;
  std::optional<ReadError> error;

  bool ok() const { return !error.has_value(); }
};

// A regular file opened for reading, with its size at the time it was opened.
struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens without blocking (O_NONBLOCK), close-on-exec, O_NOFOLLOW unless links are followed,
// and refuses anything but a regular file. `dir_fd` is the folder a relative `name` is in
// (AT_FDCWD for a path).
std::variant<OpenedFile, ReadError> open_regular_file_at(int dir_fd, const char* name,
                                                         bool follow_links);
std::variant<OpenedFile, ReadError> open_regular_file(const std::filesystem::path& path,
                                                      bool follow_links = true);

// The whole content of a regular file of at most `options.cap` bytes. A size above the cap is
// refused without reading; a file that grows past it while read is refused as well.
ReadResult read_whole_file(const std::filesystem::path& path, const ReadOptions& options);
ReadResult read_whole_file_at(int dir_fd, const char* name, const ReadOptions& options);

}  // namespace noxar::platform
