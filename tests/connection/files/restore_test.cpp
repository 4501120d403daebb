/*
 * Runs the restore of a player's original files on scratch folders and checks what it returns,
 * what it refuses and what it leaves on disk. The first tests call restore_activation through the
 * fixture with the state folder absent, empty, holding an empty journal, or holding a folder in
 * the lock's place. The lock test has a second process hold operation.lock and expects the restore
 * to work again once that process has ended. The last test drives restore_original_files with
 * substitute folder lookups, a busy flag in the session and a guard that counts its release, which
 * pins the order of the checks.
 */
#include "connection/files/restore.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "connection/files/journal.hpp"
#include "connection/journal_fixture.hpp"
#include "fakes/deadline.hpp"

// POSIX requires the program itself to declare this variable. It is passed to posix_spawn so that
// the child gets the test's own environment.
extern char** environ;

namespace noxar::connection {
namespace {

using namespace testing_support;
using ::testing::IsEmpty;

// Starts from a game folder that holds one player file and no state folder; a test that needs the
// state folder makes it itself, because its absence is a case of its own.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override { put(game_ / "Data/a.esp", "A original"); }

  Result<std::vector<PreservedFile>> restore() { return restore_activation(game_, profile_); }

  ScratchDir scratch_;
  fs::path game_ = scratch_.path() / "Skyrim";
  fs::path profile_ = scratch_.path() / "Profile";
  fs::path state_ = game_ / ".noxar-launcher";
};

// A restore on an untouched installation must not even take the lock, since the lock file would
// need a state folder to live in.
TEST_F(RestoreTest, NeverPreparedInstallationGivesNothingAndCreatesNothing) {
  const auto before = files_under(scratch_.path());
  auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_THAT(*restored, IsEmpty());
  EXPECT_FALSE(fs::exists(state_));
  EXPECT_EQ(files_under(scratch_.path()), before);
}

// Once the state folder exists the lock is taken, and its empty file stays behind afterwards. A
// missing journal still counts as nothing to restore.
TEST_F(RestoreTest, StateFolderWithoutJournalOnlyGainsTheLockFile) {
  fs::create_directories(state_);
  auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_THAT(*restored, IsEmpty());
  EXPECT_EQ(files_under(state_), (std::map<std::string, std::string>{{"operation.lock", ""}}));
}

// A zero-length journal could be the rest of an interrupted write, so reading it as "no entries"
// would hide files that still need restoring. The test fixes the start of the message and leaves
// the parser's detail open.
TEST_F(RestoreTest, EmptyJournalFileIsInvalidNotEmpty) {
  put(state_ / "active.json", "");
  auto restored = restore();
  ASSERT_FALSE(restored.ok());
  EXPECT_THAT(restored.error(), ::testing::StartsWith("Invalid activation journal: "));
}

// A folder at the lock's path makes the open fail with EISDIR. The message is the system's
// description without a path or a context in front.
TEST_F(RestoreTest, LockFileThatCannotBeOpenedGivesTheCauseAlone) {
  fs::create_directories(state_ / "operation.lock");
  auto restored = restore();
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), "Is a directory");
}

// Another launcher process holding "operation.lock" until its standard input closes.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& lock) {
    // to_child carries the stop signal and from_child the reply; index 0 is the reading end and
    // index 1 the writing end. Close-on-exec matters: if the child inherited to_child[1], its
    // standard input would never reach end of file and release() would wait forever.
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so these two descriptors survive into the child while
    // the pipe's original ones do not.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    const std::string program = std::string(NOXAR_TEST_PROGRAM_DIR) + "/journal_lock_holder";
    const std::string lock_text = lock.string();
    // posix_spawn takes pointers to non-const characters but does not write through them. The two
    // strings must outlive the call, which is why they are named locals.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(lock_text.c_str()),
                    nullptr};
    // posix_spawn returns an error number instead of setting errno, so any non-zero result means
    // no child. A pid of -1 then tells release() there is nothing to wait for.
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // This writing end stays open for as long as the lock is wanted. The parent has already closed
    // its copies of the child's ends, so the read below sees end of file if the child dies before
    // it answers.
    stdin_ = to_child[1];
    noxar_test::Watchdog watchdog("the lock holder to take the lock");
    // Six characters for "locked" and a zero that ends the string for the comparison.
    char reply[7] = {};
    // Blocks until the child reports, so the lock is already held when the constructor returns. A
    // short read, end of file or another word leaves locked_ false.
    locked_ = pid_ > 0 && ::read(from_child[0], reply, 6) == 6 && std::string(reply) == "locked";
    ::close(from_child[0]);
  }
  // Ends the child even when an assertion leaves the test early. After an explicit release() this
  // does nothing, as both members are back at -1.
  ~LockHolder() { release(); }

  bool locked() const { return locked_; }
  // The pipe must be closed before the wait, because the child goes on until its input ends. The
  // result is the raw wait status: 0 for a normal exit with code 0, and -1 if there was no child.
  int release() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    int status = -1;
    noxar_test::Watchdog watchdog("the lock holder to end");
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool locked_ = false;
};

