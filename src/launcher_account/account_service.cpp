/*
 * Takes a browser sign-in from a random state to a held session and keeps that session current.
 * start_sign_in leaves a pending state in the shared AccountState; a poll_account_status call
 * first consults the credential store if that has not been done, then either asks the service
 * about the pending state or refreshes the held profile. sign_out ends the session at the service
 * and then here. Polling and signing out hold the calls lock from start to end but drop the state
 * lock before a request or store access, so the state has to be checked again afterwards.
 */
#include "launcher_account/account_service.hpp"

#include <array>
#include <utility>

#include "common/hex.hpp"
#include "http/http_client.hpp"

namespace noxar::launcher_account {
namespace {

// What a "me" answer carries that is read; other members are skipped.
struct MeAnswer {
  Profile profile;
};

}  // namespace
}  // namespace noxar::launcher_account

// The specialisation must be visible before read_answer_record<MeAnswer> is instantiated, and it
// cannot be written inside launcher_account, so that namespace is closed and opened again around
// it.
template <>
struct noxar::json::RecordTraits<noxar::launcher_account::MeAnswer> {
  using T = noxar::launcher_account::MeAnswer;
  static constexpr std::string_view name = "MeAnswer";
  static constexpr auto fields = std::make_tuple(field("profile", &T::profile));
};

namespace noxar::launcher_account {
namespace {

Error error_text(std::string_view text) {
  return Error{std::string(text)};
}

std::uint64_t now_of(const AccountService& service) {
  return unix_seconds(*service.setup().clock);
}

// The limit itself counts as expired: with expires_at 1000, 999 is still good and 1000 is not.
bool is_expired(std::uint64_t expires_at, std::uint64_t now) {
  return now >= expires_at;
}

// Reads the state by reference, so the caller must hold the state lock. The token is not put into
// the status.
AccountStatus build_account_status(const AccountState& state, std::string_view text) {
  AccountStatus status;
  status.state = std::string(text);
  if (state.session) status.profile = state.session->profile;
  status.remembered = state.remembered;
  return status;
}

// Asked before the store or the network is touched, so that a call which could not record its
// outcome is refused while it has no effects yet.
bool broken(const AccountService& service) {
  return service.shared().calls.is_poisoned() || service.shared().state.is_poisoned();
}

// Any HTTP status with a JSON body comes back as an answer, 401 and 410 included; the callers
// decide what it means. Failing to build the client, send, read or parse all end as
// kServiceUnavailable.
Result<AccountAnswer> call_account_api(const AccountService& service, std::string_view path,
                                       const std::optional<std::string>& token, bool post) {
  const auto timeout = service.setup().request_timeout;
  http::HttpClientOptions options;
  options.connect_timeout = timeout;
  options.request_timeout = timeout;
  auto client = http::build_http_client(options);
  if (!client.ok()) return error_text(kServiceUnavailable);

  http::HttpRequest request;
  request.method = post ? "POST" : "GET";
  request.url = service.setup().api_base + std::string(path);
  request.timeout = timeout;
  // Connection, sending, answer and body together: a service that drips its answer is no answer.
  request.timeout_scope = http::TimeoutScope::kWholeExchange;
  // An empty value keeps the client's own user agent out of the request.
  request.headers.emplace_back("User-Agent", "");
  if (post) {
    request.body = "{}";
    request.headers.emplace_back("Content-Type", "application/json");
  }
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);

