#include "main/app/command_work.hpp"

#include "common/environment.hpp"
#include "main/app/launcher_folders.hpp"
#include "main/app/work_parts.hpp"

namespace noxar::app {
namespace {

// Every slot is named here: gcc refuses a table that leaves one out (clang before 18 does not
// check designated initializers).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"
CommandWork build_default_work() {
  return CommandWork{
      .check_skyrim_install = work::check_skyrim_install,
      .check_skyrim_environment = work::check_skyrim_environment,
      .import_noxar_settings = work::import_noxar_settings,
      .import_server_build = work::import_server_build,
      .launcher_account_begin = work::launcher_account_begin,
      .launcher_account_cancel = work::launcher_account_cancel,
      .discord_presence_update = work::discord_presence_update,
      .discord_presence_status = work::discord_presence_status,
      .crash_capture_setting = work::crash_capture_setting,
      .set_crash_capture = work::set_crash_capture,
      .crash_report_dismiss = work::crash_report_dismiss,
      .set_crash_report_language = work::set_crash_report_language,
      .run_server_operation = server_work(join::installed_server_system()),
      .restore_original_files = restore_work(connection::installed_game_folders()),
      .steam_account = work::steam_account,
      .launcher_account_status = work::launcher_account_status,
      .launcher_account_logout = work::launcher_account_logout,
      .crash_reports_list = work::crash_reports_list,
      .crash_report_submit = work::crash_report_submit,
      .crash_report_export = work::crash_report_export,
      .cache_dir = [] { return launcher_cache_dir(process_environment()); },
  };
}
#pragma GCC diagnostic pop

}  // namespace

const CommandWork& default_command_work() {
  // Never destroyed: command tasks still running while the process ends use it.
  static const CommandWork* const work = new CommandWork(build_default_work());
  return *work;
}

}  // namespace noxar::app
