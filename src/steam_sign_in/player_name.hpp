#pragma once
// The player-name rule: what the game server and the client settings accept as a player name.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace noxar::steam_sign_in {

inline constexpr std::size_t kMaxPlayerNameCodePoints = 32;
inline constexpr std::size_t kMaxPlayerNameBytes = 128;

// Control characters, "<", ">", and the invisible format and direction marks that could disguise
// a name. Shared with the normalisation of Steam persona names.
bool is_refused_name_character(char32_t code_point);

// Absent or blank: no name. Otherwise the name trimmed of white space, when it has at most 32
// code points and 128 bytes and no refused character; else "[PLAYER_NAME_INVALID]".
Result<std::optional<std::string>> validate_player_name(const std::optional<std::string>& name);

}  // namespace noxar::steam_sign_in
