/*
 * Drives the account service through its start, poll, cancel and sign-out calls, against a fake
 * HTTP service, a store in memory and a clock moved by hand. A poll does the main work: it
 * restores a stored session if the store has not been consulted yet, then asks about a pending
 * sign-in, and with none pending refreshes the held session. So the tests script replies, poll,
 * and compare the status, the stored blob and the requests made. The last ones keep a reply back
 * on a second thread, to see what other calls do meanwhile.
 */
#include "fakes/account_service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "fakes/deadline.hpp"
#include "fakes/http_server.hpp"
#include "launcher_account/account_service.hpp"
#include "memory_store.hpp"

namespace noxar::launcher_account {
namespace {

using fakes::AccountReply;
using fakes::FakeAccountService;
using fakes::FakeReply;
using testing::MemoryStore;

constexpr std::uint64_t kStart = 1'700'000'000;
constexpr std::string_view kPage = "https://accounts.test/launcher-login.php";

std::string token(char digit = 'a') {
  return std::string(64, digit);
}

// Lasts one day from the start of the clock unless a test gives another expiry.
Profile profile(std::uint64_t expires_at = kStart + 86400, std::string name = "Ann") {
  return Profile{42, std::move(name), "ann", "ann@example.org", true, false, expires_at};
}

std::string profile_json(const Profile& p) {
  return json::to_compact(json::to_value(p));
}

// The answer to a confirmed sign-in. The token goes in without escaping, so it must hold nothing
// that JSON would need escaped.
std::string confirmed_body(const std::string& token_text, const Profile& p) {
  return R"({"token":")" + token_text + R"(","profile":)" + profile_json(p) + "}";
}

// The answer to a refresh. It carries no token, so the session goes on with the one it has.
std::string me_body(const Profile& p) {
  return R"({"profile":)" + profile_json(p) + "}";
}

// The profile with its id given twice, first as 0: a key given twice is an error, whichever
// value a reader would keep.
std::string profile_json_with_id_twice(const Profile& p) {
  // Cutting off the opening brace lets the second id follow the first, which gives {"id":0,"id":42
  // and then the other fields.
  return R"({"id":0,)" + profile_json(p).substr(1);
}

AccountReply json_reply(int status, std::string body) {
  return AccountReply::json(status, std::move(body));
}

// Gives each test its own fake service, clock, random source and store, and an account service
// built on them. The order of the members matters: account is made by make(), which uses the four
// before it, so it has to stay last.
class AccountServiceTest : public ::testing::Test {
 protected:
  // Without a source the fixture's own is used. A null store is allowed, and sessions are then not
  // remembered. The service gets plain pointers to the clock and the random source, so it must not
  // be used after they are gone.
  AccountService make(std::shared_ptr<CredentialStore> store, RandomSource* source = nullptr) {
    AccountSetup setup;
    setup.api_base = fake.api_base();
    setup.sign_in_page = std::string(kPage);
    setup.request_timeout = std::chrono::seconds(5);
    setup.clock = &clock;
    setup.random = source != nullptr ? source : &random;
    setup.store = std::move(store);
    return AccountService(std::move(setup));
  }

  // The state of the last address that begin gave.
  std::string begin(const AccountService& service, std::string_view language = "en") {
    auto address = start_sign_in(service, language);
    EXPECT_TRUE(address.ok()) << (address.ok() ? "" : address.error());
    // A failed EXPECT does not end the test, so this keeps the code below from reading an address
    // that is not there.
    if (!address.ok()) return {};
    // The text searched for is 7 characters long and the state 64, so the language after it is
    // left out.
    const auto at = address->find("?state=");
    return address->substr(at + 7, 64);
  }

  AccountStatus poll(const AccountService& service) {
    auto status = poll_account_status(service);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error());
    // After a failure the caller still gets a status to compare, an empty one.
    return status.ok() ? *status : AccountStatus{};
  }

  std::string poll_error(const AccountService& service) {
    auto status = poll_account_status(service);
    // The state is read only when the expectation fails, which is just when there is a status to
    // read it from.
    EXPECT_FALSE(status.ok()) << status->state;
    return status.ok() ? std::string() : status.error();
  }

  // Signs in through the browser flow: begin, then a confirmed status.
  AccountStatus sign_in(const AccountService& service, const Profile& p = profile()) {
    begin(service);
    // The reply must be scripted before the poll, which sends its request at once.
    fake.status_replies({json_reply(200, confirmed_body(token(), p))});
    return poll(service);
  }

