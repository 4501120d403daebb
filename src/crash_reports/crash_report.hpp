#pragma once
// Turning a session's end into a stored report in state "draft".
//
// This is the bare report: event kind, times, exit code and the watcher's exception record.
// The full document (settings language, game binaries, system facts, log tails, redaction and
// the size rule) is assembled here once those parts exist; callers will not change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "crash_reports/report_context.hpp"
#include "crash_reports/report_store.hpp"
#include "crash_reports/report_summary.hpp"

namespace noxar::crash_reports {

inline constexpr std::string_view kGameCrash = "gameCrash";
inline constexpr std::string_view kGameExitUnknown = "gameExitUnknown";
inline constexpr std::string_view kLauncherCrash = "launcherCrash";
inline constexpr std::string_view kLauncherPanic = "launcherPanic";
inline constexpr std::string_view kLauncherExitUnknown = "launcherExitUnknown";

// "0x" and eight upper-case hex digits.
std::string exit_code_text(std::uint32_t code);

// Writes "record.json" into the folder of the context's id, replacing any record there, and
// returns the new report's summary. Takes no store lock.
Result<ReportSummary> build_crash_report(const ReportStore& store, const ReportContext& context,
                                         std::string_view event_kind,
                                         std::optional<std::uint32_t> exit_code,
                                         std::uint64_t elapsed_seconds);

}  // namespace noxar::crash_reports
