// The four account commands through the command dispatcher, on the managed `account`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/command_harness.hpp"
#include "common/clock.hpp"
#include "common/random.hpp"
#include "fakes/account_service.hpp"
#include "fakes/file_text.hpp"
#include "launcher_account/account_service.hpp"
#include "launcher_account/memory_store.hpp"
#include "main/app/command_work.hpp"

namespace noxar::launcher_account {
namespace {

using app::testing::CommandHarness;
using fakes::AccountReply;
using shell::JsonValue;

// The manual clock starts here, in seconds since 1970, so the expiry in profile_json, 1700003600,
// lies one hour ahead.
constexpr std::uint64_t kStart = 1'700'000'000;

// Wires a real AccountService to a fake server, clock, random source and store, then registers it
// in the harness's application, where the commands find it.
class AccountWork : public ::testing::Test {
 protected:
  AccountWork() {
    AccountSetup setup;
    setup.api_base = fake.api_base();
    setup.sign_in_page = "https://accounts.test/launcher-login.php";
    // The service gets plain pointers to the clock and random source, so both must outlive it.
    setup.clock = &clock;
    setup.random = &random;
    setup.store = store;
    harness.app.manage(std::make_shared<AccountService>(std::move(setup)));
  }

  // The tests compare compact JSON as text, so the order of the fields counts here. The same text
  // serves as the server's reply and as the expected answer.
  static std::string profile_json() {
    return R"({"id":9,"displayName":"Ann","loginName":"ann","email":"","emailVerified":false,)"
           R"("discordLinked":true,"expiresAt":)" +
           std::to_string(kStart + 3600) + "}";
  }

  fakes::FakeAccountService fake;
  ManualClock clock{Clock::SystemTime(std::chrono::seconds(kStart))};
  FakeRandom random{11};
  std::shared_ptr<testing::MemoryStore> store = std::make_shared<testing::MemoryStore>();
  // Declared last and so destroyed first: its runtime stops while the fakes that the service uses
  // still exist.
  CommandHarness harness;
};

TEST_F(AccountWork, SignInStatusAndSignOutAnswerWithTheirJson) {
  EXPECT_EQ(json::to_compact(harness.call("launcher_account_status").value),
            R"({"state":"signedOut","profile":null,"remembered":false,"remoteLogout":null})");

  auto begun = harness.call("launcher_account_begin", JsonValue{{"language", "ru"}});
  ASSERT_TRUE(begun.ok) << begun.error();
  const std::string address = begun.value.get<std::string>();
  const std::string prefix = "https://accounts.test/launcher-login.php?state=";
  // Fatal on a mismatch, because the substr calls below throw when the address is too short.
  ASSERT_EQ(address.substr(0, prefix.size()), prefix);
  // The state is the 64 characters right after the prefix; the language must follow directly.
  const std::string state = address.substr(prefix.size(), 64);
  EXPECT_EQ(address.substr(prefix.size() + 64), "&lang=ru");

  const std::string token(64, '5');
  fake.status_replies({AccountReply::json(
      200, R"({"token":")" + token + R"(","profile":)" + profile_json() + "}")});
  auto status = harness.call("launcher_account_status");
  ASSERT_TRUE(status.ok) << status.error();
  EXPECT_EQ(json::to_compact(status.value), R"({"state":"signedIn","profile":)" + profile_json() +
                                                R"(,"remembered":true,"remoteLogout":null})");
  EXPECT_EQ(harness.call("launcher_account_begin", JsonValue{{"language", "en"}}).error(),
            "alreadySignedIn");

  // The server refuses the logout with a 500, yet the local sign-out succeeds. Only remoteLogout
  // shows the difference: false here, null while no logout has been tried.
  fake.logout_replies({AccountReply::json(500, "{}")});
  EXPECT_EQ(json::to_compact(harness.call("launcher_account_logout").value),
            R"({"state":"signedOut","profile":null,"remembered":false,"remoteLogout":false})");

  // Nothing of the sign-in reaches the launcher's log.
  const std::string logged = noxar_test::slurp(harness.session->log_path());
  EXPECT_EQ(logged.find(state), std::string::npos);
  EXPECT_EQ(logged.find(token), std::string::npos);
  EXPECT_EQ(logged.find("launcher-login"), std::string::npos);
}

TEST_F(AccountWork, CancelAnswersNull) {
  // Nothing has been started, so cancelling with no sign-in under way must still succeed.
  auto cancelled = harness.call("launcher_account_cancel");
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
}

TEST_F(AccountWork, TheSynchronousCommandsAnswerWhileTheServiceKeepsAStatusCallWaiting) {
  // Without a sign-in under way, the status call would have nothing to ask the server about.
  ASSERT_TRUE(harness.call("launcher_account_begin", JsonValue{{"language", "en"}}).ok);
  fake.status_replies({AccountReply::hold(AccountReply::json(401, "{}"))});
  auto in_flight = harness.send("launcher_account_status", JsonValue::object());
  // Waits until the request has reached the server, so the next two commands really run while it
  // is open.
  fake.wait_for_held(1);
  EXPECT_TRUE(harness.call("launcher_account_cancel").ok);
  // Starts a second sign-in before the first one's 401 is let through. The late reply must not end
  // the new sign-in, hence "waiting" below.
  EXPECT_TRUE(harness.call("launcher_account_begin", JsonValue{{"language", "de"}}).ok);
  fake.release();
  auto answered = in_flight.get();
  ASSERT_TRUE(answered.ok) << answered.error();
  EXPECT_EQ(answered.value["state"], "waiting");
}

TEST_F(AccountWork, StorageFailuresReachThePageAsTheirText) {
  store->fail_read = true;
  // error() gives "<ok>" for a success, so an unexpected success shows up as a plain text
  // mismatch.
  EXPECT_EQ(harness.call("launcher_account_status").error(), "storageUnavailable");
  // Reading still fails as well, so logout is tested with both store operations broken.
  store->fail_remove = true;
  EXPECT_EQ(harness.call("launcher_account_logout").error(), "storageUnavailable");
}

}  // namespace
}  // namespace noxar::launcher_account
