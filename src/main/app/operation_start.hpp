#pragma once
// The start of a command that owns the game installation (prepare, join, restore): the operation
// flag and a copy of the session.

#include <string_view>

#include "common/result.hpp"
#include "main/app/operation_flag.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"

namespace noxar::app {

struct OperationStart {
  PreparationGuard guard;
  session::SessionState session;
};

// The busy text when another operation owns the flag; on any refusal the flag is left as it was
// found.
Result<OperationStart> start_operation(const shell::App& app, std::string_view command);

}  // namespace noxar::app
