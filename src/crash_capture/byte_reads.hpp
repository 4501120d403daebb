#pragma once
// Bounded little-endian reads over module bytes: an offset that does not leave room for the value
// gives nothing, never a stray read.

#include <cstdint>
#include <optional>
#include <span>

namespace noxar::crash_capture {

using Bytes = std::span<const std::uint8_t>;

// True when `length` bytes from `offset` lie inside `bytes`.
inline bool inside(Bytes bytes, std::uint64_t offset, std::uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

template <typename T>
std::optional<T> le_at(Bytes bytes, std::uint64_t offset) {
  if (!inside(bytes, offset, sizeof(T))) return std::nullopt;
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;)
    value = static_cast<T>((value << 8) | bytes[offset + i]);
  return value;
}

inline std::optional<std::uint16_t> u16_at(Bytes bytes, std::uint64_t offset) {
  return le_at<std::uint16_t>(bytes, offset);
}
inline std::optional<std::uint32_t> u32_at(Bytes bytes, std::uint64_t offset) {
  return le_at<std::uint32_t>(bytes, offset);
}
inline std::optional<std::uint64_t> u64_at(Bytes bytes, std::uint64_t offset) {
  return le_at<std::uint64_t>(bytes, offset);
}

}  // namespace noxar::crash_capture
