// Game folder work of the folder checks, the settings import and the Steam account's folder.

#include "common/json_record.hpp"
#include "main/app/work_parts.hpp"
#include "game/install_checks.hpp"
#include "game/settings_import.hpp"
#include "game/skyrim_paths.hpp"

namespace noxar::app {

void add_game_work(CommandWork& work) {
  work.check_skyrim_install = [](shell::App&, const FolderQuery& q) -> JsonResult {
    return json::to_value(game::check_skyrim_install(q.skyrim_dir, q.language));
  };
  work.check_skyrim_environment = [](shell::App&, const FolderQuery& q) -> JsonResult {
    return json::to_value(game::check_skyrim_environment(q.skyrim_dir, q.language));
  };
  work.import_noxar_settings = [](shell::App&, const FolderQuery& q) -> JsonResult {
    return json::to_value(game::import_noxar_settings(q.skyrim_dir, q.language));
  };
  // The folder is resolved first so that a wrong folder answers with its own text; the Steam
  // query itself is not built yet.
  work.steam_account = [](shell::App&, const std::optional<std::string>& skyrim_dir) -> JsonResult {
    auto game_dir = game::resolve_skyrim_dir(skyrim_dir);
    NOXAR_TRY(game_dir);
    return not_available("steam_account");
  };
}

}  // namespace noxar::app
