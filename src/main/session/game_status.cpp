/*
 * Turns game phases into their wire texts and back, both by a linear search of one table, so the
 * two directions cannot disagree.
 */
#include "main/session/game_status.hpp"

#include <array>
#include <utility>

namespace noxar::session {
namespace {

// A new phase needs a row and a larger array size; without the row it is written as "idle" and
// reads back as kIdle.
constexpr std::array<std::pair<GamePhase, std::string_view>, 8> kPhaseNames{{
    {GamePhase::kIdle, "idle"},
    {GamePhase::kStarting, "starting"},
    {GamePhase::kLaunchFailed, "launchFailed"},
    {GamePhase::kRunning, "running"},
    {GamePhase::kNotStarted, "notStarted"},
    {GamePhase::kCheckFailed, "checkFailed"},
    {GamePhase::kExited, "exited"},
    {GamePhase::kExitedEarly, "exitedEarly"},
}};

}  // namespace

std::string_view phase_name(GamePhase phase) {
  for (const auto& [value, name] : kPhaseNames) {
    if (value == phase) return name;
  }
  return "idle";
}

std::optional<GamePhase> phase_from_name(std::string_view name) {
  for (const auto& [value, text] : kPhaseNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

}  // namespace noxar::session
