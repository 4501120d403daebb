/*
 * Checks how the "request" member of a command's arguments becomes a typed connect request, from
 * either a JSON object or a JSON array. The helpers parse a literal, wrap it under the "request"
 * key and hand it to the reader, so the cases differ only in that literal and the command name.
 * The command name appears in each refusal, which is why the expected texts are built from a
 * prefix and a reason. The object form finds values by exact key, the array form by position, and
 * the two report absent values differently.
 */
#include "connection/request/request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace noxar::connection {
namespace {

// Throws when the literal itself is not valid JSON, so a typing mistake in a test cannot pass for
// a refusal by the reader.
json::Value args_with(std::string_view request_json) {
  auto request = json::parse(request_json);
  if (!request.ok()) throw std::runtime_error(request.error());
  json::Value args = json::Value::object();
  args["request"] = *request;
  return args;
}

// A successful read gives "(read)", which matches no expected error, so a case that should fail
// but does not shows up in the comparison.
std::string error_of(std::string_view command, std::string_view request_json) {
  auto read = connect_request_arg(command, args_with(request_json));
  return read.ok() ? "(read)" : read.error();
}

TEST(ConnectRequestArg, ReadsTheFrontEndsObject) {
  // The profile id is the largest value 32 unsigned bits can hold. Keys are case-sensitive, so
  // "IP" is as unknown as "extra" and both are ignored; the absent "offline" reads as false.
  auto read = connect_request_arg("join_server", args_with(R"({
      "operationId": "op-1", "ip": "example.org", "port": 7777, "skyrimDir": null,
      "resourceUrl": "http://example.org:8080/", "masterUrl": null, "serverMasterKey": "key",
      "profileId": 4294967295, "runtimeSource": null, "playerName": null,
      "IP": "ignored", "extra": {"any": [1, 2]}})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->ip, "example.org");
  EXPECT_EQ(read->port, 7777);
  EXPECT_EQ(read->skyrim_dir, std::nullopt);
  EXPECT_EQ(read->resource_url, "http://example.org:8080/");
  EXPECT_EQ(read->master_url, std::nullopt);
  EXPECT_EQ(read->server_master_key, "key");
  EXPECT_FALSE(read->offline);
  EXPECT_EQ(read->profile_id, 4294967295u);
  EXPECT_EQ(read->operation_id, "op-1");
  EXPECT_EQ(read->player_name, std::nullopt);
  EXPECT_FALSE(read->steam_proof.has_value());
}

