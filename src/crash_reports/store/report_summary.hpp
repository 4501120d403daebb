/*
 * Declares the summary that summarize_report fills from a stored record, and its mapping to JSON,
 * which report_list_to_value uses for a whole list.
 */
#pragma once
// One report as the front end sees it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "crash_reports/store/local_report.hpp"

namespace noxar::crash_reports {

struct ReportSummary {
  std::string id;
  // Reads "unknown" when the document has no text under "eventKind".
  std::string event_kind;
  // Unix seconds; 0 when the document gives no usable time, which puts the report at the end of
  // the list.
  std::uint64_t occurred_at_unix = 0;
  std::optional<std::string> exit_code;
  // Length of the document as compact JSON: the body an upload sends.
  std::uint64_t bytes = 0;
  // 0 also when there is no dump.
  std::uint64_t dump_bytes = 0;
  std::string state;
  std::optional<std::string> server_report_id;
  // The whole report document as stored.
  json::Value preview;
};

Result<ReportSummary> summarize_report(const std::filesystem::path& root,
                                       const LocalReport& record);

}  // namespace noxar::crash_reports

template <>
struct noxar::json::RecordTraits<noxar::crash_reports::ReportSummary> {
  using R = noxar::crash_reports::ReportSummary;
  static constexpr std::string_view name = "ReportSummary";
  // These keys are what the front end reads, so a member can be renamed freely but its key cannot.
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("eventKind", &R::event_kind),
      field("occurredAtUnix", &R::occurred_at_unix), field("exitCode", &R::exit_code),
      field("bytes", &R::bytes), field("dumpBytes", &R::dump_bytes), field("state", &R::state),
      field("serverReportId", &R::server_report_id), field("preview", &R::preview));
};
