// A ticket answer's payload as the Steam library hands it over: refused, another ticket's, or the
// awaited ticket's bytes, which lie wholly inside the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "steam_sign_in/steam_ticket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = noxar::steam_sign_in;
  if (size < s::kMinCallbackPayload || size > s::kMaxCallbackPayload) return 0;
  auto parsed = s::parse_ticket_callback(data, size, 7);
  if (!parsed.ok() || !parsed->has_value()) return 0;
  const auto& ticket = **parsed;
  if (ticket.size() < s::kMinTicketBytes || ticket.size() > s::kMaxTicketBytes ||
      s::kMinCallbackPayload + ticket.size() > size ||
      std::memcmp(ticket.data(), data + s::kMinCallbackPayload, ticket.size()) != 0) {
    __builtin_trap();
  }
  return 0;
}
