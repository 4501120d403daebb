/*
 * Runs the whole Steam sign-in against a fake HTTP server and a scripted fake Steam library,
 * checking the order of its steps as well as its results. A sign-in checks the name and address,
 * fetches the policy, starts Steam, waits for a ticket callback, posts the ticket for
 * verification, then cancels the ticket and tears Steam down. Tests set the server's answers and
 * the Steam script first, run the sign-in, then read the recorded requests and Steam calls.
 * Address building, error texts, callback parsing and the identity check are also tested directly,
 * without a session.
 */
#include "steam_sign_in/server_sign_in.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "common/hex.hpp"
#include "common/version.hpp"
#include "fakes/deadline.hpp"
#include "fakes/steam_game_server.hpp"
#include "steam_fixture.hpp"
#include "steam_sign_in/steam_ticket.hpp"

namespace noxar::steam_sign_in {
namespace {

using fakes::fake_steam_calls;
using fakes::FakeReply;
using fakes::FakeSteamCallback;
using fakes::FakeSteamScript;
using fakes::ticket_answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The account the fake Steam reports: the posted body carries it, and a proof made out to a
// different id is refused.
constexpr std::string_view kSteamId = "76561198000000001";
// Travels the whole way round: the policy names it, Steam is asked for a ticket with it, and the
// verification posts it back as ticketIdentity.
constexpr std::string_view kIdentity = "noxar-test";
// A session must be 64 hex digits: 63 digits or a letter g are refused, while upper case is
// accepted.
const std::string kSession(64, 'a');

// The bytes count up from 0 and wrap after 255, so a shifted or shortened ticket shows in a
// comparison. The default of 20 bytes becomes the hex text 0001...1213.
std::vector<std::uint8_t> ticket_bytes(std::size_t size = 20) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// 168 is the callback number the sign-in waits for; the same payload under 304 is released and
// skipped.
FakeSteamCallback callback(std::vector<std::uint8_t> payload, std::int32_t number = 168) {
  FakeSteamCallback c;
  c.number = number;
  c.payload = std::move(payload);
  return c;
}

// Steam signed in, answering ticket 7 with 20 bytes on the first frame.
FakeSteamScript ticket_script() {
  FakeSteamScript s;
  // Ticket 7 is the handle the fake issues by default, and result 1 means granted, where 0 and 2
  // count as a refusal. Tests that expect a ticket to be cancelled look for this 7 in the call
  // log.
  s.callbacks.push_back(callback(ticket_answer(7, 1, ticket_bytes())));
  return s;
}

// rfind with position 0 can match only at the start, so this is a starts-with test. Log entries
// carry arguments after the function name, so a bare name counts the calls whatever their
// arguments were.
std::size_t count_calls(const std::vector<std::string>& calls, std::string_view prefix) {
  return static_cast<std::size_t>(std::count_if(
      calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
}

// GoogleTest builds a new fixture object for each test, so requests recorded by one test are not
// seen by the next. Within a test they add up, which the looping tests have to allow for.
class ServerSignIn : public testing::SteamFixture {
 protected:
  // The address has a path of its own, /files/, so that a policy request wrongly built on top of
  // it would go to the wrong target. The ip matters only when the resource URL is absent or blank.
  ServerTarget request(std::optional<std::string> player_name = std::nullopt) const {
    ServerTarget r;
    r.ip = "127.0.0.1";
    r.resource_url = server_.resource_url("/files/");
    r.player_name = std::move(player_name);
    return r;
  }
  // The result has three outcomes: an error, a success holding nullopt when the server asks for no
  // Steam proof, and a success holding the proof.
  Result<std::optional<SteamProof>> sign_in(const ServerTarget& r) {
    return steam_sign_in(runtime(), r, game_dir());
  }
  Result<std::optional<SteamProof>> sign_in() { return sign_in(request()); }

  // The start of the text for a policy request to `resource_url`'s host that got no answer.
  static std::string no_policy_from(const std::string& resource_url) {
    return std::string(kPolicyUnavailable) + ": no answer from " +
           http::normalized_url(resource_url.substr(0, resource_url.find('/', 7)) +
                                std::string(kPolicyPath)) +
           " (";
  }

  // The sign-in ended without loading Steam or leaving anything behind.
  void expect_steam_untouched() {
    EXPECT_TRUE(fake_steam_calls().empty());
    expect_nothing_left();
  }
  // The ticket was cancelled, then Steam shut down, then the library freed.
  void expect_ticket_cancelled_and_torn_down() {
    const auto calls = fake_steam_calls();
    // Stepping back 3 from the end of a shorter log would be undefined behaviour, so the size is
    // asserted first. A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                ElementsAre("CancelAuthTicket SteamUser023 7", "SteamAPI_Shutdown", "unload"));
    expect_nothing_left();
  }

  fakes::FakeSteamGameServer server_;
};

// Follows one successful sign-in from end to end. The cancel must wait for the server's answer,
// because the server still has to check the ticket with Steam and a cancelled ticket is no longer
// valid.
TEST_F(ServerSignIn, ObtainsTheServersProofAndCancelsTheTicketOnlyAfterItsAnswer) {
  server_.policy(true, true, 489830, kIdentity);
  server_.proof(kSteamId, kSession, true);
  auto s = ticket_script();
  // 99 is a count this run can't reach, so it would show that the cancel never happened. The
  // expected 1 shows that the verification request had already arrived when the cancel was called.
  std::size_t verifications_at_cancel = 99;
  // The hook runs inside the fake call, in the middle of the sign-in, which is how it can look at
  // the server at that very moment. It holds references to locals of this test.
  s.on_call = [&](const std::string& call) {
    if (call.rfind("CancelAuthTicket", 0) == 0) {
      verifications_at_cancel = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath).size();
    }
  };
  fakes::reset_fake_steam(std::move(s));

  auto proof = sign_in();
  ASSERT_TRUE(proof.ok()) << proof.error();
  ASSERT_TRUE(proof->has_value());
  EXPECT_EQ((*proof)->steam_id, kSteamId);
  EXPECT_EQ((*proof)->steam_session, kSession);
  EXPECT_TRUE((*proof)->account_login_required);
  EXPECT_EQ(verifications_at_cancel, 1u);

  const auto policy_requests = server_.requests_to(fakes::FakeSteamGameServer::kPolicyPath);
  ASSERT_EQ(policy_requests.size(), 1u);
  EXPECT_EQ(policy_requests[0].method, "GET");
  const auto posts = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].header("content-type"), "application/json");
  EXPECT_EQ(posts[0].header("user-agent"),
            "Noxar-Launcher/" + std::string(noxar::kLauncherVersion));
  // The whole body is compared as text, which also pins the order of the keys. The 20 ticket bytes
  // 0 to 19 appear as 40 lower-case hex digits, from 00 to 13, and the player name falls back to
  // the persona name.
  EXPECT_EQ(posts[0].body,
            R"({"steamId":"76561198000000001","ticket":"000102030405060708090a0b0c0d0e0f10111213",)"
            R"("ticketIdentity":"noxar-test","playerName":"Lydia"})");

