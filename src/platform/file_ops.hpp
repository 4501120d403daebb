#pragma once
// File steps that must survive a crash: exclusive creation, flush, replacing move. Errors are
// the system's description alone (strerror); callers add their own context.

#include <filesystem>
#include <utility>

#include "common/result.hpp"

namespace noxar::platform {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// strerror of an errno value.
std::string system_error_text(int error_number);

// rename(2) over any existing target, then fsync of the target's folder.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// fsync through interruptions, then the flush hook: 0, or the errno of the flush that failed.
int flush_fd(int fd);
Status sync_file(int fd);
// Starts writing the file's dirty pages to the disk without waiting; best effort.
void start_write_back(int fd);
// Opens the file read-only and fsyncs it.
Status sync_path(const std::filesystem::path& path);
Status sync_dir(const std::filesystem::path& dir);
// Test hook: called after every flush that succeeded, with the descriptor flushed, on the
// thread that flushed: from several threads at once when copies are flushed in parallel, so a
// hook guards what it shares. Tests that model a power loss record from it what the disk holds.
using FlushHook = void (*)(int fd);
void set_flush_hook(FlushHook hook);

// O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, write-only, mode 0644.
Result<UniqueFd> create_exclusive(const std::filesystem::path& path);

}  // namespace noxar::platform
