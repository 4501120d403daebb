#pragma once
// Each subsystem's part of the launcher's work table, filled in over the not-yet-available
// defaults.

#include "main/app/command_work.hpp"

namespace noxar::app {

void add_report_work(CommandWork& work);
void add_presence_work(CommandWork& work);
void add_game_work(CommandWork& work);
void add_restore_work(CommandWork& work);

}  // namespace noxar::app
