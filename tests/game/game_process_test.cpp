/*
 * Checks how the quoted, comma-separated text of a process list becomes the game's process ID, and
 * how a failing list tool is reported. The parser gets raw text, while the search gets a lambda as
 * its tool, so no real process is involved.
 */
#include "game/game_process.hpp"

#include <gtest/gtest.h>

namespace noxar::game {
namespace {

TEST(GameProcessTest, ReadsThePidOfTheFirstGameLine) {
  struct Case {
    const char* output;
    std::optional<std::uint32_t> pid;
  };
  // No game line is a good result without a pid, not an error. Reading stops at the first game
  // line: in the Other.exe case 6 is returned and the later "x" does no harm.
  const Case cases[] = {
      {"INFO: No tasks are running which match the specified criteria.\r\n", std::nullopt},
      {"", std::nullopt},
      {"\"SkyrimSE.exe\",\"4242\",\"Console\",\"1\",\"1,024 K\"\r\n", 4242},
      {"\"skyrimse.EXE\",\"7\"", 7},                                      // no line end, any case
      {"  \xEF\xBB\xBF\xEF\xBB\xBF\"SkyrimSE.exe\",\"12\",\"x\"\n", 12},  // BOMs after blanks
      {"\"\"\"SkyrimSE.exe\"\",\"\"+99\"\"\",\"x\"\n", 99},  // quotes stripped, "+" taken
      {"\"Other.exe\",\"5\"\r\n\"SkyrimSE.exe\",\"6\"\r\n\"SkyrimSE.exe\",\"x\"\r\n", 6},
      {"\"SkyrimSE.exe \",\"5\"\r\n", std::nullopt},  // blank inside the quotes
      {"\"SkyrimSE.exe\",\"4294967295\"", 4294967295u},
  };
  for (const Case& c : cases) {
    auto pid = parse_game_process_list(c.output);
    ASSERT_TRUE(pid.ok()) << c.output << ": " << pid.error();
    EXPECT_EQ(*pid, c.pid) << c.output;
  }
}

// A pid must lie between 1 and 4294967295, so 0 and 4294967296 both fail. A bad first game line is
// not skipped: "1a" fails although 5 follows.
TEST(GameProcessTest, MalformedPidOfAGameLineFails) {
  for (const char* output :
       {"\"SkyrimSE.exe\",\"0\"", "\"SkyrimSE.exe\",\"4294967296\"", "\"SkyrimSE.exe\",\"\"",
        "\"SkyrimSE.exe\"", "\"SkyrimSE.exe\",\"-1\"", "\"SkyrimSE.exe\",\"12 \"",
        "\"SkyrimSE.exe\",\"1a\",\"x\"\n\"SkyrimSE.exe\",\"5\""}) {
    EXPECT_EQ(parse_game_process_list(output).error(), "Could not read the Skyrim process ID")
        << output;
  }
}

TEST(GameProcessTest, ToolFailures) {
  auto refused =
      find_game_process([](const std::vector<std::string>&) -> Result<platform::ToolOutput> {
        return fail("EMFILE");
      });
  EXPECT_EQ(refused.error(), "Check game process: EMFILE");
  auto failed =
      find_game_process([](const std::vector<std::string>&) -> Result<platform::ToolOutput> {
        // The output holds a valid game line, yet exit code 1 makes the whole answer void.
        return platform::ToolOutput{1, "\"SkyrimSE.exe\",\"5\"", ""};
      });
  EXPECT_EQ(failed.error(), "Could not query the Skyrim process");
}

}  // namespace
}  // namespace noxar::game