  // Sets the blob behind the service's back, as if an earlier run had left it. A service that has
  // already consulted the store does not notice.
  void store_blob(const Session& session) { store->blob = session_blob(session); }

  FakeAccountService fake;
  ManualClock clock{Clock::SystemTime(std::chrono::seconds(kStart))};
  FakeRandom random{7};
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  AccountService account = make(store);
};

// A random source that fails by throwing, as a fatal error inside the lock would.
struct ThrowingRandom : RandomSource {
  Status fill(std::span<std::uint8_t>) override { throw std::runtime_error("broken"); }
};
// A store that fails by throwing.
struct ThrowingStore : MemoryStore {
  Result<std::optional<std::string>> read() override { throw std::runtime_error("broken"); }
};

TEST_F(AccountServiceTest, ABrokenLockMakesEveryOperationUnavailable) {
  {
    ThrowingRandom throwing;
    AccountService service = make(store, &throwing);
    // The first call lets the exception out. The same call made again returns an error instead of
    // throwing, and the other operations answer likewise.
    EXPECT_THROW((void)start_sign_in(service, "en"), std::runtime_error);
    EXPECT_EQ(start_sign_in(service, "en").error(), "accountUnavailable");
    EXPECT_EQ(launcher_account_cancel(service).error(), "accountUnavailable");
    EXPECT_EQ(poll_error(service), "accountUnavailable");
    EXPECT_EQ(sign_out(service).error(), "accountUnavailable");
  }
  {
    // The store is read by a poll, so in this half a poll is what breaks the service.
    AccountService service = make(std::make_shared<ThrowingStore>());
    EXPECT_THROW((void)poll_account_status(service), std::runtime_error);
    EXPECT_EQ(poll_error(service), "accountUnavailable");
    EXPECT_EQ(start_sign_in(service, "en").error(), "accountUnavailable");
    EXPECT_EQ(launcher_account_cancel(service).error(), "accountUnavailable");
    EXPECT_EQ(sign_out(service).error(), "accountUnavailable");
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountServiceTest, AnUnreadableStoreAnswersStorageUnavailableUntilItReads) {
  store_blob(Session{token(), profile()});
  // Allowed although a session lies in the store: no poll has read it yet, so the service does not
  // know of it.
  const std::string pending = begin(account);
  store->fail_read = true;
  clock.advance(std::chrono::seconds(700));  // the pending sign-in is neither polled nor expired
  // A failed read does not count as having consulted the store, so each poll tries again: two
  // polls, two reads.
  EXPECT_EQ(poll_error(account), "storageUnavailable");
  EXPECT_EQ(poll_error(account), "storageUnavailable");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(store->reads, 2);

  store->fail_read = false;
  const AccountStatus status = poll(account);  // restores, then the pending one has expired
  // The 700 seconds are past the 600 that a sign-in may take. The state speaks of that sign-in,
  // while the profile is that of the restored session, which is still good.
  EXPECT_EQ(status.state, "expired");
  EXPECT_EQ(status.profile, profile());
  EXPECT_TRUE(status.remembered);
  EXPECT_EQ(store->reads, 3);
}

TEST_F(AccountServiceTest, AStoredValidSessionIsRestoredAndRefreshedInTheSameCall) {
  // A token other than the default one, so that the header checked below can only have come from
  // the store.
  store_blob(Session{token('b'), profile()});
  const Profile fresh = profile(kStart + 90000, "Anna");
  fake.me_replies({json_reply(200, me_body(fresh))});

  const AccountStatus status = poll(account);
  EXPECT_EQ(status.state, "signedIn");
  EXPECT_EQ(status.profile, fresh);
  EXPECT_TRUE(status.remembered);
  EXPECT_EQ(status.remote_logout, std::nullopt);
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].method, "GET");
  EXPECT_EQ(fake.requests()[0].target, "/api/users/launcher/me");
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer " + token('b'));
  // The refresh also rewrote the blob, with the old token and the new profile.
  EXPECT_EQ(store->blob, session_blob(Session{token('b'), fresh}));

  poll(account);
  EXPECT_EQ(store->reads, 1);  // the store is consulted once per run
}

