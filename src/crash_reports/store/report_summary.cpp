/*
 * Condenses a stored record into the summary for the front end, reading the report document
 * leniently: a missing or mistyped member leaves its default instead of failing. Only a document
 * that cannot be encoded or a bad record id gives an error, and list_reports then leaves that
 * report out.
 */
#include "crash_reports/store/report_summary.hpp"

#include <system_error>

#include "crash_reports/common/json_values.hpp"
#include "crash_reports/store/report_ids.hpp"

namespace noxar::crash_reports {

Result<ReportSummary> summarize_report(const std::filesystem::path& root,
                                       const LocalReport& record) {
  ReportSummary summary;
  summary.event_kind = "unknown";
  const json::Value& document = record.report;
  if (document.is_object()) {
    if (auto kind = document.find("eventKind"); kind != document.end() && kind->is_string()) {
      summary.event_kind = kind->get<std::string>();
    }
    if (auto at = document.find("occurredAtUnix"); at != document.end()) {
      summary.occurred_at_unix = non_negative_integer(*at).value_or(0);
    }
    if (auto crash = document.find("crash"); crash != document.end() && crash->is_object()) {
      if (auto code = crash->find("exitCode"); code != crash->end() && code->is_string()) {
        summary.exit_code = code->get<std::string>();
      }
    }
  }
  // Must come before the document is serialized for its length on the next line.
  if (!is_encodable(document)) return fail("Invalid report");
  summary.bytes = json::to_compact(document).size();
  auto folder = report_folder(root, record.id);
  if (!folder) return std::move(folder).take_error();
  std::error_code error;
  const auto dump_size = std::filesystem::file_size(*folder / "crash.dmp", error);
  // A missing or unreadable dump counts as 0 bytes, so a report without one still gets its
  // summary.
  summary.dump_bytes = error ? 0 : static_cast<std::uint64_t>(dump_size);

  summary.id = record.id;
  summary.state = record.state;
  summary.server_report_id = record.server_report_id;
  summary.preview = document;
  return summary;
}

}  // namespace noxar::crash_reports
