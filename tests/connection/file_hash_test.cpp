/*
 * Checks hash_file and verify_file against real files, folders, links, pipes and devices in a
 * scratch folder. hash_file gives a lowercase hex SHA-256 or an error text, while verify_file
 * answers just true or false. Several cases pass size 0 with the empty digest, which would match
 * if something unreadable were taken for an empty file.
 */
#include "connection/files/file_hash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/sha256.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;

constexpr char kEmptySha[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class FileHash : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a caller hashes it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  noxar_test::ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in declaration order, and this one reads it.
  fs::path dir_ = scratch_.path();
};

TEST_F(FileHash, HashesEmptyAndMultiPieceFiles) {
  auto empty = hash_file(write("empty", ""));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, kEmptySha);

  // Spans several read pieces and ends inside one.
  std::string content;
  for (std::size_t i = 0; i < 3 * kHashReadSize + 17; ++i) content.push_back(char(i * 31 + 7));
  auto digest = hash_file(write("big", content));
  ASSERT_TRUE(digest.ok()) << digest.error();
  EXPECT_EQ(*digest, common::sha256_hex(content));
}

TEST_F(FileHash, FailuresNameThePathOrTheRead) {
  fs::path missing = dir_ / "missing.bin";
  auto result = hash_file(missing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), missing.string() + ": No such file or directory");

  auto folder = hash_file(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Hash file: Is a directory");
}

// A pipe or a device under a file's name would block the read, or never end, while the
// installation's lock is held; they are refused without reading.
TEST_F(FileHash, PipesAndDevicesAreRefusedWithoutWaiting) {
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path zero = dir_ / "zero";
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& path : {pipe, zero}) {
    auto result = hash_file(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), path.string() + ": Not a regular file");
    // A pipe and /dev/zero both report size 0, so comparing sizes alone would not turn them away
    // here.
    EXPECT_FALSE(verify_file(path, 0, kEmptySha)) << path;
  }
}

TEST_F(FileHash, VerifyFileAnswersFalseForEveryMismatch) {
  const std::string content = "abc";
  const std::string sha = common::sha256_hex(content);
  fs::path file = write("file", content);
  fs::create_symlink(file, dir_ / "link");

  EXPECT_TRUE(verify_file(file, 3, sha));
  EXPECT_TRUE(verify_file(dir_ / "link", 3, sha));
  EXPECT_FALSE(verify_file(file, 2, sha));
  EXPECT_FALSE(verify_file(file, 4, sha));
  EXPECT_FALSE(verify_file(file, 3, kEmptySha));
  // This is the right digest of "abc" in capitals: the comparison is exact, and digests are
  // lowercase.
  EXPECT_FALSE(
      verify_file(file, 3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(verify_file(dir_ / "missing", 0, kEmptySha));
  EXPECT_FALSE(verify_file(dir_, fs::file_size(file), sha));
  // The link itself exists but its target does not, so this differs from the missing name above.
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  EXPECT_FALSE(verify_file(dir_ / "dangling", 0, kEmptySha));
}

}  // namespace
}  // namespace noxar::connection
