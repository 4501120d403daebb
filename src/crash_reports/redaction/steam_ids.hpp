#pragma once
// Steam IDs of any player, found by the structure of the ID rather than by one player's value,
// in the forms game, server and mod logs write them:
// - the 64-bit value in decimal, or in hexadecimal with or without "0x", zero-padded to 16
//   digits or not, in either case, when its universe, account type and instance make an
//   individual's account; and, as before, any seventeen digits that begin 7656119;
// - "[U:1:n]" with any account-type letter Steam writes and an optional instance
//   ("[A:1:n:i]"), and "U:1:n" without the brackets;
// - "STEAM_X:Y:Z" (X 0 to 5, Y 0 or 1);
// - the account number after a Steam key word ("accountid=n", "\"account_id\": n",
//   "SteamID32 n", "<accountid>n") and as the folder of Steam's "userdata" ("userdata\n\").
// No digit may touch a decimal form, no hexadecimal digit a hexadecimal one. Each becomes
// "[Steam ID removed]", escaped punctuation ("%3A", "%5B", "\u003a") read as written out.

#include <cstdint>
#include <string>
#include <string_view>

namespace noxar::crash_reports {

inline constexpr std::string_view kSteamIdRemoved = "[Steam ID removed]";
// "STEAM_X:" writes the public universe as 0 in older games, as 1 in newer ones; X goes up to 5.
inline constexpr unsigned kLastLegacySteamUniverse = 5;

// The fields of a 64-bit Steam ID, from the lowest bits up.
struct SteamIdParts {
  std::uint32_t account = 0;   // 32 bits
  std::uint32_t instance = 0;  // 20 bits
  unsigned type = 0;           // 4 bits
  unsigned universe = 0;       // 8 bits
};
SteamIdParts steam_id_parts(std::uint64_t id);
// The letter of "[X:1:n]" for an account type; 'I' for a type Steam gives none.
char steam_id_type_letter(unsigned type);
// A person's account (not a server's, a group's or a chat's) in a real universe.
bool is_individual_steam_id(std::uint64_t id);

std::string replace_steam_ids(std::string_view line);

}  // namespace noxar::crash_reports
