#pragma once
// SHA-256 of files, streamed in fixed pieces so that no file is ever held whole in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <map>
#include <utility>

#include "common/result.hpp"

namespace noxar::connection {

inline constexpr std::size_t kHashReadSize = 131072;

// The file's SHA-256 as 64 lower-case hex digits.
Result<std::string> hash_file(const std::filesystem::path& path);

// True only for an existing regular file (links followed) of exactly `size` bytes whose SHA-256
// equals `sha256` (already in normal form). The size is checked first, so a file of another size
// is never read. Never fails.
bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256);

class FileHashMemo;
// The same, sparing the read of a file that `memo` has hashed unchanged (under any of its names);
// without a memo as above.
bool verify_file(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256,
                 FileHashMemo* memo);

// The hashes one operation has taken, so that a second check of a file it already read, under
// this name or another one of the same file, costs no second read while the file is provably
// the same: the same file (device and inode), of the same
// size, with the same modification and change times, last changed before its hash began, on a
// file system that keeps those times finer than a millisecond. A write() moves the change time,
// which a program cannot set back; a write through a shared mapping into a page already dirty
// moves no time until the page is written back. So a remembered hash may only spare reading a
// file that stays as it is, never decide that one may be overwritten or deleted. Safe to use
// from several threads.
class FileHashMemo {
 public:
  // The clock the file system stamps changes with, in nanoseconds since the epoch.
  using ChangeClock = std::function<std::int64_t()>;

  // `now` replaces the system's coarse real-time clock in tests.
  explicit FileHashMemo(ChangeClock now = {});

  // hash_file, or the hash that an earlier call took of the same unchanged file.
  Result<std::string> hash(const std::filesystem::path& path);

  struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const Identity&) const = default;
  };

 private:
  struct Known {
    Identity identity;
    std::string sha256;
  };
  ChangeClock now_;
  std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Known> known_;  // by device and inode
};

}  // namespace noxar::connection
