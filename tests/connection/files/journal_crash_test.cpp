// Ends the process, or the machine's power, at every step that changes the file system (and, for
// a power loss, at every flush) during an activation, a restore and a first preparation, then
// checks that a fresh restore brings back every original byte and leaves no temporary file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>

#include "common/parallel.hpp"
#include "connection/files/activation.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/journal.hpp"
#include "connection/journal_fixture.hpp"
#include "connection/power_loss.hpp"
#include "connection/preparation_fixture.hpp"
#include "connection/files/restore.hpp"
#include "fakes/deadline.hpp"
#include "platform/batch_flush.hpp"
#include "platform/file_lock.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;

constexpr int kStoppedExit = 77;
// What a stop lets finish: the entry in hand (a load-order file's saved copy in its new folders,
// then its original put back) and one journal write, for each thread that copies a journal
// group's files side by side.
const int kMostStepsAfterStop = 8 * static_cast<int>(common::hashing_threads());
// The steps are counted from every copying thread.
std::atomic<int> g_stop_at = 0;
std::atomic<int> g_steps = 0;

void stop_at_chosen_step() {
  if (++g_steps == g_stop_at) ::_exit(kStoppedExit);
}

// The power lost at the chosen step: what was flushed is all that is left.
PowerLossDisk g_disk;
fs::path g_image;

void record_flush(int fd) {
  g_disk.flushed(fd);
}

void lose_power_at_chosen_step() {
  if (++g_steps == g_stop_at) {
    g_disk.write_image(g_image);
    ::_exit(kStoppedExit);
  }
}

// A flush is a step too: the power may go between two flushes of one batch, after some folders
// reached the disk and before others did. Flushes run on several threads at once.
void record_flush_then_maybe_lose_power(int fd) {
  record_flush(fd);
  lose_power_at_chosen_step();
}

void record_file_system_flush_then_maybe_lose_power(int fd) {
  g_disk.file_system_flushed(fd);
  lose_power_at_chosen_step();
}

// Records what the disk holds from each flush, and cuts the power at the chosen step, with
// batches flushed `way`.
void record_power_loss(const fs::path& root, platform::BatchFlushWay way) {
  g_disk.start(root);
  platform::set_batch_flush_way(way);
  platform::set_flush_hook(&record_flush_then_maybe_lose_power);
  platform::set_file_system_flush_hook(&record_file_system_flush_then_maybe_lose_power);
  set_mutation_hook(&lose_power_at_chosen_step);
}

// Batches flushed file by file, and as one flush of the whole file system.
constexpr platform::BatchFlushWay kFlushWays[] = {platform::BatchFlushWay::kEach,
                                                  platform::BatchFlushWay::kFileSystem};

std::string way_text(platform::BatchFlushWay way) {
  return way == platform::BatchFlushWay::kEach ? "file by file" : "whole file system";
}

// The launcher's end asked for at the chosen step instead of a kill.
std::atomic<StopSignal*> g_stop = nullptr;
std::atomic<int> g_steps_after_stop = 0;

void request_stop_at_chosen_step() {
  const int step = ++g_steps;
  if (step == g_stop_at) {
    g_stop.load()->request_stop();
  } else if (step > g_stop_at) {
    ++g_steps_after_stop;
  }
}

class JournalCrashTest : public ::testing::Test, public testing_support::InstallationFolders {
 protected:
  using Work = std::function<Result<std::vector<PreservedFile>>(const StopSignal& stop)>;

  // The player's installation before any activation.
  void make_originals() {
    std::error_code ignored;
    fs::remove_all(game_, ignored);
    fs::remove_all(profile_, ignored);
    put(game_ / "SkyrimSE.exe", "game executable");
    put(game_ / "Data/a.esp", "A original");
    put(game_ / "Data/b.esp", "B original");
    put(game_ / "Data/Scripts/s.pex", "S original");
    put(game_ / "Data/Platform/Plugins/auth-data-no-load.txt", "player's marker");
    put(game_ / "Skyrim.ccc", "ccOriginal.esl");
    put(profile_ / "plugins.txt", "*Original.esp\r\n");
    put(profile_ / "unrelated.ini", "[General]\r\n");
  }

