#include "platform/batch_flush.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "common/parallel.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {
namespace {

std::atomic<BatchFlushWay> g_way{BatchFlushWay::kCheapest};
std::atomic<FileSystemFlushHook> g_file_system_flush_hook{nullptr};

// Below this many descriptors their fsyncs, 16 at a time, cost less than one syncfs, which also
// walks every inode the file system has in memory (about 0.1 s on a busy 250 GB ext4).
constexpr std::size_t kFileSystemFlushFrom = 64;
// A syncfs also writes whatever other programs left waiting on the file system: worth it only
// while that is a small part of what the batch itself must write.
constexpr std::uint64_t kOthersPerBatchByte = 4;
// fsyncs wait on the disk, not the CPU; many at once let it take them in one pass.
constexpr unsigned kFlushThreads = 16;

// Bytes waiting to be written back, on every file system together (/proc/meminfo's Dirty and
// Writeback); none known counts as too many.
std::uint64_t bytes_waiting() {
  std::FILE* info = std::fopen("/proc/meminfo", "re");
  if (info == nullptr) return UINT64_MAX;
  std::uint64_t total = 0;
  int found = 0;
  char line[128];
  while (found < 2 && std::fgets(line, sizeof line, info) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "Dirty: %llu kB", &kib) == 1 ||
        std::sscanf(line, "Writeback: %llu kB", &kib) == 1) {
      total += kib * 1024;
      ++found;
    }
  }
  std::fclose(info);
  return found == 2 ? total : UINT64_MAX;
}

struct FileSystemShare {
  std::vector<std::size_t> indices;  // into the batch
  std::uint64_t bytes = 0;           // the sizes of its files
};

bool flush_whole_file_system(const FileSystemShare& share) {
  switch (g_way.load()) {
    case BatchFlushWay::kFileSystem:
      return true;
    case BatchFlushWay::kEach:
      return false;
    case BatchFlushWay::kCheapest:
      break;
  }
  if (share.indices.size() < kFileSystemFlushFrom) return false;
  const std::uint64_t waiting = bytes_waiting();
  const std::uint64_t others = waiting > share.bytes ? waiting - share.bytes : 0;
  return others <= share.bytes / kOthersPerBatchByte;
}

std::optional<BatchFlushError> sync_file_system(std::span<const int> fds,
                                                const FileSystemShare& share) {
  const int fd = fds[share.indices.front()];
  while (::syncfs(fd) != 0) {
    if (errno != EINTR) return BatchFlushError{share.indices.front(), errno};
  }
  if (FileSystemFlushHook hook = g_file_system_flush_hook.load()) hook(fd);
  return std::nullopt;
}

std::optional<BatchFlushError> sync_each(std::span<const int> fds,
                                         const std::vector<std::size_t>& indices) {
  std::vector<int> errors(indices.size(), 0);
  common::for_each_index(indices.size(),
                         static_cast<unsigned>(std::min<std::size_t>(indices.size(), kFlushThreads)),
                         [&](std::size_t i) { errors[i] = flush_fd(fds[indices[i]]); });
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (errors[i] != 0) return BatchFlushError{indices[i], errors[i]};
  }
  return std::nullopt;
}

}  // namespace

std::optional<BatchFlushError> flush_batch(std::span<const int> fds) {
  std::map<dev_t, FileSystemShare> shares;
  std::vector<std::size_t> unknown;  // no fstat: flushed on their own, which tells the fault
  for (std::size_t i = 0; i < fds.size(); ++i) {
    struct stat info {};
    if (::fstat(fds[i], &info) != 0) {
      unknown.push_back(i);
      continue;
    }
    FileSystemShare& share = shares[info.st_dev];
    share.indices.push_back(i);
    if (S_ISREG(info.st_mode)) share.bytes += static_cast<std::uint64_t>(info.st_size);
  }
  std::optional<BatchFlushError> first;
  auto keep_first = [&first](std::optional<BatchFlushError> error) {
    if (error && (!first || error->index < first->index)) first = error;
  };
  for (const auto& [device, share] : shares) {
    keep_first(flush_whole_file_system(share) ? sync_file_system(fds, share)
                                              : sync_each(fds, share.indices));
  }
  keep_first(sync_each(fds, unknown));
  return first;
}

void set_batch_flush_way(BatchFlushWay way) {
  g_way.store(way);
}

void set_file_system_flush_hook(FileSystemFlushHook hook) {
  g_file_system_flush_hook.store(hook);
}

}  // namespace noxar::platform
