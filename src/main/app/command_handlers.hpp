#pragma once
// One handler per command. Synchronous handlers answer before they return; asynchronous ones run
// on a runtime worker and answer when their blocking work is over.

#include "main/app/command_args.hpp"
#include "main/app/dispatch.hpp"

namespace noxar::app {

using SyncHandler = JsonResult (*)(const CommandContext&, shell::App&, const CommandArgs&);
using AsyncHandler = void (*)(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);

namespace commands {

// skyrimDir, and language for the _with_language variants; the variants without pass none.
Result<FolderQuery> folder_query(const CommandArgs& args, bool with_language);

// The three folder commands: check_skyrim_install, check_skyrim_environment and
// import_noxar_settings, each with and without a language.
template <auto Work, bool WithLanguage>
JsonResult folder_command(const CommandContext& ctx, shell::App& app, const CommandArgs& args) {
  auto query = folder_query(args, WithLanguage);
  NOXAR_TRY(query);
  return (ctx.work.*Work)(app, query.value());
}

JsonResult import_server_build(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult game_launch_status(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult launcher_account_begin(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult launcher_account_cancel(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult discord_presence_update(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult discord_presence_status(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult crash_capture_setting(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult set_crash_capture(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult crash_report_dismiss(const CommandContext&, shell::App&, const CommandArgs&);
JsonResult set_crash_report_language(const CommandContext&, shell::App&, const CommandArgs&);

void prepare_server(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void join_server(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void restore_skyrim(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void steam_account(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void launcher_account_status(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void launcher_account_logout(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void crash_reports_list(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void crash_report_submit(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);
void crash_report_export(const CommandContext&, shell::App, const CommandArgs&, shell::Reply);

}  // namespace commands

// Sends a result: the value, or its error text.
void answer(const shell::Reply& reply, JsonResult result);

}  // namespace noxar::app
