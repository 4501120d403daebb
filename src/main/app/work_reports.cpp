// Crash-report store work of the synchronous commands.

#include "crash_reports/capture_settings.hpp"
#include "main/app/managed_state.hpp"
#include "main/app/work_parts.hpp"

namespace noxar::app {
namespace {

using crash_reports::ReportStore;

JsonResult null_or_error(const Status& status) {
  if (!status.ok()) return Error{status.error()};
  return JsonValue(nullptr);
}

}  // namespace

void add_report_work(CommandWork& work) {
  work.crash_capture_setting = [](shell::App& app) -> JsonResult {
    auto store = managed_state<ReportStore>(app, "reports", "crash_capture_setting");
    NOXAR_TRY(store);
    return JsonValue(crash_reports::capture_minidumps_enabled(*store.value()));
  };
  work.set_crash_capture = [](shell::App& app, bool enabled) -> JsonResult {
    auto store = managed_state<ReportStore>(app, "reports", "set_crash_capture");
    NOXAR_TRY(store);
    return null_or_error(crash_reports::set_capture_minidumps(*store.value(), enabled));
  };
  work.set_crash_report_language = [](shell::App& app, const std::string& language) -> JsonResult {
    auto store = managed_state<ReportStore>(app, "reports", "set_crash_report_language");
    NOXAR_TRY(store);
    return null_or_error(crash_reports::set_report_language(*store.value(), language));
  };
}

}  // namespace noxar::app
