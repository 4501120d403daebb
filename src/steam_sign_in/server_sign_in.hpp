#pragma once
// The game server's Steam sign-in: its policy, a web-API ticket for the identity it names, and
// the exchange of that ticket for the server's Steam session (the proof a join hands to the game).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json_record.hpp"
#include "common/result.hpp"
#include "common/url.hpp"
#include "http/http_client.hpp"
#include "steam_sign_in/steam_proof.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::steam_sign_in {

inline constexpr std::string_view kPolicyPath = "/api/launcher/auth-policy";
inline constexpr std::string_view kVerifyPath = "/api/launcher/auth/steam";
inline constexpr std::chrono::seconds kPolicyTimeout{15};
inline constexpr std::chrono::seconds kVerifyTimeout{20};
// Largest policy or proof body read; the answers are a few hundred bytes.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
// An error body is parsed up to this size and read one byte further to tell it is longer.
inline constexpr std::size_t kMaxErrorBodyBytes = 8192;
inline constexpr std::size_t kMaxTicketIdentityBytes = 128;

inline constexpr std::string_view kInvalidAddress =
    "Invalid server web address for Steam authentication";
inline constexpr std::string_view kInvalidPolicyUrl = "Invalid Steam policy URL";
// The start of the text for a policy request without an answer; policy_unavailable adds the
// address asked and what most likely keeps it from answering.
inline constexpr std::string_view kPolicyUnavailable = "Server Steam policy is unavailable";
inline constexpr std::string_view kPolicyUnreadable = "Server Steam policy could not be read";
inline constexpr std::string_view kInvalidPolicy = "Invalid server Steam policy";
inline constexpr std::string_view kKeyMissing = "[STEAM_KEY_MISSING]";
inline constexpr std::string_view kInvalidAudience =
    "Invalid Steam ticket audience in server policy";
inline constexpr std::string_view kVerifyUnavailable =
    "Steam verification at the server is unavailable";
inline constexpr std::string_view kInvalidSessionResponse = "Invalid Steam session response";
inline constexpr std::string_view kInvalidIdentity =
    "Server returned an invalid Steam identity/session";

// "Server Steam policy is unavailable: no answer from {address} ({cause}). " and the hint.
std::string policy_unavailable(std::string_view address, std::string_view cause);

struct Policy {
  bool steam_required = false;
  bool steam_configured = false;
  std::uint32_t steam_app_id = 0;
  std::string ticket_identity;
};

// What the sign-in takes of a join's request.
struct ServerTarget {
  std::string ip;
  std::optional<std::string> resource_url;
  std::optional<std::string> player_name;
};

struct SteamAuthRequest {
  std::string steam_id;
  std::string ticket;
  std::string ticket_identity;
  std::optional<std::string> player_name;  // left out when absent
};

// How long each exchange with the server may take as a whole, from sending to the body's end:
// a server that drips its answer fails like one that does not answer.
struct ServerTimeouts {
  std::chrono::milliseconds policy = kPolicyTimeout;
  std::chrono::milliseconds verify = kVerifyTimeout;
};

// What the sign-in carries from the policy request to the verification.
struct SignInContext {
  std::optional<std::string> player_name;  // already validated
  const http::HttpClient* client = nullptr;
  common::Url address;
  Policy policy;
  std::chrono::milliseconds verify_timeout = kVerifyTimeout;
};

// The server's web address: resourceUrl when not blank, else "http://{ip trimmed}:8080/"; only a
// plain http(s) address without user, password, query or fragment.
Result<common::Url> steam_server_address(const ServerTarget& target);
// `path` from the address's host root (the address's own path is replaced).
Result<std::string> steam_endpoint(const common::Url& address, std::string_view path);

// Letters, digits, "-", ".", ":" and "_" only (an empty text passes; its length is checked apart).
bool is_valid_ticket_identity(std::string_view bytes);

// The policy body as a Policy, or "Invalid server Steam policy".
Result<Policy> read_policy(std::string_view body);

// A 2xx verification body: the proof, once it names `steam_id` and a 64-digit hexadecimal
// session. "Invalid Steam session response" or "Server returned an invalid Steam identity/session".
Result<SteamProof> read_steam_proof(std::string_view body, std::string_view steam_id);

// "[CODE] HTTP {status}" and, when the body gives Steam's error number, "; Steam {number}".
std::string steam_error_text(std::uint16_t status, std::string_view body);

SteamAuthRequest build_steam_auth_body(std::string steam_id, std::string ticket,
                                       std::string ticket_identity,
                                       std::optional<std::string> player_name);

// Nothing when the server wants no Steam proof; otherwise the server's proof, or an error text.
Result<std::optional<SteamProof>> steam_sign_in(const SteamRuntime& runtime,
                                                const ServerTarget& target,
                                                const std::filesystem::path& game_dir,
                                                const ServerTimeouts& timeouts = {});

Result<SteamProof> obtain_steam_proof(const SteamRuntime& runtime,
                                      const std::filesystem::path& game_dir, std::uint32_t app_id,
                                      std::string_view ticket_identity,
                                      const SignInContext& context);

Result<SteamProof> verify_steam_ticket(const SignInContext& context, const std::string& steam_id,
                                       const std::string& ticket,
                                       const std::optional<std::string>& persona_name);

}  // namespace noxar::steam_sign_in

template <>
struct noxar::json::RecordTraits<noxar::steam_sign_in::Policy> {
  using T = noxar::steam_sign_in::Policy;
  static constexpr std::string_view name = "Policy";
  static constexpr auto fields = std::make_tuple(
      field("steamRequired", &T::steam_required), field("steamConfigured", &T::steam_configured),
      field("steamAppId", &T::steam_app_id), field("ticketIdentity", &T::ticket_identity));
};

template <>
struct noxar::json::RecordTraits<noxar::steam_sign_in::SteamAuthRequest> {
  using T = noxar::steam_sign_in::SteamAuthRequest;
  static constexpr std::string_view name = "SteamAuthRequest";
  static constexpr auto fields =
      std::make_tuple(field("steamId", &T::steam_id), field("ticket", &T::ticket),
                      field("ticketIdentity", &T::ticket_identity),
                      field("playerName", &T::player_name, noxar::json::OmitIfEmpty));
};