TEST_F(AccountServiceTest, AnInvalidStoredSessionThatCannotBeDeletedIsStorageUnavailable) {
  // One capital makes the token invalid, yet the blob still reads as a session. That is the case
  // in which the service tries to delete it.
  std::string upper = token();
  upper[0] = 'A';
  store_blob(Session{upper, profile()});
  store->fail_remove = true;
  EXPECT_EQ(poll_error(account), "storageUnavailable");
  EXPECT_EQ(poll_error(account), "storageUnavailable");
  // As long as the deletion fails the store does not count as consulted, so the second poll read
  // it again.
  EXPECT_EQ(store->reads, 2);
  EXPECT_TRUE(store->blob.has_value());
}

TEST_F(AccountServiceTest, InvalidOrExpiredStoredSessionsAreDeletedAndTheAnswerIsSignedOut) {
  // All three can be read but are not valid: the first expires at the present second, the second
  // has a token one digit short, and the third has the id 0.
  const Session invalid[] = {
      Session{token(), profile(kStart)},  // expired: signedOut, not expired
      Session{std::string(63, 'a'), profile()},
      Session{token(), Profile{0, "A", "a", "", false, false, kStart + 10}},
  };
  for (const auto& session : invalid) {
    // Each case needs its own store and service, because a service that has dealt with its store
    // does not read it again.
    auto fresh_store = std::make_shared<MemoryStore>();
    fresh_store->blob = session_blob(session);
    AccountService service = make(fresh_store);
    const AccountStatus status = poll(service);
    EXPECT_EQ(status.state, "signedOut");
    EXPECT_EQ(status.profile, std::nullopt);
    EXPECT_FALSE(fresh_store->blob.has_value());
  }
  // Nothing stored, or a blob that is no session: it stays, and the store is not asked again.
  store->blob = "{}";
  EXPECT_EQ(poll(account).state, "signedOut");
  EXPECT_EQ(poll(account).state, "signedOut");
  EXPECT_EQ(store->blob, "{}");
  EXPECT_EQ(store->reads, 1);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountServiceTest, BeginGivesTheSignInAddressWithAFreshStateAndTheLanguage) {
  // The code must match exactly. Capitals, a region or a leading blank are not tidied up but lead
  // to the English page.
  const std::pair<const char*, const char*> languages[] = {
      {"de", "de"},    {"ru", "ru"}, {"en", "en"}, {"DE", "en"},
      {"de-DE", "en"}, {"", "en"},   {" de", "en"}};
  std::string last;
  for (const auto& [code, page] : languages) {
    // A start while another sign-in is pending is not refused: it takes the place of the earlier
    // one.
    auto address = start_sign_in(account, code);
    ASSERT_TRUE(address.ok());
    const std::string prefix = std::string(kPage) + "?state=";
    ASSERT_EQ(address->substr(0, prefix.size()), prefix);
    const std::string state = address->substr(prefix.size(), 64);
    EXPECT_EQ(*address, prefix + state + "&lang=" + page);
    EXPECT_TRUE(is_session_token(state)) << state;  // 64 lower-case hexadecimal digits
    // In the first round last is still empty, so this comparison starts to tell something from the
    // second.
    EXPECT_NE(state, last);
    last = state;
  }
  // Polling goes on with the newest state only.
  fake.status_replies({json_reply(401, "{}")});
  EXPECT_EQ(poll(account).state, "waiting");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].target, "/api/users/launcher/status?state=" + last);
  EXPECT_FALSE(fake.requests()[0].header("Authorization"));
  EXPECT_FALSE(fake.requests()[0].header("User-Agent"));
}

TEST_F(AccountServiceTest, BeginWhileSignedInIsRefusedAndLeavesThePendingSignIn) {
  store_blob(Session{token(), profile()});
  const std::string pending = begin(account);  // before the store was consulted
  // This one scripted reply answers both status requests of the test.
  fake.status_replies({json_reply(401, "{}")});
  // This poll restores the session, so that a session and a pending sign-in exist side by side.
  // The sign-in decides the state, and the session supplies the profile.
  const AccountStatus waiting = poll(account);
  EXPECT_EQ(waiting.state, "waiting");
  EXPECT_EQ(waiting.profile, profile());  // the restored session's

  // Now that the run knows of the session, a new start is refused. The second request still
  // carries the first state, so the refusal did not touch the pending sign-in.
  EXPECT_EQ(start_sign_in(account, "en").error(), "alreadySignedIn");
  EXPECT_EQ(poll(account).state, "waiting");
  ASSERT_EQ(fake.request_count(FakeAccountService::kStatusPath), 2u);
  EXPECT_EQ(fake.requests()[1].target, "/api/users/launcher/status?state=" + pending);
}

