#pragma once
// The online account's records: the profile the service reports, the signed-in session and the
// status the account commands answer with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace noxar::launcher_account {

struct Profile {
  std::uint32_t id = 0;
  std::string display_name;
  std::string login_name;
  std::string email;
  bool email_verified = false;
  bool discord_linked = false;
  std::uint64_t expires_at = 0;

  bool operator==(const Profile&) const = default;
};

struct Session {
  std::string token;
  Profile profile;

  bool operator==(const Session&) const = default;
};

inline constexpr std::string_view kSignedOut = "signedOut";
inline constexpr std::string_view kWaiting = "waiting";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kOffline = "offline";
inline constexpr std::string_view kSignedIn = "signedIn";

struct AccountStatus {
  std::string state;
  std::optional<Profile> profile;
  bool remembered = false;
  std::optional<bool> remote_logout;  // only a sign-out's answer carries it

  bool operator==(const AccountStatus&) const = default;
};

// Longest display name, login name or e-mail address, in UTF-8 bytes.
inline constexpr std::size_t kMaxProfileTextBytes = 512;

// `now` is whole Unix seconds.
bool is_valid_profile(const Profile& profile, std::uint64_t now);
std::optional<std::string> is_session_token(const std::optional<std::string>& token);

// The session as the credential holds it: compact JSON, keys in declaration order.
std::string session_blob(const Session& session);
// A stored blob as a session; nothing when it is not one.
std::optional<Session> read_session_blob(std::string_view blob);

json::Value account_status_json(const AccountStatus& status);

}  // namespace noxar::launcher_account

template <>
struct noxar::json::RecordTraits<noxar::launcher_account::Profile> {
  using T = noxar::launcher_account::Profile;
  static constexpr std::string_view name = "Profile";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("displayName", &T::display_name),
      field("loginName", &T::login_name), field("email", &T::email),
      field("emailVerified", &T::email_verified), field("discordLinked", &T::discord_linked),
      field("expiresAt", &T::expires_at));
};

template <>
struct noxar::json::RecordTraits<noxar::launcher_account::Session> {
  using T = noxar::launcher_account::Session;
  static constexpr std::string_view name = "Session";
  static constexpr auto fields =
      std::make_tuple(field("token", &T::token), field("profile", &T::profile));
};

template <>
struct noxar::json::RecordTraits<noxar::launcher_account::AccountStatus> {
  using T = noxar::launcher_account::AccountStatus;
  static constexpr std::string_view name = "AccountStatus";
  static constexpr auto fields = std::make_tuple(
      field("state", &T::state), field("profile", &T::profile), field("remembered", &T::remembered),
      field("remoteLogout", &T::remote_logout));
};
