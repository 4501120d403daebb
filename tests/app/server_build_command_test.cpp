/*
 * Writes a minimal server build to a scratch folder and imports it through the command harness,
 * once with a usable host and once with a malformed one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command_harness.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::app {
namespace {

using shell::JsonValue;
using testing::CommandHarness;

TEST(ImportServerBuildCommand, AnswersTheImportedServerOrTheImportsText) {
  noxar_test::ScratchDir scratch;
  const std::filesystem::path build = scratch.path() / "build";
  std::filesystem::create_directories(build / "dist/server");
  // `serverUid` comes back as `serverMasterKey` in the answer, while `name` and `port` keep their
  // names.
  std::ofstream(build / "dist/server/server-settings.json")
      << R"({"port": 7777, "name": "Test", "serverUid": "srv_a"})";

  CommandHarness harness;
  auto answer = harness.call("import_server_build",
                             JsonValue{{"buildDir", build.string()}, {"connectHost", "::1"}});
  ASSERT_TRUE(answer.ok) << answer.error();
  // The IPv6 host stays bare in `ip` but gets brackets in `resourceUrl`, where its colons would
  // otherwise run into the port.
  EXPECT_EQ(answer.value.dump(),
            R"({"name":"Test","ip":"::1","port":7777,"resourceUrl":"http://[::1]:8080",)"
            R"("masterUrl":"","serverMasterKey":"srv_a","offline":false,"runtimeSource":null})");

  // The build folder is the one that just imported, so only the slash in the host can cause the
  // refusal.
  auto refused = harness.call("import_server_build",
                              JsonValue{{"buildDir", build.string()}, {"connectHost", "a/b"}});
  EXPECT_EQ(refused.error(), "Enter a hostname or IP and a game port from 1 to 65535");
}

}  // namespace
}  // namespace noxar::app