TEST_F(AccountServiceTest, AFailingRandomSourceLeavesNoPendingSignIn) {
  // This source returns an error instead of throwing, so the service stays usable: the poll below
  // answers signedOut and not accountUnavailable.
  FailingRandom failing("no entropy");
  AccountService service = make(store, &failing);
  EXPECT_EQ(start_sign_in(service, "en").error(), "accountUnavailable");
  EXPECT_EQ(poll(service).state, "signedOut");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountServiceTest, CancelDropsThePendingSignInOnly) {
  EXPECT_TRUE(launcher_account_cancel(account).ok());  // nothing pending: still fine
  begin(account);
  ASSERT_TRUE(launcher_account_cancel(account).ok());
  EXPECT_EQ(poll(account).state, "signedOut");

  sign_in(account);
  EXPECT_EQ(start_sign_in(account, "en").error(), "alreadySignedIn");
  // With a session held and nothing pending, a cancel succeeds and does not sign out: the next
  // poll refreshes as usual.
  ASSERT_TRUE(launcher_account_cancel(account).ok());
  fake.me_replies({json_reply(200, me_body(profile()))});
  EXPECT_EQ(poll(account).state, "signedIn");
}

TEST_F(AccountServiceTest, APendingSignInExpiresAt600SecondsWithoutAskingTheService) {
  begin(account);
  fake.status_replies({json_reply(401, "{}")});
  // One second before the limit the service is still asked. At 600 seconds the clock alone
  // decides, so the count of requests stays at 1.
  clock.advance(std::chrono::seconds(599));
  EXPECT_EQ(poll(account).state, "waiting");
  EXPECT_EQ(fake.request_count(FakeAccountService::kStatusPath), 1u);

  clock.advance(std::chrono::seconds(1));
  const AccountStatus expired = poll(account);
  EXPECT_EQ(expired.state, "expired");
  EXPECT_EQ(expired.profile, std::nullopt);
  EXPECT_EQ(fake.request_count(FakeAccountService::kStatusPath), 1u);
  // The expiry is told once. It also dropped the sign-in, so the next poll finds nothing held.
  EXPECT_EQ(poll(account).state, "signedOut");
}

TEST_F(AccountServiceTest, WithTheClockBefore1970APendingSignInExpiresAt600) {
  // A time before 1970 counts as 0, so the sign-in runs out at 600. Counted from -1000 it would
  // have run out at -400, and the poll at 599 would already say expired.
  clock.set_system(Clock::SystemTime(std::chrono::seconds(-1000)));
  begin(account);
  fake.status_replies({json_reply(401, "{}")});
  EXPECT_EQ(poll(account).state, "waiting");
  clock.set_system(Clock::SystemTime(std::chrono::seconds(599)));
  EXPECT_EQ(poll(account).state, "waiting");
  clock.set_system(Clock::SystemTime(std::chrono::seconds(600)));
  EXPECT_EQ(poll(account).state, "expired");
}

TEST_F(AccountServiceTest, AConfirmedSignInIsHeldAndStored) {
  const AccountStatus status = sign_in(account);
  EXPECT_EQ(status.state, "signedIn");
  EXPECT_EQ(status.profile, profile());
  EXPECT_TRUE(status.remembered);
  EXPECT_EQ(store->blob, session_blob(Session{token(), profile()}));

  // The pending sign-in is gone: the next call refreshes through "me".
  fake.me_replies({json_reply(200, me_body(profile()))});
  EXPECT_EQ(poll(account).state, "signedIn");
  EXPECT_EQ(fake.request_count(FakeAccountService::kStatusPath), 1u);
  EXPECT_EQ(fake.request_count(FakeAccountService::kMePath), 1u);

  // A restart restores it.
  AccountService restarted = make(store);
  const AccountStatus restored = poll(restarted);
  EXPECT_EQ(restored.state, "signedIn");
  EXPECT_TRUE(restored.remembered);
}

TEST_F(AccountServiceTest, ASessionThatCannotBeStoredLastsOnlyThisRun) {
  // A failed write does not spoil the sign-in. The status tells of it only through remembered, and
  // a new service on the same store finds nobody signed in.
  store->fail_write = true;
  const AccountStatus status = sign_in(account);
  EXPECT_EQ(status.state, "signedIn");
  EXPECT_FALSE(status.remembered);
  EXPECT_FALSE(store->blob.has_value());
  EXPECT_EQ(poll(make(store)).state, "signedOut");

  // Having no store at all ends the same way as a store that cannot be written.
  AccountService without_store = make(nullptr);
  const AccountStatus unstored = sign_in(without_store);
  EXPECT_EQ(unstored.state, "signedIn");
  EXPECT_FALSE(unstored.remembered);
}

