#pragma once

#include <cstdint>
#include <span>

namespace noxar::shell {

inline constexpr int kWindowIconSize = 48;

// The window icon: 48 by 48 pixels, RGBA, rows top to bottom (9,216 bytes).
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace noxar::shell
