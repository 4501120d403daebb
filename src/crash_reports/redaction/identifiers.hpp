#pragma once
// The identifiers a report never carries, each found by a forward scan and replaced by a marker:
// web addresses (http, https, ws, wss and ftp in any letter case, also with JSON-escaped
// slashes) by their origin and e-mail addresses, non-ASCII letters included, by
// "[email removed]". Steam IDs have their own scan (steam_ids.hpp).

#include <string>
#include <string_view>

namespace noxar::crash_reports {

inline constexpr std::string_view kEmailRemoved = "[email removed]";
inline constexpr std::string_view kUrlRemoved = "[URL removed]";

// Each address becomes redact_url of it; an address already in that form stays as it is.
std::string replace_urls(std::string_view line);
std::string replace_emails(std::string_view line);

}  // namespace noxar::crash_reports
