/*
 * Exercises the file-replacing layer against real files in scratch folders: whole-file writes from
 * bytes or from a source file, batches of copies, the retried move into place, temporary file
 * names and marks, and the sweep of leftovers. A typical test puts a known target down, runs one
 * operation, then checks the target's bytes and that no temporary name is left beside it. Failures
 * are provoked through the file system itself or through injected clocks, random sources and
 * hooks. The hooks and the forced path walk are process-wide, so a test that sets one has to clear
 * it again. The last part swaps a folder for a link between the path check and the change.
 */
#include "connection/files/atomic_write.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/sha256.hpp"
#include "connection/journal_fixture.hpp"
#include "connection/files/safe_path.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder.hpp"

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
  void sleep_for(std::chrono::nanoseconds duration) const override {
    // The sleep is recorded before the callback runs, so the callback's count starts at 1 and
    // includes the sleep in progress.
    sleeps.push_back(std::chrono::duration_cast<milliseconds>(duration).count());
    if (on_sleep) on_sleep(sleeps.size());
  }
  // Mutable because sleep_for() is const in the Clock interface.
  mutable std::vector<long> sleeps;
  std::function<void(std::size_t)> on_sleep;
};

// Looks at one folder only, not below it, and returns full paths so a caller can go on to inspect
// the file. A missing folder makes directory_iterator throw, which fails the test instead of
// passing as "nothing left".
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
  // Initialised from scratch_, so it has to stay declared after it.
  fs::path dir_ = scratch_.path();
};

TEST_F(AtomicWriteTest, BytesFormCreatesMissingFoldersAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "Data/Platform/Plugins/settings.txt";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first")).ok());
  EXPECT_EQ(slurp(target), "first");
  // The second write is longer than the first and finds the folders already there, so both
  // creation and replacement are covered.
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second, longer")).ok());
  EXPECT_EQ(slurp(target), "second, longer");
  EXPECT_THAT(temp_files_in(target.parent_path()), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, CopyFormReplacesTheTargetWithTheSourceBytes) {
  std::string big(300000, '\0');
  // 7 is odd, so i * 7 runs through all 256 byte values before it repeats: index 37 gives 259,
  // stored as 3. Zero bytes are among them, so a copy that treated the content as text would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  put(dir_ / "cache/abc", big);
  put(dir_ / "game/Data/x.esp", "old");
  // Mind the argument order: the copy form takes the source first, the bytes form takes the target
  // first.
  ASSERT_TRUE(write_file_atomic(dir_ / "cache/abc", dir_ / "game/Data/x.esp").ok());
  EXPECT_EQ(slurp(dir_ / "game/Data/x.esp"), big);
  EXPECT_THAT(temp_files_in(dir_ / "game/Data"), ::testing::IsEmpty());
}

TEST_F(AtomicWriteTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  put(dir_ / "game/Data/x.esp", "original");
  put(dir_ / "game/occupied", "a file where a folder should be");
  // Opening a pipe for reading normally waits for a writer. There is none here, so a copy that
  // opened it plainly would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::function<Status()> write;
    std::string expected_prefix;
    // The folder that would hold the temporary file, thus the target's parent where there is a
    // usable one. For the target "game" that is dir_ itself.
    fs::path folder;  // checked for leftovers
  };
  // Prefixes are compared because the text after them may vary, as with the system's reason for
  // refusing to move a file over a folder. The path without a parent has no folder of its own to
  // check, so "game" stands in.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status status = c.write();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), ::testing::StartsWith(c.expected_prefix));
    // Checked after every case, even those aimed elsewhere, so damage is reported under the case
    // that did it.
    EXPECT_EQ(slurp(dir_ / "game/Data/x.esp"), "original");
    EXPECT_THAT(temp_files_in(c.folder), ::testing::IsEmpty());
  }
}

