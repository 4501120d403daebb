/*
 * Turns bytes into hexadecimal or percent-encoded text and hexadecimal text back into bytes, two
 * digits per byte with the high half first.
 */
#include "common/hex.hpp"

#include "common/text.hpp"

namespace noxar {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string percent_encode_path(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // A plain char may be signed, and a negative value shifted right would index outside the digit
    // table.
    const auto b = static_cast<std::uint8_t>(c);
    out += '%';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = text::ascii_hex_value(text[i]);
    const int low = text::ascii_hex_value(text[i + 1]);
    // One bad digit discards everything decoded so far; empty text gives an empty vector, not
    // nullopt.
    if (high < 0 || low < 0) return std::nullopt;
    // "fF" gives 15 * 16 + 15 = 255.
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

}  // namespace noxar
