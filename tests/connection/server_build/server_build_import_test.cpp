/*
 * Checks how a server's settings file is turned into an ImportedServer, first from JSON text
 * through read_server_settings, then from folders on disk through load_server_build. The text
 * tests cover ports, optional fields and the host to connect to. The folder tests build small
 * directory trees to show which settings file and which client folder win, and how unreadable
 * files are reported. The last test fixes the JSON form of the result.
 */
#include "connection/server_build/server_build_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "connection/files/file_bytes.hpp"
#include "connection/journal_fixture.hpp"
#include "fakes/deadline.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;

// Supplies a default host and no third value, so a case varies only the settings text unless the
// host is what it tests.
Result<ImportedServer> from_settings(std::string_view json, std::string_view host = "127.0.0.1") {
  return read_server_settings(json, host, std::nullopt);
}

TEST(ServerSettings, Ports) {
  // The two ports treat bad values differently. uiPort falls back to 8080 when it isn't a
  // non-negative integer, as with "3000", 3000.0, -1 or null, but an integer outside 1 to 65535 is
  // an error, as with 0 and 65536. 18446744073709551616 is 2^64, too big for a 64-bit integer, and
  // takes the fallback. The game port has no fallback: missing, mistyped or out of range, it is an
  // error, and so is a document that isn't an object.
  struct Case {
    std::string settings;
    std::string outcome;  // the resource URL, or the error
  };
  const std::vector<Case> cases = {
      {R"({"port": 7777})", "http://127.0.0.1:8080"},
      {R"({"port": 7777, "uiPort": 3000})", "http://127.0.0.1:3000"},
      {R"({"port": 7777, "uiPort": "3000"})", "http://127.0.0.1:8080"},
      {R"({"port": 7777, "uiPort": -1})", "http://127.0.0.1:8080"},
      {R"({"port": 7777, "uiPort": 3000.0})", "http://127.0.0.1:8080"},
      {R"({"port": 7777, "uiPort": null})", "http://127.0.0.1:8080"},
      {R"({"port": 7777, "uiPort": 65535})", "http://127.0.0.1:65535"},
      {R"({"port": 7777, "uiPort": 0})", "Invalid HTTP port in server settings"},
      {R"({"port": 7777, "uiPort": 65536})", "Invalid HTTP port in server settings"},
      {R"({"port": 7777, "uiPort": 18446744073709551616})", "http://127.0.0.1:8080"},
      {R"({"port": 65535})", "http://127.0.0.1:8080"},
      {R"({})", "Invalid game port in server settings"},
      {R"({"port": 0})", "Invalid game port in server settings"},
      {R"({"port": 65536})", "Invalid game port in server settings"},
      {R"({"port": -1})", "Invalid game port in server settings"},
      {R"({"port": 7777.5})", "Invalid game port in server settings"},
      {R"({"port": "7777"})", "Invalid game port in server settings"},
      {R"({"port": null})", "Invalid game port in server settings"},
      {R"([7777])", "Invalid game port in server settings"},
      {R"("port")", "Invalid game port in server settings"},
      {R"(7777)", "Invalid game port in server settings"},
      {R"({"port": 7777} x)", "Invalid server settings: trailing characters at line 1 column 16"},
      {"", "Invalid server settings: EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto server = from_settings(c.settings);
    EXPECT_EQ(server ? server->resource_url : server.error(), c.outcome) << c.settings;
  }
  // The table compares only the resource address, so the game port itself is checked here.
  auto server = from_settings(R"({"port": 7777, "uiPort": 3000})");
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(server->port, 7777);
}

TEST(ServerSettings, TextsAndDefaults) {
  // Unknown keys are ignored, and only port is required.
  auto defaults = from_settings(R"({"port": 7777, "unknown": [1]})");
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(*defaults, (ImportedServer{"Noxar", "127.0.0.1", 7777, "http://127.0.0.1:8080", "",
                                       std::nullopt, false, std::nullopt}));

  auto full = from_settings(
      R"({"port": 7777, "name": "", "master": "https://m/", "serverUid": "srv_1",
          "masterKey": "mk", "offlineMode": true})");
  // Both key fields are present here, and serverUid is preferred over masterKey.
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->name, "") << "an empty name is kept";
  EXPECT_EQ(full->master_url, "https://m/");
  EXPECT_EQ(full->server_master_key, "srv_1");
  EXPECT_TRUE(full->offline);

  // A value of the wrong type is treated as if the key were missing. The number in serverUid is
  // therefore passed over and masterKey is used, and the text "true" does not switch offline mode
  // on.
  auto fallback = from_settings(
      R"({"port": 7777, "name": 5, "master": null, "serverUid": 12, "masterKey": "mk",
          "offlineMode": "true"})");
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(fallback->name, "Noxar");
  EXPECT_EQ(fallback->master_url, "");
  EXPECT_EQ(fallback->server_master_key, "mk");
  EXPECT_FALSE(fallback->offline);

  // With neither key usable the result is no key at all, not an empty string.
  EXPECT_EQ(
      from_settings(R"({"port": 7777, "serverUid": 12, "masterKey": false})")->server_master_key,
      std::nullopt);
}

