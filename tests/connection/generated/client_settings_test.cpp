/*
 * Builds the client settings JSON from optional earlier content, a connect request and a host, and
 * checks the bytes, the key order and the refusals. The earlier content is parsed first and must
 * be one object; the launcher's keys are then set from the request while the client's own keys
 * stay. The helpers build requests, parse the result or return the error, so most tests are a
 * request, a change and a comparison. Key order is tested exactly, because removing a key moves
 * the last key into the gap.
 */
#include "connection/generated/client_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "connection/request/server_address.hpp"

namespace noxar::connection {
namespace {

// The base for the other requests. Optional fields stay at their defaults, which later tests rely
// on: no player name, no master address, no proof.
ConnectRequest offline_request() {
  ConnectRequest request;
  request.ip = "10.0.0.5";
  request.port = 7777;
  request.offline = true;
  request.operation_id = "op";
  return request;
}

// The slash at the end of the address is deliberate, as the written value is expected without it.
ConnectRequest online_request() {
  ConnectRequest request = offline_request();
  request.offline = false;
  request.master_url = "https://master.example/";
  return request;
}

// The values are the Steam ID, the session and whether an account login is required, in the order
// of the structure's fields.
SteamProof proof() {
  return SteamProof{"76561198000000000", "session-1", true};
}

// Uses EXPECT because ASSERT cannot return from a function that gives a value. On failure the test
// goes on with a null value, and its own checks fail as well.
json::Value built(const std::optional<std::string_view>& previous, const ConnectRequest& request,
                  std::string_view host = "10.0.0.5") {
  auto bytes = build_client_settings(previous, request, host);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  if (!bytes) return json::Value();
  auto value = json::parse(*bytes);
  EXPECT_TRUE(value.ok()) << value.error();
  return value ? *value : json::Value();
}

// Lists the names in the order the object stores them, which lets the tests pin each key's place.
std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

// Returns an empty string on an unexpected success, so the caller's comparison with an error text
// fails too.
std::string error_of(const std::optional<std::string_view>& previous,
                     const ConnectRequest& request) {
  auto bytes = build_client_settings(previous, request, "10.0.0.5");
  EXPECT_FALSE(bytes.ok());
  return bytes ? std::string() : bytes.error();
}

// The exact bytes fix two-space indentation and no line break at the end. They also show three
// conversions: an empty server master key is written as null, the name loses its outer spaces, and
// an unset profile ID becomes 1.
TEST(ClientSettings, FromNothingWritesTheLaunchersKeysInOrderAsPrettyJson) {
  ConnectRequest request = offline_request();
  request.server_master_key = "";
  request.player_name = " Ann ";
  auto bytes = build_client_settings(std::nullopt, request, "10.0.0.5");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"server-ip\": \"10.0.0.5\",\n"
            "  \"server-port\": 7777,\n"
            "  \"server-info-ignore\": true,\n"
            "  \"master\": \"\",\n"
            "  \"server-master-key\": null,\n"
            "  \"playerName\": \"Ann\",\n"
            "  \"gameData\": {\n"
            "    \"profileId\": 1,\n"
            "    \"playerName\": \"Ann\"\n"
            "  }\n"
            "}");
}

TEST(ClientSettings, RemovedKeysLeaveTheirPlaceToTheLastKey) {
  const json::Value settings =
      built(R"({"a": 1, "gameData": {}, "b": 2, "c": 3})", offline_request());
  // Removing gameData from a, gameData, b, c moves c into its place and gives a, c, b. The
  // launcher's keys follow, with the new gameData last.
  EXPECT_THAT(keys(settings), ::testing::ElementsAre("a", "c", "b", "server-ip", "server-port",
                                                     "server-info-ignore", "master",
                                                     "server-master-key", "gameData"));

  // Three removals in a row, each filling its gap with the then last key.
  const json::Value secrets = built(
      R"({"master-key": "k", "x": 1, "server-public-keys": [], "y": {"z": [1, 2.5]}, "gameData": 0, "w": null})",
      offline_request());
  // From master-key, x, server-public-keys, y, gameData, w: removing master-key brings w to the
  // front, removing server-public-keys brings gameData into its gap, and removing gameData brings
  // y there. That leaves w, x, y.
  EXPECT_THAT(keys(secrets), ::testing::ElementsAre("w", "x", "y", "server-ip", "server-port",
                                                    "server-info-ignore", "master",
                                                    "server-master-key", "gameData"));
  EXPECT_EQ(secrets["y"], json::parse(R"({"z": [1, 2.5]})").value())
      << "client keys kept as they are";
}

TEST(ClientSettings, ExistingLauncherKeysKeepTheirPlaceAndTakeTheRequestsValues) {
  ConnectRequest request = online_request();
  request.player_name = "Bo";
  const json::Value settings = built(
      R"({"server-port": "x", "playerName": "Old", "client": true, "server-ip": "old"})", request);
  // server-port and server-ip are overwritten in place, and the missing keys are appended up to
  // server-master-key. Only then is the old playerName removed, so server-master-key, last at that
  // moment, moves to second place.
  EXPECT_THAT(keys(settings),
              ::testing::ElementsAre("server-port", "server-master-key", "client", "server-ip",
                                     "server-info-ignore", "master", "playerName"))
      << "the old name gives its place to the then last key; the new one goes to the end";
  EXPECT_EQ(settings["server-port"], 7777);
  // The old value was the text "x". The new one must be a JSON number, stored as unsigned.
  EXPECT_TRUE(settings["server-port"].is_number_unsigned());
  EXPECT_EQ(settings["server-ip"], "10.0.0.5");
  EXPECT_EQ(settings["playerName"], "Bo");
  EXPECT_EQ(settings["master"], "https://master.example");
  EXPECT_FALSE(settings.contains("gameData")) << "online without a proof has no game data";
}

TEST(ClientSettings, MasterAddressAndServerMasterKey) {
  struct Case {
    std::optional<std::string> master;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, ""},
                                         {"  http://m.example/a///  ", "http://m.example/a"},
                                         {"/", ""},
                                         {"http://m.example", "http://m.example"}}) {
    ConnectRequest request = offline_request();
    request.master_url = c.master;
    EXPECT_EQ(built(std::nullopt, request)["master"], c.written) << c.master.value_or("(none)");
  }

  ConnectRequest request = offline_request();
  // Unlike the address, the key is not trimmed: its last space could be part of the secret.
  request.server_master_key = "srv_key ";
  EXPECT_EQ(built(std::nullopt, request)["server-master-key"], "srv_key ") << "kept unchanged";
  request.server_master_key.reset();
  EXPECT_TRUE(built(std::nullopt, request)["server-master-key"].is_null());
}

