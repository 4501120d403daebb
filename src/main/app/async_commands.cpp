// The asynchronous commands: decoded on a runtime worker, their work on the blocking pool.

#include <utility>

#include "main/app/command_handlers.hpp"
#include "main/app/managed_state.hpp"

namespace noxar::app::commands {
namespace {

// Runs `work` on the blocking pool and answers with its result; when the task delivers none,
// with `failure(description)`.
template <class Work, class Failure>
void run_blocking(const CommandContext& ctx, const shell::Reply& reply, Work work,
                  Failure failure) {
  // The work runs after the command handler may have returned, so it must own what it uses. Both
  // branches of the callback answer the reply; without the second, a task that ended without a
  // result would leave the command unanswered.
  ctx.runtime.spawn_blocking(std::move(work),
                             [reply, failure](BlockingOutcome<JsonResult> outcome) mutable {
                               if (auto* result = std::get_if<0>(&outcome)) {
                                 answer(reply, std::move(*result));
                               } else {
                                 reply.err(failure(std::get<1>(outcome).description));
                               }
                             });
}

// Ignores the task's description, so the caller sees the same text whatever went wrong in the
// task.
auto fixed_text(std::string text) {
  return [text = std::move(text)](const std::string&) { return text; };
}

// A work function that takes the application handle, bound to a copy of it.
template <class Fn, class... Args>
auto with_app(const Fn& fn, shell::App app, Args... args) {
  // Function, handle and arguments are all captured by value, so the call does not depend on the
  // handler's parameters still existing.
  return [fn, app, args...]() mutable { return fn(app, args...); };
}

// Takes the operation flag and copies the session; on refusal answers the command itself and
// gives nothing, with the flag left as it was found.
struct OperationStart {
  // Stands for the operation flag: whoever owns this object decides how long other operations are
  // refused, so it must travel with the work.
  PreparationGuard guard;
  session::SessionState session;
};
// The flag is tried first, so a second operation is told it is busy before the session is looked
// up. If the lookup then fails, the local guard goes out of scope and gives the flag back.
std::optional<OperationStart> start_operation(const shell::App& app, const CommandArgs& args,
                                              const shell::Reply& reply) {
  std::optional<PreparationGuard> guard = try_take_operation_flag();
  if (!guard) {
    reply.err(kOperationBusyText);
    return std::nullopt;
  }
  auto session = managed_state<session::SessionState>(app, "session", args.command());
  if (!session.ok()) {
    reply.err(session.error());
    return std::nullopt;
  }
  // Copies the session out of the managed state, so the operation has its own on the pool.
  return OperationStart{std::move(*guard), *session.value()};
}

// The request is decoded before the flag is taken, so a malformed command is answered with its own
// error even during another operation and never disturbs the flag. After that come the flag and
// session, the report store and the cache directory; the first one that fails answers the command
// and ends it.
void spawn_server_operation(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                            const shell::Reply& reply, bool launch) {
  auto request = connection::connect_request_arg(args.command(), args.json());
  if (!request.ok()) {
    reply.err(request.error());
    return;
  }

  std::optional<OperationStart> start = start_operation(app, args, reply);
  if (!start) return;
  auto reports = managed_state<crash_reports::ReportStore>(app, "reports", args.command());
  if (!reports.ok()) {
    reply.err(reports.error());
    return;
  }
  std::optional<std::filesystem::path> cache_dir = ctx.work.cache_dir();
  if (!cache_dir) {
    // Gives the flag back before answering, so a retry sent as soon as the error arrives does not
    // find it still taken.
    start.reset();
    reply.err("Launcher cache directory unavailable");
    return;
  }

  // The values are matched to members by position, so their order must follow ServerOperation.
  // Moving the guard in keeps the flag taken after this function returns, while the work waits for
  // or runs on the pool.
  ServerOperation operation{std::move(request).value(),
                            app,
                            launch,
                            std::move(*cache_dir),
                            std::move(start->session),
                            *reports.value(),
                            std::move(start->guard)};
  // The work function is copied out of ctx and the operation is moved in. The closure is mutable
  // because it hands the operation on by move, so it can be run only once.
  run_blocking(
      ctx, reply,
      [work = ctx.work.run_server_operation, operation = std::move(operation)]() mutable {
        return work(std::move(operation));
      },
      [](const std::string& description) { return "Server preparation failed: " + description; });
}

// Shared by submit and export. The arguments are tested in the order id, comment, contact,
// includeDump, and the first that is missing or of the wrong type gives the error.
Result<CrashReportUpload> upload_args(const CommandArgs& args) {
  CrashReportUpload upload;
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

}  // namespace

// Takes the same path as join_server; only the launch flag differs.
void prepare_server(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                    shell::Reply reply) {
  spawn_server_operation(ctx, std::move(app), args, reply, false);
}

void join_server(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                 shell::Reply reply) {
  spawn_server_operation(ctx, std::move(app), args, reply, true);
}

// Uses the same operation flag as prepare_server and join_server, so files are not restored while
// a server is being prepared. If the task fails, its description is passed on as it is.
void restore_skyrim(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                    shell::Reply reply) {
  auto skyrim_dir = args.optional<std::string>("skyrimDir");
  if (!skyrim_dir.ok()) {
    reply.err(skyrim_dir.error());
    return;
  }
  // Comes after the argument check, so a wrong skyrimDir is refused without taking the flag.
  std::optional<OperationStart> start = start_operation(app, args, reply);
  if (!start) return;
  RestoreOperation operation{std::move(skyrim_dir).value(), std::move(start->session),
                             std::move(start->guard)};
  run_blocking(
      ctx, reply,
      [work = ctx.work.restore_original_files, operation = std::move(operation)]() mutable {
        return work(std::move(operation));
      },
      [](const std::string& description) { return description; });
}

// Takes no operation flag, so a lookup is not refused while a server operation runs.
void steam_account(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                   shell::Reply reply) {
  auto skyrim_dir = args.optional<std::string>("skyrimDir");
  if (!skyrim_dir.ok()) {
    reply.err(skyrim_dir.error());
    return;
  }
  run_blocking(ctx, reply, with_app(ctx.work.steam_account, app, std::move(skyrim_dir).value()),
               fixed_text("Steam account lookup failed"));
}

// The fallback text equals kAccountUnavailable, so a task that delivers nothing looks to the
// caller like an account that cannot be used.
void launcher_account_status(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                             shell::Reply reply) {
  run_blocking(ctx, reply, with_app(ctx.work.launcher_account_status, app, args.command()),
               fixed_text("accountUnavailable"));
}

// Also runs without the operation flag, so signing out is possible during a server operation.
void launcher_account_logout(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                             shell::Reply reply) {
  run_blocking(ctx, reply, with_app(ctx.work.launcher_account_logout, app, args.command()),
               fixed_text("accountUnavailable"));
}

void crash_reports_list(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                        shell::Reply reply) {
  run_blocking(ctx, reply, with_app(ctx.work.crash_reports_list, app, args.command()),
               fixed_text("Cannot list reports"));
}

void crash_report_submit(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                         shell::Reply reply) {
  // Decoded before anything is queued, so bad arguments do not occupy the blocking pool.
  auto upload = upload_args(args);
  if (!upload.ok()) {
    reply.err(upload.error());
    return;
  }
  run_blocking(
      ctx, reply,
      with_app(ctx.work.crash_report_submit, app, args.command(), std::move(upload).value()),
      fixed_text("Report task failed"));
}

// Reads the same four required arguments as crash_report_submit, so an export without a comment or
// contact member is refused too.
void crash_report_export(const CommandContext& ctx, shell::App app, const CommandArgs& args,
                         shell::Reply reply) {
  auto upload = upload_args(args);
  if (!upload.ok()) {
    reply.err(upload.error());
    return;
  }
  run_blocking(
      ctx, reply,
      with_app(ctx.work.crash_report_export, app, args.command(), std::move(upload).value()),
      fixed_text("Export task failed"));
}

}  // namespace noxar::app::commands
