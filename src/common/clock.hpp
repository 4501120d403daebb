#pragma once
// Time sources that tests can replace, so no test waits in real time.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace noxar {

class Clock {
 public:
  using SystemTime = std::chrono::system_clock::time_point;
  using MonotonicTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual SystemTime now_system() const = 0;
  virtual MonotonicTime now_monotonic() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;
};

// The real clocks; sleep_for blocks the calling thread.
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
