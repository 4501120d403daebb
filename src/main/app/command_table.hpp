#pragma once
// The command table: one record per command, with its name, where it runs, how its arguments are
// decoded and the work they go to. A new command is a record in command_table.cpp, its work (a
// slot in command_work.hpp, the body in a work_<subsystem>.cpp) and its entry in the page's
// commands.ts, which a test compares with this table.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "main/app/async_runtime.hpp"
#include "main/app/command_args.hpp"
#include "main/app/command_work.hpp"
#include "main/app/unique_task.hpp"

namespace noxar::app {

struct CommandContext {
  const CommandWork& work;
  AsyncRuntime& runtime;
};

// Decodes and works on the main thread, answering before it returns.
using MainThreadRun = JsonResult (*)(const CommandContext&, shell::App&, const CommandArgs&);

// Decodes on a runtime worker and gives the work for the blocking pool; an error is the answer.
using BlockingWork = UniqueCall<JsonResult>;
using BlockingRun = Result<BlockingWork> (*)(const CommandContext&, const shell::App&,
                                             const CommandArgs&);

// A blocking command's answer when its task delivers no result: the text, followed by the task's
// own description when `with_cause`.
struct TaskFailureText {
  std::string_view text;
  bool with_cause = false;

  std::string operator()(const std::string& cause) const {
    return with_cause ? std::string(text) + cause : std::string(text);
  }
};

struct CommandRecord {
  std::string_view name;
  std::variant<MainThreadRun, BlockingRun> run;
  TaskFailureText failure{};
};

std::span<const CommandRecord> command_table();

// The record of that exact name, or null.
const CommandRecord* find_command(std::string_view name);

}  // namespace noxar::app
