/*
 * Checks that a file's digest equals the SHA-256 of the same bytes held in memory, and that
 * whatever cannot be hashed fails with a fixed text. A yes-or-no check of size and digest is then
 * run against wrong sizes, wrong digests, links and things that are not regular files. The memo
 * tests count the bytes really read, since a right digest alone would not show whether the file
 * was read again. They also hand the memo a fixed clock, because what it keeps depends on how the
 * file's times compare with the clock.
 */
#include "connection/files/file_hash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "common/sha256.hpp"
#include "common/work_time.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;

// SHA-256 of zero bytes. Paired with size 0 it is what an empty regular file would match, so a
// refusal below has to come from the kind of file.
constexpr char kEmptySha[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class FileHash : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    return noxar_test::put_in(dir_, name, content);
  }

  noxar_test::ScratchDir scratch_;
  // Initialised from scratch_, so it must stay declared after it: members are built in declaration
  // order.
  fs::path dir_ = scratch_.path();
};

TEST_F(FileHash, HashesEmptyAndMultiPieceFiles) {
  auto empty = hash_file(write("empty", ""));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, kEmptySha);

  // Spans several read pieces and ends inside one.
  std::string content;
  // Three full pieces and 17 bytes more. The values run 7, 38, 69 and, as 31 is odd, pass through
  // all 256 byte values before repeating, so zero and high bytes are hashed too.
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
  // Unlike the text for a missing file, this one carries no path, so a caller that shows it has to
  // say which file was meant.
  EXPECT_EQ(folder.error(), "Hash file: Is a directory");
}

