#pragma once
// The identifiers a report never carries, each found by a forward scan and replaced by a marker:
// web addresses (http, https, ws, wss and ftp in any letter case, also with JSON-escaped
// slashes) by their origin, Steam IDs by "[Steam ID removed]" and e-mail addresses, non-ASCII
// letters included, by "[email removed]".

#include <string>
#include <string_view>

namespace noxar::crash_reports {

inline constexpr std::string_view kSteamIdRemoved = "[Steam ID removed]";
inline constexpr std::string_view kEmailRemoved = "[email removed]";
inline constexpr std::string_view kUrlRemoved = "[URL removed]";

// Each address becomes redact_url of it; an address already in that form stays as it is.
std::string replace_urls(std::string_view line);
// Seventeen ASCII digits beginning 7656119 that no other digit touches, letters around or not.
std::string replace_steam_ids(std::string_view line);
std::string replace_emails(std::string_view line);

}  // namespace noxar::crash_reports
