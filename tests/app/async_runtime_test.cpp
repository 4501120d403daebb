/*
 * Tests the runtime's split between a few workers and a pool of threads for blocking work. spawn
 * runs a callable on a worker; spawn_blocking runs one on the pool and passes its outcome to a
 * continuation. The tests mostly use one worker, so that a wrongly occupied thread shows up as a
 * missing answer. Promises carry results back to the test thread, and gates hold work at a known
 * point.
 */
#include "main/app/async_runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "fakes/deadline.hpp"

namespace noxar::app {
namespace {

using namespace std::chrono_literals;
using noxar_test::eventually;
using noxar_test::join_within;
using noxar_test::ready_within;

// An outcome holds the value at index 0 or the failure at index 1. The marker text makes an
// unexpected success readable in a failed comparison.
template <class T>
std::string failure_of(const BlockingOutcome<T>& outcome) {
  if (outcome.index() != 1) return "<delivered>";
  return std::get<1>(outcome).description;
}

TEST(AsyncRuntimeTest, WorkRunsOnThePoolAndContinuesOnAWorker) {
  // With a single worker, comparing thread ids is enough to tell where a continuation ran.
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1});
  std::promise<std::thread::id> worker_id;
  runtime.spawn([&] { worker_id.set_value(std::this_thread::get_id()); });
  auto worker_future = worker_id.get_future();
  ASSERT_TRUE(ready_within(worker_future));
  const auto worker = worker_future.get();

  std::promise<std::pair<int, std::thread::id>> done;
  // A plain variable is enough: it is written before the promise is fulfilled and read only after
  // its future is ready.
  std::thread::id work_thread;
  runtime.spawn_blocking(
      [&] {
        work_thread = std::this_thread::get_id();
        return 41 + 1;
      },
      [&](BlockingOutcome<int> outcome) {
        done.set_value({std::get<0>(outcome), std::this_thread::get_id()});
      });
  auto done_future = done.get_future();
  ASSERT_TRUE(ready_within(done_future));
  const auto [value, continued_on] = done_future.get();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(continued_on, worker);
  EXPECT_NE(work_thread, worker);
  // The work must not run on the calling thread either.
  EXPECT_NE(work_thread, std::this_thread::get_id());
}

TEST(AsyncRuntimeTest, WaitingForBlockingWorkLeavesWorkersFree) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1});
  noxar_test::Gate release;
  std::promise<void> finished;
  // The work stays blocked until the gate opens, further down.
  runtime.spawn_blocking([&] { return release.wait() ? 0 : 1; },
                         [&](BlockingOutcome<int>) { finished.set_value(); });
  std::promise<void> other;
  runtime.spawn([&] { other.set_value(); });
  // Checked before the gate opens: if the blocked work held the only worker, this task could not
  // run.
  EXPECT_TRUE(ready_within(other.get_future()));
  release.open();
  EXPECT_TRUE(ready_within(finished.get_future()));
}

TEST(AsyncRuntimeTest, ExceptionsBecomePanicTexts) {
  AsyncRuntime runtime;
  struct Case {
    std::function<int()> work;
    std::string suffix;
  };
  const Case cases[] = {
      {[]() -> int { throw std::runtime_error("bad \"state\"\\ at\nline\x01"); },
       " panicked with message \"bad \\\"state\\\"\\\\ at\\nline\\u{1}\""},
      {[]() -> int { throw std::runtime_error("it's fine"); },
       " panicked with message \"it's fine\""},
      {[]() -> int { throw 7; }, " panicked"},
  };
  // Starting at 0 requires the first task number to be at least 1; after that each must be larger
  // than the one before.
  std::uint64_t previous = 0;
  for (const Case& c : cases) {
    std::promise<std::string> text;
    runtime.spawn_blocking(c.work,
                           [&](BlockingOutcome<int> outcome) { text.set_value(failure_of(outcome)); });
    auto text_future = text.get_future();
    ASSERT_TRUE(ready_within(text_future));
    const std::string got = text_future.get();
    ASSERT_EQ(got.rfind("task ", 0), 0u) << got;
    // The number starts at index 5, after "task ". For "task 3 panicked" the space is found at 6,
    // so the number is "3" and the suffix starts with that space.
    const std::size_t end = got.find(' ', 5);
    const std::uint64_t number = std::stoull(got.substr(5, end - 5));
    EXPECT_GT(number, previous);
    previous = number;
    EXPECT_EQ(got.substr(end), c.suffix);
  }
}

