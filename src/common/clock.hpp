#pragma once
// Time sources that tests can replace, so no test waits in real time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace noxar {

// Asks a background thread to end; the thread's waits end early once it is given.
class StopSignal {
 public:
  void request_stop();
  bool stop_requested() const;
  // Waits in real time until the stop is requested or the duration has passed; true if stopped.
  bool wait_for(std::chrono::nanoseconds duration) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stopped_ = false;
};

class Clock {
 public:
  using SystemTime = std::chrono::system_clock::time_point;
  using MonotonicTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual SystemTime now_system() const = 0;
  virtual MonotonicTime now_monotonic() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;
  // sleep_for that ends early when `stop` is requested; true if it was. The default sleeps the
  // whole duration (a scripted clock returns at once).
  virtual bool sleep_for_unless_stopped(std::chrono::nanoseconds duration,
                                        const StopSignal& stop) const;
};

// The real clocks; sleep_for blocks the calling thread. Never destroyed, so threads still
// running while the process ends can go on using it.
const Clock& system_clock();

// Starts at a fixed time; sleep_for advances both clocks at once and returns. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(SystemTime start = SystemTime(std::chrono::seconds(1'700'000'000)));

  SystemTime now_system() const override;
  MonotonicTime now_monotonic() const override;
  void sleep_for(std::chrono::nanoseconds duration) const override;

  void advance(std::chrono::nanoseconds duration);
  void set_system(SystemTime time);  // moves only the wall clock, as a user changing it would
  // Total time asked for through sleep_for.
  std::chrono::nanoseconds slept() const;

 private:
  mutable std::mutex mutex_;
  mutable SystemTime system_;
  mutable MonotonicTime monotonic_;
  mutable std::chrono::nanoseconds slept_{0};
};

// Whole seconds since 1970-01-01 00:00 UTC, the fraction dropped; 0 for earlier times.
std::uint64_t unix_seconds(const Clock& clock);
std::uint64_t unix_millis(const Clock& clock);

}  // namespace noxar