  const auto calls = fake_steam_calls();
  // Gives the index of the first entry equal to the whole text, or the size of the log when there
  // is none, so a left-hand call that never happened fails the comparisons below.
  const auto pos = [&](std::string_view call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  EXPECT_LT(pos("SteamAPI_ISteamFriends_GetPersonaName SteamFriends017"),
            pos("SteamAPI_ManualDispatch_Init"));
  // The ticket's answer comes back through the manual callback queue, so manual dispatch has to be
  // set up before the ticket is requested.
  EXPECT_LT(pos("SteamAPI_ManualDispatch_Init"),
            pos("GetAuthTicketForWebApi SteamUser023 noxar-test"));
  EXPECT_EQ(noxar_fake_steam_state()->app_id_at_init, "489830");
  expect_ticket_cancelled_and_torn_down();
}

// Whoever listens hears what the sign-in learned of the player: the account, the ticket as it
// was sent and, once the server accepted it, the session; a refused ticket was sent all the same.
TEST_F(ServerSignIn, TellsWhatItLearnedOfThePlayer) {
  server_.policy(true, true, 489830, kIdentity);
  server_.proof(kSteamId, kSession, true);
  fakes::reset_fake_steam(ticket_script());
  std::vector<SteamLearned> heard;
  SteamRuntime listening = runtime();
  // The same listener serves both sign-ins below, so what it hears adds up in one list, from one
  // entry to two.
  listening.learned = [&heard](const SteamLearned& learned) { heard.push_back(learned); };
  ASSERT_TRUE(steam_sign_in(listening, request(), game_dir()).ok());
  const std::string ticket = "000102030405060708090a0b0c0d0e0f10111213";
  // The listener is called once for the whole sign-in, not once for each fact: ticket and session
  // arrive together, the ticket first.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].steam_id, kSteamId);
  EXPECT_EQ(heard[0].persona_name, "Lydia");
  EXPECT_THAT(heard[0].secrets, ElementsAre(ticket, kSession));

  // This time the server refuses the ticket with 403. The sign-in fails but is still reported,
  // with the ticket as its only secret because no session was issued.
  server_.verification(403, R"({"code":"STEAM_TICKET_INVALID"})");
  fakes::reset_fake_steam(ticket_script());
  EXPECT_FALSE(steam_sign_in(listening, request(), game_dir()).ok());
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_THAT(heard[1].secrets, ElementsAre(ticket));
}

TEST_F(ServerSignIn, PlayerNameInTheVerification) {
  struct Case {
    std::optional<std::string> player_name;
    std::string body_tail;
  };
  std::string four_byte_name;
  for (int i = 0; i < 32; ++i) four_byte_name += "\xf0\x9f\x90\x89";
  // A given name is trimmed before it is sent, and one that is only blanks counts as not given, so
  // the persona name takes its place.
  const std::vector<Case> cases{
      {"  Ralof  ", R"("playerName":"Ralof"})"},
      {"   ", R"("playerName":"Lydia"})"},
      {four_byte_name, R"("playerName":")" + four_byte_name + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body_tail);
    server_.policy(true, true, 489830, kIdentity);
    server_.proof(kSteamId, kSession, false);
    fakes::reset_fake_steam(ticket_script());
    // The server keeps the requests of earlier rounds, so the test checks that exactly one was
    // added and reads the last.
    const auto before = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath).size();
    auto proof = sign_in(request(c.player_name));
    ASSERT_TRUE(proof.ok()) << proof.error();
    const auto posts = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath);
    ASSERT_EQ(posts.size(), before + 1);
    EXPECT_THAT(posts.back().body, ::testing::EndsWith(c.body_tail));
  }
}

