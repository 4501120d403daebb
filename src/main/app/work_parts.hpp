#pragma once
// The work behind the commands, each written beside the subsystem it calls (work_<subsystem>.cpp);
// default_command_work() puts them together.

#include <string>
#include <string_view>

#include "connection/files/restore.hpp"
#include "crash_reports/known_values.hpp"
#include "join/server_operation.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app {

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
// What a command learned about the player: no later report carries it.
void remember_player(const shell::App& app, const crash_reports::PlayerValues& values);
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

}  // namespace work

// work_steam.cpp: what a Steam query or sign-in learned, as crash reports leave it out.
crash_reports::PlayerValues steam_player(const steam_sign_in::SteamLearned& learned);

// restore_skyrim's work over the given way of finding the game.
std::function<JsonResult(RestoreOperation)> restore_work(connection::GameFolders game);
// prepare_server and join_server over the given way of reaching the machine.
std::function<JsonResult(ServerOperation)> server_work(join::ServerSystem system);

}  // namespace noxar::app
