// A game server's Steam policy body: refused with the one policy text, or read into a policy that
// written and read again is the same policy.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "steam_sign_in/server_sign_in.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using noxar::steam_sign_in::read_policy;
  auto policy = read_policy(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!policy.ok()) {
    if (policy.error() != noxar::steam_sign_in::kInvalidPolicy) __builtin_trap();
    return 0;
  }
  auto again = read_policy(noxar::json::to_compact(noxar::json::to_value(*policy)));
  if (!again.ok() || again->steam_required != policy->steam_required ||
      again->steam_configured != policy->steam_configured ||
      again->steam_app_id != policy->steam_app_id ||
      again->ticket_identity != policy->ticket_identity) {
    __builtin_trap();
  }
  return 0;
}
