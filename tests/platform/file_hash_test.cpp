/*
 * Compares hash_open_file, which reads from an open descriptor, with a digest computed over the
 * same bytes in memory. The tests cover the size cap on both sides of its limit, a start in the
 * middle of the file, and a descriptor that cannot be read.
 */
#include "platform/file_hash.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/sha256.hpp"
#include "fakes/scratch_dir.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {
namespace {

// Several read pieces and a partial one, so that a lost or repeated piece shows in the digest.
const std::string kContent = [] {
  std::string content;
  // Makes 3 * 131072 + 17 = 393233 bytes; the values start 7, 38, 69.
  for (std::size_t i = 0; i < 3 * 131072 + 17; ++i) content.push_back(char(i * 31 + 7));
  return content;
}();

class FileHashTest : public testing::Test {
 protected:
  // Writes through one descriptor and returns a second, whose position is 0. Truncating lets every
  // case reuse the same path.
  UniqueFd open_content() {
    const std::string path = (scratch_.path() / "file").string();
    UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    EXPECT_EQ(::write(out.get(), kContent.data(), kContent.size()),
              static_cast<ssize_t>(kContent.size()));
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }

  noxar_test::ScratchDir scratch_;
};

TEST_F(FileHashTest, HashesToTheEndUpToTheCap) {
  struct Case {
    std::uint64_t cap;
    bool ok;
  };
  // The cap is inclusive: 393233 passes and 393232 fails. A cap of 0 is a real limit, not a way to
  // say there is none.
  for (const Case c : {Case{kNoHashCap, true}, Case{kContent.size(), true},
                       Case{kContent.size() - 1, false}, Case{0, false}}) {
    SCOPED_TRACE(c.cap);
    const UniqueFd fd = open_content();
    const HashResult hashed = hash_open_file(fd.get(), c.cap);
    ASSERT_EQ(hashed.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(hashed.sha256, common::sha256_hex(kContent));
      EXPECT_EQ(hashed.size, kContent.size());
    } else {
      EXPECT_EQ(hashed.error->failure, ReadFailure::kTooLarge);
      EXPECT_EQ(hashed.error->error_number, EFBIG);
    }
  }
}

TEST_F(FileHashTest, StartsAtTheFilesPositionAndReportsReadErrors) {
  const UniqueFd fd = open_content();
  // The hash starts where the descriptor stands, so digest and size cover the remaining 393228
  // bytes.
  ASSERT_EQ(::lseek(fd.get(), 5, SEEK_SET), 5);
  const HashResult rest = hash_open_file(fd.get(), kNoHashCap);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest.sha256, common::sha256_hex(kContent.substr(5)));
  EXPECT_EQ(rest.size, kContent.size() - 5);

  // Linux opens a folder for reading but refuses the read itself with EISDIR, which gives a read
  // error on a valid descriptor.
  const UniqueFd folder(::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const HashResult failed = hash_open_file(folder.get(), kNoHashCap);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error->failure, ReadFailure::kRead);
  EXPECT_EQ(failed.error->error_number, EISDIR);
}

}  // namespace
}  // namespace noxar::platform
