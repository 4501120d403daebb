// Steam work: the signed-in Steam account, read from the Steam library of the resolved game
// folder.

#include <charconv>

#include "common/json_record.hpp"
#include "game/skyrim_paths.hpp"
#include "main/app/work_parts.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::app::work {
namespace {

std::optional<std::uint64_t> parse_steam_id(const std::string& text) {
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace

JsonResult steam_account(shell::App& app, const std::optional<std::string>& skyrim_dir) {
  auto game_dir = game::resolve_skyrim_dir(skyrim_dir);
  NOXAR_TRY(game_dir);
  auto account =
      steam_sign_in::query_steam_account(steam_sign_in::default_steam_runtime(), *game_dir);
  NOXAR_TRY(account);
  crash_reports::PlayerValues player;
  if (auto id = parse_steam_id(account->steam_id)) player.steam_ids.push_back(*id);
  if (account->persona_name) player.names.push_back(*account->persona_name);
  remember_player(app, player);
  return json::to_value(*account);
}

}  // namespace noxar::app::work