TEST_F(RestoreTest, SecondProcessIsRefusedWhileAnotherHoldsTheInstallation) {
  fs::create_directories(state_);
  LockHolder holder(state_ / "operation.lock");
  ASSERT_TRUE(holder.locked());
  auto refused = restore();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Another launcher operation is running");

  // Waiting for the child's end, and not just closing its input, guarantees that its lock is gone
  // before the next attempt.
  EXPECT_EQ(holder.release(), 0);
  auto accepted = restore();
  EXPECT_TRUE(accepted.ok()) << accepted.error();
}

// Counts its own destruction, as the operation-in-progress token's release.
struct CountingGuard {
  explicit CountingGuard(int* released) : released_(released) {}
  // The moved-from guard gives up its pointer, so passing the guard along through several owners
  // still counts a single release.
  CountingGuard(CountingGuard&& other) noexcept
      : released_(std::exchange(other.released_, nullptr)) {}
  ~CountingGuard() {
    if (released_ != nullptr) ++*released_;
  }
  int* released_;
};

TEST_F(RestoreTest, RestoreCommandChecksInOrderAndAlwaysDropsTheGuard) {
  struct Case {
    const char* what;
    bool busy;
    Status running;
    Result<fs::path> dir;
    Result<fs::path> profile;
    std::string expected_error;  // empty: success
    std::vector<std::string> expected_calls;
  };
  const fs::path game = game_;
  const fs::path profile = profile_;
  // Each refused row fails one step later than the row before it, and expected_calls lists the
  // lookups made up to that point: a busy launch asks nothing, while an unresolved profile has
  // gone through all three.
  const Case cases[] = {
      {"launch under way",
       true,
       Status(),
       game,
       profile,
       "Close Skyrim before restoring original files",
       {}},
      {"game running",
       false,
       fail("Skyrim is running"),
       game,
       profile,
       "Skyrim is running",
       {"running"}},
      {"folder unresolved",
       false,
       Status(),
       fail("no Skyrim folder"),
       profile,
       "no Skyrim folder",
       {"running", "resolve"}},
      {"profile unresolved",
       false,
       Status(),
       game,
       fail("no profile"),
       "no profile",
       {"running", "resolve", "profile"}},
      {"restored", false, Status(), game, profile, "", {"running", "resolve", "profile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> calls;
    std::optional<std::string> asked;
    // The three lookups record their names in the order they are called; the configured folder is
    // kept as well, to check later that it arrived unchanged.
    GameFolders folders{[&] {
                          calls.push_back("running");
                          return c.running;
                        },
                        [&](const std::optional<std::string>& configured) {
                          calls.push_back("resolve");
                          asked = configured;
                          return c.dir;
                        },
                        [&](const std::filesystem::path& dir) {
                          calls.push_back("profile");
                          // Reading the value is valid because the profile is looked up only after
                          // the folder resolved; in the row where it did not, the expected calls
                          // end at "resolve".
                          EXPECT_EQ(dir, c.dir.value());
                          return c.profile;
                        }};
    session::SessionState session(scratch_.path() / "logs");
    session.set_game_launch_busy(c.busy);
    int released = 0;
    auto result = restore_original_files(std::optional<std::string>("C:/Games/Skyrim"), session,
                                         CountingGuard(&released), folders);
    // Checked before the outcome, because refusals must drop the guard just as a success does. A
    // count of 0 would leave the operation marked as running, and 2 would mean a moved-from guard
    // still counted.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(calls, c.expected_calls);
    // The successful row has no state folder under the game folder, so the real restore behind it
    // finds nothing to do.
    if (c.expected_error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(asked, std::optional<std::string>("C:/Games/Skyrim"));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected_error);
    }
  }
}

}  // namespace
}  // namespace noxar::connection
