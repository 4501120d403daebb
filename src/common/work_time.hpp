#pragma once
// Where a preparation's time goes, summed over the threads that do the work. Off unless a
// benchmark turns it on; then each timed section costs two clock reads.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace noxar::common {

enum class Work : std::size_t { kFetch, kHash, kWrite, kJournal, kEvents, kCount };

// The steps of a preparation one after another, in wall time: the check of the previous
// activation, the manifest and downloads, the activation's revert, its copies and verification.
enum class Phase : std::size_t { kCheck, kDownloads, kRevert, kInstall, kCount };

struct WorkTally {
  std::array<std::chrono::nanoseconds, static_cast<std::size_t>(Work::kCount)> time{};
  std::array<std::chrono::nanoseconds, static_cast<std::size_t>(Phase::kCount)> phase_time{};
  std::uint64_t hashed_bytes = 0;
};

// Starts counting from zero.
void start_work_timing();
// Stops counting and gives what was counted.
WorkTally stop_work_timing();

// Counts bytes fed to a hash.
void count_hashed_bytes(std::uint64_t bytes);

// Counts its lifetime as `work`. A section inside another one on the same thread counts only
// for itself, so no time is counted twice.
class TimedWork {
 public:
  explicit TimedWork(Work work);
  ~TimedWork();
  TimedWork(const TimedWork&) = delete;
  TimedWork& operator=(const TimedWork&) = delete;

 private:
  void charge(std::chrono::steady_clock::time_point now);

  Work work_;
  bool counting_ = false;
  TimedWork* outer_ = nullptr;
  std::chrono::steady_clock::time_point start_;
};

// Counts its lifetime, in wall time, as `phase`.
class TimedPhase {
 public:
  explicit TimedPhase(Phase phase);
  ~TimedPhase();
  TimedPhase(const TimedPhase&) = delete;
  TimedPhase& operator=(const TimedPhase&) = delete;

 private:
  Phase phase_;
  bool counting_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace noxar::common
