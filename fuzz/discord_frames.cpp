// The Discord channel's frame reader: a byte stream split into arbitrary reads gives the same
// frames, the same failure and the same leftover as the stream read at once, and every frame
// taken encodes back to exactly the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discord_presence/ipc_frame.hpp"

namespace {

using noxar::discord_presence::IpcFrame;

struct Outcome {
  std::vector<IpcFrame> frames;
  bool failed = false;
  std::string left;
};

// Takes every whole frame; stops for good at the first failure.
void drain(Outcome& out, std::string& input) {
  while (!out.failed) {
    auto next = noxar::discord_presence::take_frame(input);
    if (!next.ok()) {
      out.failed = true;
      return;
    }
    if (!next.value()) return;
    out.frames.push_back(std::move(*next.value()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cuts = data[0] % 8;
  if (size < 1 + cuts) return 0;
  std::vector<std::size_t> chunk_sizes;
  for (std::size_t i = 0; i < cuts; ++i) chunk_sizes.push_back(std::size_t{data[1 + i]} + 1);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);

  Outcome whole;
  std::string input(stream);
  drain(whole, input);
  whole.left = input;

  Outcome split;
  std::string buffer;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size() && !split.failed; ++i) {
    const std::size_t n = i < chunk_sizes.size() ? chunk_sizes[i] : stream.size() - at;
    buffer.append(stream.substr(at, n));
    at += n;
    drain(split, buffer);
  }
  split.left = buffer;

  if (whole.failed != split.failed || whole.frames != split.frames) __builtin_trap();
  if (!whole.failed && whole.left != split.left) __builtin_trap();

  std::string again;
  for (const auto& frame : whole.frames) {
    auto bytes = noxar::discord_presence::encode_frame(frame.opcode, frame.payload);
    if (!bytes.ok()) __builtin_trap();
    again += *bytes;
  }
  if (stream.substr(0, again.size()) != again) __builtin_trap();
  return 0;
}
