#pragma once
// Frames on the Discord client's local IPC channel: a little-endian opcode and payload length,
// then the payload, a JSON text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace noxar::discord_presence {

inline constexpr std::uint32_t kOpHandshake = 0;
inline constexpr std::uint32_t kOpFrame = 1;
inline constexpr std::uint32_t kOpClose = 2;
inline constexpr std::uint32_t kOpPing = 3;
inline constexpr std::uint32_t kOpPong = 4;

inline constexpr std::size_t kFrameHeaderBytes = 8;
inline constexpr std::size_t kMaxFramePayload = 65536;

struct IpcFrame {
  std::uint32_t opcode = 0;
  std::string payload;

  bool operator==(const IpcFrame&) const = default;
};

// Fails with "Discord frame exceeds limit" when the payload is over the limit.
Result<std::string> encode_frame(std::uint32_t opcode, std::string_view payload);
// The value written compactly (the writer replaces bytes that are not UTF-8); "Invalid Discord
// frame" should the text still not be UTF-8.
Result<std::string> encode_json_frame(std::uint32_t opcode, const json::Value& value);

// Takes the first whole frame off the front of `input`; none while it is incomplete. A header
// declaring more than the limit fails at once, before its payload arrives. On none or a failure
// `input` is left as it was.
Result<std::optional<IpcFrame>> take_frame(std::string& input);

}  // namespace noxar::discord_presence