TEST_F(ServerSignIn, WithoutPlayerOrPersonaNameTheKeyIsLeftOut) {
  server_.policy(true, true, 489830, kIdentity);
  server_.proof(kSteamId, kSession, false);
  auto s = ticket_script();
  // These bytes are U+200E, a refused character. In a name typed by the player it ends the join,
  // but in a persona name it only means that there is no usable name; the other persona source is
  // emptied too, so nothing is left to fall back on.
  s.persona_017 = "\xe2\x80\x8e";
  s.persona_015.reset();
  fakes::reset_fake_steam(std::move(s));
  ASSERT_TRUE(sign_in().ok());
  const auto posts = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath);
  ASSERT_EQ(posts.size(), 1u);
  // The key must be missing altogether, not present with an empty value.
  EXPECT_EQ(posts[0].body.find("playerName"), std::string::npos);
}

TEST_F(ServerSignIn, AnInvalidPlayerNameEndsTheJoinBeforeAnyRequest) {
  // With a 404 policy the sign-in would succeed without Steam, so an error here can only come from
  // the name check.
  server_.policy(404, "");
  // One name is a single character too long; the others hide U+200E and U+FEFF in the middle,
  // where trimming can't remove them.
  for (const std::string& name : {std::string(33, 'x'), std::string("Tull\xe2\x80\x8eius"),
                                  std::string("Ulf\xef\xbb\xbfric")}) {
    auto result = sign_in(request(name));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "[PLAYER_NAME_INVALID]");
  }
  EXPECT_EQ(server_.request_count(), 0u);
  expect_steam_untouched();
}

TEST_F(ServerSignIn, PolicyAnswersWithoutSteamLeaveSteamAlone) {
  // Both answers mean that no proof is needed: 404 whatever its body, and a policy that doesn't
  // require Steam. App id 0 and an empty identity are accepted in the second because they matter
  // only when Steam is required.
  for (
      const auto& [status, body] : std::vector<std::pair<int, std::string>>{
          {404, "{}"},
          {200,
           R"({"steamRequired":false,"steamConfigured":false,"steamAppId":0,"ticketIdentity":""})"},
      }) {
    SCOPED_TRACE(status);
    server_.policy(status, body);
    auto result = sign_in();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, std::nullopt);
  }
  // Asked at the host root, whatever the resourceUrl's own path.
  for (const auto& r : server_.http().requests()) EXPECT_EQ(r.target, "/api/launcher/auth-policy");
  expect_steam_untouched();
}

TEST_F(ServerSignIn, PolicyRefusals) {
  const std::string valid_start = R"({"steamRequired":true,"steamConfigured":true,)";
  // The app id is pasted in without quotes, so a case can supply a negative number or a float that
  // a typed parameter would not let through.
  const auto policy = [&](std::string app_id, std::string identity) {
    return valid_start + R"("steamAppId":)" + app_id + R"(,"ticketIdentity":")" + identity + "\"}";
  };
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;
  };
  // The cases follow the stages of the check. A status other than 200 or 404 makes the policy
  // unreadable, a body of the wrong shape or size makes it invalid, a missing Steam key has its
  // own code, and last come the app id and the identity. The over-long body is valid JSON followed
  // by 65536 spaces, so only its size can refuse it, and the 129-byte identity is one byte over
  // the limit.
  const std::vector<Case> cases{
      {"redirect", FakeReply::answer(301, "", {{"Location", "/elsewhere"}}),
       std::string(kPolicyUnreadable)},
      {"server error", FakeReply::answer(500, "{}"), std::string(kPolicyUnreadable)},
      {"forbidden", FakeReply::answer(403, "{}"), std::string(kPolicyUnreadable)},
      {"no answer", FakeReply::reset(), no_policy_from(server_.resource_url())},
      {"not JSON", FakeReply::answer(200, "<html>"), std::string(kInvalidPolicy)},
      {"missing key", FakeReply::answer(200, R"({"steamRequired":false})"),
       std::string(kInvalidPolicy)},
      {"key twice",
       FakeReply::answer(200, R"({"steamRequired":false,"steamRequired":false,)"
                              R"("steamConfigured":true,"steamAppId":1,"ticketIdentity":"a"})"),
       std::string(kInvalidPolicy)},
      {"array of five", FakeReply::answer(200, R"([true,true,489830,"a",1])"),
       std::string(kInvalidPolicy)},
      {"negative app id", FakeReply::answer(200, policy("-1", "a")), std::string(kInvalidPolicy)},
      {"app id as float", FakeReply::answer(200, policy("489830.0", "a")),
       std::string(kInvalidPolicy)},
      {"longer than 64 KiB",
       FakeReply::answer(200, policy("489830", "a") + std::string(65536, ' ')),
       std::string(kInvalidPolicy)},
      {"no Steam key",
       FakeReply::answer(200, R"({"steamRequired":true,"steamConfigured":false,)"
                              R"("steamAppId":489830,"ticketIdentity":"a"})"),
       "[STEAM_KEY_MISSING]"},
      {"app id 0", FakeReply::answer(200, policy("0", "a")), std::string(kInvalidAudience)},
      {"another application", FakeReply::answer(200, policy("480", "a")),
       std::string(kInvalidAudience)},
      {"empty identity", FakeReply::answer(200, policy("489830", "")),
       std::string(kInvalidAudience)},
      {"129-byte identity", FakeReply::answer(200, policy("489830", std::string(129, 'a'))),
       std::string(kInvalidAudience)},
      {"identity with a blank", FakeReply::answer(200, policy("489830", "noxar test")),
       std::string(kInvalidAudience)},
      {"identity with a slash", FakeReply::answer(200, policy("489830", "noxar/test")),
       std::string(kInvalidAudience)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.policy_reply(c.reply);
    auto result = sign_in();
    ASSERT_FALSE(result.ok());
    // The text for a missing answer ends with a reason that can differ between systems, so only
    // its start is compared; the other errors must match exactly.
    if (c.error.starts_with(kPolicyUnavailable))
      EXPECT_THAT(result.error(), StartsWith(c.error));
    else
      EXPECT_EQ(result.error(), c.error);
  }
  expect_steam_untouched();
}

