/*
 * Runs the byte and copy forms of write_file_atomic, and the create_temp_file and
 * persist_with_retry steps, on real files in a scratch folder. Failures are provoked through the
 * system itself: a pipe, a lowered file size limit, the immutable flag, a folder in the target's
 * place. After a failed write the tests look for the old target bytes and for leftovers whose
 * names pass is_temp_name. The retry tests hand in a recording clock, so the sleeps are checked
 * without being waited out.
 */
#include "connection/atomic_write.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include "connection/journal_fixture.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;
using std::chrono::milliseconds;

// Records every sleep; the sleep itself returns at once. `on_sleep` may act meanwhile, as the
// program holding the target would.
class RecordingClock : public Clock {
 public:
  SystemTime now_system() const override { return {}; }
  MonotonicTime now_monotonic() const override { return {}; }
  // The cast drops fractions, so 1.9 ms would be recorded as 1. The sleep is recorded before the
  // hook runs, so the hook's count includes the current one.
  void sleep_for(std::chrono::nanoseconds duration) const override {
    sleeps.push_back(std::chrono::duration_cast<milliseconds>(duration).count());
    if (on_sleep) on_sleep(sleeps.size());
  }
  // Mutable because the Clock interface makes sleep_for const.
  mutable std::vector<long> sleeps;
  std::function<void(std::size_t)> on_sleep;
};

// Looks at direct children only, so callers pass the very folder in which the temporary file would
// have been made. The folder must exist, or the iterator throws.
std::vector<std::string> temp_files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (is_temp_name(entry.path().filename().string())) names.push_back(entry.path().string());
  }
  return names;
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  // Has to stay below scratch_: members are initialized in the order declared, and this one reads
  // the other.
  fs::path dir_ = scratch_.path();
};

TEST_F(AtomicWriteTest, BytesFormCreatesMissingFoldersAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "Data/Platform/Plugins/settings.txt";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first")).ok());
  EXPECT_EQ(slurp(target), "first");
  // The second write meets an existing file, so this covers replacement as well as creation.
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second, longer")).ok());
  EXPECT_EQ(slurp(target), "second, longer");
  EXPECT_THAT(temp_files_in(target.parent_path()), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, CopyFormReplacesTheTargetWithTheSourceBytes) {
  std::string big(300000, '\0');
  // Since 7 is odd, the bytes run through all 256 values, zero included, so a copy that stopped at
  // a zero byte would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  put(dir_ / "cache/abc", big);
  put(dir_ / "game/Data/x.esp", "old");
  // The copy form takes the source first and the target second, while the bytes form begins with
  // the target.
  ASSERT_TRUE(write_file_atomic(dir_ / "cache/abc", dir_ / "game/Data/x.esp").ok());
  EXPECT_EQ(slurp(dir_ / "game/Data/x.esp"), big);
  EXPECT_THAT(temp_files_in(dir_ / "game/Data"), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  put(dir_ / "game/Data/x.esp", "original");
  put(dir_ / "game/occupied", "a file where a folder should be");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::function<Status()> write;
    // Only a prefix, because the folder case leaves the system's own reason after the last colon
    // open.
    std::string expected_prefix;
    fs::path folder;  // checked for leftovers
  };
  // The folder searched is the target's parent where there is one. For "game/occupied/x.esp" that
  // parent cannot be made, so "game" is searched instead.
  const Case cases[] = {
      {"missing source",
       [&] { return write_file_atomic(dir_ / "cache/none", dir_ / "game/Data/x.esp"); },
       "Open staged file: No such file or directory", dir_ / "game/Data"},
      {"source is a folder",
       [&] { return write_file_atomic(dir_ / "game", dir_ / "game/Data/x.esp"); },
       "Open staged file: Is a directory", dir_ / "game/Data"},
      {"source is a pipe, which would block",
       [&] { return write_file_atomic(dir_ / "pipe", dir_ / "game/Data/x.esp"); },
       "Open staged file: Not a regular file", dir_ / "game/Data"},
      {"folder occupied by a file",
       [&] { return write_file_atomic(dir_ / "game/occupied/x.esp", std::string_view("x")); },
       "Create folder: Not a directory", dir_ / "game"},
      {"no parent", [&] { return write_file_atomic(fs::path("x.esp"), std::string_view("x")); },
       "Missing parent folder", dir_ / "game"},
      {"target is a folder with content",
       [&] { return write_file_atomic(dir_ / "game", std::string_view("x")); },
       "Replace " + (dir_ / "game").string() + ": ", dir_},
  };
  // The cases share one folder tree and run in order, so x.esp must come out of each as "original"
  // for the next to mean anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status status = c.write();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), ::testing::StartsWith(c.expected_prefix));
    EXPECT_EQ(slurp(dir_ / "game/Data/x.esp"), "original");
    EXPECT_THAT(temp_files_in(c.folder), ::testing::IsEmpty());
  }
}

// Lowers the file size limit so that writes past `bytes` fail, as on a full disk; the signal that
// would end the process is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Ignored before the limit drops: the default action of SIGXFSZ ends the process, whereas with
    // the signal ignored the write returns an error that the code can report.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old_;
    // Only the soft limit moves. An unprivileged process can raise that again up to the hard
    // limit, which the destructor relies on.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Undone in reverse, limit first, so there is no moment with the low limit and the old signal
  // handling together.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};

