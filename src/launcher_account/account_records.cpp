/*
 * Checks account values against fixed rules and converts the account records to and from JSON. The
 * two sides are separate: reading a stored blob does not run the profile or token checks, so a
 * caller that needs them must call them itself.
 */
#include "launcher_account/account_records.hpp"

namespace noxar::launcher_account {
namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, encoded as C2 80 to C2 9F).
bool is_profile_text(std::string_view text) {
  if (text.size() > kMaxProfileTextBytes) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool is_valid_profile(const Profile& profile, std::uint64_t now) {
  // A profile whose expiry equals `now` already counts as expired.
  return profile.id != 0 && profile.expires_at > now && is_profile_text(profile.display_name) &&
         is_profile_text(profile.login_name) && is_profile_text(profile.email);
}

std::optional<std::string> is_session_token(const std::optional<std::string>& token) {
  // Gives back the token itself when it is exactly 64 lowercase hex digits; one uppercase digit is
  // enough for nothing.
  if (!token || token->size() != 64) return std::nullopt;
  for (char c : *token) {
    if (!is_lower_hex(c)) return std::nullopt;
  }
  return token;
}

std::string session_blob(const Session& session) {
  return json::to_compact(json::to_value(session));
}

std::optional<Session> read_session_blob(std::string_view blob) {
  auto session = json::read_text<Session>(blob);
  if (!session.ok()) return std::nullopt;
  return std::move(session).value();
}

json::Value account_status_json(const AccountStatus& status) {
  return json::to_value(status);
}

}  // namespace noxar::launcher_account
