/*
 * Signs a player in at a game server in two HTTP exchanges with a Steam ticket between them.
 * steam_sign_in fetches the policy and, when it asks for Steam, packs what it learned into a
 * SignInContext. obtain_steam_proof then opens the Steam session, requests the ticket and keeps
 * the session alive while verify_steam_ticket exchanges that ticket for the proof. Steam is not
 * touched until the policy has passed its checks. Server bodies are read up to fixed limits, and
 * failures come back as error texts.
 */
#include "steam_sign_in/server_sign_in.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/hex.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "steam_sign_in/player_name.hpp"
#include "steam_sign_in/steam_ticket.hpp"

namespace noxar::steam_sign_in {
namespace {

constexpr std::size_t kSteamSessionLength = 64;
// One past the largest 32-bit unsigned value; steam_error_text leaves out Steam numbers from here
// up.
constexpr std::uint64_t kSteamErrorLimit = 4'294'967'296;

// The codes steam_error_text takes over from an error body as they stand. With any other code in
// the body, it derives one from the status and the error sentence.
constexpr std::array<std::string_view, 14> kServerCodes{
    "STEAM_KEY_MISSING",       "STEAM_KEY_REJECTED",     "STEAM_RATE_LIMITED",
    "STEAM_UNAVAILABLE",       "STEAM_RESPONSE_INVALID", "STEAM_TICKET_INVALID",
    "STEAM_TICKET_REPLAY",     "STEAM_TICKET_REJECTED",  "STEAM_TICKET_AUDIENCE_MISMATCH",
    "STEAM_IDENTITY_MISMATCH", "STEAM_SESSIONS_FULL",    "STEAM_STORAGE_UNAVAILABLE",
    "STEAM_POLICY_CHANGED",    "PLAYER_NAME_INVALID"};

Error failure(std::string_view text) {
  return fail(std::string(text));
}

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string policy_unavailable(std::string_view address, std::string_view cause) {
  std::string text(kPolicyUnavailable);
  text += ": no answer from ";
  text += http::normalized_url(address);
  text += " (";
  text += cause;
  text +=
      "). Check that the server is running and that its HTTP/resource port (usually 8080, "
      "separate from the UDP game port) is open to this computer.";
  return text;
}

namespace {

// A body of at most kMaxAnswerBytes. One that is longer or cannot be read fails with
// `malformed`; one still arriving when the request's bound ran out is an answer that never came
// and fails with `unavailable`.
Result<std::string> read_capped_answer(http::HttpResponse& response, std::string_view malformed,
                                       std::string_view unavailable) {
  // Asking for one byte over the limit tells a full body from one that is too long: 65536 bytes
  // pass, 65537 fail.
  auto body = response.read_to_string(kMaxAnswerBytes + 1);
  if (!body.ok()) return failure(response.timed_out() ? unavailable : malformed);
  if (body->size() > kMaxAnswerBytes) return failure(malformed);
  return body;
}

// Up to one byte more than an error body may hold; a read error keeps what arrived.
std::string read_error_body(http::HttpResponse& response) {
  std::string body;
  std::array<char, 4096> chunk;
  while (body.size() <= kMaxErrorBodyBytes) {
    // When reads fill the chunk they ask for 4096, 4096 and then 1 byte. The body so ends at 8193
    // at most, enough for steam_error_text to see that it exceeds 8192.
    const std::size_t want = std::min(chunk.size(), kMaxErrorBodyBytes + 1 - body.size());
    auto got = response.read(chunk.data(), want);
    if (!got.ok() || *got == 0) break;
    body.append(chunk.data(), *got);
  }
  return body;
}

// Null when the body is not an object or lacks the key, so callers need no type check of their
// own. The pointer leads into `body` and is valid only while that value lives unchanged.
const json::Value* member(const json::Value& body, const char* key) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json::Value& body, const char* key) {
  const json::Value* value = member(body, key);
  // A value of another type counts as absent; it is not converted to text.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

Result<common::Url> steam_server_address(const ServerTarget& target) {
  std::string address;
  if (target.resource_url && !text::trim_white_space(*target.resource_url).empty()) {
    address = *target.resource_url;
  } else {
    address = "http://" + std::string(text::trim_white_space(target.ip)) + ":8080/";
  }
  auto url = common::Url::parse(address);
  if (!url.ok()) return failure(kInvalidAddress);
  if ((url->scheme() != "http" && url->scheme() != "https") || !url->username().empty() ||
      !url->password().empty() || url->query().has_value() || url->fragment().has_value()) {
    return failure(kInvalidAddress);
  }
  return std::move(url).value();
}

Result<std::string> steam_endpoint(const common::Url& address, std::string_view path) {
  auto url = address.join(path);
  if (!url.ok()) return failure(kInvalidPolicyUrl);
  return url->href();
}

// Tests byte by byte against ASCII ranges, so a multi-byte UTF-8 character fails at its first
// byte.
bool is_valid_ticket_identity(std::string_view bytes) {
  for (const char c : bytes) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<Policy> read_policy(std::string_view body) {
  auto policy = json::read_text<Policy>(body);
  if (!policy.ok()) return failure(kInvalidPolicy);
  return std::move(policy).value();
}

Result<SteamProof> read_steam_proof(std::string_view body, std::string_view steam_id) {
  auto proof = json::read_text<SteamProof>(body);
  if (!proof.ok()) return failure(kInvalidSessionResponse);
  const std::string& session = proof->steam_session;
  // The length test is what refuses an empty session, for which the loop below has nothing to
  // check. A session of 63 hexadecimal digits fails here, one of 64 characters with a "g" in it
  // fails in the loop.
  bool session_ok = session.size() == kSteamSessionLength;
  for (const char c : session) session_ok = session_ok && is_ascii_hex(c);
  // The proof has to name the account that asked; one for another account is refused with the same
  // text as a malformed session.
  if (proof->steam_id != steam_id || !session_ok) return failure(kInvalidIdentity);
  return std::move(proof).value();
}

// The code comes from the first source that yields one: a known code in the body, status 429, a
// known error sentence, then the range of the status. Without a usable body, 503 gives
// "[STEAM_UNAVAILABLE] HTTP 503" and 404 gives "[STEAM_RESPONSE_INVALID] HTTP 404".
std::string steam_error_text(std::uint16_t status, std::string_view body) {
  json::Value parsed;
  // A body that is too long or does not parse leaves `parsed` without members, so the lookups
  // below find nothing and the status alone decides.
  if (body.size() <= kMaxErrorBodyBytes) {
    if (auto value = json::parse(body); value.ok()) parsed = std::move(value).value();
  }
  const auto body_code = string_member(parsed, "code");
  const auto error = string_member(parsed, "error");
  std::optional<std::uint64_t> steam_error;
  if (const json::Value* value = member(parsed, "steamErrorCode");
      value != nullptr && value->is_number_unsigned()) {
    // Reached only for a non-negative whole number; a negative, fractional or quoted one counts as
    // absent.
    steam_error = value->get<std::uint64_t>();
  }

  std::string code;
  if (body_code &&
      std::find(kServerCodes.begin(), kServerCodes.end(), *body_code) != kServerCodes.end()) {
    code = *body_code;
  } else if (status == 429) {
    code = "STEAM_RATE_LIMITED";
  } else if (error == "Steam authentication is temporarily unavailable.") {
    code = "STEAM_UNAVAILABLE";
  } else if (error == "Server administrator must configure the Steam Web API key.") {
    // The sentence is tested before the status ranges, so under a 503 it still names the missing
    // key and not STEAM_UNAVAILABLE.
    code = "STEAM_KEY_MISSING";
  } else if (status == 401 || status == 403) {
    code = "STEAM_TICKET_REJECTED";
  } else if (status >= 500 && status <= 599) {
    code = "STEAM_UNAVAILABLE";
  } else {
    code = "STEAM_RESPONSE_INVALID";
  }
  // Comes after the code is settled, so it refines a rejection whether the body named it or a 401
  // or 403 implied it. A 403 with Steam number 105 ends as "[STEAM_TICKET_AUDIENCE_MISMATCH] HTTP
  // 403; Steam 105".
  if (code == "STEAM_TICKET_REJECTED" && steam_error == 105u) {
    code = "STEAM_TICKET_AUDIENCE_MISMATCH";
  }

  std::string text = "[" + code + "] HTTP " + std::to_string(status);
  if (steam_error && *steam_error < kSteamErrorLimit) {
    text += "; Steam " + std::to_string(*steam_error);
  }
  return text;
}

SteamAuthRequest build_steam_auth_body(std::string steam_id, std::string ticket,
                                       std::string ticket_identity,
                                       std::optional<std::string> player_name) {
  return SteamAuthRequest{std::move(steam_id), std::move(ticket), std::move(ticket_identity),
                          std::move(player_name)};
}

Result<std::optional<SteamProof>> steam_sign_in(const SteamRuntime& runtime,
                                                const ServerTarget& target,
                                                const std::filesystem::path& game_dir,
                                                const ServerTimeouts& timeouts) {
  using NoProof = std::optional<SteamProof>;
  // Checked before the first request, so an invalid name fails without any traffic to the server.
  auto player_name = validate_player_name(target.player_name);
  NOXAR_TRY(player_name);

  auto address = steam_server_address(target);
  NOXAR_TRY(address);

  auto client = http::build_http_client();
  NOXAR_TRY(client);

  auto policy_url = steam_endpoint(*address, kPolicyPath);
  NOXAR_TRY(policy_url);

  http::HttpRequest get;
  get.url = std::move(policy_url).value();
  get.timeout = timeouts.policy;
  get.timeout_scope = http::TimeoutScope::kWholeExchange;
  auto response = client->send(get);
  if (!response.ok()) return failure(policy_unavailable(get.url, response.error()));
  // A 404 is taken as a server without a Steam policy, which needs no proof. It has to be tested
  // before the general status check, which would turn it into an error.
  if (response->status() == 404) return NoProof();
  if (!response->is_success()) return failure(kPolicyUnreadable);

  const auto body = read_capped_answer(
      *response, kInvalidPolicy,
      policy_unavailable(get.url, "the answer did not arrive within " +
                                      std::to_string(timeouts.policy.count()) + " ms"));
  NOXAR_TRY(body);
  auto policy = read_policy(*body);
  NOXAR_TRY(policy);

  if (!policy->steam_required) return NoProof();
  // Matters only once Steam is required: a server with both flags false has already been answered
  // with no proof above.
  if (!policy->steam_configured) return failure(kKeyMissing);
  // The launcher only ever starts Skyrim Special Edition; a ticket for any other application
  // would be one the player's account issues for a game they are not playing.
  const std::string& identity = policy->ticket_identity;
  if (policy->steam_app_id != kSkyrimAppId || identity.empty() ||
      identity.size() > kMaxTicketIdentityBytes || !is_valid_ticket_identity(identity)) {
    return failure(kInvalidAudience);
  }

  // The address and the policy move into the context, so `identity`, which refers to the old
  // policy, must not be read after this. The client is only borrowed from this function's frame;
  // the context must not outlive the call.
  SignInContext context{*player_name, &client.value(), std::move(address).value(),
                        std::move(policy).value(), timeouts.verify};
  auto proof = obtain_steam_proof(runtime, game_dir, context.policy.steam_app_id,
                                  context.policy.ticket_identity, context);
  NOXAR_TRY(proof);
  return NoProof(std::move(proof).value());
}

Result<SteamProof> obtain_steam_proof(const SteamRuntime& runtime,
                                      const std::filesystem::path& game_dir, std::uint32_t app_id,
                                      std::string_view ticket_identity,
                                      const SignInContext& context) {
  // The lock is taken before the session is opened and then handed over to it, so the opening
  // already runs under the lock.
  auto lock = take_steam_lock(*runtime.lock);
  NOXAR_TRY(lock);
  auto opened = open_steam_session(runtime, std::move(lock).value(), game_dir, app_id);
  NOXAR_TRY(opened);
  // Held to the end of this function: the ticket is cancelled, Steam shut down, the library freed,
  // the environment restored and the lock released only once the server has answered.
  const std::unique_ptr<SteamSession> session = std::move(opened).value();
  const auto persona = session->persona_name();

  auto ticket = request_web_api_ticket(*session, ticket_identity, *runtime.clock);
  NOXAR_TRY(ticket);
  // Hexadecimal digits can stand in a JSON string as they are, which raw ticket bytes could not.
  const std::string ticket_hex = to_hex(*ticket);
  auto proof = verify_steam_ticket(context, session->steam_id(), ticket_hex, persona);
  // Reports before the result is returned, whether or not the server accepted the ticket: the
  // ticket is listed either way, the server's session only when there is a proof. Failures up to
  // the ticket request return earlier and report nothing.
  if (runtime.learned) {
    SteamLearned learned{session->steam_id(), persona, {ticket_hex}};
    if (proof) learned.secrets.push_back(proof->steam_session);
    runtime.learned(learned);
  }
  return proof;
}

// Needs a context whose client is set, although the field defaults to null.
Result<SteamProof> verify_steam_ticket(const SignInContext& context, const std::string& steam_id,
                                       const std::string& ticket,
                                       const std::optional<std::string>& persona_name) {
  std::optional<std::string> player_name = context.player_name;
  // A name from the join request wins. The persona name only fills its absence, and it is
  // normalised because it has not been through validate_player_name.
  if (!player_name && persona_name) player_name = normalize_persona_name(*persona_name);

  auto verify_url = steam_endpoint(context.address, kVerifyPath);
  NOXAR_TRY(verify_url);

  http::HttpRequest post;
  post.method = "POST";
  post.url = std::move(verify_url).value();
  post.headers = {{"Content-Type", "application/json"}};
  post.body = json::to_compact(json::to_value(
      build_steam_auth_body(steam_id, ticket, context.policy.ticket_identity, player_name)));
  post.timeout = context.verify_timeout;
  post.timeout_scope = http::TimeoutScope::kWholeExchange;
  auto response = context.client->send(post);
  if (!response.ok()) return failure(kVerifyUnavailable);

  if (!response->is_success()) {
    // An error status yields a text even when its body is empty or breaks off, since the status
    // alone is enough to choose a code.
    return fail(steam_error_text(response->status(), read_error_body(*response)));
  }
  const auto body = read_capped_answer(*response, kInvalidSessionResponse, kVerifyUnavailable);
  NOXAR_TRY(body);
  // The id sent with the ticket is also the one the answer has to name.
  return read_steam_proof(*body, steam_id);
}

}  // namespace noxar::steam_sign_in
