/*
 * Copies a path's native bytes into text, keeping valid UTF-8 sequences and replacing each byte
 * that starts none.
 */
#include "main/session/path_text.hpp"

#include <cstdint>

namespace noxar::session {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t valid_sequence(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len;
  // Only the second byte's range varies: the narrowed bounds shut out overlong forms (E0, F0),
  // surrogates (ED) and values above U+10FFFF (F4).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

std::string path_to_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t len = valid_sequence(raw, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte, not the whole expected length, so valid text after a broken sequence
      // survives: E2 82 41 gives two U+FFFD, then "A".
      ++i;
    } else {
      out.append(raw, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace noxar::session
