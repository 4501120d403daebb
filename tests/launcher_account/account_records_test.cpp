/*
 * Pins down the limits and formats of the launcher's account data: which profiles and tokens are
 * valid, how profiles, sessions and statuses look as JSON, and how a session is kept in a
 * credential store. Reading and validating are separate steps: the JSON tests are about shape and
 * types, the validity tests about id, expiry, text and token digits. The storage tests use a store
 * in memory, whose blob, write count and failure switches they set or read directly.
 */
#include "launcher_account/account_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "launcher_account/credential_store.hpp"
#include "memory_store.hpp"

namespace noxar::launcher_account {
namespace {

using testing::MemoryStore;

constexpr std::uint64_t kNow = 1'700'000'000;

// Valid at kNow, with an hour left. The validity cases start from it and change what they test.
Profile profile() {
  return Profile{42, "Ann", "ann", "ann@example.org", true, false, kNow + 3600};
}

std::string token(char digit = 'a') {
  return std::string(64, digit);
}

TEST(ProfileValidity, FollowsTheIdExpiryAndTextRules) {
  struct Case {
    const char* what;
    Profile profile;
    std::uint64_t now;
    bool valid;
  };
  // Changes a copy of the valid profile, so that a refusal can come only from the change.
  auto with = [](auto change) {
    Profile p = profile();
    change(p);
    return p;
  };
  // 200 characters of two bytes each make 400 bytes, which is within the limit of 512 bytes.
  const std::string two_byte_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
    return s;
  }();
  // The expiry must lie after now: kNow itself fails and kNow + 1 passes. Texts are measured in
  // bytes, and 513 is too long in the name, the login and the email alike. Control characters are
  // refused even in two-byte form, up to U+009F; the no-break space, U+00A0, comes right after it
  // and passes.
  const Case cases[] = {
      {"ordinary", profile(), kNow, true},
      {"id 0", with([](Profile& p) { p.id = 0; }), kNow, false},
      {"expires now", with([](Profile& p) { p.expires_at = kNow; }), kNow, false},
      {"expires a second later", with([](Profile& p) { p.expires_at = kNow + 1; }), kNow, true},
      {"clock before 1970", with([](Profile& p) { p.expires_at = 1; }), 0, true},
      {"512 bytes", with([](Profile& p) { p.display_name = std::string(512, 'x'); }), kNow, true},
      {"513 bytes", with([](Profile& p) { p.display_name = std::string(513, 'x'); }), kNow, false},
      {"513 byte login", with([](Profile& p) { p.login_name = std::string(513, 'x'); }), kNow,
       false},
      {"513 byte email", with([](Profile& p) { p.email = std::string(513, 'x'); }), kNow, false},
      {"200 two-byte characters", with([&](Profile& p) { p.display_name = two_byte_200; }), kNow,
       true},
      {"tab", with([](Profile& p) { p.display_name = "a\tb"; }), kNow, false},
      {"line feed in login", with([](Profile& p) { p.login_name = "a\nb"; }), kNow, false},
      {"DEL in email", with([](Profile& p) {
         // The literal is split because a hexadecimal escape takes in every hex digit that
         // follows: unsplit, the b would become part of the escape.
         p.email =
             "a\x7F"
             "b";
       }),
       kNow, false},
      {"U+0085", with([](Profile& p) { p.display_name = "a\xC2\x85"; }), kNow, false},
      {"U+009F", with([](Profile& p) { p.email = "\xC2\x9F"; }), kNow, false},
      {"no-break space", with([](Profile& p) {
         // Split for the same reason as the DEL case above.
         p.display_name =
             "a\xC2\xA0"
             "b";
       }),
       kNow, true},
      {"empty texts", with([](Profile& p) { p.display_name = p.login_name = p.email = ""; }), kNow,
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_profile(c.profile, c.now), c.valid) << c.what;
  }
}

TEST(SessionToken, AcceptsOnlySixtyFourLowerCaseHexDigits) {
  EXPECT_EQ(is_session_token(token()), token());
  EXPECT_EQ(is_session_token("0123456789abcdef" + std::string(48, 'f')),
            "0123456789abcdef" + std::string(48, 'f'));
  // One capital digit is enough for a refusal: the check does not turn it into lower case.
  std::string upper = token();
  upper[10] = 'A';
  EXPECT_FALSE(is_session_token(upper));
  EXPECT_FALSE(is_session_token(std::string(63, 'a')));
  EXPECT_FALSE(is_session_token(std::string(65, 'a')));
  EXPECT_FALSE(is_session_token(std::string(64, 'g')));
  EXPECT_FALSE(is_session_token(std::nullopt));
}

TEST(ProfileJson, ReadsByTheStrictRules) {
  // Kept without its braces so that another key can be added. The expiry is the largest unsigned
  // 64-bit number, which a reader going through a double would not return exactly.
  const std::string full =
      R"("id":7,"displayName":"A","loginName":"a","email":"","emailVerified":false,)"
      R"("discordLinked":true,"expiresAt":18446744073709551615)";
  auto read = json::read_text<Profile>("{" + full + R"(,"extra":[1,{"x":2}]})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->id, 7u);
  EXPECT_EQ(read->expires_at, 18446744073709551615ull);
  EXPECT_TRUE(read->discord_linked);

  // A profile may also come as an array of its seven values in field order. Six or eight values
  // are refused below.
  EXPECT_TRUE(json::read_text<Profile>(R"([7,"A","a","",false,true,5])").ok());
  // In order: no email, the id twice, an id with a fraction, an id one above the 32-bit range, a
  // number for a boolean, a negative expiry, a number for a text, an array too short, one too
  // long, and a plain string.
  const char* refused[] = {
      R"({"id":7,"displayName":"A","loginName":"a","emailVerified":false,"discordLinked":true,"expiresAt":5})",
      R"({"id":7,"id":8,"displayName":"A","loginName":"a","email":"","emailVerified":false,"discordLinked":true,"expiresAt":5})",
      R"({"id":7.0,"displayName":"A","loginName":"a","email":"","emailVerified":false,"discordLinked":true,"expiresAt":5})",
      R"({"id":4294967296,"displayName":"A","loginName":"a","email":"","emailVerified":false,"discordLinked":true,"expiresAt":5})",
      R"({"id":7,"displayName":"A","loginName":"a","email":"","emailVerified":0,"discordLinked":true,"expiresAt":5})",
      R"({"id":7,"displayName":"A","loginName":"a","email":"","emailVerified":false,"discordLinked":true,"expiresAt":-1})",
      R"({"id":7,"displayName":1,"loginName":"a","email":"","emailVerified":false,"discordLinked":true,"expiresAt":5})",
      R"([7,"A","a","",false,true])",
      R"([7,"A","a","",false,true,5,6])",
      R"("profile")",
  };
  for (const char* text : refused) EXPECT_FALSE(json::read_text<Profile>(text).ok()) << text;
}

TEST(SessionBlob, IsCompactJsonInFieldOrderAndReadsBack) {
  const Session session{token(), Profile{1, "Ä \"q\"", "l", "e", false, true, 99}};
  const std::string blob = session_blob(session);
  // The quotes inside the name are escaped, but the letter outside ASCII is written as it is.
  EXPECT_EQ(blob, R"({"token":")" + token() +
                      R"(","profile":{"id":1,"displayName":"Ä \"q\"","loginName":"l","email":"e",)"
                      R"("emailVerified":false,"discordLinked":true,"expiresAt":99}})");
  EXPECT_EQ(read_session_blob(blob), session);
  // The array form is accepted at both levels, for the session and for the profile in it.
  EXPECT_EQ(read_session_blob(R"([")" + token() + R"(",[1,"Ä \"q\"","l","e",false,true,99]])"),
            session);
}