  auto response = client->send(request);
  if (!response.ok()) return error_text(kServiceUnavailable);
  // One byte more than allowed is requested, so a body of 16384 bytes passes while a longer one
  // shows itself as too long instead of looking complete.
  auto body = response->read_to_string(kMaxAnswerBody + 1);
  if (!body.ok()) return error_text(kServiceUnavailable);
  // Only the check counts here and the parsed value is dropped; confirmed_session and
  // refreshed_profile read the text again with the strict reader. A 401 whose body is not JSON
  // therefore ends as an error and does not sign the player out.
  NOXAR_TRY(read_answer_body(*body));
  return AccountAnswer{response->status(), std::move(body).value()};
}

// Drops the session and any pending sign-in, deleting the stored credential first.
Status forget_session(const AccountService& service) {
  // A failed deletion returns before the state is changed. Clearing memory first could report a
  // sign-out that the stored credential undoes at the next start.
  if (service.use_store()) {
    NOXAR_TRY(delete_stored_session(*service.setup().store));
  }
  auto state = service.shared().state.lock();
  if (!state) return error_text(kAccountUnavailable);
  state->session.reset();
  state->pending.reset();
  // sign_out may run before the first status call; without this, the next poll would still go to
  // the store.
  state->store_checked = true;
  state->remembered = false;
  return {};
}

// The first status call of a run restores a stored session that is still good and removes one
// that is not.
Status consult_store(const AccountService& service) {
  {
    // store_checked is set only once the store has been dealt with, so a failed read or deletion
    // is tried again by the next poll. The calls lock held by poll_account_status keeps two polls
    // from both getting past this test.
    auto state = service.shared().state.lock();
    if (!state) return error_text(kAccountUnavailable);
    if (state->store_checked) return {};
    if (!service.use_store()) {
      state->store_checked = true;
      return {};
    }
  }
  CredentialStore& store = *service.setup().store;
  auto loaded = load_stored_session(store);
  NOXAR_TRY(loaded);
  std::optional<Session> restored;
  if (*loaded) {
    Session& session = **loaded;
    // load_stored_session applies no validity rules, so token and profile are judged here, against
    // the current time.
    if (is_session_token(session.token) && is_valid_profile(session.profile, now_of(service))) {
      restored = std::move(session);
    } else {
      NOXAR_TRY(delete_stored_session(store));
    }
  }
  auto state = service.shared().state.lock();
  if (!state) return error_text(kAccountUnavailable);
  // Nothing needs writing for remembered to be true, as the session has just come from the store.
  // A sign-in begun during the read keeps its pending entry, and the poll asks about that first.
  if (restored) {
    state->session = std::move(restored);
    state->remembered = true;
  }
  state->store_checked = true;
  return {};
}

// Stores the held session again and records whether that worked; failing to store is no error.
Status remember(const AccountService& service, const Session& session) {
  // The store is dereferenced unchecked: callers must have seen use_store() return true. The write
  // runs before the lock is taken.
  const bool stored = store_session(*service.setup().store, session).ok();
  auto state = service.shared().state.lock();
  if (!state) return error_text(kAccountUnavailable);
  state->remembered = stored;
  return {};
}

// Takes the state lock itself, so callers must have left their own locked block; the answer shows
// the state as it is now.
Result<AccountStatus> answer_now(const AccountService& service, std::string_view text) {
  auto state = service.shared().state.lock();
  if (!state) return error_text(kAccountUnavailable);
  return build_account_status(*state, text);
}

Result<AccountStatus> poll_pending(const AccountService& service, const std::string& sign_in) {
  auto answer = call_account_api(service, std::string(kStatusPath) + sign_in, std::nullopt, false);
  std::optional<Session> confirmed;
  {
    auto state = service.shared().state.lock();
    if (!state) return error_text(kAccountUnavailable);
    // The state may have changed during the request. If A was asked about and the player has since
    // started B, the answer for A is dropped and B is reported as waiting.
    if (!state->pending || state->pending->state != sign_in) {
      // Begun anew or cancelled while the service was asked: nobody waits for this answer.
      if (state->pending) return build_account_status(*state, kWaiting);
      return build_account_status(*state, state->session ? kOffline : kSignedOut);
    }
    // Tested after the comparison, so a failed request for a cancelled sign-in is no error. The
    // pending entry stays, and the next poll asks again until it expires.
    if (!answer.ok()) return error_text(kServiceUnavailable);
    switch (answer->status) {
      case 200:
        confirmed = confirmed_session(answer->body, now_of(service));
        if (!confirmed) return error_text(kServiceUnavailable);
        // Copied, not moved, because remember needs the session after the lock is released. Until
        // that write succeeds, remembered stays false.
        state->session = confirmed;
        state->pending.reset();
        state->remembered = false;
        if (!service.use_store()) return build_account_status(*state, kSignedIn);
        break;
      // Here 401 means not confirmed yet and keeps the sign-in pending; in refresh_session the
      // same status ends the session.
      case 401:
        return build_account_status(*state, kWaiting);
      case 410:
        state->pending.reset();
        return build_account_status(*state, kExpired);
      default:
        return error_text(kServiceUnavailable);
    }
  }
  NOXAR_TRY(remember(service, *confirmed));
  return answer_now(service, kSignedIn);
}

// Works on a copy of the session. An expiry that has passed ends it without a request; otherwise
// 200 updates the profile, 401 ends the session, and other outcomes leave it held as offline. A
// 200 with an unusable profile is an error that also leaves it held.
Result<AccountStatus> refresh_session(const AccountService& service, const Session& session) {
  if (is_expired(session.profile.expires_at, now_of(service))) {
    NOXAR_TRY(forget_session(service));
    return answer_now(service, kExpired);
  }
  auto answer = call_account_api(service, kMePath, session.token, false);
  if (answer.ok() && answer->status == 200) {
    auto profile = refreshed_profile(answer->body, now_of(service));
    if (!profile) return error_text(kServiceUnavailable);
    std::optional<Session> rewrite;
    {
      auto state = service.shared().state.lock();
      if (!state) return error_text(kAccountUnavailable);
      if (!state->session) return build_account_status(*state, kSignedOut);
      state->session->profile = *profile;
      // The copy lets the store be written after the lock is gone. A session that is not
      // remembered is not offered to the store again here.
      if (state->remembered && service.use_store()) rewrite = state->session;
    }
    if (rewrite) NOXAR_TRY(remember(service, *rewrite));
    return answer_now(service, kSignedIn);
  }
  if (answer.ok() && answer->status == 401) {
    NOXAR_TRY(forget_session(service));
    return answer_now(service, kExpired);
  }
  // Unreachable or unusable: the player stays signed in with the last confirmed profile.
  return answer_now(service, kOffline);
}

}  // namespace

