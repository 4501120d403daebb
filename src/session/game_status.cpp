/*
 * Translates game phases to and from their wire text by scanning one shared table; an unlisted
 * phase reads "idle", an unlisted text gives nullopt.
 */
#include "session/game_status.hpp"

namespace noxar::session {

std::string_view phase_name(GamePhase phase) {
  for (const auto& [name, value] : json::EnumTraits<GamePhase>::values) {
    if (value == phase) return name;
  }
  return "idle";
}

std::optional<GamePhase> phase_from_name(std::string_view name) {
  for (const auto& [text, value] : json::EnumTraits<GamePhase>::values) {
    if (text == name) return value;
  }
  return std::nullopt;
}

}  // namespace noxar::session
