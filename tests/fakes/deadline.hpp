#pragma once
// Deadlines for tests that wait on other threads: a regression that leaves a thread stuck fails
// the run with a message instead of hanging it until the runner gives up.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace noxar_test {

// Long enough for a loaded 2-core machine under the sanitizers; only a stuck thread reaches it.
inline constexpr std::chrono::seconds kThreadDeadline{20};

// Ends the process with a message unless disarmed (destroyed) within the limit. For waits that
// cannot time out themselves: std::thread::join, std::latch::wait, a blocking call.
class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::milliseconds limit = kThreadDeadline)
      : what_(std::move(what)), thread_([this, limit] { watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "deadline passed while waiting for: %s\n", what_.c_str());
    std::fflush(stderr);
    std::abort();
  }

  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A one-way gate between threads, as std::latch(1) but every wait has a deadline: a thread held
// by a test that failed before opening it goes on instead of blocking the test's teardown.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // True once open; false when the deadline passed first.
  [[nodiscard]] bool wait(std::chrono::milliseconds limit = kThreadDeadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Joins `thread`, or ends the process with a message once the deadline has passed.
inline void join_within(std::thread& thread, const std::string& what,
                        std::chrono::milliseconds limit = kThreadDeadline) {
  Watchdog watchdog(what, limit);
  thread.join();
}

// True once the future is ready within the deadline (then get() does not block).
template <class T>
[[nodiscard]] bool ready_within(const std::future<T>& future,
                                std::chrono::milliseconds limit = kThreadDeadline) {
  return future.wait_for(limit) == std::future_status::ready;
}

// Polls `done` (a state another thread changes) until it holds or the deadline passes.
template <class Done>
[[nodiscard]] bool eventually(Done done, std::chrono::milliseconds limit = kThreadDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace noxar_test
