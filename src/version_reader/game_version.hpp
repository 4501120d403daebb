#pragma once
// File version of a Windows executable and its text forms.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace noxar::version_reader {

struct GameVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;

  friend bool operator==(const GameVersion&, const GameVersion&) = default;
};

// "1.6.1170.0"
std::string format_game_version(const GameVersion& version);

// The loader's file version carries a zero major number, which is dropped: "2.2.6".
std::string format_skse_version(const GameVersion& version);

// Exactly four dot-separated decimal parts, each 0..65535; leading zeros allowed, no trimming.
Result<GameVersion> parse_game_version(std::string_view text);

}  // namespace noxar::version_reader
