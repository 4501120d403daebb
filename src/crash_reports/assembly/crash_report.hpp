#pragma once
// Turning a session's end into a stored report in state "draft": the session's facts, the
// watcher's exception record, the report language, the game binaries, the machine's facts and
// the redacted tails of five logs, within the document's size limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/environment.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/version.hpp"
#include "crash_reports/redaction/known_values.hpp"
#include "crash_reports/store/report_context.hpp"
#include "crash_reports/store/report_store.hpp"
#include "crash_reports/store/report_summary.hpp"

namespace noxar::crash_reports {

// The game's binaries are hashed up to this size, so that a huge file is never read.
inline constexpr std::uint64_t kHashCapBytes = 134'217'728;

inline constexpr std::string_view kGameCrash = "gameCrash";
inline constexpr std::string_view kGameExitUnknown = "gameExitUnknown";
inline constexpr std::string_view kLauncherCrash = "launcherCrash";
inline constexpr std::string_view kLauncherPanic = "launcherPanic";
inline constexpr std::string_view kLauncherExitUnknown = "launcherExitUnknown";

inline constexpr std::size_t kMaxLogTailBytes = 65'536;
inline constexpr std::size_t kMaxReportBytes = 1'048'576;
inline constexpr std::size_t kMaxLoadOrderEntries = 512;
inline constexpr std::size_t kCutLogChars = 8'192;
inline constexpr const char* kLauncherVersion = NOXAR_VERSION_TEXT;
inline constexpr const char* kLauncherBuildId = NOXAR_VERSION_TEXT "-1793052930";

// "0x" and eight upper-case hex digits.
std::string exit_code_text(std::uint32_t code);

// The largest exception record a crash watcher leaves that is taken; one of 64 KiB is refused.
inline constexpr std::uint64_t kMaxExceptionFileBytes = 65'535;

// The watcher's exception record in a report folder, when it is there, small enough and JSON.
std::optional<json::Value> read_exception_record(const std::filesystem::path& folder);

// Writes "record.json" into the folder of the context's id, replacing any record there, and
// returns the new report's summary. Takes no store lock.
Result<ReportSummary> build_crash_report(const ReportStore& store, const ReportContext& context,
                                         std::string_view event_kind,
                                         std::optional<std::uint32_t> exit_code,
                                         std::uint64_t elapsed_seconds);

// One log's excerpt: name, available, truncated, contents (the redacted last 64 KiB, the
// `known` values redacted too). A log not written from two seconds before `session_start` on
// belongs to an earlier session and is unavailable. Never fails.
json::Value read_log_tail(std::string_view name, const std::filesystem::path& path,
                          std::uint64_t session_start, const KnownValues& known);

// The document's free texts (log contents, load-order entries, the comment) redacted again with
// what is known now, before the document leaves the machine. Other members stay as they are.
json::Value redact_document_again(json::Value document, const KnownValues& known);

// Where the SKSE logs of the game at `game_dir` are: %USERPROFILE%/Documents when the player set
// it, else the Documents folder of the game's Wine prefix, else the user's Documents, joined
// with "My Games/Skyrim Special Edition/SKSE"; the empty path when none is known.
std::filesystem::path skse_log_folder(const std::filesystem::path& game_dir,
                                      const Environment& env);

}  // namespace noxar::crash_reports
