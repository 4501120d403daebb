#pragma once
// The store's start-up with the single-instance lock, and the record of this launcher run
// ("launcher-session.json"): open while the launcher runs, closed at a clean exit. A run that
// ends any other way leaves the open form behind and is reported at the next start.

#include "common/result.hpp"
#include "crash_reports/store/report_store.hpp"
#include "platform/file_lock.hpp"

namespace noxar::crash_reports {

// The open "launcher.lock" holding its exclusive lock; closing it releases the lock.
using InstanceLock = platform::FileLock;

// Creates the root, takes the lock, reports an unclean previous run and opens this run's
// session. On failure the lock is not kept and a second launcher changes nothing.
Result<InstanceLock> open_report_store(const ReportStore& store);

// Marks the run as ended cleanly and drops its report folder unless it holds a report or a
// capture.
Status close_launcher_session(const ReportStore& store);

// Stores a "launcherPanic" report for this run; every failure is ignored.
void record_launcher_panic(const ReportStore& store);

}  // namespace noxar::crash_reports
