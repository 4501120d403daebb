// A game server's answer to a Steam ticket: the first two bytes are the status, the rest the body.
// A 2xx body gives a proof that passed its checks or one of the two refusal texts; any other
// status gives a bracketed code text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "steam_sign_in/server_sign_in.hpp"

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = noxar::steam_sign_in;
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string steam_id = "76561198000000001";

  auto proof = s::read_steam_proof(body, steam_id);
  if (proof.ok()) {
    if (proof->steam_id != steam_id || proof->steam_session.size() != 64) __builtin_trap();
    for (const char c : proof->steam_session) {
      if (!is_hex(c)) __builtin_trap();
    }
  } else if (proof.error() != s::kInvalidSessionResponse && proof.error() != s::kInvalidIdentity) {
    __builtin_trap();
  }

  const std::string text = s::steam_error_text(status, body);
  const std::string http = "] HTTP " + std::to_string(status);
  if (text.size() < 2 || text[0] != '[' || text.find(http) == std::string::npos) __builtin_trap();
  return 0;
}