TEST_F(AccountServiceTest, UnusableSignInAnswersAreServiceUnavailableAndKeepThePending) {
  std::string upper = token();
  upper[63] = 'F';
  Profile control = profile();
  control.login_name = "a\tb";
  // The first four can be read but hold an invalid session: a capital in the token, the id 0, an
  // expiry in the past and a tab in the login. The next five have the wrong shape, with a token
  // that is a number, no token, an array, and a key given twice in the profile or beside it. Then
  // come other status codes, 401 answers whose body is not JSON, and a dropped connection.
  const AccountReply replies[] = {
      json_reply(200, confirmed_body(upper, profile())),
      json_reply(200, confirmed_body(token(), Profile{0, "A", "a", "", false, false, kStart + 9})),
      json_reply(200, confirmed_body(token(), profile(kStart - 1))),
      json_reply(200, confirmed_body(token(), control)),
      json_reply(200, R"({"token":7,"profile":)" + profile_json(profile()) + "}"),
      json_reply(200, R"({"profile":)" + profile_json(profile()) + "}"),
      json_reply(200, "[]"),
      json_reply(200, R"({"token":")" + token() + R"(","profile":)" +
                          profile_json_with_id_twice(profile()) + "}"),
      json_reply(200, R"({"token":")" + token('b') + R"(",)" +
                          confirmed_body(token(), profile()).substr(1)),
      json_reply(500, "{}"),
      json_reply(404, "{}"),
      json_reply(302, "{}"),
      json_reply(401, "not json"),
      json_reply(401, ""),
      AccountReply{FakeReply::reset()},
  };
  // One sign-in lasts through all the replies. The last request carries the same state, which
  // shows that none of the errors dropped it.
  const std::string pending = begin(account);
  for (const auto& reply : replies) {
    fake.status_replies({reply});
    EXPECT_EQ(poll_error(account), "serviceUnavailable") << reply.reply.body;
  }
  fake.status_replies({json_reply(401, "{}")});
  EXPECT_EQ(poll(account).state, "waiting");
  EXPECT_EQ(fake.requests().back().target, "/api/users/launcher/status?state=" + pending);
  EXPECT_FALSE(store->blob.has_value());
}

TEST_F(AccountServiceTest, AnUnreachableServiceIsServiceUnavailable) {
  fakes::RefusingPort refusing;
  // Takes over the settings of the fixture's service and changes only the address.
  AccountSetup setup = account.setup();
  std::string base = refusing.url("/");
  base.pop_back();
  setup.api_base = base;
  AccountService service{setup};
  // Without a pending sign-in or a held session the poll would send no request, and the refused
  // connection would not show.
  begin(service);
  EXPECT_EQ(poll_error(service), "serviceUnavailable");
}

TEST_F(AccountServiceTest, UnconfirmedWaitsAndAGivenUpSignInExpires) {
  store_blob(Session{token(), profile()});
  begin(account);
  // A 401 with a JSON body means not confirmed yet, and 410 means that the sign-in is over. The
  // poll after the second reply therefore has nothing pending and goes on to refresh.
  fake.status_replies({json_reply(401, R"({"error":"pending"})"), json_reply(410, "{}")});
  const AccountStatus waiting = poll(account);
  EXPECT_EQ(waiting.state, "waiting");
  EXPECT_EQ(waiting.profile, profile());
  const AccountStatus expired = poll(account);
  EXPECT_EQ(expired.state, "expired");
  EXPECT_EQ(expired.profile, profile());  // the held session stays
  fake.me_replies({json_reply(200, me_body(profile()))});
  EXPECT_EQ(poll(account).state, "signedIn");
}

