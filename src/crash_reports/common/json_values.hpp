#pragma once

#include <cstdint>
#include <optional>

#include "common/json.hpp"

namespace noxar::crash_reports {

// A JSON number written as an integer of at least 0 that fits 64 bits.
inline std::optional<std::uint64_t> non_negative_integer(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// Every string and key is valid UTF-8, so the value can be written as JSON.
bool is_encodable(const json::Value& value);

}  // namespace noxar::crash_reports
