#pragma once
// The launcher's plain-text log: "<unix seconds> <message>\n" per line, one older generation kept
// as "launcher.previous.log". Writing never fails anything.

#include <cstdint>
#include <string_view>

#include "session/session_state.hpp"

namespace noxar::session {

// Files above this size are moved aside before the next line.
inline constexpr std::uintmax_t kLogRotateBytes = 2'097'152;

void append_log_line(const SessionState& session, std::string_view message);

// The same with the time given, for callers (and tests) that bring their own clock.
void append_log_line_at(const SessionState& session, std::string_view message,
                        std::uint64_t unix_seconds);

}  // namespace noxar::session