TEST_F(AccountServiceTest, NothingHeldIsSignedOut) {
  const AccountStatus status = poll(account);
  EXPECT_EQ(status, (AccountStatus{"signedOut", std::nullopt, false, std::nullopt}));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountServiceTest, AnExpiredSessionIsForgottenWithoutAskingTheService) {
  // The session ends 100 seconds after the start, and the refresh at 99 returns the same expiry,
  // so it does not extend it.
  sign_in(account, profile(kStart + 100));
  clock.advance(std::chrono::seconds(99));
  fake.me_replies({json_reply(200, me_body(profile(kStart + 100)))});
  EXPECT_EQ(poll(account).state, "signedIn");

  clock.advance(std::chrono::seconds(1));
  // When the stored copy cannot be deleted, the session is not forgotten either. The following
  // poll can then try again, and it is the one that reports the expiry.
  store->fail_remove = true;
  EXPECT_EQ(poll_error(account), "storageUnavailable");
  EXPECT_TRUE(store->blob.has_value());

  store->fail_remove = false;
  const AccountStatus expired = poll(account);
  EXPECT_EQ(expired, (AccountStatus{"expired", std::nullopt, false, std::nullopt}));
  EXPECT_FALSE(store->blob.has_value());
  // Still the one request from second 99: an expired session is ended by the clock, not by the
  // service.
  EXPECT_EQ(fake.request_count(FakeAccountService::kMePath), 1u);
  EXPECT_EQ(poll(account).state, "signedOut");
}

TEST_F(AccountServiceTest, ARefreshReplacesTheProfileAndStoresItAgain) {
  sign_in(account);
  const Profile renamed = profile(kStart + 5000, "Annie");
  fake.me_replies({json_reply(200, me_body(renamed))});
  const AccountStatus status = poll(account);
  EXPECT_EQ(status.state, "signedIn");
  EXPECT_EQ(status.profile, renamed);
  EXPECT_TRUE(status.remembered);
  EXPECT_EQ(store->blob, session_blob(Session{token(), renamed}));

  // A failed rewrite keeps the earlier copy and forgets nothing in this run.
  store->fail_write = true;
  // The new profile is used in this run although it cannot be written, so the status shows Anya
  // while the store still holds Annie.
  const Profile again = profile(kStart + 6000, "Anya");
  fake.me_replies({json_reply(200, me_body(again))});
  const AccountStatus unstored = poll(account);
  EXPECT_EQ(unstored.profile, again);
  EXPECT_FALSE(unstored.remembered);
  EXPECT_EQ(store->blob, session_blob(Session{token(), renamed}));

  // Not remembered: later refreshes do not write.
  store->fail_write = false;
  // The store works again by now, so an unchanged count shows that the service did not even try to
  // write.
  const int writes = store->writes;
  EXPECT_FALSE(poll(account).remembered);
  EXPECT_EQ(store->writes, writes);
}

TEST_F(AccountServiceTest, AnInvalidRefreshedProfileIsServiceUnavailable) {
  sign_in(account);
  // An invalid id, no profile, and the id given twice. The service did answer with 200, so these
  // are errors and not the offline state that a 500 gives.
  fake.me_replies(
      {json_reply(200, me_body(Profile{0, "x", "x", "", false, false, kStart + 9})),
       json_reply(200, R"({"other":1})"),
       json_reply(200, R"({"profile":)" + profile_json_with_id_twice(profile()) + "}")});
  EXPECT_EQ(poll_error(account), "serviceUnavailable");
  EXPECT_EQ(poll_error(account), "serviceUnavailable");
  EXPECT_EQ(poll_error(account), "serviceUnavailable");
  // An unusable answer leaves the stored session as it was.
  EXPECT_EQ(store->blob, session_blob(Session{token(), profile()}));
}

TEST_F(AccountServiceTest, ARefusedTokenEndsTheSession) {
  sign_in(account);
  // A 401 with a JSON body ends the session. With a body that is not JSON it counts as no usable
  // answer, as the next test shows.
  fake.me_replies({json_reply(401, "{}")});
  store->fail_remove = true;
  // The end of the session is not lost when the deletion fails: the poll after it still reports
  // expired, and this time the blob goes.
  EXPECT_EQ(poll_error(account), "storageUnavailable");
  store->fail_remove = false;
  const AccountStatus expired = poll(account);
  EXPECT_EQ(expired, (AccountStatus{"expired", std::nullopt, false, std::nullopt}));
  EXPECT_FALSE(store->blob.has_value());
}

