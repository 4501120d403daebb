#pragma once
// What the commands learn about the player, so that no later crash report carries it.

#include "crash_reports/redaction/known_values.hpp"
#include "shell/app.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::app {

namespace work {
// Adds to the report store's register, when the application has a store (work_reports.cpp).
void remember_player(const shell::App& app, const crash_reports::PlayerValues& values);
}  // namespace work

// What a Steam query or sign-in learned, as crash reports leave it out (work_steam.cpp).
crash_reports::PlayerValues steam_player(const steam_sign_in::SteamLearned& learned);

}  // namespace noxar::app
