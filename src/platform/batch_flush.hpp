#pragma once
// Many files and folders made durable as one step. ext4 pays a journal commit for every fsync
// but one for a flush of the whole file system, which however also writes whatever else is
// waiting there: the whole file system is flushed only when the batch is large and little else
// is waiting, each descriptor on its own otherwise.

#include <cstddef>
#include <optional>
#include <span>

namespace noxar::platform {

struct BatchFlushError {
  std::size_t index = 0;  // of the descriptor whose flush failed; any of its file system's
  int error_number = 0;
};

// Flushes every descriptor given (files and folders alike): when it returns without an error,
// what each holds is on the disk. Per file system, one syncfs where that costs less than the
// fsyncs it replaces, else up to 16 fsyncs at once. Each fsync calls the flush hook of
// platform/file_ops.hpp, each syncfs the file-system flush hook.
std::optional<BatchFlushError> flush_batch(std::span<const int> fds);

// Tests: which way batches are flushed.
enum class BatchFlushWay {
  kCheapest,    // the rule above
  kFileSystem,  // one syncfs per file system, whatever the batch
  kEach,        // one fsync per descriptor
};
void set_batch_flush_way(BatchFlushWay way);

// Test hook: called after every syncfs that succeeded, with one descriptor of the file system
// flushed, which then holds every file and folder on it as they are. A power-loss model takes
// all of them as durable from it.
using FileSystemFlushHook = void (*)(int fd);
void set_file_system_flush_hook(FileSystemFlushHook hook);

}  // namespace noxar::platform
