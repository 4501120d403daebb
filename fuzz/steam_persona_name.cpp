// A persona name as the Steam library hands it over (any bytes): the normalised name, when there
// is one, is a player name the player-name rule accepts unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "steam_sign_in/player_name.hpp"
#include "steam_sign_in/steam_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = noxar::steam_sign_in;
  const auto name =
      s::normalize_persona_name(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!name) return 0;
  auto checked = s::validate_player_name(*name);
  if (!checked.ok() || *checked != name) __builtin_trap();
  return 0;
}
