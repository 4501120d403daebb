// Server work of prepare_server and join_server: the preparation, and for a join the Steam
// sign-in before it and the game launch after it.

#include "common/json_record.hpp"
#include "join/server_operation.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app {

std::function<JsonResult(ServerOperation)> work::server_work(join::ServerSystem system) {
  return [system = std::move(system)](ServerOperation op) -> JsonResult {
    // The guard lives in `op` and clears the operation-in-progress flag when this returns, on
    // every path.
    auto prepared = join::run_server_operation(
        {std::move(op.request), op.app, op.launch, op.cache_dir, op.session, op.reports}, system);
    if (!prepared) return std::move(prepared).take_error();
    return json::to_value(*prepared);
  };
}

}  // namespace noxar::app