TEST_F(ServerSignIn, AnUnreachableServerHasNoPolicy) {
  fakes::RefusingPort refusing;
  auto r = request();
  // The path /files/ must not show up in the error, since the policy is asked for at the host
  // root; the expected text is therefore built from the bare host.
  r.resource_url = refusing.url("/files/");
  auto result = sign_in(r);
  ASSERT_FALSE(result.ok());
  // Where it asked and what most likely keeps the server from answering.
  EXPECT_THAT(result.error(), StartsWith(no_policy_from(refusing.url("/"))));
  EXPECT_THAT(result.error(), HasSubstr("HTTP/resource port (usually 8080"));
  expect_steam_untouched();
}

TEST_F(ServerSignIn, AcceptedPolicyForms) {
  // 60 + 60 + 8 characters make 128, the longest identity accepted; the 129-byte case in the
  // refusals is the other side of this limit.
  const std::string identity_128 =
      std::string(60, 'a') + std::string(60, 'Z') + "0-.:_9xy";  // every allowed kind
  ASSERT_EQ(identity_128.size(), 128u);
  // In the object form the keys may come in any order and an unknown key is ignored. The array
  // form goes by position and takes exactly four entries; five are refused as an invalid policy.
  for (const std::string& body :
       {R"({"ticketIdentity":")" + identity_128 +
            R"(","steamAppId":489830,"steamConfigured":true,"steamRequired":true,"extra":[1]})",
        std::string(R"([true,true,489830,"noxar-test"])")}) {
    SCOPED_TRACE(body);
    server_.policy(200, body);
    server_.proof(kSteamId, kSession, false);
    fakes::reset_fake_steam(ticket_script());
    auto result = sign_in();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(result->has_value());
  }
  const auto calls = fake_steam_calls();
  // The first identity starts with a run of a's, so the single match comes from the array form and
  // shows that its fourth entry reached Steam.
  EXPECT_EQ(count_calls(calls, "GetAuthTicketForWebApi SteamUser023 noxar-test"), 1u);
}

TEST_F(ServerSignIn, AddressRefusalsComeBeforeAnyRequest) {
  // The fake server's real port is used so that a request that slipped out to one of these
  // addresses would be counted below.
  const auto port = std::to_string(server_.http().port());
  // Refused are user names and passwords, a query even when empty, a fragment, a scheme other than
  // http or https, a missing scheme and an IPv6 host without its closing bracket.
  for (const std::string& address :
       {"http://user@127.0.0.1:" + port + "/", "http://:secret@127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "/?", "http://127.0.0.1:" + port + "/#top",
        "ftp://127.0.0.1:" + port + "/", std::string("127.0.0.1:") + port,
        std::string("http://[::1/")}) {
    SCOPED_TRACE(address);
    auto r = request();
    r.resource_url = address;
    auto result = sign_in(r);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kInvalidAddress);
  }
  EXPECT_EQ(server_.request_count(), 0u);
  expect_steam_untouched();
}

TEST(SteamServerAddress, FallsBackToTheFileServicePortOfTheTrimmedHost) {
  struct Case {
    std::optional<std::string> resource_url;
    std::string ip;
    std::string policy_url;
  };
  // A missing or blank URL falls back to the ip, trimmed of Unicode spaces too, with port 8080. A
  // given URL wins over the ip and keeps its scheme and port, but its path gives way to the policy
  // path.
  const std::vector<Case> cases{
      {std::nullopt, " 127.0.0.1 ", "http://127.0.0.1:8080/api/launcher/auth-policy"},
      {std::string(" \t"), "\u3000game.example\u3000",
       "http://game.example:8080/api/launcher/auth-policy"},
      {std::string("https://files.example:8443/files/sub/"), "ignored",
       "https://files.example:8443/api/launcher/auth-policy"},
  };
  for (const auto& c : cases) {
    ServerTarget r;
    r.ip = c.ip;
    r.resource_url = c.resource_url;
    auto address = steam_server_address(r);
    ASSERT_TRUE(address.ok()) << address.error();
    auto endpoint = steam_endpoint(*address, kPolicyPath);
    ASSERT_TRUE(endpoint.ok());
    EXPECT_EQ(*endpoint, c.policy_url);
  }
}

