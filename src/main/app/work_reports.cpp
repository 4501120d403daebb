// Crash-report store work of the report commands.

#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_list.hpp"
#include "crash_reports/upload/report_upload.hpp"
#include "main/app/command_work.hpp"
#include "main/app/managed_state.hpp"
#include "main/app/player_values.hpp"

namespace noxar::app::work {
namespace {

using crash_reports::ReportStore;

// For store calls that yield only success or failure: success becomes a JSON null, failure keeps
// the status's own error.
JsonResult null_or_error(const Status& status) {
  if (!status.ok()) return Error{status.error()};
  return JsonValue(nullptr);
}

}  // namespace

// Without a managed ReportStore this does nothing and reports nothing, so the account, presence
// and Steam work can call it without a check, and their own replies do not depend on it.
void remember_player(const shell::App& app, const crash_reports::PlayerValues& values) {
  if (const auto store = app.state<ReportStore>()) store->player->add(values);
}

JsonResult crash_capture_setting(shell::App& app, std::string_view command) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  return JsonValue(crash_reports::capture_minidumps_enabled(*store.value()));
}

JsonResult set_crash_capture(shell::App& app, std::string_view command, bool enabled) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  return null_or_error(crash_reports::set_capture_minidumps(*store.value(), enabled));
}

JsonResult set_crash_report_language(shell::App& app, std::string_view command,
                                     const std::string& language) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  return null_or_error(crash_reports::set_report_language(*store.value(), language));
}

JsonResult crash_report_dismiss(shell::App& app, std::string_view command, const std::string& id) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  return null_or_error(crash_reports::dismiss_report(*store.value(), id));
}

JsonResult crash_reports_list(shell::App& app, std::string_view command) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  // The store lookup is the only step checked here; the list is converted as it comes.
  return crash_reports::report_list_to_value(crash_reports::list_reports(*store.value()));
}

JsonResult crash_report_submit(shell::App& app, std::string_view command,
                               const CrashReportUpload& upload) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  // Comment and contact go along in this one call, unlike in crash_report_export, which stores
  // them in a step of its own.
  auto summary = crash_reports::upload_report(*store.value(), upload.id, upload.comment,
                                              upload.contact, upload.include_dump);
  // A failed upload returns its error here, so a summary is sent back only after success.
  NOXAR_TRY(summary);
  return json::to_value(summary.value());
}

JsonResult crash_report_export(shell::App& app, std::string_view command,
                               const CrashReportUpload& upload) {
  auto store = managed_state<ReportStore>(app, "reports", command);
  NOXAR_TRY(store);
  // This must come before the export, which is given just the id and the dump choice: in the other
  // order the folder would be made before these texts are stored. A failure here ends the command
  // with nothing exported. If the export itself fails afterwards, the stored texts are not taken
  // back here.
  NOXAR_TRY(crash_reports::store_comment_and_contact(*store.value(), upload.id, upload.comment,
                                                     upload.contact));
  auto folder = crash_reports::export_report(*store.value(), upload.id, upload.include_dump);
  NOXAR_TRY(folder);
  return JsonValue(folder.value());
}

}  // namespace noxar::app::work