  std::vector<StagedFile> server(const std::string& tag) {
    std::vector<std::pair<std::string, InstallRoot>> targets = {
        {"Data/a.esp", InstallRoot::Game},
        {"Data/" + tag + "-only.esp", InstallRoot::Game},
        {"Data/" + tag + "/deep/x.esp", InstallRoot::Game},
        {"Data/Scripts/s.pex", InstallRoot::Game},
        {"Data/Platform/Plugins/noxar5-client-settings.txt", InstallRoot::Game},
        {"plugins.txt", InstallRoot::Profile},
        {"loadorder.txt", InstallRoot::Profile},
        {"Skyrim.ccc", InstallRoot::Game},
        {"Data/Platform/Plugins/auth-data-no-load.js", InstallRoot::Game},
        {"Data/Platform/Plugins/auth-data-no-load.txt", InstallRoot::Game},
    };
    if (tag == "B") targets.insert(targets.begin() + 1, {"Data/b.esp", InstallRoot::Game});
    std::vector<StagedFile> files;
    for (const auto& [target, root] : targets) {
      auto staged = stage_content(cache_, root, target, tag + " content of " + target);
      EXPECT_TRUE(staged.ok()) << staged.error();
      if (staged.ok()) files.push_back(*staged);
    }
    return files;
  }

  void activate_in_process(const std::vector<StagedFile>& files) {
    fs::create_directories(state_);
    auto result = activate_staged_files(files, state_, game_, profile_);
    ASSERT_TRUE(result.ok()) << result.error();
  }

  // Runs `work` in a child that ends at mutating step `stop_at`; true when it stopped there,
  // false when it ran to the end first.
  template <class Work>
  bool run_child_stopping_at(int stop_at, Work work, bool power_loss = false) {
    g_image = image_.path() / "image";
    pid_t pid = ::fork();
    if (pid == 0) {
      g_steps = 0;
      g_stop_at = stop_at;
      if (power_loss) {
        record_power_loss(scratch_.path(), flush_way_);
      } else {
        set_mutation_hook(&stop_at_chosen_step);
      }
      ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    {
      noxar_test::Watchdog watchdog("the journal child to end");
      EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    }
    EXPECT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == kStoppedExit || code == 0)
        << "the operation itself failed, step " << stop_at;
    if (power_loss && code == kStoppedExit) PowerLossDisk::lay_down(g_image, scratch_.path());
    return code == kStoppedExit;
  }

  // Asks `work` to stop at mutating step `stop_at`, in this process; true when it stopped, false
  // when it ended before that step. The stop lets only the file in hand and one journal write
  // finish: nothing is undone after it.
  bool run_stopping_at(int stop_at, const Work& work) {
    StopSignal stop;
    g_steps = 0;
    g_stop_at = stop_at;
    g_stop = &stop;
    g_steps_after_stop = 0;
    set_mutation_hook(&request_stop_at_chosen_step);
    auto result = work(stop);
    set_mutation_hook(nullptr);
    g_stop = nullptr;
    if (!stop.stop_requested()) {
      EXPECT_TRUE(result.ok()) << result.error();
      return false;
    }
    if (!result.ok()) {
      EXPECT_EQ(result.error(), kShutdownText) << "step " << stop_at;
    }
    most_steps_after_stop_ = std::max(most_steps_after_stop_, g_steps_after_stop.load());
    return true;
  }

  // A fresh restore must succeed and leave exactly the original files and an empty journal.
  void expect_restored(int stop_at) {
    SCOPED_TRACE("stopped before step " + std::to_string(stop_at));
    auto restored = restore_activation(game_, profile_);
    ASSERT_TRUE(restored.ok()) << restored.error();
    // A temporary file the stop left behind counts as a difference like any other.
    EXPECT_EQ(files_under(game_, kStateDirName), original_game_);
    EXPECT_EQ(files_under(profile_), original_profile_);
    for (const auto& [path, content] : files_under(state_)) {
      EXPECT_FALSE(is_temp_name(fs::path(path).filename().string())) << path;
    }
    EXPECT_EQ(slurp(state_ / "active.json"), "{\n  \"entries\": []\n}");
  }

  // How a run is ended at a step: the process killed (in a child), or the launcher's end asked
  // for (in this process).
  enum class End { kKill, kStop, kPowerLoss };

