// Server work of prepare_server and join_server: the preparation, and for a join the Steam
// sign-in before it and the game launch after it.

#include "common/json_record.hpp"
#include "join/server_operation.hpp"
#include "main/app/command_work.hpp"
#include "main/app/player_values.hpp"

namespace noxar::app {

std::function<JsonResult(ServerOperation)> work::server_work(join::ServerSystem system) {
  return [system = std::move(system)](ServerOperation op) -> JsonResult {
    // The Steam sign-in's ticket, session and account are kept out of every later report.
    join::ServerSystem with_player = system;
    with_player.steam.learned = [player = op.reports.player](const steam_sign_in::SteamLearned& learned) {
      player->add(steam_player(learned));
    };
    // The guard lives in `op` and clears the operation-in-progress flag when this returns, on
    // every path.
    auto prepared = join::run_server_operation(
        {std::move(op.request), op.app, op.launch, op.cache_dir, op.session, op.reports},
        with_player);
    if (!prepared) return std::move(prepared).take_error();
    return json::to_value(*prepared);
  };
}

}  // namespace noxar::app
