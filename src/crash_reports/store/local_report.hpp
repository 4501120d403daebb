#pragma once
// One stored report: "record.json" in its report folder.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"

namespace noxar::crash_reports {

// The values of LocalReport::state.
inline constexpr std::string_view kStateDraft = "draft";
inline constexpr std::string_view kStatePending = "pending";
inline constexpr std::string_view kStateSubmitted = "submitted";
inline constexpr std::string_view kStatePendingDump = "pendingDump";

struct LocalReport {
  std::string id;
  json::Value report;
  bool dismissed = false;
  bool consented = false;
  bool dump_consented = false;
  std::optional<std::string> server_report_id;
  // Always written as null: the token lives in memory for one upload only.
  std::optional<std::string> upload_token;
  bool dump_uploaded = false;
  // Kept as the stored text; only its readers compare it with the known states.
  std::string state;
};

}  // namespace noxar::crash_reports

template <>
struct noxar::json::RecordTraits<noxar::crash_reports::LocalReport> {
  using R = noxar::crash_reports::LocalReport;
  static constexpr std::string_view name = "LocalReport";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("report", &R::report), field("dismissed", &R::dismissed),
      field("consented", &R::consented), field("dumpConsented", &R::dump_consented),
      field("serverReportId", &R::server_report_id), field("uploadToken", &R::upload_token),
      field("dumpUploaded", &R::dump_uploaded), field("state", &R::state));
};