TEST(ServerSettings, ConnectHost) {
  // Outer spaces and brackets are taken off for the stored address, and the brackets return in the
  // resource address, where the port could not be told apart without them.
  auto ipv6 = from_settings(R"({"port": 7777, "uiPort": 81})", "  [::1] ");
  ASSERT_TRUE(ipv6.ok()) << ipv6.error();
  EXPECT_EQ(ipv6->ip, "::1");
  EXPECT_EQ(ipv6->resource_url, "http://[::1]:81");

  auto named = from_settings(R"({"port": 7777})", "Game.Example");
  ASSERT_TRUE(named.ok()) << named.error();
  // The host name keeps its letter case.
  EXPECT_EQ(named->ip, "Game.Example");

  EXPECT_EQ(from_settings(R"({"port": 7777})", "").error(),
            "Enter a hostname or IP and a game port from 1 to 65535");
  EXPECT_EQ(from_settings(R"({"port": 7777})", "a b").error(),
            "Enter a hostname or IP and a game port from 1 to 65535");
  EXPECT_EQ(from_settings(R"({"port": 0})", "a b").error(), "Invalid game port in server settings")
      << "the port is checked before the host";
}

class ServerBuildTest : public ::testing::Test {
 protected:
  // This one script is what the tests use to mark a folder as a client; nothing else is put there.
  void client_at(const fs::path& folder) {
    put(folder / "Data/Platform/Plugins/noxar5-client.js", "client");
  }

  // Declared before build_, whose initial value is computed from its path.
  ScratchDir scratch_;
  fs::path build_ = scratch_.path() / "build";
};

TEST_F(ServerBuildTest, BuildFolderLayout) {
  put(build_ / "dist/server/server-settings.json", R"({"port": 7001})");
  put(build_ / "server-settings.json", R"({"port": 7002})");
  client_at(build_ / "dist/client");
  client_at(scratch_.path() / "client");

  // The spaces and the line break around the path are dropped. Two client folders also exist here,
  // and dist/client inside the build is chosen over the one beside it.
  auto server = load_server_build("  " + build_.string() + "\n", "127.0.0.1");
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_EQ(server->port, 7001) << "dist/server wins over a file in the folder itself";
  EXPECT_EQ(server->runtime_source, (build_ / "dist/client").string());
}

TEST_F(ServerBuildTest, PackageFolderLayout) {
  put(build_ / "server-settings.json", R"({"port": 7002})");
  // A directory in place of the preferred settings file is passed over, and the file in the folder
  // itself is read.
  fs::create_directories(build_ / "dist/server/server-settings.json");  // not a regular file
  auto without_client = load_server_build(build_.string(), "127.0.0.1");
  ASSERT_TRUE(without_client.ok()) << without_client.error();
  EXPECT_EQ(without_client->port, 7002);
  EXPECT_EQ(without_client->runtime_source, std::nullopt) << "no client folder is no error";

  // The same rule holds for the client: a directory with the script's name doesn't count, so the
  // search moves on to the client folder beside the package.
  fs::create_directories(build_ / "dist/client/Data/Platform/Plugins/noxar5-client.js");
  client_at(scratch_.path() / "client");
  auto with_client = load_server_build(build_.string(), "127.0.0.1");
  ASSERT_TRUE(with_client.ok()) << with_client.error();
  EXPECT_EQ(with_client->runtime_source, build_.string() + "/../client") << "joined as written";
}

TEST_F(ServerBuildTest, UnreadableSettings) {
  // The folder exists but is empty, so the error is about the settings file and not the folder.
  fs::create_directories(build_);
  EXPECT_EQ(load_server_build(build_.string(), "127.0.0.1").error(),
            "Read server-settings.json (select build/ or a server package folder): No such file "
            "or directory");
  // Unlike a directory under dist/server, one in this last place has nothing after it to fall back
  // to, so it is reported.
  fs::create_directories(build_ / "server-settings.json");
  EXPECT_EQ(load_server_build(build_.string(), "127.0.0.1").error(),
            "Read server-settings.json (select build/ or a server package folder): Is a "
            "directory");
  fs::remove(build_ / "server-settings.json");

  // A pipe would hold the window's thread until something wrote to it; too large a file is
  // refused unread (a sparse file, so the test writes nothing).
  ASSERT_EQ(::mkfifo((build_ / "server-settings.json").c_str(), 0644), 0);
  {
    // Guards against a call that never returns, which would otherwise stall the test run instead
    // of failing it.
    noxar_test::Watchdog watchdog("import of a build whose settings file is a pipe");
    EXPECT_EQ(load_server_build(build_.string(), "127.0.0.1").error(),
              "Read server-settings.json (select build/ or a server package folder): Not a "
              "regular file");
  }
  // Opening a pipe for writing can wait for a reader, so it is removed before a regular file takes
  // its place.
  fs::remove(build_ / "server-settings.json");
  put(build_ / "server-settings.json", "");
  // One byte past the limit, reached by extending an empty file.
  fs::resize_file(build_ / "server-settings.json", kMaxTakenOverFileBytes + 1);
  EXPECT_EQ(load_server_build(build_.string(), "127.0.0.1").error(),
            "Read server-settings.json (select build/ or a server package folder): File too "
            "large");

  // The position in the message is that of the closing brace on the third line, where the parser
  // notices the comma before it.
  put(build_ / "server-settings.json", "{\n  \"port\": 7777,\n}");
  EXPECT_EQ(load_server_build(build_.string(), "127.0.0.1").error(),
            "Invalid server settings: trailing comma at line 3 column 1");
}

TEST(ImportedServerJson, KeysInOrderWithNulls) {
  const ImportedServer server{"Noxar", "::1",        7777,  "http://[::1]:8080",
                              "",      std::nullopt, false, std::nullopt};
  // Comparing whole text makes key order part of the contract. Absent values are written as null
  // instead of being left out, while an empty master address stays an empty string.
  EXPECT_EQ(json::to_compact(json::to_value(server)),
            R"({"name":"Noxar","ip":"::1","port":7777,"resourceUrl":"http://[::1]:8080",)"
            R"("masterUrl":"","serverMasterKey":null,"offline":false,"runtimeSource":null})");
}

}  // namespace
}  // namespace noxar::connection
