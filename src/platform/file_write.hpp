#pragma once
// The one way to write a whole buffer, and to replace a file's content whole, so that a reader
// finds the old content or the new one, never half of it, also after a power loss.

#include <filesystem>
#include <optional>
#include <string_view>

namespace noxar::platform {

// Writes every byte, through short and interrupted writes: 0, or the errno of the write that
// failed (EIO for one that took nothing). Nothing is flushed.
int write_all(int fd, std::string_view bytes);

enum class ReplaceStep {
  kCreate,       // the temporary file could not be made
  kWrite,        // writing it failed
  kFlush,        // its bytes could not be flushed to the disk
  kRename,       // it could not replace the target
  kFlushFolder,  // the target holds the new bytes, but its folder could not be flushed
};

struct ReplaceError {
  ReplaceStep step;
  int error_number;
};

// Who may read the new content: everyone (0644), or the user alone (0600) for what is
// the user's own business.
enum class FileAccess { kOthersRead, kOwnerOnly };

// Writes `bytes` to a temporary file beside `target`, named ".tmp" and six random letters or
// digits and created exclusively with the given access, flushes it, renames it onto the target
// (which then has that access whatever it had before) and flushes the folder: without the first
// flush a file system may keep the rename of a file whose bytes never reached the disk (an empty
// record after a power loss). On a failure before the rename the temporary file is gone and the
// target untouched.
std::optional<ReplaceError> replace_file_contents(const std::filesystem::path& target,
                                                  std::string_view bytes,
                                                  FileAccess access = FileAccess::kOthersRead);

// The same through the given temporary file, created or truncated; a failure may leave it behind.
std::optional<ReplaceError> replace_file_contents_via(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const std::filesystem::path& temporary);

}  // namespace noxar::platform
