#pragma once
// The async runtime of the command bridge: a few worker threads that run command tasks, and a
// blocking pool that runs their long work. A task hands work to the pool and is continued on a
// worker when the work is over, so no worker waits for blocking work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "main/app/unique_task.hpp"

namespace noxar::app {

// A blocking task that delivered no result: "task N panicked with message \"...\"",
// "task N panicked" or "task N was cancelled".
struct TaskFailure {
  std::string description;
};

template <class T>
using BlockingOutcome = std::variant<T, TaskFailure>;

std::string panicked_text(std::uint64_t task, const std::string* message);
std::string cancelled_text(std::uint64_t task);

class AsyncRuntime {
 public:
  struct Options {
    std::size_t workers = 2;
    std::size_t max_blocking_threads = 64;
    std::chrono::milliseconds blocking_idle{10'000};
  };

  AsyncRuntime() : AsyncRuntime(Options{}) {}
  explicit AsyncRuntime(Options options);
  // Shuts down (see shutdown()).
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs `task` on a worker. After shutdown it is dropped without running.
  void spawn(UniqueTask task);

  // Runs `work()` on the blocking pool, then `then(outcome)` on a worker. An exception leaving
  // `work` is a panic of the task; work discarded before it ran (shutdown) is cancelled, and the
  // work and what it owns are destroyed before `then` learns of it.
  template <class Work, class Then>
  void spawn_blocking(Work work, Then then);

  // Discards blocking work that has not started, lets running work finish, runs the remaining
  // worker tasks and joins every thread. Idempotent.
  void shutdown();
  // The same, waiting for running blocking work no later than `deadline` (without one, as long as
  // it takes). False when some still runs then: the runtime takes no new work, and its threads
  // are left as they are.
  bool shutdown_until(std::optional<std::chrono::steady_clock::time_point> deadline);

  // Pool threads waiting for work (tests wait for a thread to become idle).
  std::size_t idle_blocking_threads();

  // The runtime the launcher's commands run on; created on first use, lives until the process
  // ends.
  static AsyncRuntime& global();

 private:
  struct BlockingJob {
    std::uint64_t id = 0;
    UniqueTask run;     // does the work and continues on a worker
    UniqueTask cancel;  // drops the work and continues with "was cancelled"
  };

  std::uint64_t next_task_id();
  void submit_blocking(BlockingJob job);
  void worker_loop();
  void blocking_loop();

  Options options_;
  std::mutex mutex_;
  std::condition_variable worker_cv_;
  std::condition_variable blocking_cv_;
  std::deque<UniqueTask> worker_queue_;
  std::deque<BlockingJob> blocking_queue_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> blocking_threads_;
  std::vector<std::thread::id> ended_blocking_;
  std::size_t idle_blocking_ = 0;
  std::size_t live_blocking_ = 0;
  std::size_t running_blocking_ = 0;
  bool stopping_workers_ = false;
  bool stopping_blocking_ = false;
  bool joining_ = false;  // one shut-down call joins the threads
  bool shut_down_ = false;
  std::uint64_t last_task_id_ = 0;
  std::condition_variable blocking_done_cv_;
};

namespace detail {
// The panic text of the exception in flight.
std::string describe_current_panic(std::uint64_t task);
}  // namespace detail

template <class Work, class Then>
void AsyncRuntime::spawn_blocking(Work work, Then then) {
  using T = std::invoke_result_t<Work&>;
  const std::uint64_t id = next_task_id();
  // Shared between the run and cancel paths; exactly one of them consumes it.
  struct Slot {
    std::unique_ptr<Work> work;
    Then then;
  };
  auto slot = std::make_shared<Slot>(Slot{std::make_unique<Work>(std::move(work)), std::move(then)});

  BlockingJob job;
  job.id = id;
  job.run = [this, slot, id]() {
    std::variant<std::monostate, T, TaskFailure> outcome;
    try {
      outcome.template emplace<1>((*slot->work)());
    } catch (...) {
      outcome.template emplace<2>(TaskFailure{detail::describe_current_panic(id)});
    }
    // What the work owned goes now, before anybody is answered.
    slot->work.reset();
    spawn([slot, outcome = std::move(outcome)]() mutable {
      if (outcome.index() == 1) {
        slot->then(BlockingOutcome<T>(std::in_place_index<0>, std::move(std::get<1>(outcome))));
      } else {
        slot->then(BlockingOutcome<T>(std::in_place_index<1>, std::move(std::get<2>(outcome))));
      }
    });
  };
  job.cancel = [this, slot, id]() {
    slot->work.reset();
    spawn([slot, id]() mutable {
      slot->then(BlockingOutcome<T>(std::in_place_index<1>, TaskFailure{cancelled_text(id)}));
    });
  };
  submit_blocking(std::move(job));
}

}  // namespace noxar::app