TEST(ClientSettings, OnlineWithoutProofNeedsAValidMasterAddress) {
  ConnectRequest request = online_request();
  request.master_url.reset();
  // The error comes from the validator and is then compared with a fixed text, so the test shows
  // both that the builder passes it on and what the user reads. No address is treated like an
  // empty one.
  const std::string empty_url_error = validate_http_url("").error();
  EXPECT_EQ(empty_url_error, "Invalid HTTP URL: relative URL without a base");
  EXPECT_EQ(error_of(std::nullopt, request), empty_url_error);

  request.master_url = "ftp://master.example/";
  EXPECT_EQ(error_of(std::nullopt, request),
            "Use an http(s) URL without credentials, query or fragment");

  // Offline needs no master server, so the same absent address is accepted and written as an empty
  // string.
  request.master_url.reset();
  request.offline = true;
  EXPECT_EQ(built(std::nullopt, request)["master"], "");

  // A server that required Steam: the proof stands in for the master server.
  request.offline = false;
  // With a proof the address is not validated, but it is still trimmed and loses its slash, which
  // leaves "not an address".
  request.master_url = "  not an address/ ";
  request.steam_proof = proof();
  EXPECT_EQ(built(std::nullopt, request)["master"], "not an address");
}

TEST(ClientSettings, SteamProofGameData) {
  ConnectRequest request = online_request();
  request.player_name = "Ann";
  request.steam_proof = proof();
  // The earlier profileId is gone from the result: gameData is replaced as a whole and not merged.
  json::Value settings = built(R"({"gameData": {"profileId": 9}})", request);
  EXPECT_EQ(
      json::to_compact(settings["gameData"]),
      R"({"steamSession":"session-1","steamId":"76561198000000000","accountLoginRequired":true,"playerName":"Ann"})");
  EXPECT_EQ(settings["playerName"], "Ann");

  // A blank name counts as none. The top-level key disappears, while the Steam gameData keeps
  // playerName with a null value; the offline form leaves the key out instead.
  request.player_name = "   ";
  request.steam_proof->account_login_required = false;
  settings = built(R"({"playerName": "Old"})", request);
  EXPECT_FALSE(settings.contains("playerName"));
  EXPECT_EQ(
      json::to_compact(settings["gameData"]),
      R"({"steamSession":"session-1","steamId":"76561198000000000","accountLoginRequired":false,"playerName":null})");

  // Steam wins over the offline switch.
  request.offline = true;
  // profileId marks the offline form, so its absence shows that the proof decided the shape of
  // gameData.
  EXPECT_FALSE(built(std::nullopt, request)["gameData"].contains("profileId"));
}

