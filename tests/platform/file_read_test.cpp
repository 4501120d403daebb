/*
 * Exercises the capped whole-file read on regular files, a pipe, a device, a folder and links. A
 * result holds either the bytes or an error with a failure kind, an error number and a
 * description. The cases settle where the cap falls, which kinds of file are refused and what
 * happens when the last part of the path is a link.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;

class FileReadTest : public testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    return noxar_test::put_in(dir_, name, content);
  }

  noxar_test::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(FileReadTest, ReadsUpToTheCapAndRefusesOneByteMore) {
  const fs::path file = write("four", "abcd");
  auto read = read_whole_file(file, {.cap = 4});
  ASSERT_TRUE(read.ok()) << read.error->description();
  EXPECT_EQ(read.bytes, "abcd");

  // The cap is inclusive: four bytes pass with a cap of 4 and fail with 3. A refused read must not
  // hand back the part that would have fitted.
  read = read_whole_file(file, {.cap = 3});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error->failure, ReadFailure::kTooLarge);
  EXPECT_EQ(read.error->description(), "File too large");
  EXPECT_TRUE(read.bytes.empty());

  // A cap of zero still admits an empty file, since its size does not exceed the cap.
  read = read_whole_file(write("empty", ""), {.cap = 0});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, "");
}

TEST_F(FileReadTest, OnlyRegularFilesAndNeverWaits) {
  // A plain blocking open of a pipe for reading waits for a writer, and none ever comes here, so
  // such an open would hang the test.
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path zero = dir_ / "zero";
  // The device never reaches an end of file. It sits behind a link, so the check has to look at
  // what was opened and not at the link.
  fs::create_symlink("/dev/zero", zero);
  fs::create_directories(dir_ / "folder");

  const struct {
    fs::path path;
    ReadFailure failure;
    const char* description;
  } cases[] = {
      {pipe, ReadFailure::kNotRegular, "Not a regular file"},
      {zero, ReadFailure::kNotRegular, "Not a regular file"},
      {dir_ / "folder", ReadFailure::kNotRegular, "Is a directory"},
      {dir_ / "missing", ReadFailure::kOpen, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = read_whole_file(c.path, {.cap = 1 << 20});
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error->failure, c.failure);
    EXPECT_EQ(read.error->description(), c.description);
    // In this table only the absent path fails to open, so the failure kind can stand in for the
    // expected missing().
    EXPECT_EQ(read.error->missing(), c.failure == ReadFailure::kOpen);
  }
}

TEST_F(FileReadTest, LinksAreFollowedOnlyWhenAsked) {
  const fs::path file = write("file", "content");
  const fs::path link = dir_ / "link";
  fs::create_symlink(file, link);
  auto read = read_whole_file(link, {.cap = 100});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, "content");

  // The same link now fails at the open itself, with ELOOP, before its target is read.
  read = read_whole_file(link, {.cap = 100, .follow_links = false});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error->failure, ReadFailure::kOpen);
  EXPECT_EQ(read.error->error_number, ELOOP);

  // Relative to an open folder.
  UniqueFd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The name is resolved against the open folder and not the working directory, and a regular file
  // passes with links refused.
  read = read_whole_file_at(folder.get(), "file", {.cap = 100, .follow_links = false});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, "content");
}

}  // namespace
}  // namespace noxar::platform