TEST_F(ServerSignIn, OtherCallbacksAndOtherTicketsAreReleasedAndSkipped) {
  server_.policy(true, true, 489830, kIdentity);
  server_.proof(kSteamId, kSession, false);
  FakeSteamScript s;
  // Everything but the callback number is right here, so it is skipped for the number alone.
  s.callbacks.push_back(callback(ticket_answer(7, 1, ticket_bytes()), 304));
  FakeSteamCallback null_payload = callback({});
  // The reported size of 32 looks plausible, so the missing payload has to be noticed by the
  // pointer, before anything is read through it.
  null_payload.null_payload = true;
  null_payload.reported_size = 32;
  s.callbacks.push_back(null_payload);
  FakeSteamCallback small = callback(ticket_answer(7, 1, ticket_bytes()));
  // The bytes behind this entry and the next are a valid answer for ticket 7; only the reported
  // sizes, 11 and 4097, rule them out. Accepting either would end the wait with the 20-byte ticket
  // instead of the awaited one.
  small.reported_size = 11;
  s.callbacks.push_back(small);
  FakeSteamCallback large = callback(ticket_answer(7, 1, ticket_bytes()));
  large.reported_size = 4097;
  s.callbacks.push_back(large);
  s.callbacks.push_back(callback(ticket_answer(99, 1, ticket_bytes())));
  // Another ticket's refusal is not ours either.
  s.callbacks.push_back(callback(ticket_answer(98, 2, {})));
  // The real answer carries the largest ticket accepted, 2560 bytes, and turns up on the third
  // frame, so the sign-in has to go on polling after it has drained the others.
  FakeSteamCallback awaited = callback(ticket_answer(7, 1, ticket_bytes(2560)));
  awaited.first_frame = 3;
  s.callbacks.push_back(awaited);
  fakes::reset_fake_steam(std::move(s));

  auto result = sign_in();
  ASSERT_TRUE(result.ok()) << result.error();
  const auto calls = fake_steam_calls();
  // Six entries to skip and the awaited one make 7. The number of releases must match, because a
  // callback that was fetched has to be freed even when it is of no interest.
  EXPECT_EQ(count_calls(calls, "SteamAPI_ManualDispatch_GetNextCallback pipe"), 7u);
  EXPECT_EQ(count_calls(calls, "SteamAPI_ManualDispatch_FreeLastCallback pipe"), 7u);
  EXPECT_EQ(count_calls(calls, "SteamAPI_ManualDispatch_RunFrame pipe"), 3u);
  for (const auto& call : calls) EXPECT_EQ(call.find('<'), std::string::npos) << call;
  // Two empty polls before the answer's frame, 20 ms each.
  EXPECT_EQ(clock_.slept(), std::chrono::milliseconds(40));
  const auto posts = server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(posts[0].body, HasSubstr(to_hex(ticket_bytes(2560))));
  expect_ticket_cancelled_and_torn_down();
}

TEST_F(ServerSignIn, TicketFailuresTearDownInOrder) {
  struct Case {
    std::string name;
    // Alters the default script, which on its own would lead to a successful sign-in, so the
    // failure comes from this one change.
    std::function<void(FakeSteamScript&)> change;
    std::string error;
    bool ticket_issued;
  };
  // The inner lambda holds its own copy of the payload, since the parameter is gone by the time
  // the case runs.
  const auto answer = [](std::vector<std::uint8_t> payload) {
    return [payload](FakeSteamScript& s) { s.callbacks = {callback(payload)}; };
  };
  // The payload holds 20 ticket bytes but claims 21, so trusting the claim would read a byte past
  // the ticket data.
  std::vector<std::uint8_t> short_payload = ticket_answer(7, 1, ticket_bytes(20), 21);
  // Tickets of 16 to 2560 bytes are accepted, so 15 and 2561 miss by one on either side. An answer
  // for ticket 8 is neither a success nor a failure: the wait goes on until it times out.
  const std::vector<Case> cases{
      {"no ticket issued", [](FakeSteamScript& s) { s.ticket_handle = 0; }, std::string(kNoTicket),
       false},
      {"refused", answer(ticket_answer(7, 2, ticket_bytes())), std::string(kTicketRefused), true},
      {"15-byte ticket", answer(ticket_answer(7, 1, ticket_bytes(15))), std::string(kTicketSize),
       true},
      {"2561-byte ticket", answer(ticket_answer(7, 1, ticket_bytes(2561))),
       std::string(kTicketSize), true},
      {"longer than its payload", answer(short_payload), std::string(kTicketSize), true},
      {"negative length", answer(ticket_answer(7, 1, ticket_bytes(20), -1)),
       std::string(kTicketSize), true},
      {"no answer", [](FakeSteamScript& s) { s.callbacks.clear(); }, std::string(kTicketTimedOut),
       true},
      {"only other answers",
       [](FakeSteamScript& s) { s.callbacks = {callback(ticket_answer(8, 1, ticket_bytes()))}; },
       std::string(kTicketTimedOut), true},
  };
  server_.policy(true, true, 489830, kIdentity);
  server_.proof(kSteamId, kSession, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteamScript s = ticket_script();
    c.change(s);
    fakes::reset_fake_steam(std::move(s));
    // The clock adds up its sleeps over the rounds of this loop, so only the difference belongs to
    // this case.
    const auto slept_before = clock_.slept();
    auto result = sign_in();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    if (c.error == kTicketTimedOut) {
      // At 20 ms a poll, 15 seconds are 750 sleeps, and the wait must end exactly there.
      EXPECT_EQ(clock_.slept() - slept_before, std::chrono::seconds(15));
    }
    if (c.ticket_issued) {
      expect_ticket_cancelled_and_torn_down();
    } else {
      // Handle 0 means that no ticket exists, so there is nothing to cancel and the log ends with
      // only the shutdown and the unload.
      const auto calls = fake_steam_calls();
      EXPECT_EQ(count_calls(calls, "CancelAuthTicket"), 0u);
      EXPECT_THAT(std::vector<std::string>(calls.end() - 2, calls.end()),
                  ElementsAre("SteamAPI_Shutdown", "unload"));
      expect_nothing_left();
    }
  }
  // The server was ready to accept a ticket throughout, so an empty list shows that none of these
  // failures got as far as posting one.
  EXPECT_TRUE(server_.requests_to(fakes::FakeSteamGameServer::kVerifyPath).empty());
}

