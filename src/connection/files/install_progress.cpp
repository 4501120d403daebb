/*
 * Counts finished units under one mutex and passes the count on, spaced by the interval except at
 * the start and for the last unit. done() and looked_at() share the time of the last report, so a
 * report from either delays the next from both. The callback runs with the mutex held: calling
 * back into this object from it would deadlock.
 */
#include "connection/files/install_progress.hpp"

#include <utility>

namespace noxar::connection {

InstallProgress::InstallProgress(std::uint64_t total, Report report, const Clock& clock,
                                 std::chrono::milliseconds interval)
    : total_(total), report_(std::move(report)), clock_(clock), interval_(interval) {}

void InstallProgress::start() {
  std::lock_guard lock(mutex_);
  last_report_ = clock_.now_monotonic();
  if (report_) report_("", completed_, total_);
}

void InstallProgress::done(std::string_view file) {
  std::lock_guard lock(mutex_);
  if (completed_ == total_) return;  // more work than announced is never told as more than all
  ++completed_;
  const auto now = clock_.now_monotonic();
  if (completed_ != total_ && now - last_report_ < interval_) return;
  last_report_ = now;
  if (report_) report_(file, completed_, total_);
}

void InstallProgress::looked_at(std::string_view file) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now_monotonic();
  if (now - last_report_ < interval_) return;
  last_report_ = now;
  if (report_) report_(file, completed_, total_);
}

std::uint64_t InstallProgress::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

}  // namespace noxar::connection