  // Ends `work` at each of its steps in turn, each time from a fresh `arrange`, and checks that a
  // restore afterwards brings back the originals; gives how many steps there were.
  int end_everywhere(End end, const std::function<void()>& arrange, const Work& work) {
    int stop_points = 0;
    for (int stop_at = 1; stop_at < 10000; ++stop_at) {
      arrange();
      const bool stopped =
          end == End::kStop
              ? run_stopping_at(stop_at, work)
              : run_child_stopping_at(
                    stop_at, [&] { return work(StopSignal()).ok(); }, end == End::kPowerLoss);
      expect_restored(stop_at);
      if (::testing::Test::HasFailure() || !stopped) break;
      ++stop_points;
    }
    return stop_points;
  }

  // The activation of `second` over `first`, ended at each of its steps.
  int stop_activation_everywhere(const std::vector<StagedFile>& first,
                                 const std::vector<StagedFile>& second, End end = End::kKill) {
    return end_everywhere(
        end,
        [&] {
          make_originals();
          activate_in_process(first);
          put(profile_ / "plugins.txt", "*Edited by a mod manager.esp\r\n");  // saved aside
        },
        [&](const StopSignal& stop) -> Result<std::vector<PreservedFile>> {
          auto lock = platform::FileLock::try_lock_exclusive(state_ / "operation.lock");
          if (!lock.ok()) return fail(lock.error());
          return activate_staged_files(second, state_, game_, profile_, stop);
        });
  }

  // A restore of `second` (activated over `first`), ended at each of its steps.
  int stop_restore_everywhere(const std::vector<StagedFile>& first,
                              const std::vector<StagedFile>& second, End end) {
    return end_everywhere(
        end,
        [&] {
          make_originals();
          activate_in_process(first);
          activate_in_process(second);
          put(profile_ / "loadorder.txt", "Edited.esp\r\n");  // saved aside on revert
        },
        [&](const StopSignal& stop) { return restore_activation(game_, profile_, stop); });
  }

  void SetUp() override {
    make_originals();
    original_game_ = files_under(game_, kStateDirName);
    original_profile_ = files_under(profile_);
  }

  ScratchDir image_;  // apart from the installation, which a power loss replaces
  std::map<std::string, std::string> original_game_;
  std::map<std::string, std::string> original_profile_;
  int most_steps_after_stop_ = 0;
  platform::BatchFlushWay flush_way_ = platform::BatchFlushWay::kCheapest;
};

TEST_F(JournalCrashTest, ActivationStoppedAtAnyStepIsRestoredCompletely) {
  const int stop_points = stop_activation_everywhere(server("A"), server("B"));
  EXPECT_GT(stop_points, 40);
  std::cout << "activation stop points checked: " << stop_points << "\n";
}

TEST_F(JournalCrashTest, ActivationKeepingUnchangedFilesStoppedAtAnyStepIsRestoredCompletely) {
  // The second server publishes some of the first one's files unchanged: a.esp at the same
  // position (kept with its backup), the client settings file at another position (added, so
  // kept), s.pex at another position (its backup would be misnumbered, so reinstalled).
  const auto first = server("A");
  auto second = server("B");
  for (StagedFile& file : second) {
    for (const StagedFile& earlier : first) {
      if (earlier.target == file.target &&
          (file.target == "Data/a.esp" || file.target == "Data/Scripts/s.pex" ||
           file.target == "Data/Platform/Plugins/noxar5-client-settings.txt")) {
        file = earlier;
      }
    }
  }
  const int stop_points = stop_activation_everywhere(first, second);
  EXPECT_GT(stop_points, 30);
}

TEST_F(JournalCrashTest, RestoreStoppedAtAnyStepIsRestoredCompletely) {
  const int stop_points = stop_restore_everywhere(server("A"), server("B"), End::kKill);
  EXPECT_GT(stop_points, 20);
  std::cout << "restore stop points checked: " << stop_points << "\n";
}