// A library whose callback queue never runs dry: the deadline is checked while draining, so the
// ticket is cancelled, Steam shut down and the lock released once 15 seconds have passed.
TEST_F(ServerSignIn, ACallbackQueueThatNeverEmptiesStillTimesOut) {
  server_.policy(true, true, 489830, kIdentity);
  FakeSteamScript s;
  s.callbacks = {callback(ticket_answer(8, 1, ticket_bytes()))};  // another ticket's, forever
  s.endless_callbacks = true;
  // Fetching a callback costs one second on the test clock. Time therefore passes while the queue
  // is being drained, without the sleep between polls ever being reached.
  s.on_call = [this](const std::string& call) {
    if (call.rfind("SteamAPI_ManualDispatch_GetNextCallback", 0) == 0) {
      clock_.advance(std::chrono::seconds(1));
    }
  };
  fakes::reset_fake_steam(std::move(s));
  // The result is declared outside the block so that the watchdog covers only the sign-in and is
  // gone before the checks run.
  std::optional<Result<std::optional<SteamProof>>> result;
  {
    noxar_test::Watchdog watchdog("a sign-in draining a callback queue that never empties");
    result.emplace(sign_in());
  }
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error(), kTicketTimedOut);
  // At one second for each fetch, the 15 seconds are used up after 15 fetches at the latest.
  EXPECT_LE(count_calls(fake_steam_calls(), "SteamAPI_ManualDispatch_GetNextCallback"), 15u);
  expect_ticket_cancelled_and_torn_down();
}

// Each request to the server is bounded as a whole: one that drips its answer a byte at a time,
// never pausing long enough for a time-out of each wait, fails once the bound has passed, with
// the text of an answer that never came, not that of a malformed one.
TEST_F(ServerSignIn, AServerThatDripsItsAnswerIsBoundedAsAWhole) {
  using std::chrono::milliseconds;
  // Both requests get a bound of one second, a tenth of the 10 seconds that the dripped bytes
  // take, so the bound is reached long before the answer is complete.
  const ServerTimeouts bounds{milliseconds(1000), milliseconds(1000)};
  constexpr std::size_t kDripped = 400;  // 10 seconds at one byte each 25 ms
  const std::string policy = R"({"steamRequired":true,"steamConfigured":true,)"
                             R"("steamAppId":489830,"ticketIdentity":"noxar-test"})";
  server_.policy_reply(FakeReply::drip(FakeReply::answer(200, policy), kDripped, milliseconds(25)));
  auto result = steam_sign_in(runtime(), request(), game_dir(), bounds);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), policy_unavailable(server_.resource_url("/api/launcher/auth-policy"),
                                               "the answer did not arrive within 1000 ms"));
  expect_steam_untouched();

  // The policy now answers normally, so the second sign-in gets as far as the verification and the
  // slow answer is met there, with a ticket already issued.
  server_.policy(true, true, 489830, kIdentity);
  const std::string proof = R"({"steamId":"76561198000000001","steamSession":")" + kSession +
                            R"(","accountLoginRequired":false})";
  server_.verification_reply(
      FakeReply::drip(FakeReply::answer(200, proof), kDripped, milliseconds(25)));
  fakes::reset_fake_steam(ticket_script());
  result = steam_sign_in(runtime(), request(), game_dir(), bounds);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kVerifyUnavailable);
  // Giving up on the server must not leave the ticket open: it is cancelled just as after a real
  // answer.
  expect_ticket_cancelled_and_torn_down();
}

TEST_F(ServerSignIn, MissingDispatchFunctionsAreFoundBeforeATicketIsRequested) {
  server_.policy(true, true, 489830, kIdentity);
  for (const char* name :
       {"SteamAPI_ManualDispatch_Init", "SteamAPI_GetHSteamPipe",
        "SteamAPI_ManualDispatch_RunFrame", "SteamAPI_ManualDispatch_GetNextCallback",
        "SteamAPI_ManualDispatch_FreeLastCallback"}) {
    SCOPED_TRACE(name);
    // The list is replaced on each round, so exactly one function is missing at a time.
    loader_.hidden = {name};
    fakes::reset_fake_steam(ticket_script());
    auto result = sign_in();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kFunctionMissing);
    const auto calls = fake_steam_calls();
    EXPECT_EQ(count_calls(calls, "GetAuthTicketForWebApi"), 0u);
    // Init isn't called even when it is one of the others that is missing, so the functions are
    // looked up as a set before the first of them is used.
    EXPECT_EQ(count_calls(calls, "SteamAPI_ManualDispatch_Init"), 0u);
    // Steam was already running when the gap was found, so it still has to be shut down and the
    // library freed, but there is no ticket to cancel.
    EXPECT_THAT(std::vector<std::string>(calls.end() - 2, calls.end()),
                ElementsAre("SteamAPI_Shutdown", "unload"));
    expect_nothing_left();
  }
}

TEST_F(ServerSignIn, AnExceptionWhileWaitingForTheTicketStillCancelsAndTearsDown) {
  server_.policy(true, true, 489830, kIdentity);
  FakeSteamScript s;
  // The exception comes out of the first RunFrame, when the ticket has been issued and its answer
  // is still awaited.
  s.on_call = [](const std::string& call) {
    if (call.rfind("SteamAPI_ManualDispatch_RunFrame", 0) == 0) throw std::runtime_error("lost");
  };
  fakes::reset_fake_steam(std::move(s));
  // The exception reaches the caller as it is, not as an error result, so the clean-up has to
  // happen while the stack unwinds.
  EXPECT_THROW((void)sign_in(), std::runtime_error);
  const auto calls = fake_steam_calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
              ElementsAre("CancelAuthTicket SteamUser023 7", "SteamAPI_Shutdown", "unload"));
  // An exception that passes through while the Steam lock is held leaves the lock broken, and that
  // is expected here.
  expect_nothing_left(/*broken=*/true);
}

