/*
 * Runs real children to check how programs are started, followed and collected. spawn_detached
 * returns a handle for a new program, open_process returns one for an existing pid, and poll_exit
 * on either reports whether it still runs or how it ended. The fakes are steered through files in
 * the scratch folder: loader.conf tells the loader what to do, game.pid shows that the game is up
 * and game.release tells it how to end. Waits poll in real time with a 20 second limit, so a fault
 * fails instead of hanging.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/deadline.hpp"
#include "platform/error_tail.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPrograms = NOXAR_TEST_PROGRAM_DIR;

class ProcessTest : public ::testing::Test {
 protected:

  // Waits (for a real process, so in real time) until the poll leaves "running".
  static ExitPoll wait_for_end(ProcessHandle& process) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      ExitPoll poll = process.poll_exit();
      if (poll.state != ExitPoll::State::kRunning) return poll;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "process " << process.pid() << " did not end";
    return {};
  }

  // Returns the first line once it is not empty, so a file that exists but has not been written
  // yet counts as not there. After a timeout it returns "0", which lets callers that pass the
  // result to stoul go on without an exception.
  std::string wait_for_file(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path);
      std::string content;
      if (in && std::getline(in, content) && !content.empty()) return content;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << path << " never appeared";
    return "0";
  }

  // Written under another name and then renamed, so the waiting game never finds the file empty or
  // half written.
  void release_game(const std::string& action) {
    std::ofstream(dir_ / "game.release.tmp") << action;
    fs::rename(dir_ / "game.release.tmp", dir_ / "game.release");
  }

  noxar_test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ProcessTest, SpawnedProcessHasNoStreamsItsOwnGroupAndFolder) {
  // A descriptor some library left inheritable must not reach the started program.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  // A number below 3 would be one of the standard streams, which are set up for the child anyway,
  // and the check for inheritance would prove nothing.
  ASSERT_GE(inheritable, 3);
  const std::string fd = std::to_string(inheritable);
  // $$ is the main shell's pid even inside $(...), so the links read are those of the shell and
  // not of the substitution's own pipe. They are read before any output is redirected. Field 5 of
  // the stat file is the process group. probe.txt is a relative name, so finding it in dir_ also
  // proves the working folder.
  auto child = spawn_detached(
      {"/bin/sh",
       {"-c",
        "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1);"
        "e=$(readlink /proc/$$/fd/2); printf '%s\\n' \"$i\" \"$o\" \"$e\" > probe.txt;"
        "cut -d' ' -f5 /proc/$$/stat >> probe.txt; echo $$ >> probe.txt;"
        "if [ -e /proc/$$/fd/" +
            fd +
            " ]; then echo inherited; else echo closed; fi >> probe.txt;"
            "exit 7"},
       dir_,
       {}});
  ::close(inheritable);
  ASSERT_TRUE(child.ok()) << child.error();
  ExitPoll end = wait_for_end(*child);
  EXPECT_EQ(end.state, ExitPoll::State::kExited);
  EXPECT_EQ(end.exit_code, 7u);
  // Collected once; the code stays.
  EXPECT_EQ(child->poll_exit().exit_code, 7u);

  std::ifstream probe(dir_ / "probe.txt");
  std::string in, out, err, group, pid;
  std::getline(probe, in);
  std::getline(probe, out);
  std::getline(probe, err);
  std::getline(probe, group);
  std::getline(probe, pid);
  std::string extra;
  // The sixth line tells whether the descriptor opened above still existed in the child.
  std::getline(probe, extra);
  EXPECT_EQ(extra, "closed");
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  // A group number equal to the pid means the child leads a group of its own, so a signal sent to
  // the launcher's group does not reach it.
  EXPECT_EQ(group, pid);
  EXPECT_EQ(pid, std::to_string(child->pid()));
}

TEST_F(ProcessTest, StartFailuresGiveTheSystemText) {
  // A program that cannot be executed has to show up in the result of the spawn, not later as an
  // exit code of a child.
  auto missing = spawn_detached({dir_ / "skse64_loader.exe", {}, dir_, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  std::ofstream(dir_ / "not-a-program") << "MZ";
  // The execute bit is needed to get as far as the content: without it the kernel would refuse
  // with a permission error instead of a format error.
  fs::permissions(dir_ / "not-a-program", fs::perms::owner_all);
  auto foreign = spawn_detached({dir_ / "not-a-program", {}, dir_, {}});
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "Exec format error");
}

TEST_F(ProcessTest, BareNamesAreFoundOnThePathAndAddedVariablesReachTheProgram) {
  fs::create_directories(dir_ / "run");
  // "sh" from the PATH; the added variable replaces one of the same name the launcher has.
  ::setenv("NOXAR_PROCESS_TEST_KEPT", "launcher", 1);
  ::setenv("NOXAR_PROCESS_TEST_REPLACED", "launcher", 1);
  // After the script, "sh" becomes $0 and "a b" becomes $1, so the space shows that an argument
  // arrives in one piece. The value "x=y" shows that only the first equals sign separates name and
  // value.
  auto ran = spawn_detached(
      {"sh",
       {"-c", "printf '%s\\n' \"$PWD\" \"$NOXAR_PROCESS_TEST_KEPT\" "
              "\"$NOXAR_PROCESS_TEST_REPLACED\" \"$NOXAR_PROCESS_TEST_ADDED\" \"$1\" > out.txt",
        "sh", "a b"},
       dir_ / "run",
       {{"NOXAR_PROCESS_TEST_REPLACED", "plan"}, {"NOXAR_PROCESS_TEST_ADDED", "x=y"}}});
  ::unsetenv("NOXAR_PROCESS_TEST_KEPT");
  ::unsetenv("NOXAR_PROCESS_TEST_REPLACED");
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(wait_for_end(*ran).exit_code, 0u);
  std::ifstream report(dir_ / "run" / "out.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{(dir_ / "run").string(), "launcher", "plan", "x=y",
                                             "a b"}));

  // A bare name that is not found gets a message of its own that names the program, unlike a
  // missing path, which gives the system's text.
  auto missing = spawn_detached({"noxar-no-such-runner", {}, dir_, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "\"noxar-no-such-runner\" was not found on the PATH");
}

// In the long-line case 10,000 letters, a "b" and a line end make 10,002 bytes. The last 4096 of
// them are 4094 letters, the "b" and the line end, hence kErrorOutputBytes - 2 letters and a "b"
// once the line end is dropped.
TEST_F(ProcessTest, KeptErrorOutputHoldsTheLastLinesWithinItsBounds) {
  const struct {
    const char* name;
    std::string script;
    std::string expected;
  } cases[] = {
      {"a few lines", "echo one >&2; echo two >&2; exit 4", "one\ntwo"},
      {"nothing said", "exit 4", ""},
      {"many lines: the last twenty",
       "i=1; while [ $i -le 50 ]; do echo line$i >&2; i=$((i+1)); done; exit 4",
       [] {
         std::string last;
         for (int i = 31; i <= 50; ++i) last += "line" + std::to_string(i) + (i < 50 ? "\n" : "");
         return last;
       }()},
      // The last 4 KiB, of which the final line end is dropped.
      {"one long line: its end",
       "head -c 10000 /dev/zero | tr '\\0' a >&2; echo b >&2; exit 4",
       std::string(kErrorOutputBytes - 2, 'a') + "b"},
  };
  for (const auto& c : cases) {
    // The last field asks for standard error to be kept; the quiet run further down leaves it out.
    auto ran = spawn_detached({"/bin/sh", {"-c", c.script}, dir_, {}, true});
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(wait_for_end(*ran).exit_code, 4u) << c.name;
    // Asked for only after the exit was seen, so the kept text must outlast the process.
    EXPECT_EQ(ran->error_output(20s), c.expected) << c.name;
  }
  // Without asking, nothing is kept and standard error is the null device.
  auto quiet = spawn_detached({"/bin/sh", {"-c", "echo lost >&2"}, dir_, {}});
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  wait_for_end(*quiet);
  EXPECT_EQ(quiet->error_output(), "");
}

TEST_F(ProcessTest, FaultsReadAsWindowsExceptionCodes) {
  auto game = spawn_detached({kPrograms / "game_fake", {}, dir_, {}});
  ASSERT_TRUE(game.ok()) << game.error();
  wait_for_file(dir_ / "game.pid");
  release_game("segv");
  // Death by a signal is still reported as kExited, with the signal turned into a code: a
  // segmentation fault becomes the access violation code.
  ExitPoll end = wait_for_end(*game);
  EXPECT_EQ(end.state, ExitPoll::State::kExited);
  EXPECT_EQ(end.exit_code, 0xC0000005u);

  // The second argument depends on the first: an exit code for CLD_EXITED, a signal number for
  // CLD_KILLED and CLD_DUMPED. An exit code passes through unchanged, SIGKILL becomes a plain 1,
  // and SIGILL and SIGINT get codes of their own.
  EXPECT_EQ(exit_code_from_wait(CLD_EXITED, 255), 255u);
  EXPECT_EQ(exit_code_from_wait(CLD_KILLED, SIGKILL), 1u);
  EXPECT_EQ(exit_code_from_wait(CLD_DUMPED, SIGILL), 0xC000001Du);
  EXPECT_EQ(exit_code_from_wait(CLD_KILLED, SIGINT), 0xC000013Au);
}

TEST_F(ProcessTest, GameStartedByALoaderIsCollectedOnceTheLoaderIsGone) {
  // Makes this process the new parent of descendants that lose theirs. Without it the game would
  // pass to another process once the loader ends, and its exit code could not be read here.
  adopt_orphaned_descendants();
  fs::create_symlink(kPrograms / "game_fake", dir_ / "SkyrimSE.exe");
  // With "wait 0" the loader ends while the game is still running, which is what orphans the game.
  std::ofstream(dir_ / "loader.conf") << "game 1\nwait 0\nexit 0\n";
  auto loader = spawn_detached({kPrograms / "game_loader", {}, dir_, {}});
  ASSERT_TRUE(loader.ok()) << loader.error();
  const auto game_pid = static_cast<std::uint32_t>(std::stoul(wait_for_file(dir_ / "game.pid")));
  // The loader has to be gone before the game's exit is polled, because only then is the game a
  // child of this process.
  EXPECT_EQ(wait_for_end(*loader).exit_code, 0u);

  auto opened = open_process(game_pid);
  ASSERT_TRUE(std::holds_alternative<ProcessHandle>(opened));
  auto& game = std::get<ProcessHandle>(opened);
  EXPECT_EQ(game.poll_exit().state, ExitPoll::State::kRunning);
  release_game("exit 42");
  ExitPoll end = wait_for_end(game);
  EXPECT_EQ(end.state, ExitPoll::State::kExited);
  EXPECT_EQ(end.exit_code, 42u);
}

TEST_F(ProcessTest, ExitCodeOfAnotherParentsChildIsOutOfReach) {
  fs::create_symlink(kPrograms / "game_fake", dir_ / "SkyrimSE.exe");
  // With "wait 1" the loader stays until the game has ended, so the game keeps the loader as its
  // parent.
  std::ofstream(dir_ / "loader.conf") << "game 1\nwait 1\nexit 0\n";
  auto loader = spawn_detached({kPrograms / "game_loader", {}, dir_, {}});
  ASSERT_TRUE(loader.ok()) << loader.error();
  const auto game_pid = static_cast<std::uint32_t>(std::stoul(wait_for_file(dir_ / "game.pid")));
  auto opened = open_process(game_pid);
  ASSERT_TRUE(std::holds_alternative<ProcessHandle>(opened));
  release_game("exit 5");
  ExitPoll end = wait_for_end(std::get<ProcessHandle>(opened));
  // The end is noticed, but only a parent may collect the code, so the poll fails with ECHILD
  // instead of making up an exit code.
  EXPECT_EQ(end.state, ExitPoll::State::kFailed);
  EXPECT_EQ(end.error, ECHILD);
  EXPECT_EQ(wait_for_end(*loader).exit_code, 0u);
}

// Gone from the process table: neither running nor a zombie.
bool reaped(pid_t pid) {
  // A zombie keeps its folder under /proc until its parent collects it, so a missing folder means
  // it was collected.
  return !fs::exists("/proc/" + std::to_string(pid));
}

// Waits until the process has ended: a zombie, or already collected.
bool ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // A stat file that cannot be read means the process is already gone, which counts as ended
    // too.
    if (!std::getline(in, stat) || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(ProcessTest, OrphansAndReleasedChildrenAreCollectedFollowedOnesAreNot) {
  adopt_orphaned_descendants();
  stop_collecting_orphans();  // this test collects by hand
  fs::create_symlink(kPrograms / "game_fake", dir_ / "SkyrimSE.exe");
  std::ofstream(dir_ / "loader.conf") << "game 1\nwait 0\nexit 0\n";

  // A loader whose handle is closed before it ends, and the game it leaves to us.
  auto loader = spawn_detached({kPrograms / "game_loader", {}, dir_, {}});
  ASSERT_TRUE(loader.ok()) << loader.error();
  // Taken before close(), since the pid is needed below to follow the loader without its handle.
  const auto loader_pid = static_cast<pid_t>(loader->pid());
  loader->close();
  const auto orphan = static_cast<pid_t>(std::stoul(wait_for_file(dir_ / "game.pid")));
  release_game("exit 3");
  ASSERT_TRUE(ended(loader_pid));
  ASSERT_TRUE(ended(orphan));

  // A program started and still followed through its handle.
  fs::create_directories(dir_ / "kept");
  // A folder of its own keeps this game's files apart from those of the first one.
  fs::create_symlink(kPrograms / "game_fake", dir_ / "kept" / "SkyrimSE.exe");
  auto kept =
      spawn_detached({dir_ / "kept" / "SkyrimSE.exe", {"--exit", "9"}, dir_ / "kept", {}});
  ASSERT_TRUE(kept.ok()) << kept.error();
  ASSERT_TRUE(ended(static_cast<pid_t>(kept->pid())));

  // A child in this process's own group, as the toolkit starts them; it collects its own.
  const pid_t own = ::fork();
  // _exit skips the exit handlers and the buffered output copied from the parent, so the forked
  // child does not run the test program's clean-up.
  if (own == 0) ::_exit(4);
  ASSERT_TRUE(ended(own));

  // Four ended children are waiting now. The call must take the released loader and its orphan,
  // and leave the followed program and the forked child, whose exit codes are still to be read
  // below.
  collect_orphans();
  EXPECT_TRUE(reaped(loader_pid));
  EXPECT_TRUE(reaped(orphan));
  // Had the collection taken this child, its exit code would be lost.
  const ExitPoll kept_end = kept->poll_exit();
  EXPECT_EQ(kept_end.state, ExitPoll::State::kExited);
  EXPECT_EQ(kept_end.exit_code, 9u);
  int status = 0;
  // WNOHANG returns the pid at once if the zombie is still there, and -1 if something else has
  // collected it.
  ASSERT_EQ(::waitpid(own, &status, WNOHANG), own);
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST_F(ProcessTest, OpeningAProcessThatIsGone) {
  auto child = spawn_detached({kPrograms / "game_fake", {"--exit", "0"}, dir_, {}});
  ASSERT_TRUE(child.ok());
  const std::uint32_t pid = child->pid();
  // This also collects the child, so its pid leaves the process table and opening it gives ESRCH.
  wait_for_end(*child);
  auto opened = open_process(pid);
  ASSERT_TRUE(std::holds_alternative<int>(opened));
  EXPECT_EQ(std::get<int>(opened), ESRCH);
  // Pid 0 names no process and is refused as an invalid argument, not as a process that is gone.
  EXPECT_EQ(std::get<int>(open_process(0)), EINVAL);
}

}  // namespace
}  // namespace noxar::platform
