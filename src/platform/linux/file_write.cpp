/*
 * Replaces a file so that its name leads to the old contents or the new, not to a mixture: the
 * bytes go to a temporary file, which is flushed and renamed over the target, and then the folder
 * is flushed. One entry point draws a random name beside the target, the other takes the caller's.
 * Both end in write_and_rename, and an error tells which step failed.
 */
#include "platform/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/random.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {
namespace {

// Temporary names only need to differ from their neighbours, not to be secret.
std::optional<std::string> temporary_name() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<std::uint8_t, 6> drawn{};
  if (!os_random().fill(drawn).ok()) return std::nullopt;
  std::string name = ".tmp";
  // The size less the closing NUL is 62, so byte 65 gives index 3, 'd'.
  for (std::uint8_t byte : drawn) name.push_back(kChars[byte % (sizeof(kChars) - 1)]);
  return name;
}

std::optional<ReplaceError> write_and_rename(UniqueFd fd, const std::filesystem::path& temporary,
                                             const std::filesystem::path& target,
                                             std::string_view bytes) {
  if (const int error = write_all(fd.get(), bytes); error != 0) {
    return ReplaceError{ReplaceStep::kWrite, error};
  }
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (const int error = flush_fd(fd.get()); error != 0) {
    return ReplaceError{ReplaceStep::kFlush, error};
  }
  fd.reset();
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return ReplaceError{ReplaceStep::kRename, errno};
  }
  const std::filesystem::path folder = target.parent_path();
  UniqueFd folder_fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From here on the target already holds the new bytes; this error says only that the rename may
  // not survive a crash.
  if (!folder_fd.valid()) return ReplaceError{ReplaceStep::kFlushFolder, errno};
  if (const int error = flush_fd(folder_fd.get()); error != 0) {
    return ReplaceError{ReplaceStep::kFlushFolder, error};
  }
  return std::nullopt;
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress and no errno: without this the loop could spin for ever.
    if (wrote == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

std::optional<ReplaceError> replace_file_contents(const std::filesystem::path& target,
                                                  std::string_view bytes, FileAccess access) {
  // The mode is that of the new file, narrowed by the umask; the old target's mode is not carried
  // over.
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0644;
  // The temporary file sits beside the target because rename cannot cross file systems.
  const std::filesystem::path folder = target.parent_path();
  // A name that is taken is drawn again; anything else is a real failure.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::optional<std::string> name = temporary_name();
    if (!name) return ReplaceError{ReplaceStep::kCreate, EIO};
    const std::filesystem::path temporary = folder / *name;
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return ReplaceError{ReplaceStep::kCreate, errno};
    }
    auto failed = write_and_rename(std::move(fd), temporary, target, bytes);
    // After kFlushFolder the rename is done and the temporary name is gone.
    if (failed && failed->step != ReplaceStep::kFlushFolder) ::unlink(temporary.c_str());
    return failed;
  }
  return ReplaceError{ReplaceStep::kCreate, EEXIST};
}

std::optional<ReplaceError> replace_file_contents_via(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const std::filesystem::path& temporary) {
  // Without O_EXCL an existing temporary file is emptied and reused. On failure it is left in
  // place.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return ReplaceError{ReplaceStep::kCreate, errno};
  return write_and_rename(std::move(fd), temporary, target, bytes);
}

}  // namespace noxar::platform
