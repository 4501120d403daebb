/*
 * Checks which flushes flush_batch makes for a list of descriptors, by counting calls to two
 * hooks: one for each fsync, one for each file-system flush. The hooks and the chosen way are
 * settings outside the fixture, so SetUp installs fresh counters and TearDown puts the defaults
 * back for whatever runs next.
 */
#include "platform/batch_flush.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;

// The hooks are plain functions without a context argument, so their counts have to live at
// namespace scope.
std::atomic<int> g_fsyncs = 0;
std::atomic<int> g_file_system_flushes = 0;

void count_fsync(int) {
  ++g_fsyncs;
}
void count_file_system_flush(int) {
  ++g_file_system_flushes;
}

class BatchFlushTest : public testing::Test {
 protected:
  void SetUp() override {
    g_fsyncs = 0;
    g_file_system_flushes = 0;
    set_flush_hook(&count_fsync);
    set_file_system_flush_hook(&count_file_system_flush);
  }
  void TearDown() override {
    set_flush_hook(nullptr);
    set_file_system_flush_hook(nullptr);
    set_batch_flush_way(BatchFlushWay::kCheapest);
  }

  // `count` files and the folder that holds them, opened.
  std::vector<UniqueFd> open_files(int count) {
    std::vector<UniqueFd> fds;
    for (int i = 0; i < count; ++i) {
      const fs::path file = scratch_.path() / std::to_string(i);
      noxar_test::put(file, "bytes " + std::to_string(i));
      fds.emplace_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    }
    // The folder comes last and makes the batch one longer than count: 40 files give 41
    // descriptors, and 0 files still give one.
    fds.emplace_back(::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fds;
  }

  noxar_test::ScratchDir scratch_;
};

// The numbers are only borrowed; the UniqueFd vector must stay alive while they are in use.
std::vector<int> raw(const std::vector<UniqueFd>& fds) {
  std::vector<int> out;
  for (const UniqueFd& fd : fds) out.push_back(fd.get());
  return out;
}

TEST_F(BatchFlushTest, FlushesEachDescriptorOrTheirFileSystemOnce) {
  struct Case {
    BatchFlushWay way;
    int files;
    int fsyncs;
    int file_system_flushes;
  };
  // Three files and a folder are too few for a file-system flush to pay.
  const Case cases[] = {{BatchFlushWay::kCheapest, 3, 4, 0},
                        {BatchFlushWay::kEach, 40, 41, 0},
                        {BatchFlushWay::kFileSystem, 3, 0, 1},
                        {BatchFlushWay::kFileSystem, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, way " + std::to_string(static_cast<int>(c.way)));
    set_batch_flush_way(c.way);
    // SetUp runs once for the whole table, so each case clears the counts left by the one before.
    g_fsyncs = 0;
    g_file_system_flushes = 0;
    const auto fds = open_files(c.files);
    EXPECT_EQ(flush_batch(raw(fds)), std::nullopt);
    EXPECT_EQ(g_fsyncs, c.fsyncs);
    EXPECT_EQ(g_file_system_flushes, c.file_system_flushes);
  }
}

TEST_F(BatchFlushTest, AnEmptyBatchFlushesNothing) {
  set_batch_flush_way(BatchFlushWay::kFileSystem);
  EXPECT_EQ(flush_batch({}), std::nullopt);
  EXPECT_EQ(g_fsyncs + g_file_system_flushes, 0);
}

TEST_F(BatchFlushTest, TellsTheFirstDescriptorThatCannotBeFlushed) {
  for (const BatchFlushWay way : {BatchFlushWay::kEach, BatchFlushWay::kFileSystem}) {
    set_batch_flush_way(way);
    auto fds = open_files(2);
    std::vector<int> batch = raw(fds);
    // Duplicating and then closing yields a number that was valid a moment ago but is no longer
    // open. Nothing may open a descriptor before the flush, or the number could be reused.
    const int closed = ::dup(batch[0]);
    ::close(closed);
    // The batch becomes file 0, closed, file 1, folder, closed. The bad number sits at 1 and 4, so
    // index 1 proves that the first one is reported, in the file-system way too.
    batch.insert(batch.begin() + 1, closed);
    batch.push_back(closed);
    const auto error = flush_batch(batch);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->index, 1u);
    EXPECT_EQ(error->error_number, EBADF);
  }
}

}  // namespace
}  // namespace noxar::platform
