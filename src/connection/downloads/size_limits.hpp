#pragma once
// The sizes a server may ask a preparation to download: one file, and all files together.

#include <cstdint>

namespace noxar::connection {

inline constexpr std::uint64_t kMaxFileBytes = 8589934592ULL;      // 8 GiB
inline constexpr std::uint64_t kMaxPackageBytes = 68719476736ULL;  // 64 GiB

}  // namespace noxar::connection
