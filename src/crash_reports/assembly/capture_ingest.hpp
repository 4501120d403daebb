#pragma once
// Start-up: captures that crash watchers left in report folders become reports, or complete the
// report already there.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "crash_reports/store/report_store.hpp"

namespace noxar::crash_reports {

inline constexpr std::size_t kMaxIngestedEntries = 256;
// The largest session.json taken; one of 64 KiB is refused.
inline constexpr std::uint64_t kMaxSessionFileBytes = 65'535;

// The exit code in an exception record's "exceptionCode": leading "0x" removed (as often as it
// stands), then an unsigned 32-bit hexadecimal number with an optional "+".
std::optional<std::uint32_t> exception_code_value(const json::Value& capture);

// Examines at most 256 entries of "reports"; nothing here fails.
void ingest_captures(const ReportStore& store);

}  // namespace noxar::crash_reports