TEST_F(ServerSignIn, SessionFailuresAreReturnedUnchanged) {
  server_.policy(true, true, 489830, kIdentity);
  FakeSteamScript s = ticket_script();
  // The fake reports a different application from the 489830 that the policy asks for. The
  // session's own error text must come through with nothing added.
  s.app_id = 72850;
  fakes::reset_fake_steam(std::move(s));
  auto result = sign_in();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "[STEAM_APP_MISMATCH]");
  expect_nothing_left();
}

TEST_F(ServerSignIn, ABrokenLockRefusesAfterThePolicy) {
  server_.policy(true, true, 489830, kIdentity);
  try {
    // The exception destroys the guard during unwinding, which marks the lock as broken although
    // it is no longer held; later sign-ins are then refused instead of using Steam in an unknown
    // state.
    auto guard = lock_.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto result = sign_in();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Steam SDK is busy");
  // The policy was asked for once, so the lock is only tried after the server has said that Steam
  // is needed.
  EXPECT_EQ(server_.requests_to(fakes::FakeSteamGameServer::kPolicyPath).size(), 1u);
  EXPECT_TRUE(fake_steam_calls().empty());
  expect_nothing_left(/*broken=*/true);
}

TEST_F(ServerSignIn, VerificationAnswers) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;  // empty: success
  };
  const auto proof = [](std::string_view id, std::string_view session) {
    return FakeReply::answer(200, R"({"steamId":")" + std::string(id) + R"(","steamSession":")" +
                                      std::string(session) + R"(","accountLoginRequired":false})");
  };
  // The 8200 padding characters take the body past the 8192 bytes in which an error code is looked
  // for, so its code is ignored and status 503 decides the text.
  std::string big_body =
      R"({"code":"STEAM_SESSIONS_FULL","pad":")" + std::string(8200, 'x') + "\"}";
  // A proof must have the right shape, then a well-formed session and the same Steam ID that was
  // sent. Shape errors and identity errors have different texts. As with the policy, the over-long
  // proof is valid JSON followed by spaces, refused for its size alone.
  const std::vector<Case> cases{
      {"upper-case session", proof(kSteamId, std::string(64, 'F')), ""},
      {"array form", FakeReply::answer(200, R"(["76561198000000001",")" + kSession + R"(",true])"),
       ""},
      {"63-digit session", proof(kSteamId, std::string(63, 'a')), std::string(kInvalidIdentity)},
      {"session holding a g", proof(kSteamId, std::string(63, 'a') + "g"),
       std::string(kInvalidIdentity)},
      {"another Steam ID", proof("76561198000000002", kSession), std::string(kInvalidIdentity)},
      {"not a proof", FakeReply::answer(200, R"({"steamId":"76561198000000001"})"),
       std::string(kInvalidSessionResponse)},
      {"proof longer than 64 KiB",
       FakeReply::answer(200, R"({"steamId":"76561198000000001","steamSession":")" + kSession +
                                  R"(","accountLoginRequired":false})" + std::string(65536, ' ')),
       std::string(kInvalidSessionResponse)},
      {"no answer", FakeReply::reset(), std::string(kVerifyUnavailable)},
      {"audience refused",
       FakeReply::answer(403, R"({"code":"STEAM_TICKET_REJECTED","steamErrorCode":105})"),
       "[STEAM_TICKET_AUDIENCE_MISMATCH] HTTP 403; Steam 105"},
      {"long error body", FakeReply::answer(503, big_body), "[STEAM_UNAVAILABLE] HTTP 503"},
      {"redirect", FakeReply::answer(302, "", {{"Location", "/x"}}),
       "[STEAM_RESPONSE_INVALID] HTTP 302"},
  };
  server_.policy(true, true, 489830, kIdentity);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.verification_reply(c.reply);
    fakes::reset_fake_steam(ticket_script());
    auto result = sign_in();
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(result->has_value());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
    // Success, refusal and silence all end the same way, because the ticket has served its purpose
    // once the request is over.
    expect_ticket_cancelled_and_torn_down();
  }
}