TEST_F(AccountServiceTest, NoUsableRefreshKeepsTheSessionOffline) {
  sign_in(account);
  // None of these says clearly that the token is refused, so the session is kept and only the
  // state changes to offline.
  const AccountReply replies[] = {json_reply(500, "{}"), json_reply(403, "{}"),
                                  json_reply(302, "{}"), json_reply(401, "not json"),
                                  AccountReply{FakeReply::reset()}};
  for (const auto& reply : replies) {
    fake.me_replies({reply});
    const AccountStatus status = poll(account);
    EXPECT_EQ(status.state, "offline") << reply.reply.status;
    EXPECT_EQ(status.profile, profile());
    EXPECT_TRUE(status.remembered);
  }
  EXPECT_EQ(store->blob, session_blob(Session{token(), profile()}));
}

TEST_F(AccountServiceTest, AServiceThatDoesNotAnswerInTimeIsOffline) {
  AccountSetup setup = account.setup();
  setup.request_timeout = std::chrono::milliseconds(300);
  // The session may be put in the store after the service is built, because nothing is read before
  // the first poll.
  AccountService service{setup};
  store_blob(Session{token(), profile()});  // restored without a request, then refreshed
  fake.me_replies({AccountReply{FakeReply::stall()}});
  EXPECT_EQ(poll(service).state, "offline");
}

// The time-out bounds the whole request: a service that drips its answer a byte at a time, never
// pausing long enough for a time-out of each wait, is offline once the bound has passed, without
// waiting for the rest.
TEST_F(AccountServiceTest, AServiceThatDripsItsAnswerIsOfflineOnceTheBoundHasPassed) {
  AccountSetup setup = account.setup();
  // At one byte each 20 milliseconds, about 15 bytes arrive within these 300, and each single wait
  // is far shorter than the bound.
  setup.request_timeout = std::chrono::milliseconds(300);
  AccountService service{setup};
  store_blob(Session{token(), profile()});  // restored without a request, then refreshed
  // 16,000 bytes at one each 20 ms: more than five minutes.
  fake.me_replies({AccountReply{FakeReply::drip(json_reply(200, me_body(profile())).reply, 16000,
                                                std::chrono::milliseconds(20))}});
  noxar_test::Watchdog watchdog("an account call against a dripping service");
  EXPECT_EQ(poll(service).state, "offline");
}

TEST_F(AccountServiceTest, SignOutTellsTheServiceAndForgetsTheSession) {
  struct Case {
    AccountReply reply;
    // What remoteLogout must say afterwards: whether the service is known to have ended the
    // session.
    bool remote;
  };
  // A 401 counts as ended too, since the service no longer accepts the token. A failure status, a
  // body that is not JSON or a lost connection gives false, but the session is forgotten on this
  // side all the same.
  const Case cases[] = {{json_reply(200, "{}"), true},
                        {json_reply(401, "{}"), true},
                        {json_reply(500, "{}"), false},
                        {json_reply(200, "not json"), false},
                        {AccountReply{FakeReply::reset()}, false}};
  for (const auto& c : cases) {
    // Each round signs in anew, because the sign-out of the round before left nothing to sign out
    // of.
    sign_in(account);
    fake.logout_replies({c.reply});
    auto status = sign_out(account);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, (AccountStatus{"signedOut", std::nullopt, false, c.remote}))
        << c.reply.reply.status;
    EXPECT_FALSE(store->blob.has_value());
    const auto request = fake.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/users/launcher/logout");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token());
    EXPECT_EQ(poll(account).state, "signedOut");
  }

  // The credential cannot be deleted; the session stays held.
  sign_in(account);
  store->fail_remove = true;
  fake.logout_replies({json_reply(200, "{}")});
  EXPECT_EQ(sign_out(account).error(), "storageUnavailable");
  // Only a held session leads to a refresh, so this reply and the signedIn below show that it
  // survived the failed sign-out.
  fake.me_replies({json_reply(200, me_body(profile()))});
  EXPECT_EQ(poll(account).state, "signedIn");
}

TEST_F(AccountServiceTest, SignOutWithoutASessionAsksNobodyAndClearsTheStore) {
  begin(account);
  store_blob(Session{token(), profile()});  // only in the store: the run has not polled yet
  auto status = sign_out(account);
  ASSERT_TRUE(status.ok());
  // The remote logout counts as true although no request was made, since the run held no session
  // to end.
  EXPECT_EQ(*status, (AccountStatus{"signedOut", std::nullopt, false, true}));
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(store->blob.has_value());
  EXPECT_EQ(poll(account).state, "signedOut");  // no pending left, store counted as checked
  // The sign-out clears the store without reading it, and the poll after it does not read it
  // either.
  EXPECT_EQ(store->reads, 0);
}

