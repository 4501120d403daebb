#pragma once
// The progress of installing: the files a revert undid and an activation put in place, counted
// one unit each and told as they are done, spaced so that a thousand small files do not flood
// the page, with the last one always told.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "common/clock.hpp"

namespace noxar::connection {

class InstallProgress {
 public:
  using Report =
      std::function<void(std::string_view file, std::uint64_t completed, std::uint64_t total)>;

  // `total` units: each entry of the journal being reverted and each file being installed.
  InstallProgress(std::uint64_t total, Report report, const Clock& clock = system_clock(),
                  std::chrono::milliseconds interval = std::chrono::milliseconds(120));

  // Tells 0 of the total, with no file.
  void start();
  // One unit done: `file` is the path just handled. Told when the interval has passed since the
  // last report, or when it is the last unit. Callable from several threads at once; reports
  // come one at a time, their counts rising, never above the total.
  void done(std::string_view file);

  // Tells the count again, naming a file being read before it is handled, when the interval
  // has passed: a long check of many files is not silent. Callable from several threads.
  void looked_at(std::string_view file);

  std::uint64_t completed() const;

 private:
  const std::uint64_t total_;
  const Report report_;
  const Clock& clock_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::uint64_t completed_ = 0;
  Clock::MonotonicTime last_report_{};
};

}  // namespace noxar::connection
