#pragma once
// The current or last game session as the front end, the status file and the crash-report store
// see it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json_record.hpp"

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

// JSON form: camelCase keys in this order; exitCode left out while unknown.
template <>
struct noxar::json::EnumTraits<noxar::session::GamePhase> {
  using P = noxar::session::GamePhase;
  static constexpr std::array<std::pair<std::string_view, P>, 8> values{{
      {"idle", P::kIdle},
      {"starting", P::kStarting},
      {"launchFailed", P::kLaunchFailed},
      {"running", P::kRunning},
      {"notStarted", P::kNotStarted},
      {"checkFailed", P::kCheckFailed},
      {"exited", P::kExited},
      {"exitedEarly", P::kExitedEarly},
  }};
};

template <>
struct noxar::json::RecordTraits<noxar::session::GameStatus> {
  using S = noxar::session::GameStatus;
  static constexpr std::string_view name = "GameStatus";
  static constexpr auto fields = std::make_tuple(
      field("operationId", &S::operation_id), field("phase", &S::phase), field("pid", &S::pid),
      field("elapsedSeconds", &S::elapsed_seconds),
      field("diagnosticsPath", &S::diagnostics_path),
      field("exitCode", &S::exit_code, OmitIfEmpty));
};