AccountService::AccountService(AccountSetup setup)
    : setup_(std::move(setup)), shared_(std::make_shared<Shared>()) {}

// Only the address of the clock is kept, so the clock must outlive the service and its copies.
AccountService create_launcher_account(const Clock& clock) {
  AccountSetup setup;
  setup.clock = &clock;
  setup.store = secret_service_store();
  return AccountService(std::move(setup));
}

// Tests the calls lock for poisoning but does not take it, so a poll waiting for the network does
// not hold this up. A new call replaces the pending entry, and answers for the earlier state are
// then ignored.
Result<std::string> start_sign_in(const AccountService& service, std::string_view language) {
  if (service.shared().calls.is_poisoned()) return error_text(kAccountUnavailable);
  auto state = service.shared().state.lock();
  if (!state) return error_text(kAccountUnavailable);
  if (state->session) return error_text(kAlreadySignedIn);
  std::array<std::uint8_t, 32> bytes{};
  if (!service.setup().random->fill(bytes).ok()) return error_text(kAccountUnavailable);
  std::string sign_in = to_hex(bytes);
  // Only these three fixed values reach the address, so the caller's text needs no escaping: "ru"
  // stays "ru", "fr" becomes "en".
  const std::string_view page_language = language == "de" ? "de" : (language == "ru" ? "ru" : "en");
  std::string address =
      service.setup().sign_in_page + "?state=" + sign_in + "&lang=" + std::string(page_language);
  // Must follow the building of the address, since sign_in is moved away here. Started at 1000,
  // the sign-in expires at 1600: a poll at 1599 still asks the service.
  state->pending = PendingSignIn{std::move(sign_in), now_of(service) + kSignInLifetimeSeconds};
  return address;
}