// The launcher ending during an activation: the activation stops at its next safe point, undoes
// nothing, and a later restore brings back every original byte, with no temporary file left.
TEST_F(JournalCrashTest, ActivationAskedToStopAtAnyStepEndsThereAndIsRestoredCompletely) {
  const int stop_points = stop_activation_everywhere(server("A"), server("B"), End::kStop);
  EXPECT_GT(stop_points, 40);
  EXPECT_LE(most_steps_after_stop_, kMostStepsAfterStop);
}

TEST_F(JournalCrashTest, RestoreAskedToStopAtAnyStepEndsThereAndIsRestoredCompletely) {
  const int stop_points = stop_restore_everywhere(server("A"), server("B"), End::kStop);
  EXPECT_GT(stop_points, 20);
  EXPECT_LE(most_steps_after_stop_, kMostStepsAfterStop);
}

// The machine losing power at any step: only what was flushed survives, and a restore still
// brings back every original byte. Copies are flushed together, so this proves the batches keep
// every order the journal relies on.
TEST_F(JournalCrashTest, ActivationCutByAPowerLossAtAnyStepIsRestoredCompletely) {
  for (const platform::BatchFlushWay way : kFlushWays) {
    SCOPED_TRACE("batches flushed " + way_text(way));
    flush_way_ = way;
    const int stop_points =
        stop_activation_everywhere(server("A"), server("B"), End::kPowerLoss);
    EXPECT_GT(stop_points, 40);
  }
}

TEST_F(JournalCrashTest, RestoreCutByAPowerLossAtAnyStepIsRestoredCompletely) {
  for (const platform::BatchFlushWay way : kFlushWays) {
    SCOPED_TRACE("batches flushed " + way_text(way));
    flush_way_ = way;
    const int stop_points = stop_restore_everywhere(server("A"), server("B"), End::kPowerLoss);
    EXPECT_GT(stop_points, 20);
  }
}

// A first preparation of a fresh installation cut by a power loss at every step, from before its
// state folder exists: whatever the disk kept, a restore brings back every original byte and
// leaves no temporary file, and the next preparation does not take the server's bytes for the
// player's originals.
class FirstPreparationPowerLossTest : public ::testing::Test,
                                      public testing_support::FakeInstallation {};

TEST_F(FirstPreparationPowerLossTest, CutAtAnyStepIsRestoredCompletely) {
  ScratchDir image;
  g_image = image.path() / "image";
  const auto original_game = snapshot(game_);
  const auto original_profile = snapshot(profile_);
  ASSERT_FALSE(fs::exists(game_ / kStateDirName));
  const auto request = request_for(launcher_);
  // The starting installation, laid down again before each cut.
  const fs::path pristine = image.path() / "pristine";
  fs::copy(root_.path(), pristine, fs::copy_options::recursive);

  for (const platform::BatchFlushWay way : kFlushWays) {
    SCOPED_TRACE("batches flushed " + way_text(way));
    int cuts = 0;
    for (int stop_at = 1; stop_at < 10000; ++stop_at) {
      SCOPED_TRACE("power lost before step " + std::to_string(stop_at));
      for (const auto& entry : fs::directory_iterator(root_.path())) fs::remove_all(entry.path());
      fs::copy(pristine, root_.path(), fs::copy_options::recursive);
      pid_t pid = ::fork();
      if (pid == 0) {
        g_steps = 0;
        g_stop_at = stop_at;
        record_power_loss(root_.path(), way);
        ::_exit(prepare(request).ok() ? 0 : 1);
      }
      int status = 0;
      {
        noxar_test::Watchdog watchdog("the preparing child to end");
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      }
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      ASSERT_TRUE(code == kStoppedExit || code == 0) << "the preparation itself failed";
      if (code == 0) break;
      PowerLossDisk::lay_down(g_image, root_.path());
      ++cuts;

      auto restored = restore_activation(game_, profile_);
      ASSERT_TRUE(restored.ok()) << restored.error();
      EXPECT_EQ(without_state(snapshot(game_)), original_game);
      EXPECT_EQ(snapshot(profile_), original_profile);
      for (const auto& [path, content] : snapshot(game_)) {
        EXPECT_FALSE(is_temp_name(fs::path(path).filename().string())) << path;
      }
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(cuts, 20);
    std::cout << "first preparation cut points checked (" << way_text(way) << "): " << cuts
              << "\n";
  }
}

}  // namespace
}  // namespace noxar::connection