TEST(ConnectRequestArg, AKeyGivenTwiceTakesTheLastValue) {
  auto read = connect_request_arg(
      "prepare_server", args_with(R"({"ip": "a", "port": 1, "operationId": "o", "ip": "b"})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->ip, "b");
}

TEST(ConnectRequestArg, TheSteamProofIsNeverReadFromJson) {
  // Both spellings of the key are tried, and "offline" is set beside them to show that the rest of
  // the object is still read.
  auto read = connect_request_arg("join_server", args_with(R"({
      "ip": "h", "port": 1, "operationId": "o", "offline": true,
      "steamProof": {"steamId": "1", "steamSession": "s", "accountLoginRequired": true},
      "steam_proof": {"steamId": "1", "steamSession": "s", "accountLoginRequired": true}})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->offline);
  EXPECT_FALSE(read->steam_proof.has_value());
}

TEST(ConnectRequestArg, ObjectFormErrors) {
  const std::string prefix = "invalid args `request` for command `prepare_server`: ";
  // When several members are absent, one is named: with only "ip" given, both "port" and
  // "operationId" are missing and the error names "port". A number written with a fraction or an
  // exponent is a floating point value even when whole, so 1e3 is refused as `1000.0`.
  struct Case {
    const char* json;
    std::string reason;
  } cases[] = {
      {R"({"ip": "h", "port": 1})", "missing field `operationId`"},
      {R"({"ip": "h"})", "missing field `port`"},
      {R"({"IP": "h", "port": 1, "operationId": "o"})", "missing field `ip`"},
      {R"({"ip": "h", "port": 70000, "operationId": "o"})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"ip": "h", "port": -1, "operationId": "o"})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"ip": "h", "port": "7777", "operationId": "o"})",
       "invalid type: string \"7777\", expected u16"},
      {R"({"ip": "h", "port": 7777.0, "operationId": "o"})",
       "invalid type: floating point `7777.0`, expected u16"},
      {R"({"ip": "h", "port": 1e3, "operationId": "o"})",
       "invalid type: floating point `1000.0`, expected u16"},
      {R"({"ip": null, "port": 1, "operationId": "o"})", "invalid type: null, expected a string"},
      {R"({"ip": "h", "port": null, "operationId": "o"})", "invalid type: null, expected u16"},
      {R"({"ip": "h", "port": 1, "operationId": "o", "offline": null})",
       "invalid type: null, expected a boolean"},
      {R"({"ip": "h", "port": 1, "operationId": "o", "profileId": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"ip": "h", "port": 1, "operationId": "o", "playerName": 5})",
       "invalid type: integer `5`, expected a string"},
      // Entries are converted in the order they stand, before required members are looked for.
      {R"({"port": 1, "masterUrl": [], "operationId": 3})",
       "invalid type: sequence, expected a string"},
      {R"("h:1")", "invalid type: string \"h:1\", expected struct ConnectRequest"},
      {R"(7)", "invalid type: integer `7`, expected struct ConnectRequest"},
      {R"(null)", "invalid type: null, expected struct ConnectRequest"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of("prepare_server", c.json), prefix + c.reason) << c.json;
  }
}

TEST(ConnectRequestArg, PortZeroPassesTheReader) {
  // Zero fits u16, so the reader lets it through; the range from 1 is enforced by
  // validate_server_address, which refuses port 0.
  auto read = connect_request_arg("prepare_server",
                                  args_with(R"({"ip": "h", "port": 0, "operationId": "o"})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->port, 0);
}

TEST(ConnectRequestArg, ArrayForm) {
  // Left without its closing bracket so that each case can end the array or append further
  // elements. Positions matter here: index 6 is the offline flag, 7 the profile id, 9 the
  // operation id and 10 the player name.
  const std::string ten =
      R"(["h", 7777, "C:/Games/Skyrim", null, null, "key", true, 5, null, "op")";
  auto read = connect_request_arg("join_server", args_with(ten + "]"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->ip, "h");
  EXPECT_EQ(read->skyrim_dir, "C:/Games/Skyrim");
  EXPECT_TRUE(read->offline);
  EXPECT_EQ(read->profile_id, 5u);
  EXPECT_EQ(read->operation_id, "op");
  EXPECT_EQ(read->player_name, std::nullopt);

  auto eleven = connect_request_arg("join_server", args_with(ten + R"(, "Lydia"])"));
  ASSERT_TRUE(eleven.ok()) << eleven.error();
  EXPECT_EQ(eleven->player_name, "Lydia");

  const std::string prefix = "invalid args `request` for command `join_server`: ";
  // For a short array the reported length is the index of the first required element that is
  // absent. Here that is index 9, the operation id, which happens to equal the number of elements.
  EXPECT_EQ(error_of("join_server", R"(["h", 1, null, null, null, null, false, null, null])"),
            prefix + "invalid length 9, expected struct ConnectRequest with 11 elements");
  // Six elements give 7, not 6: the offline flag at index 6 may be absent and takes its default,
  // so the profile id at index 7 is the first one missed.
  EXPECT_EQ(error_of("join_server", R"(["h", 1, null, null, null, null])"),
            prefix + "invalid length 7, expected struct ConnectRequest with 11 elements");
  EXPECT_EQ(error_of("join_server", R"([])"),
            prefix + "invalid length 0, expected struct ConnectRequest with 11 elements");
  // For a long array the number is the real count, ten plus two.
  EXPECT_EQ(error_of("join_server", ten + R"(, null, 1])"),
            prefix + "invalid length 12, expected fewer elements in array");
  // Elements are converted in order, so the bad port is reported before the missing ones are
  // noticed.
  EXPECT_EQ(error_of("join_server", R"(["h", null])"), prefix + "invalid type: null, expected u16");
  // Null elements count as present, so a null "offline" is a type error, not the default.
  EXPECT_EQ(error_of("join_server", R"(["h", 1, null, null, null, null, null])"),
            prefix + "invalid type: null, expected a boolean");
}

TEST(ConnectRequestArg, MissingRequestKey) {
  json::Value args = json::Value::object();
  // The capital letter makes this a different key, so the lookup for "request" finds nothing.
  args["Request"] = json::Value::object();
  auto read = connect_request_arg("prepare_server", args);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "invalid args `request` for command `prepare_server`: command prepare_server missing "
            "required key request");
}

}  // namespace
}  // namespace noxar::connection
