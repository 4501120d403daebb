// Steam work: the signed-in Steam account, read from the Steam library of the resolved game
// folder.

#include "common/json_record.hpp"
#include "game/skyrim_paths.hpp"
#include "main/app/command_work.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::app::work {

JsonResult steam_account(shell::App&, const std::optional<std::string>& skyrim_dir) {
  auto game_dir = game::resolve_skyrim_dir(skyrim_dir);
  NOXAR_TRY(game_dir);
  auto account =
      steam_sign_in::query_steam_account(steam_sign_in::default_steam_runtime(), *game_dir);
  NOXAR_TRY(account);
  return json::to_value(*account);
}

}  // namespace noxar::app::work
