#pragma once
// The game session of one launch: opened by the join before the game starts, classified when
// the game ends. A clean exit leaves nothing; any other end becomes a report.

#include <cstdint>
#include <optional>

#include "common/result.hpp"
#include "crash_reports/store/report_context.hpp"
#include "game_world/world_capture.hpp"
#include "crash_reports/store/report_store.hpp"
#include "crash_reports/store/report_summary.hpp"
#include "session/game_status.hpp"

namespace noxar::crash_reports {

// Gives the context a new id, target "game" and the start time, writes its "session.json" and
// makes it the current session. On failure the current session stays as it was.
Status begin_game_crash_session(const ReportStore& store, ReportContext context);

// Once the game runs: with capture enabled, a crash watcher follows `pid` for the current
// session. Every failure is silent.
void watch_game_process(const ReportStore& store, std::uint32_t pid);

// The same for a game the Windows helper follows: the helper captures its crashes.
void watch_world_game(const ReportStore& store, const game_world::CaptureThrough& capture);

// After every phase change. On "exited" or "exitedEarly" the current session is taken out and
// classified; a summary comes back when a report was stored.
std::optional<ReportSummary> finish_game_crash_session(const ReportStore& store,
                                                       const session::GameStatus& status);

}  // namespace noxar::crash_reports
