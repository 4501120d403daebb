#pragma once
// The work behind each command, one replaceable function per command. The dispatcher decodes the
// arguments, finds the states and hands them here; the subsystem that does the work owns the body.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "connection/request/request.hpp"
#include "crash_reports/report_store.hpp"
#include "discord_presence/presence_records.hpp"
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

// Work that looks up a managed state is given the name of its command, for the error that names
// both when set-up never registered the state.
struct CommandWork {
  // Main thread.
  std::function<JsonResult(shell::App&, const FolderQuery&)> check_skyrim_install;
  std::function<JsonResult(shell::App&, const FolderQuery&)> check_skyrim_environment;
  std::function<JsonResult(shell::App&, const FolderQuery&)> import_noxar_settings;
  std::function<JsonResult(shell::App&, const std::string& build_dir,
                           const std::string& connect_host)>
      import_server_build;
  std::function<JsonResult(shell::App&, std::string_view command, const std::string& language)>
      launcher_account_begin;
  std::function<JsonResult(shell::App&, std::string_view command)> launcher_account_cancel;
  std::function<JsonResult(shell::App&, std::string_view command,
                           const discord_presence::PresenceRequest&)>
      discord_presence_update;
  std::function<JsonResult(shell::App&, std::string_view command)> discord_presence_status;
  std::function<JsonResult(shell::App&, std::string_view command)> crash_capture_setting;
  std::function<JsonResult(shell::App&, std::string_view command, bool enabled)> set_crash_capture;
  std::function<JsonResult(shell::App&, std::string_view command, const std::string& id)>
      crash_report_dismiss;
  std::function<JsonResult(shell::App&, std::string_view command, const std::string& language)>
      set_crash_report_language;

  // Blocking pool.
  std::function<JsonResult(ServerOperation)> run_server_operation;
  std::function<JsonResult(RestoreOperation)> restore_original_files;
  std::function<JsonResult(shell::App&, const std::optional<std::string>& skyrim_dir)>
      steam_account;
  std::function<JsonResult(shell::App&, std::string_view command)> launcher_account_status;
  std::function<JsonResult(shell::App&, std::string_view command)> launcher_account_logout;
  std::function<JsonResult(shell::App&, std::string_view command)> crash_reports_list;
  std::function<JsonResult(shell::App&, std::string_view command, const CrashReportUpload&)>
      crash_report_submit;
  std::function<JsonResult(shell::App&, std::string_view command, const CrashReportUpload&)>
      crash_report_export;

  // The launcher's per-user cache folder, or nothing when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> cache_dir;
};

// The launcher's own work table.
const CommandWork& default_command_work();

}  // namespace noxar::app
