/*
 * Checks which keys pass as server ids, and which player names an operation adds to the known
 * values of the crash report store. The second test runs prepares and joins that fail early, so
 * what it compares is the list of names left in the store's player record. One set of folder
 * callbacks serves all its cases; the one for the Skyrim folder is swapped at the end, to show
 * that a failed lookup leaves the list empty.
 */
#include "join/server_operation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/scratch_dir.hpp"

namespace noxar::join {
namespace {

TEST(ServerIdFromKey, KeepsOnlyWellFormedServerKeys) {
  // The prefix of 4 characters and 124 more make 128, the longest key that passes. One more letter
  // gives nothing, while the bare prefix is still accepted.
  const std::string longest = "srv_" + std::string(124, 'a');
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},  {"srv_", "srv_"},
      {"srv_Abc_09", "srv_Abc_09"},  {longest, longest},
      {longest + "a", std::nullopt}, {"SRV_abc", std::nullopt},
      {"srv", std::nullopt},         {" srv_abc", std::nullopt},
      {"srv_a-b", std::nullopt},     {"srv_\xc3\xa9", std::nullopt},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(server_id_from_key(key), expected) << key.value_or("(none)");
  }
}

// The name goes into the client settings and the client's log, and a prepare writes the settings
// as a join does: from the moment the folder is known, no report carries it. The server here
// answers nothing, so both end early, the join at its Steam step.
TEST(ServerOperationTest, TheChosenNameBecomesAKnownValueOnceTheRuleTakesIt) {
  noxar_test::ScratchDir scratch;
  const std::filesystem::path game = scratch.path() / "game";
  std::filesystem::create_directories(game);
  ServerSystem system;
  system.folders = {
      [] { return Status{}; },
      [&](const std::optional<std::string>&) -> Result<std::filesystem::path> { return game; },
      [&](const std::filesystem::path&) -> Result<std::filesystem::path> {
        return scratch.path() / "profile";
      }};
  const session::SessionState session(scratch.path() / "logs");
  struct Case {
    std::optional<std::string> name;
    // The whole list expected afterwards, so an empty one means that the name was missing or
    // refused.
    std::vector<std::string> known;
  };
  // Blanks at both ends are cut off before the name is kept. A name of blanks only, one with angle
  // brackets, one of 33 characters and one hiding a zero-width space (E2 80 8B) are not learned,
  // while Cyrillic letters pass.
  const Case cases[] = {
      {" Lydia of Whiterun\t", {"Lydia of Whiterun"}},
      {"\xd0\x92\xd0\xb8\xd0\xba\xd0\xb0", {"\xd0\x92\xd0\xb8\xd0\xba\xd0\xb0"}},
      {std::nullopt, {}},
      {"   ", {}},
      {"Ann<script>", {}},
      {std::string(33, 'x'), {}},
      {"Lyd\xe2\x80\x8bia", {}},
  };
  for (const bool launch : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name.value_or("(none)") + (launch ? " join" : " prepare"));
      // A new store for each case, so that the list compared below holds only what this one run
      // added.
      crash_reports::ReportStore reports(scratch.path() / "reports",
                                         scratch.path() / "launcher.log");
      connection::ConnectRequest request;
      request.ip = "127.0.0.1";
      request.port = 1;
      request.operation_id = "op";
      request.player_name = c.name;
      const auto result = run_server_operation(
          {request, shell::App::for_tests(), launch, scratch.path() / "cache", session, reports},
          system);
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(reports.player->values().names, c.known);
    }
  }

  // Without a game folder nothing is written, and nothing is learned.
  system.folders.resolve_skyrim_dir =
      [](const std::optional<std::string>&) -> Result<std::filesystem::path> {
    return fail("Configured Skyrim folder is invalid (SkyrimSE.exe missing)");
  };
  crash_reports::ReportStore reports(scratch.path() / "reports", scratch.path() / "launcher.log");
  connection::ConnectRequest request;
  request.player_name = "Lydia";
  EXPECT_FALSE(run_server_operation({request, shell::App::for_tests(), true,
                                     scratch.path() / "cache", session, reports},
                                    system)
                   .ok());
  EXPECT_TRUE(reports.player->values().names.empty());
}

}  // namespace
}  // namespace noxar::join
