#pragma once
// A clock the test moves. Short sleeps (up to `free_sleep`) pass at once and move time on; longer
// ones wait until the test has moved time past their end. So a launch can probe freely while a
// watcher's passes happen exactly when the test says.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/clock.hpp"

namespace noxar::game::testing {

class ScriptedClock : public Clock {
 public:
  explicit ScriptedClock(std::chrono::nanoseconds free_sleep) : free_sleep_(free_sleep) {}

  SystemTime now_system() const override {
    std::lock_guard lock(mutex_);
    return SystemTime(std::chrono::seconds(1'700'000'000)) +
           std::chrono::duration_cast<SystemTime::duration>(offset_);
  }
  MonotonicTime now_monotonic() const override {
    std::lock_guard lock(mutex_);
    return MonotonicTime(std::chrono::hours(1)) +
           std::chrono::duration_cast<MonotonicTime::duration>(offset_);
  }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    std::unique_lock lock(mutex_);
    if (duration <= free_sleep_) {
      offset_ += duration;
      ++free_sleeps_;
      changed_.notify_all();
      return;
    }
    const auto until = offset_ + duration;
    ++sleepers_;
    ++blocking_sleeps_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return offset_ >= until; });
    --sleepers_;
  }

  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    offset_ += duration;
    changed_.notify_all();
  }

  // Waits (in real time, bounded) until the `count`-th sleep beyond the free length has begun.
  bool wait_for_sleep(int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return blocking_sleeps_ >= count && sleepers_ > 0; });
  }

  int free_sleeps() const {
    std::lock_guard lock(mutex_);
    return free_sleeps_;
  }

 private:
  const std::chrono::nanoseconds free_sleep_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::chrono::nanoseconds offset_{0};
  mutable int sleepers_ = 0;
  mutable int free_sleeps_ = 0;
  mutable int blocking_sleeps_ = 0;
};

}  // namespace noxar::game::testing
