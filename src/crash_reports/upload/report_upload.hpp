#pragma once
// What the player decides about a stored report: sending it to the crash-report service with
// consent (and optionally its minidump), saving a copy in "exports", and the background passes
// that retry unfinished uploads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "crash_reports/store/report_store.hpp"
#include "crash_reports/store/report_summary.hpp"

namespace noxar::crash_reports {

inline constexpr std::size_t kMaxCommentChars = 2000;
inline constexpr std::size_t kMaxContactChars = 254;
inline constexpr std::size_t kMaxReceiptBytes = 65'536;
inline constexpr std::uint64_t kMaxDumpBytes = 134'217'728;
inline constexpr int kMaintenancePasses = 5;
inline constexpr std::chrono::seconds kMaintenancePause{60};
inline constexpr std::size_t kMaxRetriesPerPass = 3;

// The members of the service's answer to an accepted report that the launcher reads.
struct UploadReceipt {
  std::string report_id;
  std::string upload_token;
  // Absent unless a non-negative integer.
  std::optional<std::uint64_t> max_dump_bytes;
};

// The answer body of a 2xx status: "Invalid upload response" when longer than 65,536 bytes or
// not JSON, "Invalid report receipt" / "Invalid dump receipt" for a missing or invalid id/token.
Result<UploadReceipt> read_upload_receipt(std::string_view body);

// Sends the report (and, when asked, its dump) under upload_lock; every change of state is saved
// before the next step. The upload token of the receipt is kept in memory only.
Result<ReportSummary> upload_report(const ReportStore& store, std::string_view id,
                                    std::string_view comment, std::string_view contact,
                                    bool include_dump);

// Stores the cut, redacted comment and the cut contact unless the player already consented.
Status store_comment_and_contact(const ReportStore& store, std::string_view id,
                                 std::string_view comment, std::string_view contact);

// Writes the document to "exports/<id>/report.json" (and a copy of "crash.dmp" when asked) and
// gives the export folder's path.
Result<std::string> export_report(const ReportStore& store, std::string_view id, bool include_dump);

// One pass: retries up to three of the listed reports in "pending" or "pendingDump" that the
// player consented to. Reports nothing.
void run_report_maintenance(const ReportStore& store);

// The maintenance thread's body: five times, wait 60 seconds, run a pass and announce it.
// `wait` answers false once shutdown asked the thread to stop; the body then ends at once and
// touches nothing more. `announce` sends "crash-reports-updated".
void run_report_maintenance_passes(const ReportStore& store,
                                   const std::function<bool(std::chrono::seconds)>& wait,
                                   const std::function<void()>& announce);

}  // namespace noxar::crash_reports
