#pragma once
// The one redaction every free text passes before it enters a report. Line ends of every kind
// split the text, and control and invisible format characters go, before anything is matched;
// then a private key's block is dropped, lines that may carry a credential are dropped whole, and
// what identifies the player is replaced by fixed markers: first the values the launcher knows
// (known_values.hpp), then what has an identifier's shape (web addresses, user folders, account
// names, Steam IDs, e-mail addresses). The result is bounded in lines and characters. Redacting a
// redacted text changes nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "crash_reports/redaction/known_values.hpp"

namespace noxar::crash_reports {

inline constexpr std::size_t kMaxRedactedLines = 1500;
inline constexpr std::size_t kMaxRedactedLineChars = 2048;

// The prefix with which the account service's live tokens begin; a line holding it is dropped.
inline constexpr std::string_view kLiveTokenPrefix = "nxh_live_";

inline constexpr std::string_view kCredentialLineRemoved = "[credential-bearing line removed]";
inline constexpr std::string_view kPrivateKeyRemoved = "[private key removed]";

// Pure; any number of threads may call it. Invalid UTF-8 in the input is read lossily. The
// known home folders are replaced wherever they stand, in any separator form, like the
// user-folder patterns' matches. No empty line ends the result.
std::string redact_text(std::string_view text, const KnownValues& known);

// The replacement for one matched web address: its origin, "/" and "[path removed]", or
// "[URL removed]" when it does not parse. JSON-escaped slashes ("\/") are read as slashes.
std::string redact_url(std::string_view matched);

}  // namespace noxar::crash_reports
