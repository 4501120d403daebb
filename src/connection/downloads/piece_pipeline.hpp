#pragma once
// The receiving thread of a download only fetches: the pieces it fills are written and hashed by
// worker threads, each file's pieces in order and by one thread at a time for each of the two
// jobs, so one file's write and hash, and the work of several files, run side by side. A file is
// finished (its digest checked, moved into place) by whichever thread does its last step,
// while the next file is already being fetched. Memory stays at `pieces` buffers of `piece_size`
// bytes however many files and bytes pass through. When every buffer is taken, the receiving
// thread does the oldest waiting step itself: a late worker costs it one piece, never the rest of
// a file. Without workers every step runs on the receiving thread as the piece is handed over,
// while it is still in the core's cache.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "common/sha256.hpp"

namespace noxar::connection {

struct PipelineLayout {
  unsigned workers = 0;
  // Writes run on the receiving thread as each piece is handed over; the workers only hash. Where
  // one worker is all there is, this splits the work evenly between the two threads.
  bool write_on_receiver = false;
};

class PiecePipeline {
 public:
  using FileId = std::uint64_t;
  // Writes the next bytes of the file; its failure ends the file with that text.
  using Writer = std::function<Status(std::string_view bytes)>;
  // Runs once every piece is written and hashed, with the digest of all of them in order.
  using Finisher = std::function<Status(const common::Sha256Digest& digest)>;
  // Called on a worker before it takes each step; tests hold the workers there.
  using WorkerGate = std::function<void()>;
  // Starts one worker thread; throws std::system_error when it cannot. Tests make it fail.
  using WorkerStart = std::function<std::thread(std::function<void()> body)>;

  PiecePipeline(std::size_t piece_size, std::size_t pieces, PipelineLayout layout,
                WorkerGate gate = {}, WorkerStart start = {});
  // Waits for the steps being run; drops the rest, so no other finisher runs.
  ~PiecePipeline();
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;

  FileId open(Writer writer);
  // The buffer to fill next; stays the same until submit.
  std::span<char> piece();
  // Queues the first `size` bytes of the buffer from piece() as the file's next piece.
  void submit(FileId file, std::size_t size);
  // No more pieces; `finish` runs once the rest is done.
  void close(FileId file, Finisher finish);
  // Drops the file's queued pieces; no finisher runs. Only before close.
  void abandon(FileId file);

  // Whether the closed file's result is known, without waiting.
  bool finished(FileId file);
  // Whether a write of the open file failed already: nothing more it receives can be kept.
  bool failed(FileId file);
  // The closed file's result, once known; the file is forgotten then.
  Status wait(FileId file);

 private:
  struct File;
  enum class StepKind { kWrite, kHash, kFinish };
  struct Step {
    StepKind kind;
    File* file;
  };

  File* find(FileId id);
  std::optional<Step> next_step();
  void run(Step step, std::unique_lock<std::mutex>& lock);
  void release_done_pieces(File& file);
  void forget(File& file, std::unique_lock<std::mutex>& lock);
  void run_inline(std::unique_lock<std::mutex>& lock);
  void work();

  const std::size_t piece_size_;
  bool write_on_receiver_;  // set before any worker starts, cleared when none could
  std::unique_ptr<char[]> buffers_;
  WorkerGate gate_;

  std::mutex mutex_;
  std::condition_variable work_;     // workers wait for a step
  std::condition_variable changed_;  // the receiving thread waits for a buffer or a result
  std::vector<std::size_t> free_;    // buffers neither queued nor handed out
  std::optional<std::size_t> handed_out_;
  std::deque<std::unique_ptr<File>> files_;  // in the order opened
  FileId next_id_ = 0;
  unsigned idle_workers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace noxar::connection
