#pragma once
// Names and addresses that logs write without the forms the other scans look for: a variable
// naming the account ("USERNAME=jane"), a Windows account with its machine or domain
// ("DESKTOP-7QJ1K2L\jane"), a Windows security identifier ("S-1-5-21-…"), an address without a
// scheme ("127.0.0.1:7777/connect?sig=…", "discord.com/api/webhooks/…"), a request line
// ("GET /path?query HTTP/1.1") and a "Location:" header. Names become "[name removed]", security
// identifiers "[SID removed]", and an address keeps its host and loses path and query to
// "[path removed]"; a request line keeps its path unless it holds a replaced value or a secret.

#include <string>
#include <string_view>

namespace noxar::crash_reports {

inline constexpr std::string_view kSidRemoved = "[SID removed]";
inline constexpr std::string_view kPathRemoved = "[path removed]";

std::string replace_account_names(std::string_view line);
std::string replace_bare_addresses(std::string_view line);

}  // namespace noxar::crash_reports
