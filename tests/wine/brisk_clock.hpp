#pragma once
// The real clock, except that a sleep passes in at most 100 ms while the clock moves on by the
// whole of it: a launch's probes and its watcher's passes come quickly, and the times they
// measure read as they would.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/clock.hpp"

namespace noxar::wine_testing {

class BriskClock : public Clock {
 public:
  SystemTime now_system() const override {
    return system_clock().now_system() +
           std::chrono::duration_cast<SystemTime::duration>(skipped());
  }
  MonotonicTime now_monotonic() const override {
    return system_clock().now_monotonic() + skipped();
  }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    const auto real = std::min<std::chrono::nanoseconds>(duration, std::chrono::milliseconds(100));
    std::this_thread::sleep_for(real);
    std::lock_guard lock(mutex_);
    skipped_ += duration - real;
  }

 private:
  std::chrono::nanoseconds skipped() const {
    std::lock_guard lock(mutex_);
    return skipped_;
  }
  mutable std::mutex mutex_;
  mutable std::chrono::nanoseconds skipped_{0};
};

}  // namespace noxar::wine_testing
