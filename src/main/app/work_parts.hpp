#pragma once
// Each subsystem's part of the launcher's work table, filled in over the not-yet-available
// defaults.

#include "join/server_operation.hpp"
#include "connection/files/restore.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app {

void add_report_work(CommandWork& work);
void add_presence_work(CommandWork& work);
void add_game_work(CommandWork& work);
void add_restore_work(CommandWork& work);
void add_steam_work(CommandWork& work);
void add_server_build_work(CommandWork& work);
void add_account_work(CommandWork& work);
void add_server_work(CommandWork& work);

// restore_skyrim's work over the given way of finding the game.
std::function<JsonResult(RestoreOperation)> restore_work(connection::GameFolders game);
// prepare_server and join_server over the given way of reaching the machine.
std::function<JsonResult(ServerOperation)> server_work(join::ServerSystem system);

}  // namespace noxar::app
