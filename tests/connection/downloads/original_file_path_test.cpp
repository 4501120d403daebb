/*
 * Checks where original_file_path finds the player's own version of a game file: in the backup the
 * journal names, in the game folder itself, or nowhere. One journal and one folder tree serve a
 * table of lookups, and a linked folder is then tried with an empty journal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "connection/downloads/download.hpp"
#include "connection/journal_fixture.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using testing_support::put;
using testing_support::ScratchDir;

TEST(OriginalFilePath, JournalBackupsAndTheGameFolder) {
  ScratchDir dir;
  const fs::path state = dir.path() / "game" / ".noxar-launcher";
  const fs::path game = dir.path() / "game";
  put(game / "Data" / "Skyrim.esm", "launcher's copy");
  put(game / "Data" / "Added.esp", "launcher added this");
  put(game / "Data" / "Untouched.esm", "original");
  // The Profile entry shares its path with a game file, so a lookup that ignored the root would
  // give backups/profile for it.
  std::vector<JournalEntry> entries = {
      {InstallRoot::Profile, "Data/Untouched.esm", "backups/profile", std::nullopt, "h", false},
      {InstallRoot::Game, "Data/Skyrim.esm", "backups/1", std::nullopt, "h", false},
      {InstallRoot::Game, "Data/Added.esp", std::nullopt, std::nullopt, "h", false},
  };
  struct Case {
    const char* relative;
    std::optional<fs::path> expected;
  } cases[] = {
      {"DATA/skyrim.esm", state / "backups/1"},
      {"Data/Added.esp", std::nullopt},
      {"Data/Untouched.esm", game / "Data/Untouched.esm"},
      {"Data/Nowhere.esm", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = original_file_path(entries, state, game, c.relative);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, c.expected) << c.relative;
  }
  // Skyrim.esm does exist behind the link, so the refusal comes from the link and not from a
  // missing file.
  fs::create_directory_symlink(game / "Data", game / "Link");
  auto refused = original_file_path({}, state, game, "Link/Skyrim.esm");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Links/junctions are not allowed: "));
}

}  // namespace
}  // namespace noxar::connection
