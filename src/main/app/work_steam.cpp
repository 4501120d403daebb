// Steam work: the signed-in Steam account, read from the Steam library of the resolved game
// folder.

#include <charconv>

#include "common/json_record.hpp"
#include "game/skyrim_paths.hpp"
#include "join/server_operation.hpp"
#include "main/app/command_work.hpp"
#include "main/app/player_values.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::app {

crash_reports::PlayerValues steam_player(const steam_sign_in::SteamLearned& learned) {
  crash_reports::PlayerValues player;
  const std::string& text = learned.steam_id;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first character that is not a digit, so the end is checked too: "12ab"
  // parses as 12 but leaves "ab" and is dropped. Empty text and a number beyond 64 bits fail with
  // an error code. A dropped id does not stop the name and the secrets from being added.
  if (error == std::errc() && end == text.data() + text.size()) player.steam_ids.push_back(id);
  if (learned.persona_name) player.names.push_back(*learned.persona_name);
  player.secrets = learned.secrets;
  return player;
}

namespace work {

JsonResult steam_account(shell::App& app, const std::optional<std::string>& skyrim_dir) {
  auto game_dir = game::resolve_skyrim_dir(skyrim_dir);
  NOXAR_TRY(game_dir);
  auto account = steam_sign_in::query_steam_account(join::installed_server_system().steam, *game_dir);
  NOXAR_TRY(account);
  // Remembered only after the query succeeded, and before the reply carries the id and name out.
  remember_player(app, steam_player({account->steam_id, account->persona_name, {}}));
  return json::to_value(*account);
}

}  // namespace work
}  // namespace noxar::app