TEST_F(AtomicWriteTest, WriteCutShortNeverReachesTheTarget) {
  const fs::path target = dir_ / "game/Data/x.esp";
  put(target, "original");
  // Written before the limit is in force; at 64 KiB this file would itself run into the 4096-byte
  // limit.
  put(dir_ / "cache/big", std::string(64 * 1024, 'b'));
  Status bytes_form;
  Status copy_form;
  {
    // Both results are stored outside this block, so the checks run once the limit object is gone.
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

// "file" or "folder", per flush in order. A batch flushes on up to 16 threads at once.
std::mutex g_flushed_mutex;
// The hook appends under g_flushed_mutex. The test clears and reads the list without the lock,
// which works because it does so before the hook is set and after it is removed.
std::vector<std::string> g_flushed;

void note_flush(int fd) {
  // The hook receives only a descriptor, so fstat() is what tells a folder from a file.
  struct stat info {};
  ::fstat(fd, &info);
  std::lock_guard lock(g_flushed_mutex);
  g_flushed.push_back(S_ISDIR(info.st_mode) ? "folder" : "file");
}

// Nothing is replaced before commit(); then every copy is flushed before any is moved, and each
// folder they went to is flushed once, after the moves. A failed copy leaves all as they were.
TEST_F(AtomicWriteTest, ACopyBatchFlushesEveryCopyThenMovesThenFlushesEachFolderOnce) {
  for (const char* name : {"a", "b", "c"}) put(dir_ / "cache" / name, std::string("new ") + name);
  put(dir_ / "game/Data/a.esp", "original a");
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"a", "game/Data/a.esp"}, {"b", "game/Data/b.esp"}, {"c", "game/Data/Sub/c.esp"}};
  {
    // One slot more than there are copies: slots 0 to 2 are filled and slot 3 stays empty, which
    // commit() has to accept.
    CopyBatch batch(copies.size() + 1);
    for (std::size_t i = 0; i < copies.size(); ++i) {
      // write() prepares the copy and returns the hash of its bytes; the target changes only in
      // commit().
      auto hash = batch.write(i, dir_ / "cache" / copies[i].first, dir_ / copies[i].second);
      ASSERT_TRUE(hash.ok()) << hash.error();
      EXPECT_EQ(*hash, common::sha256_hex("new " + copies[i].first));
    }
    EXPECT_EQ(slurp(dir_ / "game/Data/a.esp"), "original a");
    EXPECT_FALSE(fs::exists(dir_ / "game/Data/b.esp"));
    g_flushed.clear();
    // Set after the writes, so the list holds just the flushes made by commit().
    platform::set_flush_hook(&note_flush);
    Status committed = batch.commit();  // slot 3 was never written: nothing to do for it
    // Removed before the assertion: a failed ASSERT returns from the test and would leave the hook
    // set for later ones.
    platform::set_flush_hook(nullptr);
    ASSERT_TRUE(committed.ok()) << committed.error();
  }
  // Three copies give three "file" entries. Their targets lie in two folders, game/Data and
  // game/Data/Sub, hence two "folder" entries although a.esp and b.esp share one. The files may
  // flush in any order, which the equal strings don't show.
  EXPECT_EQ(g_flushed, (std::vector<std::string>{"file", "file", "file", "folder", "folder"}));
  for (const auto& [source, target] : copies) EXPECT_EQ(slurp(dir_ / target), "new " + source);
  EXPECT_THAT(temp_files_in(dir_ / "game/Data"), ::testing::IsEmpty());

  put(dir_ / "game/Data/a.esp", "original a");
  {
    CopyBatch batch(2);
    // Slot 0 now has a finished copy waiting. When slot 1 fails and the batch is dropped, that
    // copy has to vanish without reaching a.esp.
    ASSERT_TRUE(batch.write(0, dir_ / "cache/b", dir_ / "game/Data/a.esp").ok());
    auto missing = batch.write(1, dir_ / "cache/none", dir_ / "game/Data/b.esp");
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error(), ::testing::StartsWith("Open staged file: "));
  }  // dropped without commit()
  EXPECT_EQ(slurp(dir_ / "game/Data/a.esp"), "original a");
  EXPECT_THAT(temp_files_in(dir_ / "game/Data"), ::testing::IsEmpty());
}

