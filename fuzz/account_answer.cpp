// An answer body of the account service: whatever it holds, a session or profile taken from it
// passes the rules, agrees with the parsed body, and written and read again is the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher_account/account_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::launcher_account;
  constexpr std::uint64_t now = 1'700'000'000;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto body = read_answer_body(text);
  if (!body.ok()) {
    if (body.error() != kServiceUnavailable) __builtin_trap();
    return 0;
  }
  if (auto session = confirmed_session(text, now)) {
    if (!is_session_token(session->token) || !is_valid_profile(session->profile, now)) {
      __builtin_trap();
    }
    if (read_session_blob(session_blob(*session)) != session) __builtin_trap();
  }
  if (auto profile = refreshed_profile(text, now)) {
    if (!is_valid_profile(*profile, now)) __builtin_trap();
    auto again = noxar::json::read_value<Profile>(noxar::json::to_value(*profile));
    if (!again.ok() || *again != *profile) __builtin_trap();
    // Whatever the strict reading takes, the parsed value holds the same.
    const auto member = body->find("profile");
    if (member == body->end()) __builtin_trap();
    auto parsed = noxar::json::read_value<Profile>(*member);
    if (!parsed.ok() || *parsed != *profile) __builtin_trap();
  }
  return 0;
}
