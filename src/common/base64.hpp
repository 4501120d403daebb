#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace noxar {

enum class Base64Alphabet { kStandard, kUrl };

// Without "=" padding: a padded spelling begins with the unpadded one.
std::string to_base64(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet);

}  // namespace noxar
