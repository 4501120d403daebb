#pragma once
// What the Discord client is told the player is doing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "discord_presence/presence_records.hpp"

namespace noxar::discord_presence {

// Drops control characters and the bidirectional embedding, override and isolate controls, then
// keeps the first `count` characters (not bytes). Invalid UTF-8 is read as U+FFFD.
std::string sanitize_display_text(std::string_view text, std::size_t count);

// The activity object for SET_ACTIVITY, or null when presence is "disabled".
json::Value build_activity(const PresenceRequest& settings, std::uint64_t started_at);

}  // namespace noxar::discord_presence