// A pipe or a device under a file's name would block the read, or never end, while the
// installation's lock is held; they are refused without reading.
TEST_F(FileHash, PipesAndDevicesAreRefusedWithoutWaiting) {
  const fs::path pipe = dir_ / "pipe";
  // Nobody ever opens the writing end, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path zero = dir_ / "zero";
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& path : {pipe, zero}) {
    auto result = hash_file(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), path.string() + ": Not a regular file");
    // Linux reports size 0 for both a pipe and /dev/zero, so the size check alone would let them
    // through.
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
  // The digest is right in this call and the next; sizes one below and one above the real 3 must
  // each be enough to refuse.
  EXPECT_FALSE(verify_file(file, 2, sha));
  EXPECT_FALSE(verify_file(file, 4, sha));
  EXPECT_FALSE(verify_file(file, 3, kEmptySha));
  // The right digest of "abc" in capitals: hex is compared exactly, so expected digests must be
  // lower case.
  EXPECT_FALSE(
      verify_file(file, 3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(verify_file(dir_ / "missing", 0, kEmptySha));
  EXPECT_FALSE(verify_file(dir_, fs::file_size(file), sha));
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  EXPECT_FALSE(verify_file(dir_ / "dangling", 0, kEmptySha));
}

// Bytes a memo's calls read, as the hash counts them.
template <class Fn>
std::uint64_t bytes_hashed_by(Fn&& fn) {
  // Each call has its own count: tests expect exact sizes from calls made in a row, so nothing may
  // carry over from one to the next.
  common::start_work_timing();
  fn();
  return common::stop_work_timing().hashed_bytes;
}

// 4 * 10^18, which still fits in 64 signed bits (about 9.2 * 10^18). As a clock reading it lies
// long after the test files were written, so the memo may keep their hashes at once, with no
// waiting in the tests.
constexpr std::int64_t kFarFuture = std::int64_t{4000000000} * 1000000000;

TEST_F(FileHash, AMemoReadsAnUnchangedFileOnce) {
  const std::string content(2 * kHashReadSize + 5, 'x');
  const fs::path path = write("kept", content);
  FileHashMemo memo([] { return kFarFuture; });
  std::optional<Result<std::string>> first, second;
  EXPECT_EQ(bytes_hashed_by([&] { first.emplace(memo.hash(path)); }), content.size());
  EXPECT_EQ(bytes_hashed_by([&] { second.emplace(memo.hash(path)); }), 0u);
  ASSERT_TRUE(first->ok() && second->ok());
  EXPECT_EQ(**first, common::sha256_hex(content));
  EXPECT_EQ(**second, **first);
}

TEST_F(FileHash, AMemoReadsAFileOnceUnderAnyOfItsNames) {
  const std::string content(kHashReadSize + 9, 'y');
  const fs::path installed = write("installed", content);
  const fs::path cached = dir_ / "cached";
  // A hard link is a second name for the same inode, so the hash kept for one name must serve the
  // other.
  fs::create_hard_link(installed, cached);
  const fs::path copy = write("copy", content);
  FileHashMemo memo([] { return kFarFuture; });
  ASSERT_TRUE(memo.hash(installed).ok());
  const std::string sha = common::sha256_hex(content);
  EXPECT_EQ(bytes_hashed_by([&] { EXPECT_TRUE(verify_file(cached, content.size(), sha, &memo)); }),
            0u);
  // Equal bytes in a separate file: the memo goes by the file's identity, not its content, so this
  // one is read in full.
  EXPECT_EQ(bytes_hashed_by([&] { EXPECT_TRUE(verify_file(copy, content.size(), sha, &memo)); }),
            content.size());
  // Another size is refused unread, another hash after the read the memo spares.
  EXPECT_EQ(bytes_hashed_by([&] { EXPECT_FALSE(verify_file(cached, 1, sha, &memo)); }), 0u);
  EXPECT_FALSE(verify_file(cached, content.size(), common::sha256_hex("other"), &memo));
  EXPECT_FALSE(verify_file(dir_ / "missing", 0, sha, &memo));
}

TEST_F(FileHash, AMemoReadsAFileAgainOnceItChanged) {
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> apply;
    std::string now;  // the content after the change
  } cases[] = {
      {"appended", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; },
       "before!more"},
      {"replaced by another file of the same size",
       [](const fs::path& p) {
         // "changed" has 7 bytes like "before!", so the size gives nothing away; the rename puts a
         // different inode under the old name.
         std::ofstream(p.string() + ".new", std::ios::binary) << "changed";
         fs::rename(p.string() + ".new", p);
       },
       "changed"},
      {"rewritten in place, its time set by the writer",
       [](const fs::path& p) {
         // Same inode and same 7 bytes of size. The temporary stream closes at the end of this
         // statement, which has to come before the time is set, or the late write would renew it.
         std::ofstream(p, std::ios::binary) << "rewrote";
         // Leaves the access time alone and moves the modification time far into the past, so
         // looking only for a newer modification time would miss the rewrite.
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       "rewrote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const fs::path path = write("file", "before!");
    FileHashMemo memo([] { return kFarFuture; });
    ASSERT_TRUE(memo.hash(path).ok());
    c.apply(path);
    auto again = memo.hash(path);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, common::sha256_hex(c.now));
  }
}

TEST_F(FileHash, AMemoKeepsNoHashOfAFileChangedAsItsHashBegan) {
  // A write in the same tick of the file system's clock could leave every time as it was.
  const fs::path path = write("fresh", "content");
  // With the clock at 0 the file's times are later than the reading, so the hash is returned but
  // not kept, and the second call reads all 7 bytes of "content" again.
  FileHashMemo memo([] { return std::int64_t{0}; });
  ASSERT_TRUE(memo.hash(path).ok());
  EXPECT_EQ(bytes_hashed_by([&] { ASSERT_TRUE(memo.hash(path).ok()); }), 7u);
}

TEST_F(FileHash, AMemoFailsAsHashFileDoes) {
  FileHashMemo memo;
  // Compared with hash_file's own answer instead of fixed texts, so the two cannot drift apart.
  for (const fs::path& path : {dir_ / "missing.bin", dir_}) {
    auto memo_result = memo.hash(path);
    auto plain = hash_file(path);
    ASSERT_FALSE(memo_result.ok());
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(memo_result.error(), plain.error());
  }
}

}  // namespace
}  // namespace noxar::connection
