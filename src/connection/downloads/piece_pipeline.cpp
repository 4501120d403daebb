#include "connection/downloads/piece_pipeline.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "common/fatal.hpp"

namespace noxar::connection {

namespace {

// A step that throws fails its file as a failed step would: on a worker the exception would
// otherwise end the process, and the receiving thread must not be left waiting for the file.
template <class Step>
Status guarded(Step step) {
  try {
    return step();
  } catch (const Panic& panic) {
    return fail(panic.what());
  } catch (const std::bad_alloc&) {
    return fail("Out of memory");
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace

struct PiecePipeline::File {
  struct Piece {
    std::size_t buffer;
    std::size_t size;
  };

  FileId id;
  Writer writer;
  Finisher finisher;
  common::Sha256 hasher;
  std::deque<Piece> pieces;  // queued and not yet both written and hashed, oldest first
  // Sequence numbers: of pieces.front(), of the next piece to write, to hash and to queue.
  std::uint64_t first = 0, written = 0, hashed = 0, queued = 0;
  bool writing = false, hashing = false;
  bool closed = false, finishing = false, done = false, abandoned = false;
  Status outcome;  // the first write failure, then the finisher's result

  bool busy() const { return writing || hashing || finishing; }
  const Piece& at(std::uint64_t sequence) const {
    return pieces[static_cast<std::size_t>(sequence - first)];
  }
};

PiecePipeline::PiecePipeline(std::size_t piece_size, std::size_t pieces, PipelineLayout layout,
                             WorkerGate gate, WorkerStart start)
    : piece_size_(piece_size),
      write_on_receiver_(layout.write_on_receiver),
      gate_(std::move(gate)) {
  // Without workers a piece is done before the next one is asked for.
  const std::size_t count = layout.workers == 0 ? 1 : std::max<std::size_t>(pieces, 2);
  buffers_ = std::make_unique_for_overwrite<char[]>(piece_size_ * count);
  for (std::size_t i = count; i > 0; --i) free_.push_back(i - 1);
  if (!start) start = [](std::function<void()> body) { return std::thread(std::move(body)); };
  for (unsigned i = 0; i < layout.workers; ++i) {
    try {
      workers_.push_back(start([this] { work(); }));
    } catch (const std::system_error&) {
      break;  // the threads started share the work
    }
  }
  // With none, the receiving thread does it all, its writes included.
  if (workers_.empty()) write_on_receiver_ = false;
}

PiecePipeline::~PiecePipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

PiecePipeline::File* PiecePipeline::find(FileId id) {
  for (auto& file : files_) {
    if (file->id == id) return file.get();
  }
  NOXAR_CHECK(false, "unknown file in the piece pipeline");
  return nullptr;
}

PiecePipeline::FileId PiecePipeline::open(Writer writer) {
  std::lock_guard lock(mutex_);
  auto file = std::make_unique<File>();
  file->id = next_id_++;
  file->writer = std::move(writer);
  files_.push_back(std::move(file));
  return files_.back()->id;
}

std::span<char> PiecePipeline::piece() {
  std::unique_lock lock(mutex_);
  if (!handed_out_) {
    while (free_.empty()) {
      if (auto step = next_step()) {
        run(*step, lock);
      } else {
        changed_.wait(lock);
      }
    }
    handed_out_ = free_.back();
    free_.pop_back();
  }
  return {buffers_.get() + *handed_out_ * piece_size_, piece_size_};
}

void PiecePipeline::submit(FileId id, std::size_t size) {
  NOXAR_CHECK(size <= piece_size_, "piece larger than its buffer");
  std::unique_lock lock(mutex_);
  NOXAR_CHECK(handed_out_.has_value(), "submit without a piece");
  if (size == 0) return;
  File& file = *find(id);
  file.pieces.push_back({*handed_out_, size});
  handed_out_.reset();
  ++file.queued;
  if (workers_.empty()) return run_inline(lock);
  if (write_on_receiver_) run({StepKind::kWrite, &file}, lock);
  // A new piece can give each of the file's two jobs a step.
  for (unsigned i = std::min(idle_workers_, write_on_receiver_ ? 1u : 2u); i > 0; --i) {
    work_.notify_one();
  }
}

void PiecePipeline::close(FileId id, Finisher finish) {
  std::unique_lock lock(mutex_);
  File& file = *find(id);
  NOXAR_CHECK(!file.closed && !file.abandoned, "file closed twice");
  file.finisher = std::move(finish);
  file.closed = true;
  if (workers_.empty()) return run_inline(lock);
  if (idle_workers_ > 0) work_.notify_one();
}

void PiecePipeline::abandon(FileId id) {
  std::unique_lock lock(mutex_);
  File& file = *find(id);
  NOXAR_CHECK(!file.closed, "abandoning a closed file");
  file.abandoned = true;
  release_done_pieces(file);
  if (!file.busy()) forget(file, lock);
}

bool PiecePipeline::finished(FileId id) {
  std::lock_guard lock(mutex_);
  return find(id)->done;
}

bool PiecePipeline::failed(FileId id) {
  std::lock_guard lock(mutex_);
  return !find(id)->outcome.ok();
}

Status PiecePipeline::wait(FileId id) {
  std::unique_lock lock(mutex_);
  File* file = find(id);
  NOXAR_CHECK(file->closed, "waiting for a file still open");
  while (!file->done) {
    if (auto step = next_step()) {
      run(*step, lock);
    } else {
      changed_.wait(lock);
    }
  }
  Status outcome = std::move(file->outcome);
  forget(*file, lock);
  return outcome;
}

// The oldest file's steps first: its buffers are the ones the receiving thread waits for.
std::optional<PiecePipeline::Step> PiecePipeline::next_step() {
  for (auto& owned : files_) {
    File& file = *owned;
    if (file.done || file.abandoned) continue;
    if (!write_on_receiver_ && !file.writing && file.written < file.queued) {
      return Step{StepKind::kWrite, &file};
    }
    if (!file.hashing && file.hashed < file.queued) return Step{StepKind::kHash, &file};
    if (file.closed && !file.busy() && file.written == file.queued &&
        file.hashed == file.queued) {
      return Step{StepKind::kFinish, &file};
    }
  }
  return std::nullopt;
}

// Runs one step with the lock released; called and returns with the lock held.
void PiecePipeline::run(Step step, std::unique_lock<std::mutex>& lock) {
  File& file = *step.file;
  if (step.kind == StepKind::kFinish) {
    file.finishing = true;
    Finisher finisher = std::move(file.finisher);
    Status outcome = std::move(file.outcome);
    lock.unlock();
    if (outcome.ok()) outcome = guarded([&] { return finisher(file.hasher.finish()); });
    finisher = nullptr;  // what it holds (the temporary file) goes before the result is told
    lock.lock();
    file.outcome = std::move(outcome);
    file.finishing = false;
    file.done = true;
    changed_.notify_all();
    return;
  }
  const bool writing = step.kind == StepKind::kWrite;
  const File::Piece& piece = file.at(writing ? file.written : file.hashed);
  const std::string_view bytes(buffers_.get() + piece.buffer * piece_size_, piece.size);
  // After a failed write the file's result is known; the rest only has to free its buffers.
  const bool wanted = file.outcome.ok();
  (writing ? file.writing : file.hashing) = true;
  lock.unlock();
  Status wrote;
  if (wanted) {
    wrote = guarded([&]() -> Status {
      if (writing) return file.writer(bytes);
      file.hasher.update(bytes);
      return {};
    });
  }
  lock.lock();
  if (writing) {
    file.writing = false;
    ++file.written;
  } else {
    file.hashing = false;
    ++file.hashed;
  }
  if (!wrote.ok() && file.outcome.ok()) file.outcome = std::move(wrote);
  release_done_pieces(file);
  if (file.abandoned && !file.busy()) forget(file, lock);
  changed_.notify_all();
}

void PiecePipeline::release_done_pieces(File& file) {
  if (file.abandoned) {
    // Nothing more is written or hashed; the pieces a step is at are released by that step.
    if (!file.writing) file.written = file.queued;
    if (!file.hashing) file.hashed = file.queued;
  }
  while (file.first < std::min(file.written, file.hashed)) {
    free_.push_back(file.pieces.front().buffer);
    file.pieces.pop_front();
    ++file.first;
  }
}

// Removes the file; what its steps hold (the temporary file) is dropped without the lock.
void PiecePipeline::forget(File& file, std::unique_lock<std::mutex>& lock) {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const std::unique_ptr<File>& owned) { return owned.get() == &file; });
  std::unique_ptr<File> gone = std::move(*it);
  files_.erase(it);
  lock.unlock();
  gone.reset();
  lock.lock();
}

void PiecePipeline::run_inline(std::unique_lock<std::mutex>& lock) {
  while (auto step = next_step()) run(*step, lock);
}

void PiecePipeline::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto step = next_step();
    if (step && gate_) {
      lock.unlock();
      gate_();
      lock.lock();
      step = stopping_ ? std::nullopt : next_step();
    }
    if (step) {
      run(*step, lock);
      continue;
    }
    if (stopping_) break;
    ++idle_workers_;
    work_.wait(lock);
    --idle_workers_;
  }
}

}  // namespace noxar::connection
