/*
 * Takes advisory flock locks without leaving a half-made lock behind: both openers create the file
 * if needed and pass the descriptor to one shared step, which closes it again on failure. The free
 * functions work on a descriptor the caller keeps.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace noxar::platform {

FileLock::Outcome FileLock::try_lock_exclusive(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return Outcome(LockFailure::kOpen, system_error_text(errno));
  return lock(std::move(fd), path);
}

// Only the last component of path is looked up, inside dir_fd, and a link there is refused.
FileLock::Outcome FileLock::try_lock_exclusive_at(int dir_fd, const std::filesystem::path& path) {
  UniqueFd fd(
      ::openat(dir_fd, path.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return Outcome(LockFailure::kOpen, system_error_text(errno));
  return lock(std::move(fd), path);
}

FileLock::Outcome FileLock::lock(UniqueFd fd, const std::filesystem::path& path) {
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return Outcome(LockFailure::kHeld, system_error_text(error));
    return Outcome(LockFailure::kLock, system_error_text(error));
  }
  return Outcome(FileLock(std::move(fd), path));
}

bool try_lock_alone(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Without LOCK_NB this waits until an exclusive holder lets go.
Status lock_shared(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_SH) == 0) return {};
    if (errno != EINTR) return fail(system_error_text(errno));
  }
}

}  // namespace noxar::platform