TEST(AsyncRuntimeTest, ShutdownCancelsQueuedWorkAndDropsItFirst) {
  // One pool thread only: the first work holds it, so the second stays queued.
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .max_blocking_threads = 1});
  noxar_test::Gate started;
  noxar_test::Gate release;
  std::promise<std::string> first;
  runtime.spawn_blocking(
      [&] {
        started.open();
        return release.wait() ? 1 : 0;
      },
      [&](BlockingOutcome<int> outcome) { first.set_value(outcome.index() == 0 ? "ok" : "no"); });
  // Without this wait, shutdown could come before the first work runs and cancel that too.
  ASSERT_TRUE(started.wait());

  auto owned = std::make_shared<int>(5);
  // The work's closure will hold the only strong reference, so the weak one expires exactly when
  // the closure is destroyed.
  std::weak_ptr<int> watch = owned;
  std::promise<std::pair<std::string, bool>> second;
  bool ran = false;
  runtime.spawn_blocking(
      [&ran, owned = std::move(owned)] {
        ran = true;
        return 2;
      },
      [&](BlockingOutcome<int> outcome) {
        // Tested inside the continuation, to show that the work was dropped before its answer
        // arrived and not merely by the end.
        second.set_value({failure_of(outcome), watch.expired()});
      });

  // On its own thread, so that the test can still open the gate if shutdown waits for the running
  // work.
  std::thread stopper([&] { runtime.shutdown(); });
  auto second_result = second.get_future();
  // Taken while the first work is still blocked: the cancelled task must get its answer without
  // waiting for it.
  const bool answered = ready_within(second_result);
  // Opened and joined before the assertion, since leaving the test with a joinable thread would
  // end the whole process.
  release.open();
  join_within(stopper, "shutdown");
  ASSERT_TRUE(answered);

  const auto [text, dropped_before_answer] = second_result.get();
  // Tasks count from 1 in each runtime, and this was the second one sent.
  EXPECT_EQ(text, "task 2 was cancelled");
  EXPECT_TRUE(dropped_before_answer);
  EXPECT_FALSE(ran);
  auto first_result = first.get_future();
  ASSERT_TRUE(ready_within(first_result));
  // Work already running at shutdown finishes, and its value is still delivered.
  EXPECT_EQ(first_result.get(), "ok");
}

// Work that waits until `count` tasks run at the same time; false when they never do.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  // With a count of 2, the first arrival sleeps at 1; the second raises it to 2, wakes the first
  // and passes at once. The count does not go down, so an object serves one meeting.
  bool arrive_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, limit, [this] { return arrived_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
  int arrived_ = 0;
};

TEST(AsyncRuntimeTest, TasksSentBackToBackToAnIdlePoolEachGetAThread) {
  // The long idle time keeps the warmed-up thread from retiring before the two tasks are sent.
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .blocking_idle = 10min});
  std::promise<void> warm;
  runtime.spawn_blocking([] { return 0; }, [&](BlockingOutcome<int>) { warm.set_value(); });
  ASSERT_TRUE(ready_within(warm.get_future()));
  // The pool now has one thread, waiting for work.
  ASSERT_TRUE(eventually([&] { return runtime.idle_blocking_threads() == 1; }));

  // A task that shares a thread with the other one waits out its time alone.
  Rendezvous both(2);
  std::promise<bool> first;
  std::promise<bool> second;
  // Both tasks are sent while one thread is idle. If both were counted on that thread, the second
  // would queue behind the first, which would give up after 5 seconds and return false.
  runtime.spawn_blocking([&] { return both.arrive_and_wait(5s); },
                         [&](BlockingOutcome<bool> outcome) {
                           // The index is tested first, because std::get<0> throws when the
                           // outcome is a failure.
                           first.set_value(outcome.index() == 0 && std::get<0>(outcome));
                         });
  runtime.spawn_blocking([&] { return both.arrive_and_wait(5s); },
                         [&](BlockingOutcome<bool> outcome) {
                           second.set_value(outcome.index() == 0 && std::get<0>(outcome));
                         });
  auto first_result = first.get_future();
  auto second_result = second.get_future();
  ASSERT_TRUE(ready_within(first_result));
  ASSERT_TRUE(ready_within(second_result));
  EXPECT_TRUE(first_result.get());
  EXPECT_TRUE(second_result.get());
}

}  // namespace
}  // namespace noxar::app
