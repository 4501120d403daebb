// The synchronous commands: decode, forward to the work, answer on the main thread.

#include "common/json_record.hpp"
#include "main/app/command_handlers.hpp"
#include "main/app/managed_state.hpp"
#include "session/session_state.hpp"

namespace noxar::app::commands {

// Without with_language the language argument is not read at all, so it cannot fail the command.
// For example, skyrimDir "/g" with language "de" then gives "/g" and an empty language.
Result<FolderQuery> folder_query(const CommandArgs& args, bool with_language) {
  auto skyrim_dir = args.optional<std::string>("skyrimDir");
  NOXAR_TRY(skyrim_dir);
  FolderQuery query{std::move(skyrim_dir).value(), std::nullopt};
  if (with_language) {
    auto language = args.optional<std::string>("language");
    NOXAR_TRY(language);
    query.language = std::move(language).value();
  }
  return query;
}

// Arguments are decoded in order and the first failure is the answer: if both are wrong, the page
// gets the error for buildDir and the work is not called.
JsonResult import_server_build(const CommandContext& ctx, shell::App& app,
                               const CommandArgs& args) {
  auto build_dir = args.required<std::string>("buildDir");
  NOXAR_TRY(build_dir);
  auto connect_host = args.required<std::string>("connectHost");
  NOXAR_TRY(connect_host);
  return ctx.work.import_server_build(app, build_dir.value(), connect_host.value());
}

// Has no slot in the work table: it answers straight from the managed session, or with an error
// naming "session" and the command when none is registered.
JsonResult game_launch_status(const CommandContext&, shell::App& app, const CommandArgs& args) {
  auto session = managed_state<session::SessionState>(app, "session", args.command());
  NOXAR_TRY(session);
  return json::to_value(session::game_launch_status(*session.value()));
}

// The name from args.command() is the one the dispatcher took from the table record.
JsonResult launcher_account_begin(const CommandContext& ctx, shell::App& app,
                                  const CommandArgs& args) {
  auto language = args.required<std::string>("language");
  NOXAR_TRY(language);
  return ctx.work.launcher_account_begin(app, args.command(), language.value());
}

// Decodes nothing, so arguments the page sends along cannot make it fail.
JsonResult launcher_account_cancel(const CommandContext& ctx, shell::App& app,
                                   const CommandArgs& args) {
  return ctx.work.launcher_account_cancel(app, args.command());
}

// The whole nested record is decoded before the work is called, so a request that does not decode
// changes no presence.
JsonResult discord_presence_update(const CommandContext& ctx, shell::App& app,
                                   const CommandArgs& args) {
  auto request = args.required<discord_presence::PresenceRequest>("request");
  NOXAR_TRY(request);
  return ctx.work.discord_presence_update(app, args.command(), request.value());
}

JsonResult discord_presence_status(const CommandContext& ctx, shell::App& app,
                                   const CommandArgs& args) {
  return ctx.work.discord_presence_status(app, args.command());
}

// The work's result is returned unchanged; the dispatcher turns it into the reply.
JsonResult crash_capture_setting(const CommandContext& ctx, shell::App& app,
                                 const CommandArgs& args) {
  return ctx.work.crash_capture_setting(app, args.command());
}

// The flag has no default: a message without it is answered with an error and the setting stays as
// it was.
JsonResult set_crash_capture(const CommandContext& ctx, shell::App& app, const CommandArgs& args) {
  auto enabled = args.required<bool>("enabled");
  NOXAR_TRY(enabled);
  return ctx.work.set_crash_capture(app, args.command(), enabled.value());
}

// The id is handed on as decoded; matching it to a report is left to the work.
JsonResult crash_report_dismiss(const CommandContext& ctx, shell::App& app,
                                const CommandArgs& args) {
  auto id = args.required<std::string>("id");
  NOXAR_TRY(id);
  return ctx.work.crash_report_dismiss(app, args.command(), id.value());
}

// The language is required here, unlike in folder_query, where a missing one is passed on as
// empty.
JsonResult set_crash_report_language(const CommandContext& ctx, shell::App& app,
                                     const CommandArgs& args) {
  auto language = args.required<std::string>("language");
  NOXAR_TRY(language);
  return ctx.work.set_crash_report_language(app, args.command(), language.value());
}

}  // namespace noxar::app::commands