Status launcher_account_cancel(const AccountService& service) {
  if (service.shared().calls.is_poisoned()) return error_text(kAccountUnavailable);
  auto state = service.shared().state.lock();
  if (!state) return error_text(kAccountUnavailable);
  state->pending.reset();
  return {};
}

Result<AccountStatus> poll_account_status(const AccountService& service) {
  auto calls = service.shared().calls.lock();
  if (!calls || broken(service)) return error_text(kAccountUnavailable);
  NOXAR_TRY(consult_store(service));

  std::string sign_in;
  std::optional<Session> session;
  {
    auto state = service.shared().state.lock();
    if (!state) return error_text(kAccountUnavailable);
    // A pending sign-in goes before a held session, and what the request needs is copied out so
    // that the lock can be released.
    if (state->pending) {
      if (is_expired(state->pending->expires_at, now_of(service))) {
        state->pending.reset();
        return build_account_status(*state, kExpired);
      }
      sign_in = state->pending->state;
    } else if (!state->session) {
      return build_account_status(*state, kSignedOut);
    } else {
      session = state->session;
    }
  }
  // With no pending state, the block above has either returned or filled session, so the
  // dereference below holds.
  if (!sign_in.empty()) return poll_pending(service, sign_in);
  return refresh_session(service, *session);
}

Result<AccountStatus> sign_out(const AccountService& service) {
  auto calls = service.shared().calls.lock();
  if (!calls || broken(service)) return error_text(kAccountUnavailable);
  std::optional<std::string> token;
  {
    auto state = service.shared().state.lock();
    if (!state) return error_text(kAccountUnavailable);
    if (state->session) token = state->session->token;
  }
  bool remote_logout = true;
  if (token) {
    auto answer = call_account_api(service, kLogoutPath, token, true);
    // A 401 counts as logged out, because the service no longer accepts the token. With no session
    // held there is nothing to end and the flag stays true.
    remote_logout = answer.ok() && (answer->status == 200 || answer->status == 401);
  }
  // Runs whatever the service answered: an unreachable service does not keep the player signed in
  // here, and remote_logout false reports that it was not told.
  NOXAR_TRY(forget_session(service));
  auto status = answer_now(service, kSignedOut);
  if (status.ok()) status->remote_logout = remote_logout;
  return status;
}

Result<json::Value> read_answer_body(std::string_view body) {
  if (body.size() > kMaxAnswerBody) return error_text(kServiceUnavailable);
  auto value = json::parse(body);
  if (!value.ok()) return error_text(kServiceUnavailable);
  return std::move(value).value();
}

namespace {

// A record read from an answer that is a JSON object (the strict reader would also take a record
// in array form). The strict reader refuses a key given twice, which a parsed value would have
// settled silently by keeping the last.
template <class T>
std::optional<T> read_answer_record(std::string_view body) {
  // Skips JSON's four whitespace characters. A blank body gives npos, which is tested before it is
  // used as an index.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return std::nullopt;
  auto read = json::read_text<T>(body);
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

}  // namespace

std::optional<Session> confirmed_session(std::string_view body, std::uint64_t now) {
  auto session = read_answer_record<Session>(body);
  if (!session || !is_session_token(session->token) || !is_valid_profile(session->profile, now)) {
    return std::nullopt;
  }
  return session;
}

std::optional<Profile> refreshed_profile(std::string_view body, std::uint64_t now) {
  auto answer = read_answer_record<MeAnswer>(body);
  if (!answer || !is_valid_profile(answer->profile, now)) return std::nullopt;
  return std::move(answer->profile);
}

// Needs only the state lock, so it can answer while a poll or sign-out waits for the network.
std::optional<std::string> session_token(const AccountService& service) {
  auto state = service.shared().state.lock();
  if (!state || !state->session) return std::nullopt;
  return state->session->token;
}

}  // namespace noxar::launcher_account
