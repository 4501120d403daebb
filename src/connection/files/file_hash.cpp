#include "connection/files/file_hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <variant>

#include "connection/files/non_regular_file.hpp"
#include "platform/file_hash.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"

namespace noxar::connection {
namespace {

Result<std::string> hash_open_file(int fd) {
  auto hashed = platform::hash_open_file(fd, platform::kNoHashCap);
  if (!hashed.ok()) {
    return fail("Hash file: " + platform::system_error_text(hashed.error->error_number));
  }
  return std::move(hashed.sha256);
}

// Regular files only, opened without blocking: a pipe under a game file's name must not hold
// the installation's lock forever.
std::variant<platform::OpenedFile, std::string> open_for_hash(const std::filesystem::path& path) {
  if (auto special = non_regular_file_text(path)) return std::move(*special);
  auto opened = platform::open_regular_file(path);
  if (auto* error = std::get_if<platform::ReadError>(&opened)) {
    // A folder opens here as anywhere; it is reading it that fails.
    if (error->failure == platform::ReadFailure::kNotRegular && error->error_number == EISDIR) {
      return "Hash file: " + error->description();
    }
    return path.string() + ": " + error->description();
  }
  return std::move(std::get<platform::OpenedFile>(opened));
}

std::optional<FileHashMemo::Identity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileHashMemo::Identity{static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino),
                                static_cast<std::uint64_t>(info.st_size),
                                info.st_mtim.tv_sec,
                                info.st_mtim.tv_nsec,
                                info.st_ctim.tv_sec,
                                info.st_ctim.tv_nsec};
}

// A change time of whole milliseconds is taken for a coarse file system's, where two writes in
// one tick could leave the same time.
bool fine_change_time_before(const FileHashMemo::Identity& identity, std::int64_t moment) {
  if (identity.changed_ns % 1000000 == 0) return false;
  return identity.changed_s * 1000000000 + identity.changed_ns < moment;
}

// The file system stamps changes with this clock: a write after a moment read from it leaves a
// change time no earlier than that moment.
std::int64_t coarse_real_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

Result<std::string> hash_file(const std::filesystem::path& path) {
  auto opened = open_for_hash(path);
  if (auto* error = std::get_if<std::string>(&opened)) return fail(std::move(*error));
  return hash_open_file(std::get<platform::OpenedFile>(opened).fd.get());
}

FileHashMemo::FileHashMemo(ChangeClock now) : now_(now ? std::move(now) : coarse_real_time) {}

Result<std::string> FileHashMemo::hash(const std::filesystem::path& path) {
  auto opened = open_for_hash(path);
  if (auto* error = std::get_if<std::string>(&opened)) return fail(std::move(*error));
  const int fd = std::get<platform::OpenedFile>(opened).fd.get();
  const auto before = identity_of(fd);
  if (before) {
    std::lock_guard lock(mutex_);
    auto found = known_.find({before->device, before->inode});
    if (found != known_.end() && found->second.identity == *before) return found->second.sha256;
  }
  const std::int64_t began = now_();
  auto sha256 = hash_open_file(fd);
  if (!sha256.ok() || !before || !fine_change_time_before(*before, began)) return sha256;
  if (identity_of(fd) == before) {
    std::lock_guard lock(mutex_);
    known_.insert_or_assign({before->device, before->inode}, Known{*before, *sha256});
  }
  return sha256;
}

bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256) {
  auto opened = platform::open_regular_file(path);
  auto* file = std::get_if<platform::OpenedFile>(&opened);
  if (file == nullptr || file->size != size) return false;
  auto digest = hash_open_file(file->fd.get());
  return digest.ok() && *digest == sha256;
}

bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256,
                 FileHashMemo* memo) {
  if (memo == nullptr) return verify_file(path, size, sha256);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != size) {
    return false;
  }
  auto digest = memo->hash(path);
  return digest.ok() && *digest == sha256;
}

}  // namespace noxar::connection