TEST(SteamErrorText, CodeChoiceAndSuffix) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  const std::string prefix = R"({"code":"STEAM_SESSIONS_FULL","pad":")";
  // The padding fills what the prefix and the two closing characters leave: 37 + 8154 + 2 = 8193
  // bytes, one too many for the code to be read. The 8192-byte body has one x less and its code
  // counts.
  const std::string with_code_8193 = prefix + std::string(8193 - prefix.size() - 2, 'x') + "\"}";
  const std::string with_code_8192 = prefix + std::string(8192 - prefix.size() - 2, 'x') + "\"}";
  ASSERT_EQ(with_code_8193.size(), 8193u);
  // A code the launcher knows from the server wins; otherwise the status chooses, as with 429 or
  // 502. Case matters, and STEAM_APP_MISMATCH isn't accepted from a server. Steam error 105 turns
  // a rejected ticket into an audience mismatch. The Steam suffix needs an integer from 0 to
  // 4294967295, so one more, a negative number, a float or a string leaves it out.
  const std::vector<Case> cases{
      {429, R"({"error":"Steam authentication is temporarily unavailable."})",
       "[STEAM_RATE_LIMITED] HTTP 429"},
      {502, "<html><body>Bad gateway</body></html>", "[STEAM_UNAVAILABLE] HTTP 502"},
      {400, R"({"code":"steam_ticket_invalid"})", "[STEAM_RESPONSE_INVALID] HTTP 400"},
      {401, R"({"steamErrorCode":105})", "[STEAM_TICKET_AUDIENCE_MISMATCH] HTTP 401; Steam 105"},
      {403, R"({"code":"STEAM_TICKET_REJECTED","steamErrorCode":105})",
       "[STEAM_TICKET_AUDIENCE_MISMATCH] HTTP 403; Steam 105"},
      {400, R"({"code":"STEAM_TICKET_REJECTED","steamErrorCode":105})",
       "[STEAM_TICKET_AUDIENCE_MISMATCH] HTTP 400; Steam 105"},
      {400, R"({"code":"STEAM_TICKET_AUDIENCE_MISMATCH"})",
       "[STEAM_TICKET_AUDIENCE_MISMATCH] HTTP 400"},
      {401, R"({"steamErrorCode":4294967296})", "[STEAM_TICKET_REJECTED] HTTP 401"},
      {401, R"({"steamErrorCode":4294967295})",
       "[STEAM_TICKET_REJECTED] HTTP 401; Steam 4294967295"},
      {401, R"({"steamErrorCode":-5})", "[STEAM_TICKET_REJECTED] HTTP 401"},
      {401, R"({"steamErrorCode":105.0})", "[STEAM_TICKET_REJECTED] HTTP 401"},
      {401, R"({"steamErrorCode":"105"})", "[STEAM_TICKET_REJECTED] HTTP 401"},
      {400, R"({"error":"Server administrator must configure the Steam Web API key."})",
       "[STEAM_KEY_MISSING] HTTP 400"},
      {500, R"({"error":"Steam authentication is temporarily unavailable."})",
       "[STEAM_UNAVAILABLE] HTTP 500"},
      {409, R"({"code":"STEAM_TICKET_REPLAY","steamErrorCode":0})",
       "[STEAM_TICKET_REPLAY] HTTP 409; Steam 0"},
      {400, R"({"code":"PLAYER_NAME_INVALID"})", "[PLAYER_NAME_INVALID] HTTP 400"},
      {400, R"({"code":"STEAM_APP_MISMATCH"})", "[STEAM_RESPONSE_INVALID] HTTP 400"},
      {418, R"(["STEAM_KEY_REJECTED"])", "[STEAM_RESPONSE_INVALID] HTTP 418"},
      {403, with_code_8193, "[STEAM_TICKET_REJECTED] HTTP 403"},
      {403, with_code_8192, "[STEAM_SESSIONS_FULL] HTTP 403"},
      {404, "", "[STEAM_RESPONSE_INVALID] HTTP 404"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters so that a failure doesn't print the bodies of 8 KB in full.
    SCOPED_TRACE(c.body.substr(0, 80));
    EXPECT_EQ(steam_error_text(static_cast<std::uint16_t>(c.status), c.body), c.text);
  }
}

TEST(ParseTicketCallback, Answers) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::string name;
    Bytes payload;
    std::optional<std::string> error;
    std::optional<Bytes> ticket;  // with no error: nothing means another ticket
  };
  // The handle is compared before the result, so another ticket's refusal is no error; otherwise
  // it would end a wait that isn't its own. Sizes 15 and 2561 lie just outside the accepted 16 to
  // 2560.
  const std::vector<Case> cases{
      {"awaited, 16 bytes", ticket_answer(7, 1, ticket_bytes(16)), std::nullopt, ticket_bytes(16)},
      {"awaited, 2560 bytes", ticket_answer(7, 1, ticket_bytes(2560)), std::nullopt,
       ticket_bytes(2560)},
      {"payload longer than the ticket",
       [] {
         // The payload has room for 30 bytes but the length says 20, so only the first 20 belong
         // to the ticket and the rest must be left off.
         auto p = ticket_answer(7, 1, ticket_bytes(30), 20);
         return p;
       }(),
       std::nullopt, ticket_bytes(20)},
      {"another ticket", ticket_answer(8, 1, ticket_bytes(20)), std::nullopt, std::nullopt},
      {"another ticket, refused", ticket_answer(8, 0, {}), std::nullopt, std::nullopt},
      {"refused", ticket_answer(7, 0, ticket_bytes(20)), std::string(kTicketRefused), std::nullopt},
      {"result 2", ticket_answer(7, 2, ticket_bytes(20)), std::string(kTicketRefused),
       std::nullopt},
      {"15 bytes", ticket_answer(7, 1, ticket_bytes(15)), std::string(kTicketSize), std::nullopt},
      {"2561 bytes", ticket_answer(7, 1, ticket_bytes(2561)), std::string(kTicketSize),
       std::nullopt},
      {"length beyond the payload", ticket_answer(7, 1, ticket_bytes(20), 21),
       std::string(kTicketSize), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_ticket_callback(c.payload.data(), c.payload.size(), 7);
    if (c.error) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), *c.error);
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      // Both sides are optional, so for another ticket this compares nothing with nothing, while
      // for the awaited one it compares the bytes.
      EXPECT_EQ(*parsed, c.ticket);
    }
  }
}

TEST(TicketIdentity, AllowedBytes) {
  EXPECT_TRUE(is_valid_ticket_identity("Noxar-server.eu:1_a"));
  // Only ASCII letters, digits and the marks - . : _ are allowed, so an accented letter in UTF-8
  // is refused. The null byte is built by count because a literal would end before it and test an
  // empty text instead.
  for (const std::string& bad :
       std::vector<std::string>{" ", "a b", "a/b", "\xc3\xa9", std::string(1, '\0'), "a+b"}) {
    EXPECT_FALSE(is_valid_ticket_identity(bad)) << bad;
  }
}

}  // namespace
}  // namespace noxar::steam_sign_in
