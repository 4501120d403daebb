/*
 * Supplies real time and a hand-driven substitute behind one interface, plus a stop flag that cuts
 * waits short. The real clock hands its stoppable sleep to the signal's condition variable, so a
 * request wakes it early; the inherited version looks at the flag only before and after the sleep.
 * The manual clock keeps its two times and its slept total under one mutex.
 */
#include "common/clock.hpp"

#include <thread>

namespace noxar {
namespace {

class SystemClock : public Clock {
 public:
  SystemTime now_system() const override { return std::chrono::system_clock::now(); }
  MonotonicTime now_monotonic() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    std::this_thread::sleep_for(duration);
  }
  bool sleep_for_unless_stopped(std::chrono::nanoseconds duration,
                                const StopSignal& stop) const override {
    return stop.wait_for(duration);
  }
};

}  // namespace

void StopSignal::request_stop() {
  {
    // The flag changes under the mutex so that a waiter cannot test it, miss the change and then
    // block after the notification has gone.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::stop_requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

bool StopSignal::wait_for(std::chrono::nanoseconds duration) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before blocking and after each wake-up, so an earlier request returns
  // true at once and a spurious wake-up does not end the wait.
  return cv_.wait_for(lock, duration, [this] { return stopped_; });
}

bool Clock::sleep_for_unless_stopped(std::chrono::nanoseconds duration,
                                     const StopSignal& stop) const {
  if (stop.stop_requested()) return true;
  sleep_for(duration);
  return stop.stop_requested();
}

const Clock& system_clock() {
  // Deliberately leaked: detached threads (game watchers, late blocking work) call it while the
  // process's static objects are being destroyed, and a destroyed clock ends the process with
  // "pure virtual method called".
  static const SystemClock* const clock = new SystemClock();
  return *clock;
}

ManualClock::ManualClock(SystemTime start) : system_(start), monotonic_() {}

Clock::SystemTime ManualClock::now_system() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return system_;
}

Clock::MonotonicTime ManualClock::now_monotonic() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return monotonic_;
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) const {
  // A zero or negative duration changes nothing, so a sleep cannot move either clock back or
  // shrink slept_.
  if (duration <= std::chrono::nanoseconds::zero()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  system_ += std::chrono::duration_cast<SystemTime::duration>(duration);
  monotonic_ += duration;
  slept_ += duration;
}

// Unlike sleep_for, this leaves slept_ alone and accepts a negative duration, which moves both
// clocks back.
void ManualClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  system_ += std::chrono::duration_cast<SystemTime::duration>(duration);
  monotonic_ += duration;
}

void ManualClock::set_system(SystemTime time) {
  std::lock_guard<std::mutex> lock(mutex_);
  system_ = time;
}

std::chrono::nanoseconds ManualClock::slept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_;
}

std::uint64_t unix_seconds(const Clock& clock) {
  const auto since = clock.now_system().time_since_epoch();
  // Tested before the cast, since a negative count could become a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t unix_millis(const Clock& clock) {
  const auto since = clock.now_system().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace noxar
