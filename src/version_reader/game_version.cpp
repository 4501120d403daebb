/*
 * Converts versions between four numeric parts and dotted text, accepting only text with exactly
 * four parts from 0 to 65535.
 */
#include "version_reader/game_version.hpp"

#include <vector>

namespace noxar::version_reader {

std::string format_game_version(const GameVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) +
         "." + std::to_string(v.revision);
}

std::string format_skse_version(const GameVersion& v) {
  if (v.major != 0) return format_game_version(v);
  return std::to_string(v.minor) + "." + std::to_string(v.build) + "." + std::to_string(v.revision);
}

namespace {

bool parse_part(std::string_view piece, std::uint16_t& out) {
  if (piece.empty()) return false;
  std::uint32_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after every digit, so the value is at most 65535 before each multiplication and
    // cannot overflow 32 bits, however long the piece.
    if (value > 65535) return false;
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

Result<GameVersion> parse_game_version(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // The text after the last dot is kept even when empty, so "1.2.3." has four pieces and is
    // refused by parse_part instead.
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  if (pieces.size() != 4) {
    return fail("Use a complete game version, for example 1.7.104.0: " + std::string(text));
  }
  GameVersion v;
  std::uint16_t* parts[4] = {&v.major, &v.minor, &v.build, &v.revision};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!parse_part(pieces[i], *parts[i]))
      return fail("Invalid game version: " + std::string(text));
  }
  return v;
}

}  // namespace noxar::version_reader