TEST(ClientSettings, OfflineProfileIdRange) {
  ConnectRequest request = offline_request();
  // 2147483647 is the largest signed 32-bit value. The field is unsigned, so 2147483648 and
  // 4294967295 can be stored in it and have to be refused by a range check, as does 0.
  request.profile_id = 2147483647;
  EXPECT_EQ(built(std::nullopt, request)["gameData"]["profileId"], 2147483647);
  EXPECT_FALSE(built(std::nullopt, request)["gameData"].contains("playerName"));
  for (std::uint32_t refused : {0u, 2147483648u, 4294967295u}) {
    request.profile_id = refused;
    EXPECT_EQ(error_of(std::nullopt, request), "Offline profile ID must be from 1 to 2147483647")
        << refused;
  }
}

TEST(ClientSettings, PlayerNameRule) {
  ConnectRequest request = offline_request();
  // Two separate reasons for one refusal: characters that are not allowed, and then 33 letters
  // that are harmless in themselves but too many.
  request.player_name = "<script>";
  EXPECT_EQ(error_of(std::nullopt, request), "[PLAYER_NAME_INVALID]");
  request.player_name = std::string(33, 'a');
  EXPECT_EQ(error_of(std::nullopt, request), "[PLAYER_NAME_INVALID]");

  // Spaces alone mean "no name" and are not an invalid name, so the build succeeds and the old
  // name is dropped.
  request.player_name = "  ";
  const json::Value settings = built(R"({"playerName": "Old", "k": 1})", request);
  EXPECT_FALSE(settings.contains("playerName"));
  EXPECT_FALSE(settings["gameData"].contains("playerName"));
  // The old playerName stood first, so its removal moves server-master-key, last at that time, to
  // the front. gameData is added afterwards and therefore ends the list.
  EXPECT_THAT(keys(settings),
              ::testing::ElementsAre("server-master-key", "k", "server-ip", "server-port",
                                     "server-info-ignore", "master", "gameData"));
}

TEST(ClientSettings, PreviousContentMustBeOneJsonObject) {
  const ConnectRequest request = offline_request();
  // Valid JSON of another type gets its own message; text that does not parse gets the parser's
  // reason with line and column.
  EXPECT_EQ(error_of("[]", request), "Client settings must be a JSON object");
  EXPECT_EQ(error_of("\"text\"", request), "Client settings must be a JSON object");
  EXPECT_EQ(error_of("", request),
            "Existing client settings are invalid: EOF while parsing a value at line 1 column 0");
  // A complete object followed by more text is refused at the first extra character: in "{} x" the
  // x is at column 4.
  EXPECT_EQ(error_of("{} x", request),
            "Existing client settings are invalid: trailing characters at line 1 column 4");
  // The brackets are balanced, so the nesting depth of 129 is the sole reason for the refusal. The
  // limit keeps a hostile or broken file from exhausting the stack.
  EXPECT_THAT(error_of(std::string(129, '[') + std::string(129, ']'), request),
              ::testing::StartsWith("Existing client settings are invalid: recursion limit"));
  EXPECT_TRUE(built("  {\"a\": 1}\r\n\t", request).contains("a")) << "white space may follow";
  // These three bytes are a UTF-8 byte order mark. It is not skipped, so even an empty object
  // behind it is an error.
  EXPECT_THAT(error_of("\xEF\xBB\xBF{}", request),
              ::testing::StartsWith("Existing client settings are invalid: "));
}

// The host keeps its letter case, and an IPv6 address gets no brackets.
TEST(ClientSettings, HostIsWrittenAsGiven) {
  ConnectRequest request = offline_request();
  EXPECT_EQ(built(std::nullopt, request, "GameHost.Example")["server-ip"], "GameHost.Example");
  EXPECT_EQ(built(std::nullopt, request, "::1")["server-ip"], "::1");
}

}  // namespace
}  // namespace noxar::connection