TEST_F(AccountServiceTest, AnswerBodiesAreReadUpTo16384Bytes) {
  // Blanks after the JSON value leave it valid, so the size alone decides. The body must not be
  // longer than the size asked for, because the subtraction is unsigned.
  auto padded = [](std::string body, std::size_t size) {
    body.append(size - body.size(), ' ');
    return body;
  };
  begin(account);
  fake.status_replies({json_reply(200, padded(confirmed_body(token(), profile()), 16385))});
  // One byte too many makes even a correct confirmation unusable. The sign-in stays pending, so
  // the next reply, of exactly 16384 bytes, can confirm it.
  EXPECT_EQ(poll_error(account), "serviceUnavailable");
  fake.status_replies({json_reply(200, padded(confirmed_body(token(), profile()), 16384))});
  EXPECT_EQ(poll(account).state, "signedIn");

  fake.me_replies({json_reply(200, padded(me_body(profile()), 16385))});
  // The same extra byte in a refresh gives offline, because a session is already held and is kept.
  EXPECT_EQ(poll(account).state, "offline");
  fake.me_replies({json_reply(200, padded(me_body(profile()), 16384))});
  EXPECT_EQ(poll(account).state, "signedIn");
}

// The state lock is never held across a request: begin and cancel on the main thread answer at
// once while the service keeps a status call waiting.
TEST_F(AccountServiceTest, MainThreadCommandsDoNotWaitForTheService) {
  const std::string first = begin(account);
  // The first reply is kept back until release, and the second answers the polls that come later.
  fake.status_replies({AccountReply::hold(json_reply(200, confirmed_body(token(), profile()))),
                       json_reply(401, "{}")});
  auto in_flight = std::async(std::launch::async, [&] { return poll_account_status(account); });
  // Without this wait the cancel could run before the poll has sent its request, and the test
  // would no longer cover a confirmation under way.
  fake.wait_for_held(1);
  ASSERT_TRUE(launcher_account_cancel(account).ok());
  const std::string second = begin(account);
  // Cancel and begin have both returned by now, with the first request still unanswered.
  fake.release();

  // The confirmation was for a sign-in nobody waits for any more.
  auto answered = in_flight.get();
  ASSERT_TRUE(answered.ok());
  // The call finds that its sign-in has been replaced. It drops the confirmation and reports the
  // newer sign-in, which is still waiting.
  EXPECT_EQ(answered->state, "waiting");
  EXPECT_EQ(answered->profile, std::nullopt);
  EXPECT_FALSE(store->blob.has_value());
  EXPECT_EQ(poll(account).state, "waiting");
  EXPECT_EQ(fake.requests().back().target, "/api/users/launcher/status?state=" + second);
  EXPECT_NE(first, second);
}

TEST_F(AccountServiceTest, CancelWhileAConfirmationIsInFlightLeavesNobodySignedIn) {
  begin(account);
  fake.status_replies({AccountReply::hold(json_reply(200, confirmed_body(token(), profile())))});
  auto in_flight = std::async(std::launch::async, [&] { return poll_account_status(account); });
  fake.wait_for_held(1);
  // The service has the request but has not answered, so the confirmation comes back to a run with
  // nothing pending.
  ASSERT_TRUE(launcher_account_cancel(account).ok());
  fake.release();
  auto answered = in_flight.get();
  ASSERT_TRUE(answered.ok());
  // The late confirmation is not taken up, neither in this answer nor in the next poll.
  EXPECT_EQ(answered->state, "signedOut");
  EXPECT_EQ(poll(account).state, "signedOut");
}

TEST_F(AccountServiceTest, BeginAnswersAtOnceWhileARefreshIsInFlight) {
  sign_in(account);
  fake.me_replies({AccountReply::hold(json_reply(200, me_body(profile())))});
  auto in_flight = std::async(std::launch::async, [&] { return poll_account_status(account); });
  fake.wait_for_held(1);
  // Refused from what the service holds in memory, without waiting for the refresh that is still
  // open.
  EXPECT_EQ(start_sign_in(account, "en").error(), "alreadySignedIn");
  EXPECT_TRUE(launcher_account_cancel(account).ok());
  fake.release();
  // The cancel had no pending sign-in to drop and left the session alone, so the refresh ends
  // normally.
  EXPECT_EQ(in_flight.get()->state, "signedIn");
}

}  // namespace
}  // namespace noxar::launcher_account
