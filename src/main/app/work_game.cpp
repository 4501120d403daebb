// Game folder work of the folder checks and the settings import.

#include "common/json_record.hpp"
#include "game/install_checks.hpp"
#include "game/settings_import.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app::work {

JsonResult check_skyrim_install(shell::App&, const FolderQuery& q) {
  return json::to_value(game::check_skyrim_install(q.skyrim_dir, q.language));
}

JsonResult check_skyrim_environment(shell::App&, const FolderQuery& q) {
  return json::to_value(game::check_skyrim_environment(q.skyrim_dir, q.language));
}

JsonResult import_noxar_settings(shell::App&, const FolderQuery& q) {
  return json::to_value(game::import_noxar_settings(q.skyrim_dir, q.language));
}

}  // namespace noxar::app::work
