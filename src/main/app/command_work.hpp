#pragma once
// The work behind each command, one replaceable function per command, each written beside the
// subsystem it calls (work_<subsystem>.cpp). The command table decodes the arguments, finds the
// states and hands them here.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "connection/files/restore.hpp"
#include "connection/request/request.hpp"
#include "crash_reports/store/report_store.hpp"
#include "discord_presence/presence_records.hpp"
#include "join/server_operation.hpp"
#include "main/app/operation_flag.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"

namespace noxar::app {

using shell::JsonValue;
using JsonResult = Result<JsonValue>;

// skyrimDir and language of the folder checks and the settings import; the variants without a
// language pass none.
struct FolderQuery {
  std::optional<std::string> skyrim_dir;
  std::optional<std::string> language;
};

// What prepare_server and join_server hand to the blocking work.
struct ServerOperation {
  connection::ConnectRequest request;
  shell::App app;
  bool launch = false;
  std::filesystem::path cache_dir;
  session::SessionState session;
  crash_reports::ReportStore reports;
  PreparationGuard guard;
};

// What restore_skyrim hands to the blocking work.
struct RestoreOperation {
  std::optional<std::string> skyrim_dir;
  session::SessionState session;
  PreparationGuard guard;
};

struct CrashReportUpload {
  std::string id;
  std::string comment;
  std::string contact;
  bool include_dump = false;
};

namespace work {

// work_game.cpp
JsonResult check_skyrim_install(shell::App&, const FolderQuery& query);
JsonResult check_skyrim_environment(shell::App&, const FolderQuery& query);
JsonResult import_noxar_settings(shell::App&, const FolderQuery& query);

// work_server_build.cpp
JsonResult import_server_build(shell::App&, const std::string& build_dir,
                               const std::string& connect_host);

// work_account.cpp
JsonResult launcher_account_begin(shell::App& app, std::string_view command,
                                  const std::string& language);
JsonResult launcher_account_cancel(shell::App& app, std::string_view command);
JsonResult launcher_account_status(shell::App& app, std::string_view command);
JsonResult launcher_account_logout(shell::App& app, std::string_view command);

// work_presence.cpp
JsonResult discord_presence_update(shell::App& app, std::string_view command,
                                   const discord_presence::PresenceRequest& request);
JsonResult discord_presence_status(shell::App& app, std::string_view command);

// work_reports.cpp
JsonResult crash_capture_setting(shell::App& app, std::string_view command);
JsonResult set_crash_capture(shell::App& app, std::string_view command, bool enabled);
JsonResult crash_report_dismiss(shell::App& app, std::string_view command, const std::string& id);
JsonResult set_crash_report_language(shell::App& app, std::string_view command,
                                     const std::string& language);
JsonResult crash_reports_list(shell::App& app, std::string_view command);
JsonResult crash_report_submit(shell::App& app, std::string_view command,
                               const CrashReportUpload& upload);
JsonResult crash_report_export(shell::App& app, std::string_view command,
                               const CrashReportUpload& upload);

// work_steam.cpp: a wrong folder answers with the folder resolution's own text, before Steam is
// touched.
JsonResult steam_account(shell::App&, const std::optional<std::string>& skyrim_dir);

// restore_skyrim's work over the given way of finding the game (work_restore.cpp).
std::function<JsonResult(RestoreOperation)> restore_work(connection::GameFolders game);
// prepare_server and join_server over the given way of reaching the machine (work_server.cpp).
std::function<JsonResult(ServerOperation)> server_work(join::ServerSystem system);

// The launcher's per-user cache folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> cache_dir();

}  // namespace work

// Work that looks up a managed state is given the name of its command, for the error that names
// both when set-up never registered the state. A default-made table is the launcher's own; tests
// replace single slots.
struct CommandWork {
  // Main thread.
  std::function<JsonResult(shell::App&, const FolderQuery&)> check_skyrim_install =
      work::check_skyrim_install;
  std::function<JsonResult(shell::App&, const FolderQuery&)> check_skyrim_environment =
      work::check_skyrim_environment;
  std::function<JsonResult(shell::App&, const FolderQuery&)> import_noxar_settings =
      work::import_noxar_settings;
  std::function<JsonResult(shell::App&, const std::string& build_dir,
                           const std::string& connect_host)>
      import_server_build = work::import_server_build;
  std::function<JsonResult(shell::App&, std::string_view command, const std::string& language)>
      launcher_account_begin = work::launcher_account_begin;
  std::function<JsonResult(shell::App&, std::string_view command)> launcher_account_cancel =
      work::launcher_account_cancel;
  std::function<JsonResult(shell::App&, std::string_view command,
                           const discord_presence::PresenceRequest&)>
      discord_presence_update = work::discord_presence_update;
  std::function<JsonResult(shell::App&, std::string_view command)> discord_presence_status =
      work::discord_presence_status;
  std::function<JsonResult(shell::App&, std::string_view command)> crash_capture_setting =
      work::crash_capture_setting;
  std::function<JsonResult(shell::App&, std::string_view command, bool enabled)>
      set_crash_capture = work::set_crash_capture;
  std::function<JsonResult(shell::App&, std::string_view command, const std::string& id)>
      crash_report_dismiss = work::crash_report_dismiss;
  std::function<JsonResult(shell::App&, std::string_view command, const std::string& language)>
      set_crash_report_language = work::set_crash_report_language;

  // Blocking pool.
  std::function<JsonResult(ServerOperation)> run_server_operation =
      work::server_work(join::installed_server_system());
  std::function<JsonResult(RestoreOperation)> restore_original_files =
      work::restore_work(connection::installed_game_folders());
  std::function<JsonResult(shell::App&, const std::optional<std::string>& skyrim_dir)>
      steam_account = work::steam_account;
  std::function<JsonResult(shell::App&, std::string_view command)> launcher_account_status =
      work::launcher_account_status;
  std::function<JsonResult(shell::App&, std::string_view command)> launcher_account_logout =
      work::launcher_account_logout;
  std::function<JsonResult(shell::App&, std::string_view command)> crash_reports_list =
      work::crash_reports_list;
  std::function<JsonResult(shell::App&, std::string_view command, const CrashReportUpload&)>
      crash_report_submit = work::crash_report_submit;
  std::function<JsonResult(shell::App&, std::string_view command, const CrashReportUpload&)>
      crash_report_export = work::crash_report_export;

  std::function<std::optional<std::filesystem::path>()> cache_dir = work::cache_dir;
};

// The launcher's own work table.
const CommandWork& default_command_work();

}  // namespace noxar::app
