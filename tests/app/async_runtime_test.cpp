#include "main/app/async_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

namespace noxar::app {
namespace {

using namespace std::chrono_literals;

template <class T>
std::string failure_of(const BlockingOutcome<T>& outcome) {
  if (outcome.index() != 1) return "<delivered>";
  return std::get<1>(outcome).description;
}

TEST(AsyncRuntimeTest, WorkRunsOnThePoolAndContinuesOnAWorker) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1});
  std::promise<std::thread::id> worker_id;
  runtime.spawn([&] { worker_id.set_value(std::this_thread::get_id()); });
  const auto worker = worker_id.get_future().get();

  std::promise<std::pair<int, std::thread::id>> done;
  std::thread::id work_thread;
  runtime.spawn_blocking(
      [&] {
        work_thread = std::this_thread::get_id();
        return 41 + 1;
      },
      [&](BlockingOutcome<int> outcome) {
        done.set_value({std::get<0>(outcome), std::this_thread::get_id()});
      });
  const auto [value, continued_on] = done.get_future().get();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(continued_on, worker);
  EXPECT_NE(work_thread, worker);
  EXPECT_NE(work_thread, std::this_thread::get_id());
}

TEST(AsyncRuntimeTest, WaitingForBlockingWorkLeavesWorkersFree) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1});
  std::latch release(1);
  std::promise<void> finished;
  runtime.spawn_blocking([&] { release.wait(); return 0; },
                         [&](BlockingOutcome<int>) { finished.set_value(); });
  std::promise<void> other;
  runtime.spawn([&] { other.set_value(); });
  EXPECT_EQ(other.get_future().wait_for(10s), std::future_status::ready);
  release.count_down();
  finished.get_future().wait();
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
  std::uint64_t previous = 0;
  for (const Case& c : cases) {
    std::promise<std::string> text;
    runtime.spawn_blocking(c.work,
                           [&](BlockingOutcome<int> outcome) { text.set_value(failure_of(outcome)); });
    const std::string got = text.get_future().get();
    ASSERT_EQ(got.rfind("task ", 0), 0u) << got;
    const std::size_t end = got.find(' ', 5);
    const std::uint64_t number = std::stoull(got.substr(5, end - 5));
    EXPECT_GT(number, previous);
    previous = number;
    EXPECT_EQ(got.substr(end), c.suffix);
  }
}

TEST(AsyncRuntimeTest, ShutdownCancelsQueuedWorkAndDropsItFirst) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .max_blocking_threads = 1});
  std::latch started(1);
  std::latch release(1);
  std::promise<std::string> first;
  runtime.spawn_blocking(
      [&] {
        started.count_down();
        release.wait();
        return 1;
      },
      [&](BlockingOutcome<int> outcome) { first.set_value(outcome.index() == 0 ? "ok" : "no"); });
  started.wait();

  auto owned = std::make_shared<int>(5);
  std::weak_ptr<int> watch = owned;
  std::promise<std::pair<std::string, bool>> second;
  bool ran = false;
  runtime.spawn_blocking(
      [&ran, owned = std::move(owned)] {
        ran = true;
        return 2;
      },
      [&](BlockingOutcome<int> outcome) {
        second.set_value({failure_of(outcome), watch.expired()});
      });

  std::thread stopper([&] { runtime.shutdown(); });
  auto second_result = second.get_future();
  ASSERT_EQ(second_result.wait_for(10s), std::future_status::ready);
  release.count_down();
  stopper.join();

  const auto [text, dropped_before_answer] = second_result.get();
  EXPECT_EQ(text, "task 2 was cancelled");
  EXPECT_TRUE(dropped_before_answer);
  EXPECT_FALSE(ran);
  EXPECT_EQ(first.get_future().get(), "ok");
}

}  // namespace
}  // namespace noxar::app
