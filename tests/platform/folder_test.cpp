/*
 * Checks opening, and on request creating, a folder path on which no component may be a symbolic
 * link. The result is either an owned descriptor or a FolderError, which carries an error number
 * and, when a link was in the way, the path of that link. Inode numbers show that the descriptor
 * refers to the expected folder. The test parameter picks the implementation before each test, so
 * both must give the same results and errors.
 */
#include "platform/folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/scratch_dir.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;

// The creation callback takes no argument that could carry state, so it counts in a global, which
// a test has to zero before use.
int g_creations = 0;
void count_creation() {
  ++g_creations;
}

// Every case runs twice: through openat2 and through the component walk the launcher falls back
// to where the kernel lacks it.
class FolderTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { force_component_walk(GetParam()); }
  // Switched off again so that a later test in the same program does not inherit the forced walk.
  void TearDown() override { force_component_walk(false); }

  static ino_t inode(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
  }
  // Uses lstat, so a link gives its own inode and cannot pass for the folder it points to.
  static ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  noxar_test::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_P(FolderTest, OpensFoldersAndCreatesMissingOnes) {
  fs::create_directories(dir_ / "game/Data");
  auto opened = open_folder_without_links(dir_ / "game/Data/", false);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(opened));
  EXPECT_EQ(inode(std::get<UniqueFd>(opened).get()), inode(dir_ / "game/Data"));

  // Without the create flag a missing part is ENOENT, and not even the first missing folder may be
  // made.
  auto missing = open_folder_without_links(dir_ / "game/Data/new/deeper", false);
  ASSERT_TRUE(std::holds_alternative<FolderError>(missing));
  EXPECT_EQ(std::get<FolderError>(missing).error_number, ENOENT);
  EXPECT_FALSE(fs::exists(dir_ / "game/Data/new"));

  // "game/Data" exists already, so only "new" and "deeper" are made and the callback runs twice.
  g_creations = 0;
  auto created = open_folder_without_links(dir_ / "game/Data/new/deeper", true, &count_creation);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(created));
  EXPECT_TRUE(fs::is_directory(dir_ / "game/Data/new/deeper"));
  EXPECT_EQ(g_creations, 2);

  // A regular file in the middle of the path is ENOTDIR even when creating. It is no link, so the
  // error names none.
  std::ofstream(dir_ / "game/file") << "x";
  auto occupied = open_folder_without_links(dir_ / "game/file/sub", true);
  ASSERT_TRUE(std::holds_alternative<FolderError>(occupied));
  EXPECT_EQ(std::get<FolderError>(occupied).error_number, ENOTDIR);
  EXPECT_TRUE(std::get<FolderError>(occupied).link.empty());
}

TEST_P(FolderTest, ALinkAnywhereOnThePathIsNamedNeverFollowed) {
  fs::create_directories(dir_ / "outside/sub");
  fs::create_directories(dir_ / "game");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "game/Data");
  // Following the link would reach the existing "outside/sub": opening would then fail with ENOENT
  // instead of ELOOP, and creating would make "new" outside the game folder.
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "creating" : "opening");
    auto opened = open_folder_without_links(dir_ / "game/Data/sub/new", create);
    ASSERT_TRUE(std::holds_alternative<FolderError>(opened));
    EXPECT_EQ(std::get<FolderError>(opened).error_number, ELOOP);
    EXPECT_EQ(std::get<FolderError>(opened).link, dir_ / "game/Data");
    EXPECT_FALSE(fs::exists(dir_ / "outside/sub/new"));
  }
  // The link itself as the folder.
  auto last = open_folder_without_links(dir_ / "game/Data", false);
  ASSERT_TRUE(std::holds_alternative<FolderError>(last));
  EXPECT_EQ(std::get<FolderError>(last).link, dir_ / "game/Data");
}

// The names replace the bare parameter values, so a failure shows which implementation it came
// from: false is openat2, true is the walk.
INSTANTIATE_TEST_SUITE_P(OpenAt2AndWalk, FolderTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("ComponentWalk")
                                             : std::string("OpenAt2");
                         });

}  // namespace
}  // namespace noxar::platform
