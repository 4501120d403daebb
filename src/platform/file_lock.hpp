#pragma once
// Exclusive, non-blocking lock on a file (flock). It conflicts within one process too, so two
// FileLock objects on the same file exclude each other. The lock ends when the object dies; the
// descriptor is close-on-exec so no started process inherits it.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {

class FileLock;

enum class LockFailure {
  kOpen,  // the lock file could not be opened or created
  kHeld,  // another holder has the lock
  kLock,  // flock failed for another reason
};

class FileLock {
 public:
  // Like Result<FileLock>, and tells an open failure from a lock held elsewhere.
  class Outcome;

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

  // Opens or creates the file and takes the lock without waiting.
  static Outcome try_lock_exclusive(const std::filesystem::path& path);
  // The same for the file named by `path`'s last component in the open folder `dir_fd`, never
  // following a link there.
  static Outcome try_lock_exclusive_at(int dir_fd, const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  FileLock(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  static Outcome lock(UniqueFd fd, const std::filesystem::path& path);

  UniqueFd fd_;
  std::filesystem::path path_;
};

// A lock on an open descriptor (a folder too) that many holders share and one holder may take
// alone while nobody shares it; it ends when the descriptor is closed.
// Takes it alone without waiting; false when another holder has it, or on any other failure.
bool try_lock_alone(int fd);
// Takes it shared (a holder alone gives up being alone), waiting while another holds it alone.
Status lock_shared(int fd);

class [[nodiscard]] FileLock::Outcome {
 public:
  Outcome(FileLock lock) : lock_(std::move(lock)) {}
  Outcome(LockFailure failure, std::string text) : failure_(failure), text_(std::move(text)) {}

  bool ok() const { return lock_.has_value(); }
  explicit operator bool() const { return ok(); }
  FileLock& value() & { return *lock_; }
  FileLock&& value() && { return std::move(*lock_); }

  // Only when !ok(): the kind and the system's description.
  LockFailure failure() const { return failure_; }
  const std::string& error() const { return text_; }

 private:
  std::optional<FileLock> lock_;
  LockFailure failure_ = LockFailure::kOpen;
  std::string text_;
};

}  // namespace noxar::platform
