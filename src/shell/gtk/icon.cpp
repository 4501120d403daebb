/*
 * Draws the window icon at compile time: each pixel is tested against a rounded square, then
 * against the letter, and the finished table is handed out as a view of static storage, valid for
 * the whole run.
 */
#include "shell/gtk/icon.hpp"

#include <array>

namespace noxar::shell {
namespace {

constexpr int kSize = kWindowIconSize;
using Pixels = std::array<std::uint8_t, kSize * kSize * 4>;

constexpr bool inside_rounded_square(int x, int y) {
  constexpr int kMargin = 2, kRadius = 10;
  const int lo = kMargin + kRadius, hi = kSize - 1 - kMargin - kRadius;
  if (x < kMargin || y < kMargin || x > kSize - 1 - kMargin || y > kSize - 1 - kMargin)
    return false;
  // Clamping to the nearest corner centre rounds only the corners: (2, 2) is measured from (12,
  // 12), 200 > 100, so it is out; (2, 20) gives exactly 100 and is in.
  const int cx = x < lo ? lo : (x > hi ? hi : x);
  const int cy = y < lo ? lo : (y > hi ? hi : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
}

// A light "N": two stems and the diagonal between them.
constexpr bool on_letter(int x, int y) {
  if (y < 12 || y > 35) return false;
  if ((x >= 13 && x <= 17) || (x >= 30 && x <= 34)) return true;
  const int diagonal = 13 + (y - 12) * 17 / 23;  // from the top of the left stem to the bottom
  return x >= diagonal && x <= diagonal + 4;     // of the right one
}

constexpr Pixels make_icon() {
  Pixels px{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* p = &px[(y * kSize + x) * 4];
      if (!inside_rounded_square(x, y)) continue;  // transparent
      if (on_letter(x, y)) {
        p[0] = 0xf2, p[1] = 0xe6, p[2] = 0xc8;
      } else {
        p[0] = static_cast<std::uint8_t>(28 + y);
        p[1] = static_cast<std::uint8_t>(24 + y / 2);
        // At most 70 + 45 + 45 = 160, so it fits a byte.
        p[2] = static_cast<std::uint8_t>(70 + x + y);
      }
      p[3] = 0xff;
    }
  }
  return px;
}

constexpr Pixels kIcon = make_icon();

}  // namespace

std::span<const std::uint8_t> window_icon_rgba() {
  return kIcon;
}

}  // namespace noxar::shell
