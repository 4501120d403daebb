#include "main/app/command_work.hpp"

#include "common/environment.hpp"
#include "main/app/work_parts.hpp"
#include "main/app/launcher_folders.hpp"

namespace noxar::app {

Error not_available(std::string_view command) {
  return Error{std::string(command) + " is not available yet"};
}

namespace {

template <class... Args>
auto unavailable(std::string_view command) {
  return [command](Args...) -> JsonResult { return not_available(command); };
}

CommandWork build_default_work() {
  using App = shell::App&;
  CommandWork w;
  w.check_skyrim_install = unavailable<App, const FolderQuery&>("check_skyrim_install");
  w.check_skyrim_environment = unavailable<App, const FolderQuery&>("check_skyrim_environment");
  w.import_noxar_settings = unavailable<App, const FolderQuery&>("import_noxar_settings");
  w.import_server_build =
      unavailable<App, const std::string&, const std::string&>("import_server_build");
  w.launcher_account_begin = unavailable<App, const std::string&>("launcher_account_begin");
  w.launcher_account_cancel = unavailable<App>("launcher_account_cancel");
  w.crash_capture_setting = unavailable<App>("crash_capture_setting");
  w.set_crash_capture = unavailable<App, bool>("set_crash_capture");
  w.crash_report_dismiss = unavailable<App, const std::string&>("crash_report_dismiss");
  w.set_crash_report_language = unavailable<App, const std::string&>("set_crash_report_language");

  w.run_server_operation = [](ServerOperation operation) -> JsonResult {
    return not_available(operation.launch ? "join_server" : "prepare_server");
  };
  w.restore_original_files = unavailable<RestoreOperation>("restore_skyrim");
  w.steam_account = unavailable<App, const std::optional<std::string>&>("steam_account");
  w.launcher_account_status = unavailable<App>("launcher_account_status");
  w.launcher_account_logout = unavailable<App>("launcher_account_logout");
  w.crash_reports_list = unavailable<App>("crash_reports_list");
  w.crash_report_submit = unavailable<App, const CrashReportUpload&>("crash_report_submit");
  w.crash_report_export = unavailable<App, const CrashReportUpload&>("crash_report_export");
  w.cache_dir = [] { return launcher_cache_dir(process_environment()); };
  add_report_work(w);
  add_presence_work(w);
  add_game_work(w);
  add_restore_work(w);
  add_steam_work(w);
  add_server_build_work(w);
  add_account_work(w);
  add_server_work(w);
  return w;
}

}  // namespace

const CommandWork& default_command_work() {
  // Never destroyed: command tasks still running while the process ends use it.
  static const CommandWork* const work = new CommandWork(build_default_work());
  return *work;
}

}  // namespace noxar::app
