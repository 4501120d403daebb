#pragma once
// The end of the launcher as the work sees it: once the exit asks for it, blocking work stops at
// its next safe point (between two files, never inside a journal write or a copy) and network
// transfers end at once, so the exit can wait for every thread of ours before the process's own
// clean-up runs.

#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"

namespace noxar {

// The answer of work that stopped because the launcher is ending.
inline constexpr std::string_view kShutdownText = "The launcher is closing";

// The launcher's own; requested once, at exit. Never destroyed, so work that outlives the exit's
// wait can still read it.
StopSignal& shutdown_signal();

// A safe point: fails with kShutdownText once `stop` is requested.
Status stop_point(const StopSignal& stop);

}  // namespace noxar
