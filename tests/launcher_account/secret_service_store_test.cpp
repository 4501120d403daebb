/*
 * Runs the credential store against a real keyring daemon on a private bus, first through the
 * session helpers and then through a whole AccountService fed with scripted server replies. The
 * daemon and its keyring outlive a single test, so SetUp starts the daemon if a test left it
 * stopped and removes any credential left behind. The tests therefore do not depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "fakes/account_service.hpp"
#include "fakes/file_text.hpp"
#include "launcher_account/account_service.hpp"
#include "launcher_account/credential_store.hpp"
#include "secret_service_fixture.hpp"

namespace noxar::launcher_account {
namespace {

using fakes::AccountReply;
using testing::PrivateSecretService;

constexpr std::uint64_t kStart = 1'700'000'000;

// Equal arguments give equal sessions, so a test can rebuild the expected value instead of keeping
// it. The last profile value lies 86400 seconds, one day, after the time the manual clock starts
// at.
Session session(char digit = 'c', std::string name = "Ann") {
  return Session{std::string(64, digit),
                 Profile{7, std::move(name), "ann", "a@b.c", true, true, kStart + 86400}};
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first because start_keyring waits for an owner on this bus. A failed assertion here
    // keeps the test body from running.
    ASSERT_TRUE(secrets.ready()) << "no private session bus";
    ASSERT_TRUE(secrets.start_keyring()) << "gnome-keyring-daemon did not start";
    ASSERT_TRUE(store->remove().ok());
  }

  // Each call builds a new service over the same store, clock, random source and fake server, as a
  // restarted launcher would find them. The setup points into the fixture, so a service must not
  // outlive its test.
  AccountService account_service() {
    AccountSetup setup;
    setup.api_base = fake.api_base();
    setup.clock = &clock;
    setup.random = &random;
    setup.store = store;
    return AccountService(std::move(setup));
  }

  // Stays ahead of the store: members are initialised in declaration order, and the first
  // instance() call points the session bus address at the private bus.
  PrivateSecretService& secrets = PrivateSecretService::instance();
  std::shared_ptr<CredentialStore> store = secret_service_store();
  fakes::FakeAccountService fake;
  ManualClock clock{Clock::SystemTime(std::chrono::seconds(kStart))};
  FakeRandom random{3};
};

TEST_F(SecretServiceStoreTest, StoresReplacesAndDeletesTheOneCredential) {
  auto nothing = load_stored_session(*store);
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(*nothing);
  // Deleting when nothing is stored counts as success.
  EXPECT_TRUE(delete_stored_session(*store).ok());

  ASSERT_TRUE(store_session(*store, session('c')).ok());
  // A second store replaces the first session rather than adding another, so only Bea's comes
  // back.
  ASSERT_TRUE(store_session(*store, session('d', "Bea")).ok());
  auto loaded = load_stored_session(*store);
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ(**loaded, session('d', "Bea"));
  auto raw = store->read();
  ASSERT_TRUE(raw.ok() && *raw);
  EXPECT_EQ(**raw, session_blob(session('d', "Bea")));

  ASSERT_TRUE(delete_stored_session(*store).ok());
  auto gone = load_stored_session(*store);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
}

TEST_F(SecretServiceStoreTest, BlobsThatAreNoSessionLoadAsNothingAndStay) {
  // The last blob is a well-formed one with a single byte too many. Each must load as success
  // without a session, not as an error, and must read back byte for byte afterwards.
  const std::string blobs[] = {"", std::string(2561, ' '), "{}", session_blob(session()) + "\x01"};
  for (const auto& blob : blobs) {
    ASSERT_TRUE(store->write(blob).ok());
    auto loaded = load_stored_session(*store);
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(*loaded) << blob.size();
    auto raw = store->read();
    ASSERT_TRUE(raw.ok() && *raw);
    EXPECT_EQ(**raw, blob);
  }
}

TEST_F(SecretServiceStoreTest, TheTokenNeverReachesAPlainFile) {
  ASSERT_TRUE(store_session(*store, session('e')).ok());
  const std::string token(64, 'e');
  // The root holds the home, data and runtime folders set for the daemon, so the walk covers the
  // files the keyring itself writes there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(secrets.root())) {
    if (!entry.is_regular_file()) continue;
    const std::string content = noxar_test::slurp(entry.path());
    EXPECT_EQ(content.find(token), std::string::npos) << entry.path();
  }
}

TEST_F(SecretServiceStoreTest, ARestartRestoresTheStoredSession) {
  {
    // The scope ends the first service before the keyring stops, so the second one can get the
    // session only from the store.
    AccountService first = account_service();
    ASSERT_TRUE(start_sign_in(first, "en").ok());
    fake.status_replies(
        {AccountReply::json(200, R"({"token":")" + session().token + R"(","profile":)" +
                                     json::to_compact(json::to_value(session().profile)) + "}")});
    auto signed_in = poll_account_status(first);
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();
    EXPECT_EQ(signed_in->state, "signedIn");
    EXPECT_TRUE(signed_in->remembered);
  }
  // The keyring daemon goes down and comes back with the launcher.
  secrets.stop_keyring();
  // Starting needs the stop before it, since start_keyring returns at once while a daemon is
  // running.
  ASSERT_TRUE(secrets.start_keyring());

  AccountService second = account_service();
  fake.me_replies({AccountReply::json(
      200, R"({"profile":)" + json::to_compact(json::to_value(session().profile)) + "}")});
  auto restored = poll_account_status(second);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(restored->state, "signedIn");
  EXPECT_EQ(restored->profile, session().profile);
  EXPECT_TRUE(restored->remembered);
  // The scripted profile reply carries no token, so this header shows that the token came out of
  // the store.
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + session().token);

  auto signed_out = sign_out(second);
  ASSERT_TRUE(signed_out.ok());
  auto gone = load_stored_session(*store);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
}

TEST_F(SecretServiceStoreTest, WithoutASecretServiceTheAccountSaysStorageUnavailable) {
  // The next test's SetUp brings the daemon back.
  secrets.stop_keyring();
  auto loaded = load_stored_session(*store);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "storageUnavailable");
  EXPECT_EQ(store_session(*store, session()).error(), "storageUnavailable");
  EXPECT_EQ(delete_stored_session(*store).error(), "storageUnavailable");

  AccountService account = account_service();
  // Starting a sign-in works without storage; the first poll reports the failure, and by then no
  // request has reached the server.
  ASSERT_TRUE(start_sign_in(account, "en").ok());
  auto status = poll_account_status(account);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "storageUnavailable");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(sign_out(account).error(), "storageUnavailable");
}

}  // namespace
}  // namespace noxar::launcher_account
