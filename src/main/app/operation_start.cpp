/*
 * Claims the operation flag first, then copies the managed session; when that lookup fails, the
 * early return destroys the guard and so frees the flag.
 */
#include "main/app/operation_start.hpp"

#include "main/app/managed_state.hpp"

namespace noxar::app {

Result<OperationStart> start_operation(const shell::App& app, std::string_view command) {
  std::optional<PreparationGuard> guard = try_take_operation_flag();
  if (!guard) return Error{kOperationBusyText};
  auto session = managed_state<session::SessionState>(app, "session", command);
  NOXAR_TRY(session);
  return OperationStart{std::move(*guard), *session.value()};
}

}  // namespace noxar::app
