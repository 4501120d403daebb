/*
 * Trims a player name, measures it in bytes and code points, then decodes it to look for refused
 * characters.
 */
#include "steam_sign_in/player_name.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "common/text.hpp"

namespace noxar::steam_sign_in {

bool is_refused_name_character(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U'<' || c == U'>' ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x206f) || c == 0xfeff;
}

Result<std::optional<std::string>> validate_player_name(const std::optional<std::string>& name) {
  if (!name) return std::optional<std::string>();
  std::string_view trimmed = text::trim_white_space(*name);
  if (trimmed.empty()) return std::optional<std::string>();
  // Both limits are needed: 33 ASCII letters pass the byte limit but not the other, while 32
  // four-byte characters fill exactly 128 bytes. The byte limit also keeps the cast to int32_t
  // below in range.
  if (trimmed.size() > kMaxPlayerNameBytes ||
      text::code_point_count(trimmed) > kMaxPlayerNameCodePoints) {
    return fail("[PLAYER_NAME_INVALID]");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const auto length = static_cast<std::int32_t>(trimmed.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    // Moves `at` past one code point; ill-formed bytes give a negative c, which the character test
    // skips.
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && is_refused_name_character(static_cast<char32_t>(c))) {
      return fail("[PLAYER_NAME_INVALID]");
    }
  }
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace noxar::steam_sign_in
