/*
 * Looks each page message up by name in the command table and takes one of two paths. A
 * main-thread record is decoded, worked on and answered before the dispatcher returns. A blocking
 * record moves to a runtime worker for decoding, then to the blocking pool for its work, and the
 * completion there sends the reply.
 */
#include "main/app/dispatch.hpp"

#include <utility>

#include "shell/handlers.hpp"

namespace noxar::app {
namespace {

void run_blocking(const CommandContext& context, const CommandRecord& record,
                  const shell::App& app, const CommandArgs& args, const shell::Reply& reply) {
  Result<BlockingWork> work = std::get<BlockingRun>(record.run)(context, app, args);
  if (!work.ok()) {
    reply.err(work.error());
    return;
  }
  context.runtime.spawn_blocking(
      std::move(work).value(),
      [reply, failure = record.failure](BlockingOutcome<JsonResult> outcome) {
        if (auto* result = std::get_if<0>(&outcome)) {
          answer(reply, std::move(*result));
        } else {
          // No result was delivered, so the record's own text answers: text "Failed: " with cause
          // "stopped" gives "Failed: stopped" when with_cause is set, otherwise just "Failed: ".
          reply.err(failure(std::get<1>(outcome).description));
        }
      });
}

}  // namespace

void answer(const shell::Reply& reply, JsonResult result) {
  if (result.ok()) {
    reply.ok(std::move(result).value());
  } else {
    reply.err(result.error());
  }
}

void dispatch_command(shell::App& app, shell::CommandMessage message) {
  static const CommandContext context{default_command_work(), AsyncRuntime::global()};
  dispatch_command_with(context, app, std::move(message));
}

void dispatch_command_with(const CommandContext& context, shell::App& app,
                           shell::CommandMessage message) {
  const CommandRecord* record = find_command(message.name);
  if (record == nullptr) {
    message.reply.err(shell::command_not_found_text(message.name));
    return;
  }

  if (const auto* run = std::get_if<MainThreadRun>(&record->run)) {
    answer(message.reply, (*run)(context, app, CommandArgs(record->name, message.args)));
    return;
  }
  // The task may run after this function has returned, so it owns the arguments and its own app
  // and reply instead of referring to the message.
  context.runtime.spawn([context, record, app, args = std::move(message.args),
                         reply = message.reply]() {
    run_blocking(context, *record, app, CommandArgs(record->name, args), reply);
  });
}

}  // namespace noxar::app
