/*
 * Adds up how long marked sections of code run, and how many bytes are hashed, in process-wide
 * atomic counters that threads share. Between start_work_timing and stop_work_timing, a TimedWork
 * charges its lifetime to one counter and pauses the section around it on the same thread, while a
 * TimedPhase charges its whole lifetime. With timing off, their constructors read one flag and no
 * clock.
 */
#include "common/work_time.hpp"

#include <atomic>
#include <cstdint>

namespace noxar::common {
namespace {

std::atomic<bool> timing{false};
std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(Work::kCount)> totals{};
std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(Phase::kCount)> phase_totals{};
std::atomic<std::uint64_t> hashed{0};
// Head of this thread's chain of open sections, linked through outer_; they must close in reverse
// order of opening.
thread_local TimedWork* innermost = nullptr;

}  // namespace

void start_work_timing() {
  for (auto& total : totals) total.store(0, std::memory_order_relaxed);
  for (auto& total : phase_totals) total.store(0, std::memory_order_relaxed);
  hashed.store(0, std::memory_order_relaxed);
  timing.store(true, std::memory_order_release);
}

WorkTally stop_work_timing() {
  timing.store(false, std::memory_order_release);
  WorkTally tally;
  for (std::size_t i = 0; i < tally.time.size(); ++i) {
    tally.time[i] = std::chrono::nanoseconds(totals[i].load(std::memory_order_relaxed));
  }
  for (std::size_t i = 0; i < tally.phase_time.size(); ++i) {
    tally.phase_time[i] = std::chrono::nanoseconds(phase_totals[i].load(std::memory_order_relaxed));
  }
  tally.hashed_bytes = hashed.load(std::memory_order_relaxed);
  return tally;
}

void count_hashed_bytes(std::uint64_t bytes) {
  if (timing.load(std::memory_order_relaxed)) hashed.fetch_add(bytes, std::memory_order_relaxed);
}

TimedWork::TimedWork(Work work) : work_(work) {
  if (!timing.load(std::memory_order_relaxed)) return;
  counting_ = true;
  start_ = std::chrono::steady_clock::now();
  outer_ = innermost;
  // The outer section is charged up to now and resumes when this one ends. Opened at 0 ms around
  // an inner section from 10 to 14 and closed at 20, it gets 10 + 6.
  if (outer_ != nullptr) outer_->charge(start_);
  innermost = this;
}

TimedWork::~TimedWork() {
  // Tests counting_, not the flag, so a section opened while timing was on still unlinks itself
  // after a stop.
  if (!counting_) return;
  const auto now = std::chrono::steady_clock::now();
  charge(now);
  innermost = outer_;
  if (outer_ != nullptr) outer_->start_ = now;
}

void TimedWork::charge(std::chrono::steady_clock::time_point now) {
  totals[static_cast<std::size_t>(work_)].fetch_add((now - start_).count(),
                                                    std::memory_order_relaxed);
  start_ = now;
}

TimedPhase::TimedPhase(Phase phase) : phase_(phase) {
  if (!timing.load(std::memory_order_relaxed)) return;
  counting_ = true;
  start_ = std::chrono::steady_clock::now();
}

TimedPhase::~TimedPhase() {
  if (!counting_) return;
  phase_totals[static_cast<std::size_t>(phase_)].fetch_add(
      (std::chrono::steady_clock::now() - start_).count(), std::memory_order_relaxed);
}

}  // namespace noxar::common
