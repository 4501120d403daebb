/*
 * Builds a draft report from a session's context, its exit code and the exception record found in
 * the report's folder, then stores it as "record.json" there. The exception record is optional:
 * without it the report is still written, with a null in its place and the current time as the
 * time of the event. The summary is made from the same record that was written.
 */
#include "crash_reports/crash_report.hpp"

#include <cstdio>

#include "crash_reports/file_read.hpp"
#include "crash_reports/json_file.hpp"
#include "crash_reports/json_values.hpp"
#include "crash_reports/report_ids.hpp"
#include "crash_reports/report_text.hpp"

namespace noxar::crash_reports {
namespace {

constexpr std::size_t kMaxExceptionBytes = 65'536;

// The watcher's exception record, when it is there, small enough and JSON.
std::optional<json::Value> read_exception_record(const std::filesystem::path& folder) {
  const auto text = read_whole_file(folder / "exception.json", kMaxExceptionBytes);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

}  // namespace

std::string exit_code_text(std::uint32_t code) {
  // Two characters for "0x", eight digits and the closing zero make 11; code 5 becomes
  // "0x00000005".
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

Result<ReportSummary> build_crash_report(const ReportStore& store, const ReportContext& context,
                                         std::string_view event_kind,
                                         std::optional<std::uint32_t> exit_code,
                                         std::uint64_t elapsed_seconds) {
  auto folder = report_folder(store.root, context.id);
  if (!folder) return std::move(folder).take_error();

  const std::optional<json::Value> native = read_exception_record(*folder);
  // The present time is only the fallback: a capturedAtUnix in the record replaces it, unless that
  // value is negative, a fraction or not a number.
  std::uint64_t occurred_at = unix_now(*store.clock);
  // JSON that is not an object has no members to look up, yet it is still stored below as the
  // native record.
  if (native && native->is_object()) {
    if (auto at = native->find("capturedAtUnix"); at != native->end()) {
      occurred_at = non_negative_integer(*at).value_or(occurred_at);
    }
  }
  const bool game_event = event_kind == kGameCrash || event_kind == kGameExitUnknown;

  json::Value document = json::Value::object();
  document["schemaVersion"] = 1;
  document["clientReportId"] = context.id;
  document["occurredAtUnix"] = occurred_at;
  document["eventKind"] = std::string(event_kind);
  json::Value crash = json::Value::object();
  // Null marks an unknown exit code, which keeps it distinct from a real code of 0, stored as
  // "0x00000000".
  crash["exitCode"] = exit_code ? json::Value(exit_code_text(*exit_code)) : json::Value(nullptr);
  crash["native"] = native ? *native : json::Value(nullptr);
  document["crash"] = std::move(crash);
  json::Value timeline = json::Value::object();
  timeline["startedAtUnix"] = context.started;
  timeline["elapsedSeconds"] = elapsed_seconds;
  // The phase follows from the event kind alone; a kind other than the two game ones counts as a
  // launcher event.
  timeline["lastConfirmedPhase"] = game_event ? "gameProcessStarted" : "launcherRunning";
  document["timeline"] = std::move(timeline);

  LocalReport record;
  record.id = context.id;
  record.report = std::move(document);
  record.state = std::string(kStateDraft);
  NOXAR_TRY(write_json_atomically(*folder / "record.json", record));
  return summarize_report(store.root, record);
}

}  // namespace noxar::crash_reports
