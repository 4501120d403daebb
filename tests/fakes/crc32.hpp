#pragma once
// CRC-32 (zlib's polynomial) worked out bit by bit, independent of the launcher's own, for the
// manifests that fakes and benchmarks write.

#include <cstdint>
#include <string_view>

namespace noxar_test {

inline std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace noxar_test
