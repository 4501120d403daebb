/*
 * Stages file contents in a cache folder under their SHA-256 and checks when a cached file is
 * kept, repaired or refused. The staged record joins a root and target with the digest and the
 * cache path, which is where an activation later takes the bytes from. The remaining tests cover
 * the plugin folder check, which reports an obstacle without creating or changing anything.
 */
#include "connection/files/staging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sha256.hpp"
#include "connection/journal_fixture.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;

class StagingTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  fs::path cache_ = scratch_.path() / "cache";
  fs::path game_ = scratch_.path() / "game";
};

TEST_F(StagingTest, StagesUnderTheContentHashAndWritesEachContentOnce) {
  auto first = stage_content(cache_, InstallRoot::Profile, "plugins.txt", "# Managed\r\n");
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string digest = common::sha256_hex("# Managed\r\n");
  EXPECT_EQ(first->target, "plugins.txt");
  EXPECT_EQ(first->sha256, digest);
  EXPECT_EQ(first->source, cache_ / digest);
  EXPECT_EQ(first->root, InstallRoot::Profile);
  EXPECT_EQ(slurp(first->source), "# Managed\r\n");
  // The inode number tells whether the same file is still there later: a replacement with equal
  // bytes would otherwise go unnoticed.
  const ino_t written = inode_of(first->source);

  // Root and target both differ from the first call, yet the cache file is shared, since its name
  // comes from the content alone.
  auto second = stage_content(cache_, InstallRoot::Game, "Data/other.txt", "# Managed\r\n");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->source, first->source);
  EXPECT_EQ(second->sha256, first->sha256);
  EXPECT_EQ(inode_of(second->source), written) << "an intact cache file is not rewritten";
}

TEST_F(StagingTest, EmptyContentAndDamagedCacheFiles) {
  auto empty = stage_content(cache_, InstallRoot::Game, "Skyrim.ccc", "");
  ASSERT_TRUE(empty.ok()) << empty.error();
  // This is the SHA-256 of zero bytes. Empty content still gets a real cache file, as an
  // activation needs a source to install even for an empty target.
  EXPECT_EQ(empty->source.filename(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fs::file_size(empty->source), 0u);

  const std::string digest = common::sha256_hex("//null");
  // With the length unchanged, a size comparison would accept the damaged file; it takes a look at
  // the bytes to find that they no longer match the name.
  put(cache_ / digest, "//nul!");  // same length, other bytes
  auto repaired = stage_content(cache_, InstallRoot::Game, "Data/x", "//null");
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_EQ(slurp(cache_ / digest), "//null");
}

TEST_F(StagingTest, CacheFolderThroughALinkIsRefused) {
  fs::create_directories(scratch_.path() / "elsewhere");
  // The link is the cache folder itself and leads to a usable folder, so the refusal comes from
  // the link check and not from a failed write.
  fs::create_symlink(scratch_.path() / "elsewhere", cache_);
  auto staged = stage_content(cache_, InstallRoot::Game, "Data/x", "x");
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error(), "Links/junctions are not allowed: " + cache_.string());
}

// The check makes nothing: the activation makes the folders, named in its journal.
TEST_F(StagingTest, PluginFoldersAreCheckedNotMade) {
  // Absent folders are a success, because nothing stands in the way of making them later.
  ASSERT_TRUE(prepare_plugin_folders(game_).ok());
  EXPECT_FALSE(fs::exists(game_ / "Data/Platform"));

  put(game_ / "Data/Platform/Plugins/keep.dll", "k");
  ASSERT_TRUE(prepare_plugin_folders(game_).ok());
  EXPECT_EQ(slurp(game_ / "Data/Platform/Plugins/keep.dll"), "k");
  EXPECT_FALSE(fs::exists(game_ / "Data/Platform/PluginsDev"));
}

TEST_F(StagingTest, PluginFolderOccupiedByAFileIsRefused) {
  for (const std::string occupied : {"Data/Platform/Plugins", "Data/Platform/PluginsDev"}) {
    SCOPED_TRACE(occupied);
    std::error_code ignored;
    // Clears the previous round's file. Without this, the second round would still find a file at
    // Plugins and could report that instead of PluginsDev. The error_code form keeps the call from
    // throwing.
    fs::remove_all(game_ / "Data/Platform", ignored);
    put(game_ / occupied, "not a folder");
    const Status status = prepare_plugin_folders(game_);
    ASSERT_FALSE(status.ok());
    // The message gives the path relative to the game folder, with the player's file left as it
    // was.
    EXPECT_EQ(status.error(), "Runtime folder is occupied by a file: " + occupied);
    EXPECT_EQ(slurp(game_ / occupied), "not a folder");
  }
}

}  // namespace
}  // namespace noxar::connection
