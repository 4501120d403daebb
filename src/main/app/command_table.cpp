/*
 * Maps each command name to the code that decodes its arguments and starts its work. MainThreadRun
 * entries produce their JsonResult within the handler call, while BlockingRun entries return a
 * closure that does the work when it is called later. Decoding comes first in both kinds, so bad
 * arguments are answered without any work being started. The work itself is mostly reached through
 * the slots of ctx.work, and commands that differ only in their slot share a template.
 */
#include "main/app/command_table.hpp"

#include <array>
#include <utility>

#include "common/json_record.hpp"
#include "main/app/managed_state.hpp"
#include "main/app/operation_start.hpp"
#include "session/session_state.hpp"

namespace noxar::app {
namespace {

using Args = const CommandArgs&;
using Context = const CommandContext&;

// skyrimDir, and language for the _with_language variants; the variants without pass none.
Result<FolderQuery> folder_query(Args args, bool with_language) {
  // A missing key and null both give an empty value; a value of the wrong type is an error.
  auto skyrim_dir = args.optional<std::string>("skyrimDir");
  NOXAR_TRY(skyrim_dir);
  FolderQuery query{std::move(skyrim_dir).value(), std::nullopt};
  // Without the flag, a language key sent by the caller is ignored, not rejected.
  if (with_language) {
    auto language = args.optional<std::string>("language");
    NOXAR_TRY(language);
    query.language = std::move(language).value();
  }
  return query;
}

// check_skyrim_install, check_skyrim_environment and import_noxar_settings, each with and without
// a language.
template <auto Work, bool WithLanguage>
JsonResult folder_command(Context ctx, shell::App& app, Args args) {
  auto query = folder_query(args, WithLanguage);
  NOXAR_TRY(query);
  // Work is a member pointer fixed at compile time, so this one body serves three slots, each with
  // and without a language.
  return (ctx.work.*Work)(app, query.value());
}

Result<CrashReportUpload> upload_args(Args args) {
  // The first failure is the one reported, so this order is visible to callers: an empty object is
  // answered with the missing id, not with includeDump. No field has a default.
  auto id = args.required<std::string>("id");
  NOXAR_TRY(id);
  auto comment = args.required<std::string>("comment");
  NOXAR_TRY(comment);
  auto contact = args.required<std::string>("contact");
  NOXAR_TRY(contact);
  auto include_dump = args.required<bool>("includeDump");
  NOXAR_TRY(include_dump);
  return CrashReportUpload{std::move(id).value(), std::move(comment).value(),
                           std::move(contact).value(), include_dump.value()};
}

// A work slot that takes the application handle, bound to a copy of it and its arguments.
template <class Fn, class... Rest>
BlockingWork with_app(const Fn& fn, shell::App app, Rest... rest) {
  // The closure runs after the handler has returned, so it owns copies of the slot, the handle and
  // the arguments instead of referring to ctx or args.
  return [fn, app, rest...]() mutable { return fn(app, rest...); };
}

// Blocking work that takes only the name of its command.
template <auto Work>
Result<BlockingWork> command_work(Context ctx, const shell::App& app, Args args) {
  // The command name is a string_view and only the view is copied into the closure, so the
  // characters it points to must stay alive until the work has run.
  return with_app(ctx.work.*Work, app, args.command());
}

// crash_report_submit and crash_report_export.
template <auto Work>
Result<BlockingWork> report_upload(Context ctx, const shell::App& app, Args args) {
  auto upload = upload_args(args);
  NOXAR_TRY(upload);
  return with_app(ctx.work.*Work, app, args.command(), std::move(upload).value());
}

Result<BlockingWork> server_operation(Context ctx, const shell::App& app, Args args,
                                      bool launch) {
  // The request is decoded before the operation is started, so a malformed one never takes the
  // guard.
  auto request = connection::connect_request_arg(args.command(), args.json());
  NOXAR_TRY(request);
  // From here on start owns the guard, and each early return below gives it up by destroying
  // start.
  auto start = start_operation(app, args.command());
  NOXAR_TRY(start);
  auto reports = managed_state<crash_reports::ReportStore>(app, "reports", args.command());
  NOXAR_TRY(reports);
  // Every refusal lets go of the flag before it is answered.
  std::optional<std::filesystem::path> cache_dir = ctx.work.cache_dir();
  if (!cache_dir) return Error{"Launcher cache directory unavailable"};

  // Moving the guard into the operation ties it to the work: it is held past this function's
  // return, until the operation is destroyed, whether the closure has run or was dropped unrun.
  ServerOperation operation{std::move(request).value(),
                            app,
                            launch,
                            std::move(*cache_dir),
                            std::move(start->session),
                            *reports.value(),
                            std::move(start->guard)};
  // The slot is copied into the closure, which therefore does not depend on ctx staying alive.
  return BlockingWork([work = ctx.work.run_server_operation,
                       operation = std::move(operation)]() mutable {
    // The operation is moved out, so the closure is good for one call; a second would pass on a
    // moved-from operation.
    return work(std::move(operation));
  });
}

// Shared by the status and logout commands, so that both report a failed task with the same text.
constexpr TaskFailureText kAccountUnavailable{"accountUnavailable"};

// Names must be unique, because find_command returns the first match and a later duplicate would
// never be reached. The handlers capture nothing, which lets the whole table be a compile-time
// constant.
constexpr auto kCommands = std::to_array<CommandRecord>({
    {"check_skyrim_install",
     MainThreadRun{folder_command<&CommandWork::check_skyrim_install, false>}},
    {"check_skyrim_install_with_language",
     MainThreadRun{folder_command<&CommandWork::check_skyrim_install, true>}},
    {"check_skyrim_environment",
     MainThreadRun{folder_command<&CommandWork::check_skyrim_environment, false>}},
    {"check_skyrim_environment_with_language",
     MainThreadRun{folder_command<&CommandWork::check_skyrim_environment, true>}},
    {"import_noxar_settings",
     MainThreadRun{folder_command<&CommandWork::import_noxar_settings, false>}},
    {"import_noxar_settings_with_language",
     MainThreadRun{folder_command<&CommandWork::import_noxar_settings, true>}},

    {"import_server_build", MainThreadRun{[](Context ctx, shell::App& app, Args args) -> JsonResult {
       // Handlers that use NOXAR_TRY spell out their return type, since the error and the final
       // value are different types and a lambda cannot deduce one from both.
       auto build_dir = args.required<std::string>("buildDir");
       NOXAR_TRY(build_dir);
       auto connect_host = args.required<std::string>("connectHost");
       NOXAR_TRY(connect_host);
       return ctx.work.import_server_build(app, build_dir.value(), connect_host.value());
     }}},

    {"prepare_server",
     BlockingRun{[](Context ctx, const shell::App& app, Args args) {
       return server_operation(ctx, app, args, false);
     }},
     {"Server preparation failed: ", true}},
    {"join_server",
     BlockingRun{[](Context ctx, const shell::App& app, Args args) {
       // Differs from prepare_server only in the launch flag, so a change to server_operation
       // affects both commands.
       return server_operation(ctx, app, args, true);
     }},
     {"Server preparation failed: ", true}},
    {"restore_skyrim",
     BlockingRun{[](Context ctx, const shell::App& app, Args args) -> Result<BlockingWork> {
       auto skyrim_dir = args.optional<std::string>("skyrimDir");
       NOXAR_TRY(skyrim_dir);
       // As in server_operation, the guard is taken after the arguments are decoded and then
       // travels inside the operation until the restore is over.
       auto start = start_operation(app, args.command());
       NOXAR_TRY(start);
       RestoreOperation operation{std::move(skyrim_dir).value(), std::move(start->session),
                                  std::move(start->guard)};
       return BlockingWork([work = ctx.work.restore_original_files,
                            operation = std::move(operation)]() mutable {
         return work(std::move(operation));
       });
     }},
     {"", true}},

    {"game_launch_status", MainThreadRun{[](Context, shell::App& app, Args args) -> JsonResult {
       // Answers from the managed session state directly, without a slot of ctx.work.
       auto session = managed_state<session::SessionState>(app, "session", args.command());
       NOXAR_TRY(session);
       return json::to_value(session::game_launch_status(*session.value()));
     }}},
    {"steam_account",
     BlockingRun{[](Context ctx, const shell::App& app, Args args) -> Result<BlockingWork> {
       auto skyrim_dir = args.optional<std::string>("skyrimDir");
       NOXAR_TRY(skyrim_dir);
       // An absent folder is passed on as an empty optional, leaving that case to the slot.
       return with_app(ctx.work.steam_account, app, std::move(skyrim_dir).value());
     }},
     {"Steam account lookup failed"}},

    {"launcher_account_status",
     BlockingRun{command_work<&CommandWork::launcher_account_status>},
     kAccountUnavailable},
    {"launcher_account_begin", MainThreadRun{[](Context ctx, shell::App& app, Args args) -> JsonResult {
       // Required here, unlike the language of the folder commands, so leaving it out is an error.
       auto language = args.required<std::string>("language");
       NOXAR_TRY(language);
       return ctx.work.launcher_account_begin(app, args.command(), language.value());
     }}},
    {"launcher_account_cancel", MainThreadRun{[](Context ctx, shell::App& app, Args args) {
       return ctx.work.launcher_account_cancel(app, args.command());
     }}},
    {"launcher_account_logout",
     BlockingRun{command_work<&CommandWork::launcher_account_logout>},
     kAccountUnavailable},

    {"discord_presence_update", MainThreadRun{[](Context ctx, shell::App& app, Args args) -> JsonResult {
       auto request = args.required<discord_presence::PresenceRequest>("request");
       NOXAR_TRY(request);
       return ctx.work.discord_presence_update(app, args.command(), request.value());
     }}},
    {"discord_presence_status", MainThreadRun{[](Context ctx, shell::App& app, Args args) {
       return ctx.work.discord_presence_status(app, args.command());
     }}},

    {"crash_capture_setting", MainThreadRun{[](Context ctx, shell::App& app, Args args) {
       return ctx.work.crash_capture_setting(app, args.command());
     }}},
    {"set_crash_capture", MainThreadRun{[](Context ctx, shell::App& app, Args args) -> JsonResult {
       // A missing key is an error and is not read as false, so an incomplete call cannot switch
       // the setting off.
       auto enabled = args.required<bool>("enabled");
       NOXAR_TRY(enabled);
       return ctx.work.set_crash_capture(app, args.command(), enabled.value());
     }}},
    {"crash_reports_list",
     BlockingRun{command_work<&CommandWork::crash_reports_list>},
     {"Cannot list reports"}},
    {"crash_report_submit",
     BlockingRun{report_upload<&CommandWork::crash_report_submit>},
     {"Report task failed"}},
    {"crash_report_export",
     BlockingRun{report_upload<&CommandWork::crash_report_export>},
     {"Export task failed"}},
    {"crash_report_dismiss", MainThreadRun{[](Context ctx, shell::App& app, Args args) -> JsonResult {
       auto id = args.required<std::string>("id");
       NOXAR_TRY(id);
       return ctx.work.crash_report_dismiss(app, args.command(), id.value());
     }}},
    {"set_crash_report_language",
     MainThreadRun{[](Context ctx, shell::App& app, Args args) -> JsonResult {
       auto language = args.required<std::string>("language");
       NOXAR_TRY(language);
       return ctx.work.set_crash_report_language(app, args.command(), language.value());
     }}},
});

}  // namespace

// The span refers to a constant with static storage, so it and the records in it stay valid until
// the process ends.
std::span<const CommandRecord> command_table() {
  return kCommands;
}

const CommandRecord* find_command(std::string_view name) {
  for (const CommandRecord& record : kCommands) {
    // The comparison is exact and case-sensitive: "join_server" is found, "Join_Server" is not.
    // Callers must handle the null returned for an unknown name.
    if (record.name == name) return &record;
  }
  return nullptr;
}

}  // namespace noxar::app