// A shared copy is the source's file under a second name, never where a write into another name
// of it could reach the target, nor across file systems; a copy otherwise. Either way the target
// ends with the source's bytes and no temporary name is left.
TEST_F(AtomicWriteTest, ACopyBatchSharesTheSourcesFileOnlyWhereNoOtherNameCanChangeIt) {
  enum class OtherName { kNone, kElsewhere, kTheTarget };
  // same_file says whether target and source must end as one inode; marked_while_pending whether
  // the temporary name carries the mark before commit(). The two rows that share into the source's
  // own folder are the ones that expect no mark.
  const struct {
    const char* what;
    ShareSource share;
    OtherName other;
    bool other_file_system;
    bool same_file;
    bool marked_while_pending;
  } cases[] = {
      {"never shared", ShareSource::kNever, OtherName::kNone, false, false, true},
      {"into the player's folder", ShareSource::kIntoPlayersFolder, OtherName::kNone, false, true,
       true},
      {"into the player's folder, a second name elsewhere", ShareSource::kIntoPlayersFolder,
       OtherName::kElsewhere, false, true, true},
      {"into its own folder, its only name", ShareSource::kIntoOwnFolder, OtherName::kNone, false,
       true, false},
      {"into its own folder, a second name elsewhere", ShareSource::kIntoOwnFolder,
       OtherName::kElsewhere, false, false, true},
      {"into its own folder, its other name the target", ShareSource::kIntoOwnFolder,
       OtherName::kTheTarget, false, true, false},
      {"into the player's folder, on another file system", ShareSource::kIntoPlayersFolder,
       OtherName::kNone, true, false, true},
  };
  // A second place to keep a source, meant to be on another file system than dir_. The device
  // numbers are compared below, and the case is passed over if they turn out equal.
  ScratchDir memory(memory_folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path base = dir_ / "case";
    // Every case starts from an empty tree, so links and targets of the one before can't affect
    // inodes or link counts.
    fs::remove_all(base);
    const fs::path source = (c.other_file_system ? memory.path() : base) / "source";
    const fs::path target = base / "target/Data/file.esp";
    put(source, "source bytes");
    if (c.other_file_system) {
      struct stat a {}, b {};
      ASSERT_EQ(::stat(source.c_str(), &a), 0);
      ASSERT_EQ(::stat(dir_.c_str(), &b), 0);
      if (a.st_dev == b.st_dev) continue;  // one file system here: nothing to tell
    }
    if (c.other == OtherName::kElsewhere) fs::create_hard_link(source, base / "elsewhere");
    if (c.other == OtherName::kTheTarget) {
      fs::create_directories(target.parent_path());
      fs::create_hard_link(source, target);
    }
    {
      CopyBatch batch(1);
      auto hash = batch.write(0, source, target, c.share);
      ASSERT_TRUE(hash.ok()) << hash.error();
      EXPECT_EQ(*hash, common::sha256_hex("source bytes"));
      // Taken between write() and commit(), the only time the temporary name is visible. It has to
      // be exactly one and lie beside the target, for a shared file as well as a copy.
      const auto pending = temp_files_in(target.parent_path());
      ASSERT_EQ(pending.size(), 1u);
      EXPECT_EQ(has_mark(pending.front()), c.marked_while_pending);
      ASSERT_TRUE(batch.commit().ok());
    }
    EXPECT_EQ(slurp(target), "source bytes");
    EXPECT_EQ(inode_of(target) == inode_of(source), c.same_file);
    EXPECT_FALSE(has_mark(target));
    // Matters most where the target is already a name of the source: rename() between two names of
    // one file does nothing and leaves both, so the temporary name must be removed separately.
    EXPECT_THAT(temp_files_in(target.parent_path()), ::testing::IsEmpty());
    if (c.other == OtherName::kElsewhere && !c.same_file) {
      // Appending changes the existing inode in place, so a target still sharing it would show the
      // new text. Rows that expect sharing despite a second name skip this step, as the change
      // would rightly appear there.
      std::ofstream(base / "elsewhere", std::ios::app) << " changed by its other owner";
      EXPECT_EQ(slurp(target), "source bytes");
    }
  }
}

TEST_F(AtomicWriteTest, LockedTargetIsTriedEightTimesWithGrowingSleepsThenRefused) {
  const fs::path target = dir_ / "x.esp";
  put(target, "held");
  // An immutable target makes the move fail with "Operation not permitted", which stands for a
  // file another program holds.
  if (!set_immutable(target, true)) GTEST_SKIP() << "file system without the immutable flag";
  RecordingClock clock;
  auto temp = create_temp_file(dir_);
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_EQ(::write(temp->fd(), "new", 3), 3);
  Status status = persist_with_retry(std::move(temp).value(), target, clock);
  // Cleared before the checks, since a failed ASSERT would return first and the immutable file
  // could not be deleted with the scratch folder.
  set_immutable(target, false);

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Replace " + target.string() + ": Operation not permitted");
  // Eight tries have seven pauses between them. The pause doubles from 50 to 800 ms, then stays at
  // 1000 instead of growing to 1600, for 3550 ms in all.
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
    // Releases the target during the third sleep, so the fourth try succeeds and no 400 ms sleep
    // follows.
    if (count == 3) set_immutable(target, false);
  };
  auto temp = create_temp_file(dir_);
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_EQ(::write(temp->fd(), "new", 3), 3);
  Status status = persist_with_retry(std::move(temp).value(), target, clock);
  set_immutable(target, false);

  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_THAT(clock.sleeps, ::testing::ElementsAre(50, 100, 200));
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(AtomicWriteTest, OtherMoveFailuresAreNotRetried) {
  // A file can't be moved over a folder however long one waits, so the first failure has to be
  // final: no sleep recorded and the temporary file gone.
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
  FakeRandom first_source(7);
  auto first = create_temp_file(dir_, first_source);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string name = first->path().filename().string();
  EXPECT_TRUE(is_temp_name(name)) << name;
  EXPECT_EQ(first->path().parent_path(), dir_);
  // Close-on-exec keeps a program started meanwhile from inheriting the open temporary file.
  EXPECT_NE(::fcntl(first->fd(), F_GETFD) & FD_CLOEXEC, 0);

  // The same seed repeats the first draw while that file still exists. Creation has to notice the
  // clash and draw again, not open the existing file.
  FakeRandom same_source(7);  // draws the taken name first
  auto second = create_temp_file(dir_, same_source);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(is_temp_name(second->path().filename().string()));
  EXPECT_NE(second->path(), first->path());

  FailingRandom broken("no entropy");
  auto failed = create_temp_file(dir_, broken);
  ASSERT_FALSE(failed.ok());
  // An error of the random source comes through unchanged, with no prefix.
  EXPECT_EQ(failed.error(), "no entropy");
}

