#pragma once
// "settings.json" in the store root: the report language and whether crash capture is on.
// Keys the store does not use keep their value and place when the file is rewritten.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "crash_reports/store/report_store.hpp"

namespace noxar::crash_reports {

// The largest file a rewrite starts from; from 4 KiB on, a rewrite starts from an empty object.
inline constexpr std::uint64_t kMaxSettingsBytes = 4095;

// The stored object, or an empty one when the file is missing, too large, not JSON or not an
// object. Callers that rewrite the file hold records_lock.
json::Value read_capture_settings(const std::filesystem::path& root);

// True only for a JSON object whose "captureMinidumps" is the literal true; read up to the
// store's general cap, above the rewrite's.
bool capture_minidumps_enabled(const ReportStore& store);

Status set_capture_minidumps(const ReportStore& store, bool enabled);
// Accepts exactly "de", "en" or "ru".
Status set_report_language(const ReportStore& store, std::string_view language);

}  // namespace noxar::crash_reports
