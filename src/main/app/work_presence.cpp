// Discord presence work of the two presence commands.

#include "discord_presence/presence_state.hpp"
#include "main/app/managed_state.hpp"
#include "main/app/command_work.hpp"
#include "main/app/player_values.hpp"

namespace noxar::app::work {
namespace {

using discord_presence::DiscordPresence;

// Both presence commands end here. A failure passes on its error and remembers nothing; a success
// hands any Discord name to remember_player before the reply is built, so the name is registered
// before the caller sees the status.
JsonResult status_json(const shell::App& app, const Result<discord_presence::PresenceStatus>& status) {
  if (!status.ok()) return Error{status.error()};
  // The Discord user's name is kept out of every later report.
  if (const auto& user = status.value().discord_user) {
    crash_reports::PlayerValues player;
    player.names.push_back(*user);
    remember_player(app, player);
  }
  return json::to_value(status.value());
}

}  // namespace

JsonResult discord_presence_update(shell::App& app, std::string_view command,
                                   const discord_presence::PresenceRequest& request) {
  // The lookup runs anew for each command, and its failure returns here, before Discord presence
  // is touched.
  auto presence = managed_state<DiscordPresence>(app, "presence", command);
  NOXAR_TRY(presence);
  return status_json(app, discord_presence::discord_presence_update(*presence.value(), request));
}

// Reports through the same status_json as an update, so a name first seen here is remembered too.
JsonResult discord_presence_status(shell::App& app, std::string_view command) {
  auto presence = managed_state<DiscordPresence>(app, "presence", command);
  NOXAR_TRY(presence);
  return status_json(app, discord_presence::discord_presence_status(*presence.value()));
}

}  // namespace noxar::app::work