TEST(AccountStatusJson, KeepsKeyOrderAndWritesNulls) {
  AccountStatus status{"signedOut", std::nullopt, false, std::nullopt};
  // Missing values are written as null, so the four keys are present in either state.
  EXPECT_EQ(json::to_compact(account_status_json(status)),
            R"({"state":"signedOut","profile":null,"remembered":false,"remoteLogout":null})");
  status = AccountStatus{"signedIn", Profile{3, "D", "l", "m", true, false, 9}, true, true};
  EXPECT_EQ(
      json::to_compact(account_status_json(status)),
      R"({"state":"signedIn","profile":{"id":3,"displayName":"D","loginName":"l","email":"m",)"
      R"("emailVerified":true,"discordLinked":false,"expiresAt":9},"remembered":true,)"
      R"("remoteLogout":true})");
}

// A session whose compact blob is exactly `size` bytes (its profile is not valid, which storing
// does not check).
Session session_of_blob_size(std::size_t size) {
  // With an empty name the blob has base bytes, and each n adds exactly one, as it needs no
  // escape. The size asked for must not be below base, because the subtraction is unsigned.
  Session session{token(), profile()};
  session.profile.display_name.clear();
  const std::size_t base = session_blob(session).size();
  session.profile.display_name = std::string(size - base, 'n');
  EXPECT_EQ(session_blob(session).size(), size);
  return session;
}

TEST(CredentialStorage, AbsentBadAndOverlongBlobsLoadAsNothingAndStay) {
  MemoryStore store;
  auto loaded = load_stored_session(store);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(*loaded);
  // Deleting when nothing is stored counts as success.
  EXPECT_TRUE(delete_stored_session(store).ok());

  const std::string good = session_blob(Session{token(), profile()});
  // A blob that cannot be read is no error: the load succeeds with nothing in it. The 2561 blanks
  // are one byte over the limit, and the two built on a good blob fail because of what follows the
  // JSON value.
  const std::string kept[] = {"",         std::string(2561, ' '), "{}",
                              good + "x", good + " {}",           "not json"};
  for (const auto& blob : kept) {
    store.blob = blob;
    auto result = load_stored_session(store);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(*result) << blob.substr(0, 20);
    EXPECT_EQ(store.blob, blob);
  }
  // Unlike the extra text above, JSON white space after the value is accepted.
  store.blob = good + " \t\r\n";
  auto padded = load_stored_session(store);
  ASSERT_TRUE(padded.ok() && *padded);
  EXPECT_EQ((*padded)->token, token());
}

TEST(CredentialStorage, StoresUpTo2560BytesAndReadsBack) {
  MemoryStore store;
  const Session fits = session_of_blob_size(2560);
  ASSERT_TRUE(store_session(store, fits).ok());
  EXPECT_EQ(store.blob, session_blob(fits));
  auto loaded = load_stored_session(store);
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ(**loaded, fits);

  // One byte over the limit is refused before the store is written: the count stays at 1 and the
  // earlier blob is untouched.
  const Status refused = store_session(store, session_of_blob_size(2561));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "storageUnavailable");
  EXPECT_EQ(store.blob, session_blob(fits));
  EXPECT_EQ(store.writes, 1);
}

TEST(CredentialStorage, EveryStoreFailureIsStorageUnavailable) {
  MemoryStore store;
  // Reading, writing and removing all fail, and the three come out as the same code.
  store.fail_read = store.fail_write = store.fail_remove = true;
  auto loaded = load_stored_session(store);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "storageUnavailable");
  EXPECT_EQ(store_session(store, Session{token(), profile()}).error(), "storageUnavailable");
  EXPECT_EQ(delete_stored_session(store).error(), "storageUnavailable");
}

}  // namespace
}  // namespace noxar::launcher_account
