/*
 * Turns payloads into length-prefixed frames and cuts them back out of a receive buffer. JSON
 * values are serialized and checked before they take the same encoding path as raw payloads. Both
 * directions apply the same payload limit.
 */
#include "discord_presence/ipc_frame.hpp"

#include "common/text.hpp"

namespace noxar::discord_presence {
namespace {

// Shifting fixes the byte order whatever the host's: 258 becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

Result<std::string> encode_frame(std::uint32_t opcode, std::string_view payload) {
  if (payload.size() > kMaxFramePayload) return fail("Discord frame exceeds limit");
  std::string frame;
  frame.reserve(kFrameHeaderBytes + payload.size());
  put_u32(frame, opcode);
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

Result<std::string> encode_json_frame(std::uint32_t opcode, const json::Value& value) {
  const std::string text = json::to_compact(value);
  if (!text::is_valid_utf8(text)) return fail("Invalid Discord frame");
  return encode_frame(opcode, text);
}

Result<std::optional<IpcFrame>> take_frame(std::string& input) {
  if (input.size() < kFrameHeaderBytes) return std::optional<IpcFrame>();
  const std::string_view view(input);
  const std::uint32_t length = get_u32(view.substr(4, 4));
  // Checked before the wait for more bytes, so an oversized length can't keep a caller buffering;
  // it also keeps the sum below small.
  if (length > kMaxFramePayload) return fail("Discord frame exceeds limit");
  if (input.size() < kFrameHeaderBytes + length) return std::optional<IpcFrame>();
  // The payload is copied out before the erase, which invalidates `view`. With length 2, ten bytes
  // go and any following frame moves to the front.
  IpcFrame frame{get_u32(view.substr(0, 4)), input.substr(kFrameHeaderBytes, length)};
  input.erase(0, kFrameHeaderBytes + length);
  return std::optional<IpcFrame>(std::move(frame));
}

}  // namespace noxar::discord_presence
