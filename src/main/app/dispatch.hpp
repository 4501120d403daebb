#pragma once
// The command table: the named commands from the page, answered inline on the main thread or as
// tasks of the async runtime.

#include <span>
#include <string_view>

#include "main/app/async_runtime.hpp"
#include "main/app/command_work.hpp"
#include "shell/app.hpp"
#include "shell/reply.hpp"

namespace noxar::app {

struct CommandContext {
  const CommandWork& work;
  AsyncRuntime& runtime;
};

// The launcher's dispatcher: default work table, process-wide runtime.
void dispatch_command(shell::App& app, shell::CommandMessage message);

// The same with the work and runtime given (tests); both must outlive every task started here.
void dispatch_command_with(const CommandContext& context, shell::App& app,
                           shell::CommandMessage message);

// The names of all commands in the table.
std::span<const std::string_view> command_names();

}  // namespace noxar::app
