/*
 * Opens a folder from the root down and refuses a symbolic link in any component. One openat2 call
 * resolves the whole path where it can; the component walk takes over when the call is not
 * available, when a link must be named or when folders must be made. Two process-wide flags send
 * later calls straight to the walk.
 */
#include "platform/folder.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace noxar::platform {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_force_walk{false};
// Never cleared once set, so a refused openat2 is not tried again in this process.
std::atomic<bool> g_openat2_missing{false};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::vector<std::string> components_of(const fs::path& absolute) {
  std::vector<std::string> parts;
  for (const fs::path& part : absolute.relative_path()) {
    const std::string text = part.string();
    // A trailing slash yields an empty last part: /a/b/ gives a and b.
    if (!text.empty() && text != ".") parts.push_back(text);
  }
  return parts;
}

int open_at(int dir_fd, const char* name, int flags) {
  for (;;) {
    int fd = ::openat(dir_fd, name, flags);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// -1 with errno, or -2 when openat2 is not there.
int open_beneath_root(int root_fd, const std::string& relative) {
  if (g_force_walk.load() || g_openat2_missing.load()) return -2;
  struct open_how how {};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  for (;;) {
    // The path has to be relative, since RESOLVE_BENEATH rejects an absolute one.
    long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || errno == EAGAIN) continue;
    // Kernels before 5.6, and sandboxes that filter the call.
    if (errno == ENOSYS || errno == EPERM) {
      g_openat2_missing.store(true);
      return -2;
    }
    return -1;
  }
}

std::variant<UniqueFd, FolderError> walk(UniqueFd current, const fs::path& absolute, bool create,
                                         void (*before_create)()) {
  // Serves only to name the link in an error; the opens go through `current`.
  fs::path reached = absolute.root_path();
  for (const std::string& part : components_of(absolute)) {
    reached /= part;
    int fd = open_at(current.get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
      if (before_create != nullptr) before_create();
      // EEXIST means another process made the entry meanwhile; the open below still decides
      // whether it is a real folder.
      if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
        return FolderError{errno, {}};
      }
      // Flushes the parent, so that the new entry is stored before anything is put inside it.
      if (Status synced = sync_file(current.get()); !synced.ok()) return FolderError{EIO, {}};
      fd = open_at(current.get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (fd < 0) {
      // Saved because fstatat may overwrite errno.
      const int error = errno;
      struct stat info {};
      // With O_DIRECTORY a link can fail as ENOTDIR, just like a plain file, so the entry itself
      // is examined to tell them apart.
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(current.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode)) {
        return FolderError{ELOOP, reached};
      }
      return FolderError{error, {}};
    }
    // The parent is closed only now that its child is open.
    current.reset(fd);
  }
  return current;
}

}  // namespace

void force_component_walk(bool on) {
  g_force_walk.store(on);
}

std::variant<UniqueFd, FolderError> open_folder_without_links(const fs::path& folder, bool create,
                                                              void (*before_create)()) {
  std::error_code error;
  // Works on the text alone: /a/../b becomes /b without a look at a, so no ".." reaches the opens.
  fs::path absolute = fs::absolute(folder, error).lexically_normal();
  if (error) return FolderError{error.value(), {}};
  UniqueFd root(open_at(AT_FDCWD, absolute.root_path().c_str(), kFolderFlags));
  if (!root.valid()) return FolderError{errno, {}};

  std::string relative;
  for (const std::string& part : components_of(absolute)) {
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  if (relative.empty()) return root;
  const int fd = open_beneath_root(root.get(), relative);
  if (fd >= 0) return UniqueFd(fd);
  // A link (to be named), a missing folder to create, or no openat2: the walk settles it.
  if (fd == -2 || errno == ELOOP || errno == EXDEV || (errno == ENOENT && create)) {
    return walk(std::move(root), absolute, create, before_create);
  }
  // Such as ENOENT without `create`, or EACCES: the walk could add nothing.
  return FolderError{errno, {}};
}

}  // namespace noxar::platform
