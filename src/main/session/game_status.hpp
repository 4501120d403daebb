#pragma once
// The current or last game session as the front end, the status file and the crash-report store
// see it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace noxar::session {

enum class GamePhase {
  kIdle,
  kStarting,
  kLaunchFailed,
  kRunning,
  kNotStarted,
  kCheckFailed,
  kExited,
  kExitedEarly,
};

// The camelCase wire text of a phase ("idle", "launchFailed", ...).
std::string_view phase_name(GamePhase phase);
std::optional<GamePhase> phase_from_name(std::string_view name);

struct GameStatus {
  std::string operation_id;
  GamePhase phase = GamePhase::kIdle;
  std::optional<std::uint32_t> pid;
  std::uint64_t elapsed_seconds = 0;
  std::string diagnostics_path;
  // Absent until the game has ended with a readable code.
  std::optional<std::uint32_t> exit_code;

  bool operator==(const GameStatus&) const = default;
};

}  // namespace noxar::session