TEST_F(AtomicWriteTest, TemporaryFilesAreMarkedUntilMovedIntoPlace) {
  auto temp = create_temp_file(dir_);
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_TRUE(has_mark(temp->path()));
  ASSERT_TRUE(persist_with_retry(std::move(temp).value(), dir_ / "settings.txt").ok());
  EXPECT_FALSE(has_mark(dir_ / "settings.txt"));

  put(dir_ / "source", "bytes");
  // The copy form is checked too, as its finished file must be as unmarked as one moved by hand.
  ASSERT_TRUE(write_file_atomic(dir_ / "source", dir_ / "copy").ok());
  EXPECT_FALSE(has_mark(dir_ / "copy"));
}

TEST_F(AtomicWriteTest, StaleTemporaryFilesGoOnlyWithTheirProof) {
  // Names expected to survive, in sorted order. By name, .tmpLeft01, .tmpPlain1 and the link go;
  // .tmpMarked7 stays with seven characters after ".tmp" instead of six, .tmpAb-123 for its
  // hyphen, .tmpDir001 as a folder. With kMarked the mark is needed as well, so only .tmpLeft01
  // goes. A mark without a fitting name, as on kept.esp, is not enough.
  const struct {
    TempOwnership proof;
    std::vector<std::string> staying;
  } cases[] = {
      {TempOwnership::kMarked,
       {".tmpAb-123", ".tmpDir001", ".tmpLink01", ".tmpMarked7", ".tmpPlain1", "kept.esp"}},
      {TempOwnership::kName, {".tmpAb-123", ".tmpDir001", ".tmpMarked7", "kept.esp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proof == TempOwnership::kMarked ? "marked" : "by name");
    const fs::path folder = dir_ / (c.proof == TempOwnership::kMarked ? "game" : "cache");
    leave_marked_temp(folder, ".tmpLeft01");
    put(folder / ".tmpPlain1", "another program's temporary file");
    put(dir_ / "elsewhere", "what a link leads to");
    // The sweep may delete the link itself but never what it leads to, which is read back after
    // each round.
    fs::create_symlink(dir_ / "elsewhere", folder / ".tmpLink01");
    fs::create_directory(folder / ".tmpDir001");
    leave_marked_temp(folder, "kept.esp");
    leave_marked_temp(folder, ".tmpMarked7");
    leave_marked_temp(folder, ".tmpAb-123");

    remove_stale_temp_files(folder, c.proof);
    std::vector<std::string> staying;
    for (const auto& entry : fs::directory_iterator(folder)) {
      staying.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared with the
    // list.
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(staying, c.staying);
    EXPECT_EQ(slurp(dir_ / "elsewhere"), "what a link leads to");
  }
  // A folder that doesn't exist must be accepted quietly; an exception here would fail the test.
  remove_stale_temp_files(dir_ / "missing", TempOwnership::kName);
}

TEST_F(AtomicWriteTest, DroppedTemporaryFileIsDeleted) {
  fs::path path;
  {
    auto temp = create_temp_file(dir_);
    ASSERT_TRUE(temp.ok());
    // Kept outside the block because the temporary file object is gone when the path is checked
    // again.
    path = temp->path();
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace noxar::connection

namespace noxar::connection {
namespace {

using namespace testing_support;

// A link swapped in for a checked folder: whatever the player's folder now leads to must stay
// untouched. Runs through openat2 and through the component walk.
class LinkSwapTest : public ::testing::TestWithParam<bool> {
 public:
  // The parameter picks the way paths are opened: true forces the component walk. "sub" exists
  // only on the outside, so a change to Data/sub that followed the link would succeed and be
  // noticed.
  void SetUp() override {
    platform::force_component_walk(GetParam());
    put(game_ / "Data/x.esp", "original");
    fs::create_directories(outside_ / "sub");
  }
  // Runs after a failed ASSERT too, so neither the forced walk nor a hook carries over into the
  // next test.
  void TearDown() override {
    platform::force_component_walk(false);
    set_mutation_hook(nullptr);
  }

  // "Data" moves aside and a link to the outside folder takes its name.
  void swap_in_link() {
    // The real folder is moved, not deleted, so a descriptor opened on it stays valid and a test
    // can see what was written there.
    fs::rename(game_ / "Data", game_ / "Data.moved");
    fs::create_directory_symlink(outside_, game_ / "Data");
  }

  ScratchDir scratch_{memory_folder()};
  fs::path game_ = scratch_.path() / "game";
  fs::path outside_ = scratch_.path() / "outside";
};

TEST_P(LinkSwapTest, LinkSwappedInAfterTheCheckIsRefusedByEveryChange) {
  // Both paths are checked while Data is still a real folder, and the swap comes afterwards. Each
  // change therefore has to detect the link itself and can't rely on the earlier check.
  auto target = join_without_links(game_, "Data/sub/x.esp");
  ASSERT_TRUE(target.ok()) << target.error();
  auto existing = join_without_links(game_, "Data/x.esp");
  ASSERT_TRUE(existing.ok()) << existing.error();
  put(scratch_.path() / "source", "server bytes");
  // Same name as the file to be deleted, so a deletion that went through the link would remove
  // this one.
  put(outside_ / "x.esp", "someone else's file");
  swap_in_link();

  const std::string refused = "Links/junctions are not allowed: " + (game_ / "Data").string();
  // The cases run against one shared state, which holds because each must be refused without
  // changing anything. The last one turns a successful creation into an ok status, which the loop
  // then reports as a failure.
  const struct {
    const char* what;
    std::function<Status()> change;
    std::string expected;
  } cases[] = {
      {"bytes form", [&] { return write_file_atomic(*target, "x"); }, refused},
      {"copy form", [&] { return write_file_atomic(scratch_.path() / "source", *target); },
       refused},
      {"folders", [&] { return create_folders(target->parent_path()); }, refused},
      {"deletion", [&] { return remove_file_durably(*existing); }, refused},
      {"temporary file",
       [&]() -> Status {
         auto temp = create_temp_file(game_ / "Data");
         if (temp.ok()) return {};
         return std::move(temp).take_error();
       },
       refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status changed = c.change();
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), c.expected);
  }
  EXPECT_EQ(files_under(outside_),
            (std::map<std::string, std::string>{{"x.esp", "someone else's file"}}));
  EXPECT_TRUE(fs::is_directory(outside_ / "sub"));
  // Checked separately because an empty folder, or a new one inside it, has no file content to
  // compare.
  EXPECT_TRUE(fs::is_empty(outside_ / "sub"));
}

LinkSwapTest* g_swap_test = nullptr;
void swap_at_first_step() {
  if (g_swap_test == nullptr) return;
  // Disarms before swapping, so the swap happens at the first step only. Later calls of the hook
  // return early; a second swap would try to rename the link over Data.moved.
  LinkSwapTest* test = std::exchange(g_swap_test, nullptr);
  test->swap_in_link();
}

TEST_P(LinkSwapTest, LinkSwappedInWhileWritingLeavesTheWriteInTheFolderItOpened) {
  // The folder is open by the time the temporary file is created; the write ends up in it
  // under its new name, never behind the link.
  g_swap_test = this;
  set_mutation_hook(&swap_at_first_step);
  Status written = write_file_atomic(game_ / "Data/x.esp", "server bytes");
  set_mutation_hook(nullptr);
  ASSERT_TRUE(written.ok()) << written.error();
  // The opened folder is now called Data.moved, so the new bytes must be there, and outside_ must
  // still hold no file at all.
  EXPECT_EQ(slurp(game_ / "Data.moved/x.esp"), "server bytes");
  EXPECT_TRUE(fs::is_empty(outside_ / "sub"));
  EXPECT_EQ(files_under(outside_), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(OpenAt2AndWalk, LinkSwapTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives the two runs readable names in place of the default index
                           // numbers.
                           return info.param ? std::string("ComponentWalk")
                                             : std::string("OpenAt2");
                         });

}  // namespace
}  // namespace noxar::connection
