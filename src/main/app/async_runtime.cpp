/*
 * Runs short tasks on a fixed set of workers and long jobs on a pool that grows on demand and
 * shrinks when idle. One mutex guards both queues, the thread counts and the stop flags, so tasks,
 * jobs and joins run with it released. A job is either run or cancelled, and both paths hand its
 * answer to a worker through spawn. Shutdown therefore empties the pool first and stops the
 * workers last.
 */
#include "main/app/async_runtime.hpp"

#include <cstdio>
#include <exception>

namespace noxar::app {
namespace {

// The message in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& message) {
  std::string out = "\"";
  for (const char c : message) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the < 0x20 test;
    // as unsigned it is 195 and is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", byte);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string panicked_text(std::uint64_t task, const std::string* message) {
  std::string text = "task " + std::to_string(task) + " panicked";
  if (message != nullptr) text += " with message " + quoted(*message);
  return text;
}

std::string cancelled_text(std::uint64_t task) {
  return "task " + std::to_string(task) + " was cancelled";
}

namespace detail {

std::string describe_current_panic(std::uint64_t task) {
  try {
    // Rethrows the exception being handled to learn its type, so this must be called from inside a
    // catch block; with no active exception, the bare throw ends in std::terminate.
    throw;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return panicked_text(task, &message);
  } catch (...) {
    return panicked_text(task, nullptr);
  }
}

}  // namespace detail

AsyncRuntime::AsyncRuntime(Options options) : options_(options) {
  // Without a worker nothing would drain the queue, and with a pool limit of 0 no thread would
  // ever be started for a job.
  if (options_.workers == 0) options_.workers = 1;
  if (options_.max_blocking_threads == 0) options_.max_blocking_threads = 1;
  for (std::size_t i = 0; i < options_.workers; ++i) {
    workers_.emplace_back([this] { worker_loop(); });
  }
}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

AsyncRuntime& AsyncRuntime::global() {
  // Never destroyed: running work may outlive main() and must not find a dead runtime.
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

std::size_t AsyncRuntime::idle_blocking_threads() {
  std::lock_guard lock(mutex_);
  return idle_blocking_;
}

std::uint64_t AsyncRuntime::next_task_id() {
  std::lock_guard lock(mutex_);
  return ++last_task_id_;
}

void AsyncRuntime::spawn(UniqueTask task) {
  {
    std::lock_guard lock(mutex_);
    // Tests shut_down_ rather than stopping_workers_, so a task spawned by another task during the
    // final drain is still queued and run.
    if (shut_down_) return;
    worker_queue_.push_back(std::move(task));
  }
  worker_cv_.notify_one();
}

void AsyncRuntime::submit_blocking(BlockingJob job) {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    if (!stopping_blocking_) {
      // Threads that ended on idle are joined here, so their handles do not pile up.
      for (const std::thread::id id : ended_blocking_) {
        for (auto it = blocking_threads_.begin(); it != blocking_threads_.end(); ++it) {
          if (it->get_id() == id) {
            ended.push_back(std::move(*it));
            blocking_threads_.erase(it);
            break;
          }
        }
      }
      ended_blocking_.clear();
      blocking_queue_.push_back(std::move(job));
      // An idle thread stays counted until it wakes and takes a job, so the jobs still waiting
      // for a thread are compared with the idle ones: each running job gets a thread of its own.
      if (blocking_queue_.size() > idle_blocking_ &&
          live_blocking_ < options_.max_blocking_threads) {
        // With one idle thread, a first job gives 1 > 1 and starts nothing; a second one arriving
        // before that thread wakes gives 2 > 1 and starts another. The thread is counted before it
        // runs, so shutdown waits for it too.
        ++live_blocking_;
        blocking_threads_.emplace_back([this] { blocking_loop(); });
      }
      lock.unlock();
      blocking_cv_.notify_one();
      for (std::thread& t : ended) t.join();
      return;
    }
  }
  // Cancelling calls spawn, which takes the mutex, so the lock has to be released by now.
  job.cancel();
}

void AsyncRuntime::worker_loop() {
  for (;;) {
    UniqueTask task;
    {
      std::unique_lock lock(mutex_);
      worker_cv_.wait(lock, [this] { return stopping_workers_ || !worker_queue_.empty(); });
      if (worker_queue_.empty()) return;
      task = std::move(worker_queue_.front());
      worker_queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A failing task must not take its worker with it.
    }
  }
}

void AsyncRuntime::blocking_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_blocking_;
    const bool woke = blocking_cv_.wait_for(lock, options_.blocking_idle, [this] {
      return stopping_blocking_ || !blocking_queue_.empty();
    });
    --idle_blocking_;
    // wait_for returns the predicate's value, so woke is false only when the idle time passed with
    // no job and no stop.
    if (blocking_queue_.empty() && (stopping_blocking_ || !woke)) {
      // Idle threads end; their std::thread objects are joined at shutdown.
      --live_blocking_;
      ended_blocking_.push_back(std::this_thread::get_id());
      blocking_done_cv_.notify_all();
      return;
    }
    BlockingJob job = std::move(blocking_queue_.front());
    blocking_queue_.pop_front();
    ++running_blocking_;
    lock.unlock();
    job.run();
    // Destroys the closures while the mutex is free; at the end of the iteration it would be held
    // again.
    job = BlockingJob{};
    lock.lock();
    --running_blocking_;
    blocking_done_cv_.notify_all();
  }
}

void AsyncRuntime::shutdown() {
  (void)shutdown_until(std::nullopt);
}

bool AsyncRuntime::shutdown_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::deque<BlockingJob> discarded;
  std::vector<std::thread> blocking_threads;
  {
    std::lock_guard lock(mutex_);
    if (joining_) return true;
    stopping_blocking_ = true;
    discarded.swap(blocking_queue_);
  }
  blocking_cv_.notify_all();
  // The workers are still running, so each cancelled job can deliver its answer.
  for (BlockingJob& job : discarded) job.cancel();
  discarded.clear();

  {
    std::unique_lock lock(mutex_);
    const auto ended = [this] { return live_blocking_ == 0; };
    if (!deadline) {
      blocking_done_cv_.wait(lock, ended);
    } else if (!blocking_done_cv_.wait_until(lock, *deadline, ended)) {
      // Only the pool's stop flag stays set: the workers keep serving late continuations, and a
      // later call can resume the wait.
      return false;
    }
    // The mutex was released during the wait, so another call may have claimed the threads first.
    if (joining_) return true;
    joining_ = true;
    blocking_threads.swap(blocking_threads_);
  }
  for (std::thread& t : blocking_threads) t.join();

  {
    std::lock_guard lock(mutex_);
    // Every job that ran queued its continuation before its pool thread ended, so the workers find
    // them all before they see an empty queue and leave.
    stopping_workers_ = true;
  }
  worker_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  std::lock_guard lock(mutex_);
  shut_down_ = true;
  worker_queue_.clear();
  return true;
}

}  // namespace noxar::app
