// Discord presence work of the two presence commands.

#include "discord_presence/presence_state.hpp"
#include "main/app/managed_state.hpp"
#include "main/app/work_parts.hpp"

namespace noxar::app {
namespace {

using discord_presence::DiscordPresence;

JsonResult status_json(const Result<discord_presence::PresenceStatus>& status) {
  if (!status.ok()) return Error{status.error()};
  return json::to_value(status.value());
}

}  // namespace

void add_presence_work(CommandWork& work) {
  work.discord_presence_update = [](shell::App& app, std::string_view command,
                                    const discord_presence::PresenceRequest& request) -> JsonResult {
    auto presence = managed_state<DiscordPresence>(app, "presence", command);
    NOXAR_TRY(presence);
    return status_json(discord_presence::discord_presence_update(*presence.value(), request));
  };
  work.discord_presence_status = [](shell::App& app, std::string_view command) -> JsonResult {
    auto presence = managed_state<DiscordPresence>(app, "presence", command);
    NOXAR_TRY(presence);
    return status_json(discord_presence::discord_presence_status(*presence.value()));
  };
}

}  // namespace noxar::app
