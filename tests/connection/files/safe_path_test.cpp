/*
 * Joins relative Windows-style texts to a root and checks that a link anywhere on the way is
 * refused by name. Parts that do not exist yet are accepted, while a part that cannot be examined
 * is an error. Each test builds its folders and links in a scratch folder, and the last one fixes
 * the wording of an I/O error with context.
 */
#include "connection/files/safe_path.hpp"

#include <gtest/gtest.h>

#include "connection/journal_fixture.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;

class SafePathTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  fs::path game_ = scratch_.path() / "Skyrim";
};

// Only Data exists here; Scripts, new and the file do not, and the join still gives the full path
// so that a caller can create them.
TEST_F(SafePathTest, JoinsUnderTheRootAndSkipsEntriesThatDoNotExistYet) {
  fs::create_directories(game_ / "Data");
  auto joined = join_without_links(game_, "Data/Scripts/new/x.pex");
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ(joined->string(), game_.string() + "/Data/Scripts/new/x.pex");
}

TEST_F(SafePathTest, RefusesAnUnsafeRelativeTextWithItsCheckText) {
  auto joined = join_without_links(game_, "../outside.esp");
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error(), "Unsafe Windows path: ../outside.esp");
}

TEST_F(SafePathTest, NamesTheDeepestLinkOnTheWayWholeAndFull) {
  struct Case {
    const char* what;
    fs::path root;
    fs::path link;  // created as a link to a real folder or file
    bool to_file;
    const char* relative;
  };
  const fs::path real = scratch_.path() / "real";
  fs::create_directories(real / "sub");
  put(real / "file.esp", "x");
  // In the second row the root is via/sub, where via links to real and sub is an ordinary folder
  // inside it. The error must name via, so the check has to look at the folders above the root as
  // well.
  const Case cases[] = {
      {"game folder is a link", scratch_.path() / "linked-game", scratch_.path() / "linked-game",
       false, "Data/x.esp"},
      {"game folder reached through a link", scratch_.path() / "via" / "sub",
       scratch_.path() / "via", false, "plugins.txt"},
      {"Data is a link", game_, game_ / "Data", false, "Data/Scripts/x.pex"},
      {"the file itself is a link", game_, game_ / "Skyrim.ccc", true, "Skyrim.ccc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes the folder the link will stand in. For the rows inside the game folder this creates
    // the game folder itself.
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.to_file ? real / "file.esp" : real, c.link);
    auto joined = join_without_links(c.root, c.relative);
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(), "Links/junctions are not allowed: " + c.link.string());
    // Removes the link and not what it points to, so the real folder serves the next row.
    fs::remove(c.link);
  }
}

TEST_F(SafePathTest, AnEntryThatCannotBeExaminedIsAnErrorNotAMissingLink) {
  // A name longer than any file system allows cannot be examined at all.
  const fs::path root = scratch_.path() / std::string(300, 'n');
  // Linux file systems commonly stop at 255 bytes for a name, so 300 fails with ENAMETOOLONG.
  // Taking that failure for "does not exist" would let the join pass without the link check.
  auto joined = join_without_links(root, "Data/x.esp");
  ASSERT_FALSE(joined.ok());
  EXPECT_NE(joined.error().find("File name too long"), std::string::npos) << joined.error();
}

TEST_F(SafePathTest, IoErrorReadsAsContextAndDescription) {
  Error error = io_error_with_context("Open operation lock",
                                      std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(error.text, "Open operation lock: Permission denied");
}

}  // namespace
}  // namespace noxar::connection
