/*
 * Wraps descriptors, flushes and renames for the other file code. The sync functions all end in
 * flush_fd, so the hook sees each successful flush made through them.
 */
#include "platform/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace noxar::platform {
namespace {

std::atomic<FlushHook> g_flush_hook{nullptr};

Error errno_error() {
  return fail(system_error_text(errno));
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

// Closes the old descriptor first, so fd must not be the one already held.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string system_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

int flush_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  if (FlushHook hook = g_flush_hook.load()) hook(fd);
  return 0;
}

Status sync_file(int fd) {
  if (const int error = flush_fd(fd); error != 0) return fail(system_error_text(error));
  return {};
}

// Only starts the writing of dirty pages; a later fsync is still needed before the data counts as
// stored.
void start_write_back(int fd) {
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void set_flush_hook(FlushHook hook) {
  g_flush_hook.store(hook);
}

Status sync_path(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno_error();
  return sync_file(fd.get());
}

Status sync_dir(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty and stands for the current folder.
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno_error();
  return sync_file(fd.get());
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
  // Makes the rename itself survive a crash. An error from here comes after `to` has been
  // replaced; the contents of `from` must have been flushed before.
  return sync_dir(to.parent_path());
}

Result<UniqueFd> create_exclusive(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno_error();
  return UniqueFd(fd);
}

}  // namespace noxar::platform
