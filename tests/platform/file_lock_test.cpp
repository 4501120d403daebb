/*
 * Checks that a FileLock shuts out a second holder in the same process and in another one, and
 * that the lock ends with its holder. Failures must tell a lock held elsewhere (kHeld) from a file
 * that could not be opened (kOpen). The tests across processes fork a child that reports through a
 * pipe or its exit status.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/deadline.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public testing::Test {
 protected:

  noxar_test::ScratchDir scratch_;
  // Refers into scratch_, so it must be declared after it.
  const fs::path& dir_ = scratch_.path();
};

// Through an open folder: the file is made there, and a link in its place is never followed.
TEST_F(FileLockTest, LockInAnOpenFolderRefusesALinkInPlaceOfTheFile) {
  UniqueFd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  {
    auto outcome = FileLock::try_lock_exclusive_at(folder.get(), dir_ / "operation.lock");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(fs::is_regular_file(dir_ / "operation.lock"));
    // The first outcome still owns its lock here, so the second attempt is refused although it
    // comes from the same process.
    auto second = FileLock::try_lock_exclusive_at(folder.get(), dir_ / "operation.lock");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.failure(), LockFailure::kHeld);
  }
  // The link's target does not exist. An open that followed the link could create it, which the
  // last check rules out.
  fs::create_symlink(dir_ / "elsewhere.lock", dir_ / "linked.lock");
  auto linked = FileLock::try_lock_exclusive_at(folder.get(), dir_ / "linked.lock");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.failure(), LockFailure::kOpen);
  EXPECT_EQ(linked.error(), "Too many levels of symbolic links");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.lock"));
}

TEST_F(FileLockTest, SecondHolderInTheSameProcessIsRefusedUntilTheFirstEnds) {
  const fs::path path = dir_ / "operation.lock";
  std::optional<FileLock> first;
  {
    auto outcome = FileLock::try_lock_exclusive(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // The lock moves out of the outcome, whose destructor at the end of this scope must not
    // release it.
    first.emplace(std::move(outcome).value());
  }
  EXPECT_TRUE(fs::exists(path));
  // Close-on-exec keeps a program started later from inheriting the descriptor.
  EXPECT_NE(::fcntl(first->fd(), F_GETFD) & FD_CLOEXEC, 0);

  auto second = FileLock::try_lock_exclusive(path);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.failure(), LockFailure::kHeld);
  EXPECT_FALSE(second.error().empty());

  FileLock moved = std::move(*first);  // moving keeps the lock
  // Destroys the moved-from object; the lock must stay with its new owner.
  first.reset();
  EXPECT_EQ(FileLock::try_lock_exclusive(path).failure(), LockFailure::kHeld);

  { FileLock released = std::move(moved); }
  EXPECT_TRUE(FileLock::try_lock_exclusive(path).ok());
}

TEST_F(FileLockTest, OpenFailureIsToldApartFromAHeldLock) {
  // The parent folder is missing, so the file cannot be created and no lock is ever tried.
  auto outcome = FileLock::try_lock_exclusive(dir_ / "missing" / "launcher.lock");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure(), LockFailure::kOpen);
  EXPECT_EQ(outcome.error(), "No such file or directory");
}

TEST_F(FileLockTest, LockConflictsAcrossProcesses) {
  const fs::path path = dir_ / "launcher.lock";
  // The child reports over ready whether it got the lock, then blocks on release. It therefore
  // still holds the lock while the parent tries.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto outcome = FileLock::try_lock_exclusive(path);
    const char state = outcome.ok() ? 'L' : 'F';
    (void)!::write(ready[1], &state, 1);
    char go;
    (void)!::read(release[0], &go, 1);
    ::_exit(0);
  }
  // Created after the fork, so it exists in the parent only, ahead of the blocking read and
  // waitpid.
  noxar_test::Watchdog watchdog("the locking child");
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');

  auto refused = FileLock::try_lock_exclusive(path);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure(), LockFailure::kHeld);

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  // Waiting for the child comes before the retry, because the child keeps its lock until it exits.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(FileLock::try_lock_exclusive(path).ok());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(FileLockTest, ChildRefusedWhileParentHolds) {
  const fs::path path = dir_ / "launcher.lock";
  auto held = FileLock::try_lock_exclusive(path);
  ASSERT_TRUE(held.ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits the parent's open descriptor through the fork, yet its own attempt must
    // be refused. A failed expectation in the child would not reach the parent, so the exit status
    // carries the verdict: 0 only for kHeld.
    auto outcome = FileLock::try_lock_exclusive(path);
    ::_exit(!outcome.ok() && outcome.failure() == LockFailure::kHeld ? 0 : 1);
  }
  int status = 0;
  {
    noxar_test::Watchdog watchdog("the refused child");
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  // The exit status has a meaning only if the child exited normally rather than by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace noxar::platform
