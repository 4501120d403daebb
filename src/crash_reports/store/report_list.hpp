#pragma once
// What the crash-report centre sees: the list of reports, dismissal, and the retention run that
// keeps the store small (30 reports, 30 days, dumps for 7 days and 512 MiB in all).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "crash_reports/store/report_store.hpp"
#include "crash_reports/store/report_summary.hpp"

namespace noxar::crash_reports {

inline constexpr std::size_t kMaxListedEntries = 256;
inline constexpr std::size_t kMaxListedReports = 30;
inline constexpr std::size_t kMaxPrunedEntries = 4096;
inline constexpr std::size_t kMaxKeptReports = 30;
inline constexpr std::uint64_t kMaxReportAgeSeconds = 2'592'000;
inline constexpr std::uint64_t kMaxDumpAgeSeconds = 604'800;
inline constexpr std::uint64_t kMaxDumpTotalBytes = 536'870'912;

// The newest undismissed reports, at most 30, newest first (equal times in listing order).
// Never fails: unreadable records are left out.
std::vector<ReportSummary> list_reports(const ReportStore& store);
json::Value report_list_to_value(const std::vector<ReportSummary>& list);

// Marks the report dismissed; it stays on disk until retention removes it.
Status dismiss_report(const ReportStore& store, std::string_view id);

// Skipped (with success) while an upload runs. Stops at the first failed removal.
Status prune_reports(const ReportStore& store);

}  // namespace noxar::crash_reports
