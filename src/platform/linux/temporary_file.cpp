#include "platform/temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace noxar::platform {
namespace {

constexpr const char* kMark = "user.noxar.temporary";
constexpr int kFileFlags = O_WRONLY | O_CLOEXEC;
constexpr mode_t kFileMode = 0644;

bool mark(int fd) {
  return ::fsetxattr(fd, kMark, "1", 1, 0) == 0;
}

// -1 with errno when the name is taken or the folder refuses; -2 when this way is not available
// here (no O_TMPFILE, no user attributes, no /proc).
int create_linked(int dir_fd, const char* name) {
  UniqueFd fd(::openat(dir_fd, ".", O_TMPFILE | kFileFlags, kFileMode));
  if (!fd.valid()) return errno == EACCES || errno == EROFS || errno == ENOSPC ? -1 : -2;
  if (!mark(fd.get())) return -2;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    if (error == ENOENT) return -2;
    fd.reset();
    errno = error;
    return -1;
  }
  return fd.release();
}

}  // namespace

UniqueFd create_marked_temporary(int dir_fd, const char* name) {
  const int linked = create_linked(dir_fd, name);
  if (linked != -2) return UniqueFd(linked);
  UniqueFd fd(::openat(dir_fd, name, kFileFlags | O_CREAT | O_EXCL | O_NOFOLLOW, kFileMode));
  if (fd.valid()) (void)mark(fd.get());
  return fd;
}

int link_temporary(int fd, int dir_fd, const char* name, bool mark_it) {
  if (mark_it && !mark(fd)) return errno == 0 ? EPERM : errno;
  // Through /proc, so that the name goes to the very file checked and opened, and no privilege
  // is needed as linking by descriptor would.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) != 0) return errno;
  return 0;
}

void clear_temporary_mark(int fd) {
  (void)::fremovexattr(fd, kMark);
}

bool has_temporary_mark(int dir_fd, const char* name) {
  struct stat info {};
  if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return false;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char value = 0;
  return ::fgetxattr(fd.get(), kMark, &value, 1) == 1 && value == '1';
}

}  // namespace noxar::platform
