#pragma once
// Runs the page's commands by their records: inline on the main thread, or decoded on a runtime
// worker with their work on the blocking pool.

#include <span>
#include <string_view>

#include "main/app/command_table.hpp"
#include "shell/app.hpp"
#include "shell/reply.hpp"

namespace noxar::app {

// The launcher's dispatcher: default work table, process-wide runtime.
void dispatch_command(shell::App& app, shell::CommandMessage message);

// The same with the work and runtime given (tests); both must outlive every task started here.
void dispatch_command_with(const CommandContext& context, shell::App& app,
                           shell::CommandMessage message);

// Sends a result: the value, or its error text.
void answer(const shell::Reply& reply, JsonResult result);

}  // namespace noxar::app
