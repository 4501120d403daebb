#pragma once
// Sign-in to the online account through the system browser, status polling, profile refresh and
// sign-out. One account state per process behind one lock; copies of the service share it.
//
// The state lock is only ever held for a moment: requests to the account service and calls to
// the credential store run without it, so the synchronous commands on the main thread never
// wait for the network. Status and sign-out calls are serialised among themselves by a second
// lock that the main thread never takes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/lock.hpp"
#include "common/random.hpp"
#include "common/result.hpp"
#include "launcher_account/account_records.hpp"
#include "launcher_account/credential_store.hpp"

namespace noxar::launcher_account {

inline constexpr std::string_view kAccountUnavailable = "accountUnavailable";
inline constexpr std::string_view kAlreadySignedIn = "alreadySignedIn";
inline constexpr std::string_view kServiceUnavailable = "serviceUnavailable";

inline constexpr std::string_view kDefaultApiBase = "https://api.noxhold.net";
inline constexpr std::string_view kDefaultSignInPage = "https://noxhold.net/launcher-login.php";

inline constexpr std::string_view kStatusPath = "/api/users/launcher/status?state=";
inline constexpr std::string_view kMePath = "/api/users/launcher/me";
inline constexpr std::string_view kLogoutPath = "/api/users/launcher/logout";

inline constexpr std::uint64_t kSignInLifetimeSeconds = 600;
inline constexpr std::chrono::milliseconds kAccountRequestTimeout = std::chrono::seconds(12);
inline constexpr std::size_t kMaxAnswerBody = 16384;

struct PendingSignIn {
  std::string state;  // 64 lower-case hexadecimal digits
  std::uint64_t expires_at = 0;
};

struct AccountState {
  std::optional<Session> session;
  std::optional<PendingSignIn> pending;
  bool store_checked = false;
  bool remembered = false;
};

// What the service is built from; tests point it at a fake service, store, clock and random
// source.
struct AccountSetup {
  std::string api_base = std::string(kDefaultApiBase);
  std::string sign_in_page = std::string(kDefaultSignInPage);
  std::chrono::milliseconds request_timeout = kAccountRequestTimeout;
  const Clock* clock = &system_clock();
  RandomSource* random = &os_random();
  std::shared_ptr<CredentialStore> store;  // none: the credential store is not used
};

class AccountService {
 public:
  struct Shared {
    Poisonable<AccountState> state;
    PoisonableMutex calls;  // status and sign-out, one at a time
  };

  explicit AccountService(AccountSetup setup);

  const AccountSetup& setup() const { return setup_; }
  bool use_store() const { return setup_.store != nullptr; }
  Shared& shared() const { return *shared_; }

 private:
  AccountSetup setup_;
  std::shared_ptr<Shared> shared_;
};

// The launcher's service: the compiled-in addresses, the Secret Service as store.
AccountService create_launcher_account(const Clock& clock = system_clock());

// Synchronous, no network: the sign-in page's address with a fresh state.
Result<std::string> start_sign_in(const AccountService& service, std::string_view language);
Status launcher_account_cancel(const AccountService& service);
// Blocking: credential store and network.
Result<AccountStatus> poll_account_status(const AccountService& service);
Result<AccountStatus> sign_out(const AccountService& service);
// The token of the session held now, so that crash reports can leave it out.
std::optional<std::string> session_token(const AccountService& service);

// An answer of the account service: its status and its body, which is JSON.
struct AccountAnswer {
  std::uint16_t status = 0;
  std::string body;
};
// The body as JSON, or "serviceUnavailable" when it is too long or not JSON.
Result<json::Value> read_answer_body(std::string_view body);
// The session a confirmed sign-in carries, when the body is an object, no key in it or its
// profile is given twice, and its token and profile pass the rules.
std::optional<Session> confirmed_session(std::string_view body, std::uint64_t now);
// The profile a "me" answer carries, read as strictly, when it passes the rules.
std::optional<Profile> refreshed_profile(std::string_view body, std::uint64_t now);

}  // namespace noxar::launcher_account