TEST_F(AtomicWriteTest, WriteCutShortNeverReachesTheTarget) {
  const fs::path target = dir_ / "game/Data/x.esp";
  put(target, "original");
  put(dir_ / "cache/big", std::string(64 * 1024, 'b'));
  Status bytes_form;
  Status copy_form;
  {
    // The limit holds for the whole process, so the input files are written before this block and
    // read back after it. Both forms try 64 KiB against 4 KiB and so fail partway, with part of
    // the data already written.
    FileSizeLimit limit(4096);
    bytes_form = write_file_atomic(target, std::string(64 * 1024, 'n'));
    copy_form = write_file_atomic(dir_ / "cache/big", target);
  }
  ASSERT_FALSE(bytes_form.ok());
  EXPECT_EQ(bytes_form.error(), "Write file: File too large");
  ASSERT_FALSE(copy_form.ok());
  EXPECT_EQ(copy_form.error(), "Copy staged file: File too large");
  EXPECT_EQ(slurp(target), "original");
  EXPECT_THAT(temp_files_in(target.parent_path()), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, LockedTargetIsTriedEightTimesWithGrowingSleepsThenRefused) {
  const fs::path target = dir_ / "x.esp";
  put(target, "held");
  // A rename over an immutable file fails with "Operation not permitted", which stands in for a
  // target held by another program.
  if (!set_immutable(target, true)) GTEST_SKIP() << "file system without the immutable flag";
  RecordingClock clock;
  auto temp = create_temp_file(dir_);
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_EQ(::write(temp->fd(), "new", 3), 3);
  Status status = persist_with_retry(std::move(temp).value(), target, clock);
  // Cleared ahead of the ASSERT lines, which leave the test when they fail: a file still immutable
  // could not be deleted with the scratch folder.
  set_immutable(target, false);

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Replace " + target.string() + ": Operation not permitted");
  // Seven sleeps lie between eight tries. They double from 50 to 800, the next would be 1600 but
  // is capped at 1000, and no sleep follows the last try.
  EXPECT_THAT(clock.sleeps, ::testing::ElementsAre(50, 100, 200, 400, 800, 1000, 1000));
  EXPECT_EQ(slurp(target), "held");
  EXPECT_THAT(temp_files_in(dir_), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, TargetReleasedDuringTheSleepsIsReplaced) {
  const fs::path target = dir_ / "x.esp";
  put(target, "held");
  if (!set_immutable(target, true)) GTEST_SKIP() << "file system without the immutable flag";
  RecordingClock clock;
  clock.on_sleep = [&](std::size_t count) {
    // Released within the third sleep, so tries one to three fail and the fourth succeeds, leaving
    // 50, 100 and 200 recorded.
    if (count == 3) set_immutable(target, false);
  };
  auto temp = create_temp_file(dir_);
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_EQ(::write(temp->fd(), "new", 3), 3);
  Status status = persist_with_retry(std::move(temp).value(), target, clock);
  // Needed only if the hook never got to the third sleep; otherwise the flag is already off.
  set_immutable(target, false);

  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_THAT(clock.sleeps, ::testing::ElementsAre(50, 100, 200));
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(AtomicWriteTest, OtherMoveFailuresAreNotRetried) {
  // The inner folder keeps the target from being empty, so the move fails for a reason that
  // waiting would not cure.
  fs::create_directories(dir_ / "folder/inside");
  RecordingClock clock;
  auto temp = create_temp_file(dir_);
  ASSERT_TRUE(temp.ok()) << temp.error();
  Status status = persist_with_retry(std::move(temp).value(), dir_ / "folder", clock);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(),
              ::testing::StartsWith("Replace " + (dir_ / "folder").string() + ": "));
  EXPECT_THAT(clock.sleeps, ::testing::IsEmpty());
  EXPECT_THAT(temp_files_in(dir_), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, TemporaryNamesAreNewCloseOnExecAndRedrawnWhenTaken) {
  // `first` has to stay alive through the second call: dropping it would delete its file and free
  // the name that the second source is meant to run into.
  FakeRandom first_source(7);
  auto first = create_temp_file(dir_, first_source);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string name = first->path().filename().string();
  EXPECT_TRUE(is_temp_name(name)) << name;
  EXPECT_EQ(first->path().parent_path(), dir_);
  // With this flag a program started by exec does not inherit the descriptor.
  EXPECT_NE(::fcntl(first->fd(), F_GETFD) & FD_CLOEXEC, 0);

  FakeRandom same_source(7);  // draws the taken name first
  auto second = create_temp_file(dir_, same_source);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(is_temp_name(second->path().filename().string()));
  EXPECT_NE(second->path(), first->path());

  FailingRandom broken("no entropy");
  auto failed = create_temp_file(dir_, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no entropy");
}

TEST_F(AtomicWriteTest, DroppedTemporaryFileIsDeleted) {
  // Declared outside the block because the path is needed after the temporary file object, whose
  // end of scope does the deleting, is gone.
  fs::path path;
  {
    auto temp = create_temp_file(dir_);
    ASSERT_TRUE(temp.ok());
    path = temp->path();
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace noxar::connection
