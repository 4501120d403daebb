#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace noxar {

// Lower-case hexadecimal digits, two per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Every byte as "%" and two upper-case hexadecimal digits, letters and digits included, so a
// resource name is always one safe segment of a download address.
std::string percent_encode_path(std::string_view bytes);
// Accepts digits of either case; nullopt for an odd length or any other character.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace noxar
