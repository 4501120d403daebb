#pragma once
// The register of known values outlives the run. A crash ends the launcher, and the next start
// builds its report before anything is learned again: what earlier runs learned
// ("known-values.json", known_values_file.hpp) is loaded into the store's register first, so that
// report, its stored draft, its export and its upload leave it out too. The file never leaves the
// machine: the user alone may read it, it is replaced whole, and it holds no token in the clear.

#include <cstdint>
#include <optional>
#include <string>

#include "crash_reports/store/report_store.hpp"

namespace noxar::crash_reports {

// A value seen again is written with its new time only once its stored time is this old, so
// that learning the same values again writes nothing.
inline constexpr std::uint64_t kRememberedRefreshSeconds = 24 * 60 * 60;

// Loads the file into the store's register and, from then on, keeps every value added to the
// register in it, written only when it changed. A missing or damaged file gives an empty
// register. The result is the line to log when the file gave nothing or not everything.
std::optional<std::string> remember_player_values(const ReportStore& store);

}  // namespace noxar::crash_reports
