/*
 * Encodes bytes by shifting them through a bit buffer and emitting one digit for each six bits, in
 * either alphabet.
 */
#include "common/base64.hpp"

#include <string_view>

namespace noxar {

std::string to_base64(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet) {
  const std::string_view digits =
      alphabet == Base64Alphabet::kStandard
          ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
          : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(digits[(bits >> count) & 0x3F]);
    }
  }
  // One leftover byte leaves 2 bits and two leave 4, filled up with low zeros: 0xFF gives "/w".
  if (count > 0) out.push_back(digits[(bits << (6 - count)) & 0x3F]);
  return out;
}

}  // namespace noxar
