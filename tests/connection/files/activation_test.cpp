#include "connection/files/activation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "common/sha256.hpp"
#include "common/work_time.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/install_progress.hpp"
#include "connection/files/journal.hpp"
#include "connection/journal_fixture.hpp"
#include "connection/files/restore.hpp"
#include "platform/file_ops.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class ActivationTest : public ::testing::Test, public testing_support::InstallationFolders {
 protected:
  void SetUp() override {
    put(game_ / "SkyrimSE.exe", "game");
    put(game_ / "Data/a.esp", "A original");
    put(game_ / "Data/b.esp", "B original");
    put(game_ / "Skyrim.ccc", "ccOld.esl");
    put(profile_ / "plugins.txt", "P original");
    original_game_ = game_files();
    original_profile_ = profile_files();
  }

  StagedFile stage(InstallRoot root, const std::string& target, const std::string& bytes) {
    auto staged = stage_content(cache_, root, target, bytes);
    EXPECT_TRUE(staged.ok()) << staged.error();
    return staged.ok() ? *staged : StagedFile{};
  }
  StagedFile game(const std::string& target, const std::string& bytes) {
    return stage(InstallRoot::Game, target, bytes);
  }
  StagedFile profile(const std::string& target, const std::string& bytes) {
    return stage(InstallRoot::Profile, target, bytes);
  }

  Result<std::vector<PreservedFile>> activate(const std::vector<StagedFile>& files) {
    return activate_staged_files(files, state_, game_, profile_);
  }
  Result<std::vector<PreservedFile>> restore() { return restore_activation(game_, profile_); }

  std::vector<JournalEntry> entries() {
    auto journal = read_journal(state_);
    EXPECT_TRUE(journal.ok()) << journal.error();
    return journal.ok() ? journal->entries : std::vector<JournalEntry>{};
  }
  std::map<std::string, std::string> game_files() { return files_under(game_, kStateDirName); }
  std::map<std::string, std::string> profile_files() { return files_under(profile_); }
  std::map<std::string, std::string> everything() { return files_under(scratch_.path()); }

  void expect_originals() {
    EXPECT_EQ(game_files(), original_game_);
    EXPECT_EQ(profile_files(), original_profile_);
    EXPECT_THAT(entries(), IsEmpty());
  }

  std::string changed_text(const fs::path& target) {
    return target.string() +
           " was changed outside the launcher. Keep a copy and restore the launcher version "
           "before switching servers. Originals are in " +
           state_.string() + ".";
  }

  // The check a preparation runs before its downloads, filling the memo.
  void check_before_downloads(FileHashMemo& memo) {
    auto journal = read_journal(state_);
    ASSERT_TRUE(journal.ok());
    ASSERT_TRUE(
        check_previous_activation(*journal, state_, game_, profile_, shutdown_signal(), &memo)
            .ok());
  }
  // Every file counts as changed before its hash began.
  static std::int64_t far_future() { return std::int64_t{4000000000} * 1000000000; }

  std::map<std::string, std::string> original_game_;
  std::map<std::string, std::string> original_profile_;
};

// The preparation checks the previous activation before its downloads and again as it
// activates; the second check takes what the first one read from the memo only while the file
// is unchanged.
TEST_F(ActivationTest, TheSecondCheckOfAPreparationRereadsOnlyChangedFiles) {
  const std::vector<StagedFile> files = {game("Data/a.esp", "A server"),
                                         game("Data/c.esp", "C server")};
  ASSERT_TRUE(activate(files).ok());
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited in between" : "unchanged");
    FileHashMemo memo(far_future);
    ASSERT_NO_FATAL_FAILURE(check_before_downloads(memo));
    if (edited) std::ofstream(game_ / "Data/c.esp", std::ios::app) << " edited";
    common::start_work_timing();
    auto result = activate_staged_files(files, state_, game_, profile_, shutdown_signal(), &memo);
    const std::uint64_t hashed = common::stop_work_timing().hashed_bytes;
    if (edited) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), changed_text(game_ / "Data/c.esp"));
      EXPECT_EQ(hashed, std::string("C server edited").size());
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(hashed, 0u);  // both stay in place, and neither is read again
    }
  }
}

// A write through a shared mapping into a page that is already dirty moves neither of the
// file's times, so the memo still holds the hash from before it. A file that the revert would
// overwrite (it has a backup) or delete (the activation added it) is read again first.
TEST_F(ActivationTest, EditThroughASharedMappingIsNeverLostToARememberedHash) {
  for (const std::string target : {"Data/a.esp", "Data/added.esp"}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(activate({game(target, "installed bytes")}).ok());
    const fs::path path = game_ / target;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string edit = "edited by tool!";
    ASSERT_EQ(edit.size(), std::string("installed bytes").size());
    void* mapped = ::mmap(nullptr, edit.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    bytes[0] = 'i';  // the same byte: the page turns dirty and the times move, now only

    FileHashMemo memo(far_future);
    ASSERT_NO_FATAL_FAILURE(check_before_downloads(memo));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::memcpy(bytes, edit.data(), edit.size());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Otherwise the memo would miss and this would test nothing.
    ASSERT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    auto next =
        activate_staged_files({game("Data/b.esp", "B next")}, state_, game_, profile_,
                              shutdown_signal(), &memo);
    ::munmap(mapped, edit.size());
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error(), changed_text(path));
    EXPECT_EQ(slurp(path), edit);

    put(path, "installed bytes");  // as installed, so that the next round starts clean
    ASSERT_TRUE(restore().ok());
  }
  expect_originals();
}

TEST_F(ActivationTest, FirstActivationBacksUpExistingFilesByStagedPosition) {
  const std::vector<StagedFile> files = {
      game("Data/new.esp", "N server"),
      game("Data/a.esp", "A server"),
      profile("plugins.txt", "P server"),
      game("Data/Platform/Plugins/auth-data-no-load.js", "//null"),
  };
  auto result = activate(files);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_THAT(*result, IsEmpty());

  const std::string a_hash = common::sha256_hex("A original");
  const std::string p_hash = common::sha256_hex("P original");
  EXPECT_THAT(
      entries(),
      ElementsAre(JournalEntry{InstallRoot::Game, "Data/new.esp", std::nullopt, std::nullopt,
                               files[0].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/a.esp", "backups/1", a_hash,
                               files[1].sha256, false},
                  JournalEntry{InstallRoot::Profile, "plugins.txt", "backups/2", p_hash,
                               files[2].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/Platform/Plugins/auth-data-no-load.js",
                               std::nullopt, std::nullopt, files[3].sha256, true}));
  EXPECT_EQ(slurp(state_ / "backups/1"), "A original");
  EXPECT_EQ(slurp(state_ / "backups/2"), "P original");
  EXPECT_FALSE(fs::exists(state_ / "backups/0"));
  EXPECT_EQ(slurp(game_ / "Data/new.esp"), "N server");
  EXPECT_EQ(slurp(game_ / "Data/a.esp"), "A server");
  EXPECT_EQ(slurp(profile_ / "plugins.txt"), "P server");

  auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_THAT(*restored, IsEmpty());
  expect_originals();
}

TEST_F(ActivationTest, SecondServerRevertsTheFirstBeforeInstalling) {
  ASSERT_TRUE(activate({game("Data/only-first.esp", "F1"), game("Data/a.esp", "A first")}).ok());
  const std::vector<StagedFile> second = {game("Data/a.esp", "A second"),
                                          game("Data/only-second.esp", "S2")};
  auto result = activate(second);
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_FALSE(fs::exists(game_ / "Data/only-first.esp"));
  EXPECT_EQ(slurp(game_ / "Data/a.esp"), "A second");
  EXPECT_THAT(entries(),
              ElementsAre(JournalEntry{InstallRoot::Game, "Data/a.esp", "backups/0",
                                       common::sha256_hex("A original"), second[0].sha256, false},
                          JournalEntry{InstallRoot::Game, "Data/only-second.esp", std::nullopt,
                                       std::nullopt, second[1].sha256, false}));
  EXPECT_EQ(slurp(state_ / "backups/0"), "A original");

  ASSERT_TRUE(restore().ok());
  expect_originals();
}

TEST_F(ActivationTest, ModFileEditedAfterActivationBlocksEveryOperationAndNothingChanges) {
  ASSERT_TRUE(activate({game("Data/a.esp", "A server"), game("Data/c.esp", "C server")}).ok());
  put(game_ / "Data/c.esp", "edited by the player");
  put(state_ / "operation.lock", "");  // as the preparation leaves it
  const StagedFile next_server = game("Data/b.esp", "B next");
  const auto before = everything();

  auto journal = read_journal(state_);
  ASSERT_TRUE(journal.ok());
  Status check = check_previous_activation(*journal, state_, game_, profile_);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), changed_text(game_ / "Data/c.esp"));

  auto restored = restore();
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), changed_text(game_ / "Data/c.esp"));
  auto next = activate({next_server});
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), changed_text(game_ / "Data/c.esp"));
  EXPECT_EQ(everything(), before);
}

TEST_F(ActivationTest, LoadOrderFilesEditedAfterActivationAreSavedAsideOnce) {
  auto activate_load_order = [&] {
    ASSERT_TRUE(activate({profile("plugins.txt", "P server"), profile("loadorder.txt", "L server"),
                          game("Skyrim.ccc", "ccNew.esl")})
                    .ok());
  };
  activate_load_order();
  put(profile_ / "plugins.txt", "P mod manager");
  put(profile_ / "loadorder.txt", "L mod manager");
  put(game_ / "Skyrim.ccc", "ccOld.esl");  // changed back to its original: not preserved

  auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  const fs::path plugins_snapshot =
      state_ / "external-changes/profile" / common::sha256_hex("P mod manager") / "plugins.txt";
  const fs::path loadorder_snapshot =
      state_ / "external-changes/profile" / common::sha256_hex("L mod manager") / "loadorder.txt";
  EXPECT_THAT(
      *restored,
      ElementsAre(PreservedFile{(profile_ / "loadorder.txt").string(), loadorder_snapshot.string()},
                  PreservedFile{(profile_ / "plugins.txt").string(), plugins_snapshot.string()}));
  EXPECT_EQ(slurp(plugins_snapshot), "P mod manager");
  EXPECT_EQ(slurp(loadorder_snapshot), "L mod manager");
  expect_originals();

  // The same edit again: the snapshot already there is used, not written a second time.
  const ino_t snapshot_inode = inode_of(plugins_snapshot);
  activate_load_order();
  put(profile_ / "plugins.txt", "P mod manager");
  restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_THAT(*restored, ElementsAre(PreservedFile{(profile_ / "plugins.txt").string(),
                                                   plugins_snapshot.string()}));
  EXPECT_EQ(inode_of(plugins_snapshot), snapshot_inode);
  expect_originals();
}

// Edits "plugins.txt" again while its snapshot is about to be moved into place, as a mod manager
// writing at the wrong moment would.
fs::path g_snapshot_folder;
fs::path g_edited_again;
void edit_load_order_while_saving() {
  std::error_code ignored;
  if (g_snapshot_folder.empty() || !fs::is_directory(g_snapshot_folder, ignored)) return;
  for (const auto& entry : fs::directory_iterator(g_snapshot_folder)) {
    if (is_temp_name(entry.path().filename().string()) && fs::file_size(entry.path()) > 0) {
      put(g_edited_again, "P edited again");
      g_snapshot_folder.clear();
      return;
    }
  }
}

TEST_F(ActivationTest, SnapshotThatCannotBeTrustedKeepsTheLoadOrderAndTheJournal) {
  const fs::path plugins = profile_ / "plugins.txt";
  const fs::path snapshot_folder =
      state_ / "external-changes/profile" / common::sha256_hex("P mod manager");
  const fs::path snapshot = snapshot_folder / "plugins.txt";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string expected;
    const char* plugins_after;
  } cases[] = {
      {"a damaged snapshot already there", [&] { put(snapshot, "P mod manaqer"); },
       "Cannot verify the saved external change: " + snapshot.string() +
           ". The current load order was kept.",
       "P mod manager"},
      {"edited again while saved",
       [&] {
         g_snapshot_folder = snapshot_folder;
         g_edited_again = plugins;
         set_mutation_hook(&edit_load_order_while_saving);
       },
       plugins.string() +
           " changed while saving its external changes. Close Skyrim and mod managers, then "
           "retry. A snapshot is in " +
           snapshot.string() + ".",
       "P edited again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(activate({game("Data/a.esp", "A server"), profile("plugins.txt", "P server"),
                          game("Data/new.esp", "N server")})
                    .ok());
    put(plugins, "P mod manager");
    c.arrange();
    auto restored = restore();
    set_mutation_hook(nullptr);
    g_snapshot_folder.clear();

    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), c.expected);
    EXPECT_EQ(slurp(plugins), c.plugins_after);
    EXPECT_FALSE(fs::exists(game_ / "Data/new.esp")) << "the newer entry was undone";
    const auto left = entries();
    ASSERT_EQ(left.size(), 2u) << "the failing entry and the older one stay";
    EXPECT_EQ(left[1].path, "plugins.txt");

    // Once the snapshot can be trusted, the revert goes on from there.
    fs::remove_all(state_ / "external-changes");
    put(plugins, "P mod manager");
    auto retried = restore();
    ASSERT_TRUE(retried.ok()) << retried.error();
    EXPECT_THAT(*retried, ElementsAre(PreservedFile{plugins.string(), snapshot.string()}));
    expect_originals();
    fs::remove_all(state_ / "external-changes");
  }
}

TEST_F(ActivationTest, MutableFilesRewrittenByTheClientAreUndoneWithoutComplaint) {
  put(game_ / "Data/Platform/Plugins/auth-data-no-load.txt", "player's");
  original_game_ = game_files();
  ASSERT_TRUE(activate({game("Data/Platform/Plugins/auth-data-no-load.js", "//null"),
                        game("Data/Platform/Plugins/auth-data-no-load.txt", "//null")})
                  .ok());
  put(game_ / "Data/Platform/Plugins/auth-data-no-load.js", "rewritten by the client");
  put(game_ / "Data/Platform/Plugins/auth-data-no-load.txt", "rewritten too");
  auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_THAT(*restored, IsEmpty());
  expect_originals();
}

TEST_F(ActivationTest, MissingOrAlteredBackupsBlockTheRevert) {
  ASSERT_TRUE(activate({game("Data/new.esp", "N"), game("Data/a.esp", "A server")}).ok());
  const fs::path backup = state_ / "backups/1";

  put(backup, "A 0riginal");
  auto restored = restore();
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), "Original file backup is missing/damaged: " + backup.string());

  fs::remove(backup);
  restored = restore();
  ASSERT_FALSE(restored.ok());
  EXPECT_THAT(restored.error(), StartsWith(backup.string() + ": "));
  EXPECT_EQ(slurp(game_ / "Data/a.esp"), "A server") << "nothing is undone before the check";
  EXPECT_EQ(entries().size(), 2u);

  // An intact backup that the journal gives no original hash to check it against.
  put(backup, "A original");
  auto journaled = entries();
  journaled[1].original_hash.reset();
  ASSERT_TRUE(write_journal(state_, journaled).ok());
  restored = restore();
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), "Original file backup is missing/damaged: " + backup.string());
  EXPECT_EQ(slurp(game_ / "Data/a.esp"), "A server");
}

TEST_F(ActivationTest, CheckGivesCurrentHashesAndTheFirstFailureInJournalOrder) {
  std::vector<StagedFile> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Data/c/" + std::to_string(i) + ".esp";
    if (i % 2 == 0) put(game_ / name, "original " + std::to_string(i));
    files.push_back(game(name, "server " + std::to_string(i)));
  }
  ASSERT_TRUE(activate(files).ok());
  fs::remove(game_ / "Data/c/5.esp");
  auto journal = read_journal(state_);
  ASSERT_TRUE(journal.ok());
  auto hashes = hash_previous_activation(*journal, state_, game_, profile_);
  ASSERT_TRUE(hashes.ok()) << hashes.error();
  ASSERT_EQ(hashes->size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == 5) {
      EXPECT_EQ((*hashes)[i], std::nullopt);
    } else {
      EXPECT_EQ((*hashes)[i], files[i].sha256) << i;
    }
  }

  // Entries are hashed side by side; still the earliest failing entry decides.
  struct Case {
    std::vector<int> edited;   // installed files changed by the player
    std::vector<int> damaged;  // backups altered
    std::string expected;
  };
  const auto backup = [&](int i) { return (state_ / ("backups/" + std::to_string(i))).string(); };
  const std::vector<Case> cases = {
      {{31, 7}, {}, changed_text(game_ / "Data/c/7.esp")},
      {{33}, {12, 38}, "Original file backup is missing/damaged: " + backup(12)},
      {{9}, {30}, changed_text(game_ / "Data/c/9.esp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    for (int i : c.edited) put(game_ / ("Data/c/" + std::to_string(i) + ".esp"), "edited");
    for (int i : c.damaged) put(backup(i), "damaged");
    Status check = check_previous_activation(*journal, state_, game_, profile_);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error(), c.expected);
    for (int i : c.edited)
      put(game_ / ("Data/c/" + std::to_string(i) + ".esp"), "server " + std::to_string(i));
    for (int i : c.damaged) put(backup(i), "original " + std::to_string(i));
  }
}

TEST_F(ActivationTest, FailureOnTheThirdOfFiveFilesUndoesEverything) {
  std::vector<StagedFile> files = {game("Data/a.esp", "A server"), game("Data/n1.esp", "N1"),
                                   game("Data/n2.esp", "N2"), game("Data/b.esp", "B server"),
                                   profile("plugins.txt", "P server")};
  fs::remove(files[2].source);
  auto result = activate(files);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Open staged file: No such file or directory");
  expect_originals();
}

TEST_F(ActivationTest, SourceChangedAfterStagingFailsVerificationAndIsUndone) {
  std::vector<StagedFile> files = {game("Data/a.esp", "A server"), game("Data/b.esp", "B server")};
  put(files[1].source, "tampered");
  auto result = activate(files);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Activation verification failed: Data/b.esp");
  expect_originals();
}

TEST_F(ActivationTest, FailureInALaterJournalGroupUndoesEveryGroup) {
  std::vector<StagedFile> files;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "Data/many/" + std::to_string(i) + ".esp";
    if (i % 3 == 0) put(game_ / name, "original " + std::to_string(i));
    files.push_back(game(name, "server " + std::to_string(i)));
  }
  original_game_ = game_files();
  auto good = activate(files);
  ASSERT_TRUE(good.ok()) << good.error();
  const auto journaled = entries();
  ASSERT_EQ(journaled.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(journaled[i].path, files[i].target);

  // Only file 130 changes, so every other one stays in place and the failure must undo those too.
  files[130] = game(files[130].target, "server 130, next version");
  put(files[130].source, "tampered");
  auto bad = activate(files);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Activation verification failed: Data/many/130.esp");
  expect_originals();
}

// Identity of the file now at `path`: a rewrite gives a new inode (every copy goes through a
// temporary file and a move, and a file installed as its cached source is that source's file).
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Gives each staged file's source a new inode with the same bytes, as a download that replaced
// it would: a file installed from it afterwards is told from one kept in place by its inode.
void renew_sources(const std::vector<StagedFile>& files) {
  for (const StagedFile& file : files) {
    const fs::path renewed = file.source.string() + ".renewed";
    fs::copy_file(file.source, renewed);
    fs::rename(renewed, file.source);
  }
}

TEST_F(ActivationTest, FilesInstalledWithTheSameBytesStayInPlace) {
  const std::vector<StagedFile> first = {
      game("Data/a.esp", "A server"),      // replaced original, backups/0
      game("Data/kept.esp", "K"),          // added
      game("Data/changes.esp", "C1"),      // added, content changes
      game("Data/b.esp", "B server"),      // replaced original, backups/3
      profile("plugins.txt", "P server"),  // load order: always reinstalled
      game("Data/Platform/Plugins/auth-data-no-load.js", "//null"),  // client-owned
  };
  ASSERT_TRUE(activate(first).ok());
  std::map<std::string, ino_t> before;
  for (const char* name : {"Data/a.esp", "Data/kept.esp", "Data/changes.esp", "Data/b.esp",
                           "Data/Platform/Plugins/auth-data-no-load.js"}) {
    before[name] = inode_of(game_ / name);
  }
  const ino_t plugins_before = inode_of(profile_ / "plugins.txt");

  // b.esp moves to another position, so its backup would sit at the wrong number.
  const std::vector<StagedFile> second = {
      game("Data/a.esp", "A server"),
      game("Data/kept.esp", "K"),
      game("Data/changes.esp", "C2"),
      game("Data/new.esp", "N"),
      game("Data/b.esp", "B server"),
      profile("plugins.txt", "P server"),
      game("Data/Platform/Plugins/auth-data-no-load.js", "//null"),
  };
  renew_sources(second);
  auto result = activate(second);
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_EQ(inode_of(game_ / "Data/a.esp"), before["Data/a.esp"]);
  EXPECT_EQ(inode_of(game_ / "Data/kept.esp"), before["Data/kept.esp"]);
  EXPECT_NE(inode_of(game_ / "Data/changes.esp"), before["Data/changes.esp"]);
  EXPECT_NE(inode_of(game_ / "Data/b.esp"), before["Data/b.esp"]);
  EXPECT_NE(inode_of(game_ / "Data/Platform/Plugins/auth-data-no-load.js"),
            before["Data/Platform/Plugins/auth-data-no-load.js"]);
  EXPECT_NE(inode_of(profile_ / "plugins.txt"), plugins_before);
  EXPECT_EQ(slurp(game_ / "Data/changes.esp"), "C2");

  // The kept entries come first, unchanged; then the new activation's own, in staged order,
  // with backups by their new positions.
  const std::string a_hash = common::sha256_hex("A original");
  const std::string b_hash = common::sha256_hex("B original");
  const std::string p_hash = common::sha256_hex("P original");
  EXPECT_THAT(
      entries(),
      ElementsAre(JournalEntry{InstallRoot::Game, "Data/a.esp", "backups/0", a_hash,
                               second[0].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/kept.esp", std::nullopt, std::nullopt,
                               second[1].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/changes.esp", std::nullopt, std::nullopt,
                               second[2].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/new.esp", std::nullopt, std::nullopt,
                               second[3].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/b.esp", "backups/4", b_hash,
                               second[4].sha256, false},
                  JournalEntry{InstallRoot::Profile, "plugins.txt", "backups/5", p_hash,
                               second[5].sha256, false},
                  JournalEntry{InstallRoot::Game, "Data/Platform/Plugins/auth-data-no-load.js",
                               std::nullopt, std::nullopt, second[6].sha256, true}));
  EXPECT_EQ(slurp(state_ / "backups/0"), "A original");
  EXPECT_EQ(slurp(state_ / "backups/4"), "B original");

  // A kept file still counts as the launcher's: edited, it blocks the next activation.
  put(game_ / "Data/kept.esp", "edited");
  auto blocked = activate(second);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), changed_text(game_ / "Data/kept.esp"));
  put(game_ / "Data/kept.esp", "K");

  ASSERT_TRUE(restore().ok());
  expect_originals();
}

// Game files are installed as the cached files themselves and originals saved as themselves,
// but never a file that something else may write into in place: load-order and client files, an
// original that a mod manager deployed under a second name of its own.
TEST_F(ActivationTest, FilesAreSharedOnlyWhereNoWriteInPlaceCanReachAnotherName) {
  const fs::path deployed = scratch_.path() / "mod manager/a.esp";
  fs::create_directories(deployed.parent_path());
  fs::create_hard_link(game_ / "Data/a.esp", deployed);
  const ino_t b_original = inode_of(game_ / "Data/b.esp");
  const std::vector<StagedFile> files = {
      game("Data/a.esp", "A server"),
      game("Data/b.esp", "B server"),
      game("Data/new.esp", "N"),
      profile("plugins.txt", "P server"),
      game("Data/Platform/Plugins/auth-data-no-load.js", "//null"),
  };
  ASSERT_TRUE(activate(files).ok());
  const struct {
    fs::path installed;
    const StagedFile& staged;
    bool shared;
  } installs[] = {
      {game_ / "Data/a.esp", files[0], true},
      {game_ / "Data/new.esp", files[2], true},
      {profile_ / "plugins.txt", files[3], false},
      {game_ / "Data/Platform/Plugins/auth-data-no-load.js", files[4], false},
  };
  for (const auto& install : installs) {
    SCOPED_TRACE(install.installed);
    EXPECT_EQ(inode_of(install.installed) == inode_of(install.staged.source), install.shared);
  }
  EXPECT_EQ(inode_of(state_ / "backups/1"), b_original);
  EXPECT_NE(inode_of(state_ / "backups/0"), inode_of(deployed));

  // The client rewrites its file in place, the mod manager its own.
  put(game_ / "Data/Platform/Plugins/auth-data-no-load.js", "{\"session\": 1}");
  EXPECT_EQ(slurp(files[4].source), "//null");
  put(deployed, "A as the mod manager now has it");
  EXPECT_EQ(slurp(state_ / "backups/0"), "A original");

  ASSERT_TRUE(restore().ok());
  expect_originals();
  EXPECT_EQ(inode_of(game_ / "Data/b.esp"), b_original);
}

TEST_F(ActivationTest, KeptFilesAreOnlyThoseStagedAtTheSamePlaceWithTheSameBytes) {
  struct Case {
    const char* what;
    StagedFile next;
    bool kept;
    bool deleted_by_the_player = false;
  };
  ASSERT_TRUE(activate({game("Data/x.esp", "X")}).ok());
  const std::vector<Case> cases = {
      {"same place, same bytes", game("Data/x.esp", "X"), true},
      {"same bytes, other letter case", game("Data/X.esp", "X"), false},
      {"same bytes, other root", profile("Data/x.esp", "X"), false},
      {"same place, other bytes", game("Data/x.esp", "Y"), false},
      {"same place, same bytes, deleted since", game("Data/x.esp", "X"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(activate({game("Data/x.esp", "X")}).ok());
    const ino_t before = inode_of(game_ / "Data/x.esp");
    renew_sources({c.next});
    if (c.deleted_by_the_player) fs::remove(game_ / "Data/x.esp");
    auto result = activate({c.next});
    ASSERT_TRUE(result.ok()) << result.error();
    const fs::path now = (c.next.root == InstallRoot::Game ? game_ : profile_) / c.next.target;
    // A deleted file's inode number may be given to the new one.
    if (!c.deleted_by_the_player) {
      EXPECT_EQ(inode_of(now) == before, c.kept);
    }
    auto installed = hash_file(now);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, c.next.sha256);
    EXPECT_THAT(entries(), ElementsAre(::testing::Field(&JournalEntry::path, c.next.target)));
  }
  ASSERT_TRUE(restore().ok());
  expect_originals();
}

TEST_F(ActivationTest, EmptyStagedListOnlyRevertsThePreviousActivation) {
  auto fresh = activate({});
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_FALSE(fs::exists(state_)) << "nothing to revert, nothing written";

  ASSERT_TRUE(activate({game("Data/a.esp", "A server")}).ok());
  auto reverted = activate({});
  ASSERT_TRUE(reverted.ok()) << reverted.error();
  expect_originals();
}

TEST_F(ActivationTest, RevertStoppedByAFileThatCannotBeRemovedKeepsItAndTheOlderEntries) {
  // Four added files; the one at `failing` sits in a folder where nothing can be deleted.
  for (std::size_t failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE("failing entry " + std::to_string(failing));
    std::vector<StagedFile> files;
    for (int i = 0; i < 4; ++i) {
      files.push_back(game("Data/f" + std::to_string(i) + "/x.esp", "X" + std::to_string(i)));
    }
    ASSERT_TRUE(activate(files).ok());
    const fs::path stuck = game_ / ("Data/f" + std::to_string(failing));
    if (!set_immutable(stuck, true)) GTEST_SKIP() << "file system without the immutable flag";
    auto restored = restore();
    set_immutable(stuck, false);

    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), "Remove previous server file: Operation not permitted");
    const auto left = entries();
    ASSERT_EQ(left.size(), failing + 1) << "newer entries are gone, the failing one stays";
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(fs::exists(game_ / files[i].target), i <= failing) << files[i].target;
    }
    ASSERT_TRUE(restore().ok());
    expect_originals();
  }
}

TEST_F(ActivationTest, DuplicateTargetsAreRefusedBeforeAnythingChanges) {
  ASSERT_TRUE(activate({game("Data/a.esp", "A server")}).ok());
  const auto before = files_under(game_);
  auto result = activate({game("Data/x.esp", "X"), profile("plugins.txt", "P"),
                          game("plugins.txt", "not the profile's"), game("data/X.ESP", "X again")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Duplicate installation target: data/X.ESP");
  EXPECT_EQ(files_under(game_), before) << "the previous activation stays in force";
  EXPECT_EQ(profile_files(), original_profile_);

  // Beyond ASCII as a case-insensitive folder sees it: one file, or two.
  result =
      activate({game("Data/Textures/Ä.dds", "resource"), game("Data/Textures/ä.dds", "runtime")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Duplicate installation target: Data/Textures/ä.dds");
  EXPECT_EQ(files_under(game_), before);
  result = activate({game("Data/straße.dds", "one"), game("Data/strasse.dds", "two")});
  ASSERT_TRUE(result.ok()) << result.error();
}

// Counts, whenever the journal is about to be replaced, the files the new journal names that do
// not hold their installed content yet, and the files the journal on disk still names that were
// already put back. Both must stay within one group.
struct JournalWindow {
  fs::path state, game;
  std::size_t ahead = 0;
  std::size_t behind = 0;
  std::size_t writes = 0;
};
JournalWindow g_window;

std::size_t not_installed(const std::string& text) {
  auto journal = parse_journal(text);
  if (!journal.ok()) return 0;
  std::size_t count = 0;
  for (const JournalEntry& entry : journal->entries) {
    auto hash = hash_file(g_window.game / entry.path);
    if (!hash.ok() || *hash != entry.installed_hash) ++count;
  }
  return count;
}

void measure_journal_window() {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(g_window.state, error)) {
    if (!is_temp_name(item.path().filename().string())) continue;
    ++g_window.writes;
    g_window.ahead = std::max(g_window.ahead, not_installed(slurp(item.path())));
    g_window.behind =
        std::max(g_window.behind, not_installed(slurp(g_window.state / "active.json")));
  }
}

TEST_F(ActivationTest, JournalNamesAtMostOneGroupOfFilesNotInstalled) {
  std::vector<StagedFile> files;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Data/window/" + std::to_string(i) + ".esp";
    if (i % 3 == 0) put(game_ / name, "original " + std::to_string(i));
    files.push_back(game(name, "server " + std::to_string(i)));
  }
  original_game_ = game_files();
  g_window = {state_, game_};
  set_mutation_hook(&measure_journal_window);
  auto activated = activate(files);
  const JournalWindow activation = g_window;
  g_window = {state_, game_};
  auto restored = restore();
  const JournalWindow revert = g_window;
  set_mutation_hook(nullptr);

  ASSERT_TRUE(activated.ok()) << activated.error();
  ASSERT_TRUE(restored.ok()) << restored.error();
  expect_originals();
  // Groups of 64, 64 and the 72 left, either way.
  EXPECT_EQ(activation.ahead, 72u);
  EXPECT_EQ(activation.writes, 3u);
  EXPECT_EQ(revert.behind, 72u);
  EXPECT_EQ(revert.writes, 3u);
}

// A group ends once its files reach kJournalGroupBytes, whatever its count: the flush that ends
// it then waits for little.
TEST_F(ActivationTest, AGroupEndsOnceItsFilesReachTheGroupBytes) {
  const std::uint64_t size = kJournalGroupBytes * 5 / 8;  // two of them pass the limit
  std::vector<StagedFile> files;
  fs::create_directories(cache_);
  for (int i = 0; i < 3; ++i) {
    const fs::path source = cache_ / ("large" + std::to_string(i));
    {
      std::ofstream(source) << i;  // a sparse file: only its first byte is written
    }
    fs::resize_file(source, size);
    auto hash = hash_file(source);
    ASSERT_TRUE(hash.ok()) << hash.error();
    files.push_back({"Data/large/" + std::to_string(i) + ".bsa", source, *hash, InstallRoot::Game});
  }
  g_window = {state_, game_};
  set_mutation_hook(&measure_journal_window);
  auto activated = activate(files);
  set_mutation_hook(nullptr);
  ASSERT_TRUE(activated.ok()) << activated.error();
  EXPECT_EQ(g_window.ahead, 2u);
  EXPECT_EQ(g_window.writes, 2u);
}

// The player's program rewrites a file just as its backup is taken: the hash recorded must be
// that of the bytes the backup holds, or every later restore refuses the backup.
fs::path g_rewritten;
void rewrite_before_the_first_copy() {
  if (g_rewritten.empty()) return;
  put(g_rewritten, "A rewritten by the player");
  g_rewritten.clear();
}

// Spoils the first backup after it was written and flushed, before it is moved into place: other
// bytes under its name, as a fault of the disk would leave. A new file, since the backup may be
// the original itself under a second name.
fs::path g_backups;
void spoil_the_first_backup() {
  std::error_code error;
  if (g_backups.empty()) return;
  for (const auto& item : fs::directory_iterator(g_backups, error)) {
    if (!is_temp_name(item.path().filename().string())) continue;
    const fs::path spoiled = g_backups / "spoiled";
    put(spoiled, slurp(item.path()) + "spoiled");
    fs::rename(spoiled, item.path());
    g_backups.clear();
    return;
  }
}

TEST_F(ActivationTest, BackupsAreTrustedOnlyWhenTheyHashToTheRecordedOriginal) {
  std::vector<StagedFile> files = {game("Data/n.esp", "N"), game("Data/a.esp", "A server")};
  g_rewritten = game_ / "Data/a.esp";
  set_mutation_hook(&rewrite_before_the_first_copy);
  auto activated = activate(files);
  set_mutation_hook(nullptr);
  ASSERT_TRUE(activated.ok()) << activated.error();
  const auto journaled = entries();
  ASSERT_EQ(journaled.size(), 2u);
  EXPECT_EQ(journaled[1].original_hash, common::sha256_hex("A rewritten by the player"));
  EXPECT_EQ(slurp(state_ / "backups/1"), "A rewritten by the player");
  ASSERT_TRUE(restore().ok());
  EXPECT_EQ(slurp(game_ / "Data/a.esp"), "A rewritten by the player");

  original_game_ = game_files();
  g_backups = state_ / "backups";
  set_mutation_hook(&spoil_the_first_backup);
  auto spoiled = activate(files);
  set_mutation_hook(nullptr);
  ASSERT_FALSE(spoiled.ok());
  EXPECT_EQ(spoiled.error(),
            "Original file backup is missing/damaged: " + (state_ / "backups/1").string());
  expect_originals();
}

// Swaps a link to a folder outside the game in for "Data" as the journal is written, after every
// target was checked and backed up.
fs::path g_swap_game;
fs::path g_swap_outside;
void swap_data_for_a_link() {
  if (g_swap_game.empty()) return;
  bool journal_pending = false;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(g_swap_game / kStateDirName, error)) {
    journal_pending = journal_pending || is_temp_name(item.path().filename().string());
  }
  if (!journal_pending) return;
  fs::rename(g_swap_game / "Data", g_swap_game / "Data.moved");
  fs::create_directory_symlink(g_swap_outside, g_swap_game / "Data");
  g_swap_game.clear();
}

TEST_F(ActivationTest, LinkSwappedInDuringActivationIsNeverFollowed) {
  const fs::path outside = scratch_.path() / "outside";
  put(outside / "a.esp", "someone else's file");
  std::vector<StagedFile> files = {profile("plugins.txt", "P server"),
                                   game("Data/a.esp", "A server"), game("Data/n.esp", "N")};
  g_swap_game = game_;
  g_swap_outside = outside;
  set_mutation_hook(&swap_data_for_a_link);
  auto result = activate(files);
  set_mutation_hook(nullptr);
  g_swap_game.clear();

  // The install meets the link, and so does the revert after it: recovery is left to the player.
  const std::string refused = "Links/junctions are not allowed: " + (game_ / "Data").string();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), refused + ". Recovery required: " + refused);
  EXPECT_EQ(files_under(outside),
            (std::map<std::string, std::string>{{"a.esp", "someone else's file"}}));
  EXPECT_EQ(slurp(game_ / "Data.moved/a.esp"), "A original");
  EXPECT_EQ(entries().size(), 3u) << "the journal still names every file that may have changed";
}

TEST_F(ActivationTest, RevertDeletesMarkedLeftoversOnlyInTheFoldersTheJournalNames) {
  ASSERT_TRUE(activate({game("Data/n.esp", "N"), profile("plugins.txt", "P server")}).ok());
  leave_marked_temp(game_ / "Data", ".tmpCopy01");
  leave_marked_temp(profile_, ".tmpCopy02");
  leave_marked_temp(state_ / "backups", ".tmpCopy03");
  put(state_ / ".tmpJour01", "journal cut short");
  put(game_ / "Data/.tmpMine01", "a mod manager's temporary file");
  leave_marked_temp(game_ / "Other", ".tmpCopy04");  // no file of the journal lives here

  ASSERT_TRUE(restore().ok());
  original_game_["Data/.tmpMine01"] = "a mod manager's temporary file";
  original_game_["Other/.tmpCopy04"] = "cut short";
  expect_originals();
  for (const char* name : {"backups/.tmpCopy03", ".tmpJour01"}) {
    EXPECT_FALSE(fs::exists(state_ / name)) << name;
  }
}

// Edits an installed file once the journal names the group after its own, so that the revert
// after a failure in that group meets a file changed outside the launcher. A group's copies run
// side by side, so the hook may be called on several threads at once.
std::mutex g_victim_mutex;
fs::path g_victim;  // guarded by the mutex, like the rest
fs::path g_journal;
bool g_victim_edited = false;
void edit_victim_in_the_next_group() {
  std::lock_guard lock(g_victim_mutex);
  if (!g_victim_edited && !g_victim.empty() && slurp(g_victim) == "A server" &&
      slurp(g_journal).find("Data/b.esp") != std::string::npos) {
    g_victim_edited = true;
    put(g_victim, "edited mid-activation");
  }
}

TEST_F(ActivationTest, FailureWhoseRecoveryFailsTooNamesBoth) {
  // The failing file is in the journal group after the victim's, so the victim is in place
  // and verified before the failing copy starts.
  std::vector<StagedFile> files = {game("Data/a.esp", "A server")};
  for (std::size_t i = 1; i < kFirstJournalGroup; ++i) {
    files.push_back(game("Data/n/" + std::to_string(i) + ".esp", "N" + std::to_string(i)));
  }
  files.push_back(game("Data/b.esp", "B server"));
  put(files.back().source, "tampered");
  {
    std::lock_guard lock(g_victim_mutex);
    g_victim = game_ / "Data/a.esp";
    g_journal = state_ / "active.json";
    g_victim_edited = false;
  }
  set_mutation_hook(&edit_victim_in_the_next_group);
  auto result = activate(files);
  set_mutation_hook(nullptr);
  {
    std::lock_guard lock(g_victim_mutex);
    g_victim.clear();
  }

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Activation verification failed: Data/b.esp. Recovery required: " +
                                changed_text(game_ / "Data/a.esp"));
  EXPECT_EQ(entries().size(), files.size()) << "the journal still names what is installed";
}

TEST_F(ActivationTest, OfTwoFailuresInOneJournalGroupTheFirstStagedDecides) {
  std::vector<StagedFile> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(game("Data/g/" + std::to_string(i) + ".esp", "S" + std::to_string(i)));
  }
  put(files[29].source, "tampered 29");
  fs::remove(files[31].source);
  auto result = activate(files);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Activation verification failed: Data/g/29.esp");
  expect_originals();
}

// The game folder on a small file system of its own, which the test fills.
class FullDiskTest : public ActivationTest {
 protected:
  FullDiskTest() {
    game_ = disk_ / "Skyrim";
    state_ = game_ / ".noxar-launcher";
  }
  void SetUp() override {
    fs::create_directories(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                   << "); the test needs the right to mount";
    }
    mounted_ = true;
    put(game_ / "SkyrimSE.exe", "game");
    put(game_ / "Data/a.esp", std::string(64 << 10, 'a'));
    original_game_ = game_files();
    original_profile_ = profile_files();
    fs::create_directories(state_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // Fills the disk, then frees `room` bytes.
  void fill_leaving(std::size_t room) {
    platform::UniqueFd filler(
        ::open((disk_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(filler.valid());
    const std::string block(4096, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(filler.get(), block.data(), block.size())) > 0;) size += n;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_GT(size, static_cast<off_t>(room));
    ASSERT_EQ(::ftruncate(filler.get(), size - static_cast<off_t>(room)), 0);
  }

  fs::path disk_ = scratch_.path() / "disk";
  bool mounted_ = false;
};

TEST_F(FullDiskTest, RevertOfFilesThatHoldTheirOriginalNeedsNoRoom) {
  // Room for the backup and the journal, not for the server's larger file nor for a copy of the
  // original back over it.
  fill_leaving((64 + 24) << 10);
  auto activated = activate({game("Data/a.esp", std::string(96 << 10, 's'))});
  ASSERT_FALSE(activated.ok());
  EXPECT_THAT(activated.error(), StartsWith("Copy staged file: "));
  EXPECT_THAT(activated.error(), ::testing::Not(::testing::HasSubstr("Recovery required")));
  expect_originals();

  // A journal that names the file while it still holds its original, as a cut-short activation
  // leaves it, on a disk with room for nothing but the journal.
  put(state_ / "backups/0", slurp(game_ / "Data/a.esp"));
  JournalEntry entry;
  entry.path = "Data/a.esp";
  entry.backup = "backups/0";
  entry.original_hash = common::sha256_hex(slurp(game_ / "Data/a.esp"));
  entry.installed_hash = common::sha256_hex("server");
  ASSERT_TRUE(write_journal(state_, {entry}).ok());
  fs::remove(disk_ / "filler");
  fill_leaving(8 << 10);
  auto restored = restore();
  ASSERT_TRUE(restored.ok()) << restored.error();
  expect_originals();
}

}  // namespace
}  // namespace noxar::connection

namespace noxar::connection {
namespace {

using namespace testing_support;

// Every folder under `root` by relative path, the launcher's state folder left out.
std::set<std::string> folders_under(const fs::path& root) {
  std::set<std::string> folders;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (name == kStateDirName) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory() && !it->is_symlink()) folders.insert(name);
  }
  return folders;
}

class CreatedFoldersTest : public ::testing::Test, public testing_support::InstallationFolders {
 protected:
  StagedFile game(const std::string& target) {
    auto staged = stage_content(cache_, InstallRoot::Game, target, "server's " + target);
    EXPECT_TRUE(staged.ok()) << staged.error();
    return staged.ok() ? *staged : StagedFile{};
  }
};

// The restore takes away the folders the activation created once they are empty, deepest first,
// and never a folder the player had, empty or not, nor one holding a file of the player's.
TEST_F(CreatedFoldersTest, RestoreRemovesOnlyTheEmptyFoldersTheActivationCreated) {
  struct Layout {
    std::string name;
    std::vector<std::string> player_folders;  // empty folders the player had
    std::vector<std::string> player_files;
    std::vector<std::string> staged;
    std::vector<std::string> added_after;  // files the player put in later
  };
  const std::vector<Layout> layouts = {
      {"new nested folders", {}, {"Data/a.esp"}, {"Data/Meshes/Armor/Iron/x.nif"}, {}},
      {"the player's empty folder", {"Data/Textures"}, {}, {"Data/Textures/Sky/a.dds"}, {}},
      {"the player's folder with files",
       {},
       {"Data/Scripts/s.pex"},
       {"Data/Scripts/New/x.pex", "Data/Scripts/y.pex"},
       {}},
      {"a file of the player's in a created folder",
       {},
       {},
       {"Data/Sound/fx/a.wav", "Data/Sound/fx/b.wav"},
       {"Data/Sound/mine.wav"}},
      {"the player's file deep in created folders",
       {},
       {},
       {"Data/Interface/Menus/Deep/m.swf"},
       {"Data/Interface/Menus/Deep/own.swf"}},
      {"many folders of one group and the next",
       {},
       {},
       [] {
         std::vector<std::string> many;
         for (int i = 0; i < 70; ++i) many.push_back("Data/G" + std::to_string(i % 7) + "/" +
                                                     std::to_string(i) + "/f.esp");
         return many;
       }(),
       {}},
      {"a folder named like a file's path elsewhere", {"Data/x.esp.d"}, {}, {"Data/x.esp"}, {}},
      {"no file, only the plug-in folders", {}, {}, {}, {}},
      {"the player's own plug-in folder", {"Data/Platform/Plugins"}, {}, {"Data/b.esp"}, {}},
      {"a plug-in of the player's put in later", {}, {}, {}, {"Data/Platform/PluginsDev/own.dll"}},
      {"a runtime file in a plug-in folder", {}, {}, {"Data/Platform/Plugins/client.dll"}, {}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::error_code ignored;
    fs::remove_all(game_, ignored);
    fs::remove_all(profile_, ignored);
    fs::create_directories(state_);
    fs::create_directories(profile_);
    for (const std::string& folder : layout.player_folders) fs::create_directories(game_ / folder);
    for (const std::string& file : layout.player_files) put(game_ / file, "player's " + file);
    std::set<std::string> expected = folders_under(game_);
    const auto files_before = files_under(game_, kStateDirName);

    std::vector<StagedFile> staged;
    for (const std::string& target : layout.staged) staged.push_back(game(target));
    // As the pipeline asks: the runtime's plug-in folders, whether files go there or not.
    auto activated = activate_staged_files(staged, state_, game_, profile_, shutdown_signal(),
                                           nullptr, nullptr, plugin_folders());
    ASSERT_TRUE(activated.ok()) << activated.error();
    EXPECT_TRUE(fs::is_directory(game_ / "Data/Platform/Plugins"));
    EXPECT_TRUE(fs::is_directory(game_ / "Data/Platform/PluginsDev"));
    for (const std::string& file : layout.added_after) {
      put(game_ / file, "player's later " + file);
      for (fs::path folder = fs::path(file).parent_path(); !folder.empty();
           folder = folder.parent_path()) {
        expected.insert(folder.generic_string());
      }
    }

    auto restored = restore_activation(game_, profile_);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(folders_under(game_), expected);
    auto files_after = files_under(game_, kStateDirName);
    for (const std::string& file : layout.added_after) files_after.erase(file);
    EXPECT_EQ(files_after, files_before);
    EXPECT_EQ(slurp(state_ / "active.json"), "{\n  \"entries\": []\n}");
  }
}

// Switching servers takes away the folders only the first one brought; those both need stay.
TEST_F(CreatedFoldersTest, SwitchingServersRemovesTheFirstServersEmptyFolders) {
  fs::create_directories(state_);
  fs::create_directories(profile_);
  put(game_ / "Data/a.esp", "player's");
  const StagedFile shared = game("Data/Shared/Deep/same.esp");
  ASSERT_TRUE(activate_staged_files({game("Data/OnlyA/x/a.esp"), shared}, state_, game_, profile_)
                  .ok());
  ASSERT_TRUE(activate_staged_files({shared, game("Data/OnlyB/b.esp")}, state_, game_, profile_)
                  .ok());
  EXPECT_EQ(folders_under(game_),
            (std::set<std::string>{"Data", "Data/OnlyB", "Data/Shared", "Data/Shared/Deep"}));
  auto journal = read_journal(state_);
  ASSERT_TRUE(journal.ok()) << journal.error();
  ASSERT_TRUE(journal->created_folders.has_value());
  EXPECT_EQ(*journal->created_folders,
            (std::vector<CreatedFolder>{{InstallRoot::Game, "Data/Shared"},
                                        {InstallRoot::Game, "Data/Shared/Deep"},
                                        {InstallRoot::Game, "Data/OnlyB"}}));
  ASSERT_TRUE(restore_activation(game_, profile_).ok());
  EXPECT_EQ(folders_under(game_), (std::set<std::string>{"Data"}));
}

// Steps the clock by more than the interval at every look, so that every unit is told.
class EveryLookLater : public Clock {
 public:
  SystemTime now_system() const override { return SystemTime(); }
  MonotonicTime now_monotonic() const override {
    return MonotonicTime(std::chrono::milliseconds(200) * ++looks_);
  }
  void sleep_for(std::chrono::nanoseconds) const override {}

 private:
  mutable std::atomic<int> looks_ = 0;
};

struct Told {
  std::string file;
  std::uint64_t completed;
  std::uint64_t total;
  bool operator==(const Told&) const = default;
};

TEST(InstallProgressTest, TellsAtMostOncePerIntervalAndAlwaysTheLast) {
  ManualClock clock;
  std::vector<Told> told;
  InstallProgress progress(
      5, [&](std::string_view file, std::uint64_t done, std::uint64_t all) {
        told.push_back({std::string(file), done, all});
      },
      clock, std::chrono::milliseconds(120));
  progress.start();
  progress.done("a");  // too soon
  clock.advance(std::chrono::milliseconds(119));
  progress.done("b");  // still too soon
  clock.advance(std::chrono::milliseconds(1));
  progress.done("c");  // 120 ms after the start
  clock.advance(std::chrono::milliseconds(500));
  progress.done("d");
  progress.looked_at("read too soon");
  clock.advance(std::chrono::milliseconds(120));
  progress.looked_at("read later");  // the count again, naming what is being read
  progress.done("e");                // the last, however soon
  progress.done("more than announced");
  EXPECT_EQ(told, (std::vector<Told>{{"", 0, 5},
                                     {"c", 3, 5},
                                     {"d", 4, 5},
                                     {"read later", 4, 5},
                                     {"e", 5, 5}}));
  EXPECT_EQ(progress.completed(), 5u);
}

// Installing counts each entry of the previous activation and each staged file once, from
// every copying thread, rising one at a time to the total.
TEST_F(CreatedFoldersTest, ActivationTellsEveryRevertedAndInstalledFileOnce) {
  fs::create_directories(state_);
  fs::create_directories(profile_);
  put(game_ / "Data/a.esp", "player's a");
  std::vector<StagedFile> first;
  for (int i = 0; i < 90; ++i) first.push_back(game("Data/first/" + std::to_string(i) + ".esp"));
  first.push_back(game("Data/a.esp"));
  ASSERT_TRUE(activate_staged_files(first, state_, game_, profile_).ok());
  std::vector<StagedFile> second = {first[0], game("Data/a.esp")};  // the first stays in place
  second.back().sha256 = first.back().sha256;
  for (int i = 0; i < 80; ++i) second.push_back(game("Data/second/" + std::to_string(i) + ".esp"));
  put(game_ / "Data/second/7.esp", "player's 7");  // backed up first

  const std::uint64_t total = first.size() + second.size();
  EveryLookLater clock;
  std::mutex mutex;
  std::vector<Told> told;
  InstallProgress progress(
      total,
      [&](std::string_view file, std::uint64_t done, std::uint64_t all) {
        std::lock_guard lock(mutex);
        told.push_back({std::string(file), done, all});
      },
      clock);
  progress.start();
  auto result = activate_staged_files(second, state_, game_, profile_, shutdown_signal(), nullptr,
                                      &progress);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(told.front(), (Told{"", 0, total}));
  EXPECT_EQ(told.back().completed, total);
  // Each unit told once as it is done; between them the count may be told again while the
  // previous activation's files are read, never lower.
  std::multiset<std::string> named;
  std::uint64_t count = 0;
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_EQ(told[i].total, total);
    if (told[i].completed == count) continue;
    EXPECT_EQ(told[i].completed, count + 1);
    count = told[i].completed;
    named.insert(told[i].file);
  }
  std::multiset<std::string> expected;
  for (const StagedFile& file : first) expected.insert(file.target);
  for (const StagedFile& file : second) expected.insert(file.target);
  EXPECT_EQ(named, expected);
  // A backup being taken is told too, without a unit of its own.
  EXPECT_EQ(std::count_if(told.begin(), told.end(),
                          [](const Told& t) { return t.file == "Data/second/7.esp"; }),
            2);
}

// A revert puts originals back in batches: a folder that lost many added files is flushed once,
// not once per file, and each original is flushed once before it is moved into place.
std::mutex g_flush_mutex;
std::map<ino_t, int> g_folder_flushes;
int g_file_flushes = 0;
void count_flush(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  std::lock_guard lock(g_flush_mutex);
  if (S_ISDIR(info.st_mode)) {
    ++g_folder_flushes[info.st_ino];
  } else {
    ++g_file_flushes;
  }
}

TEST_F(CreatedFoldersTest, RestoreFlushesEachFolderOnceForAllItsFiles) {
  fs::create_directories(state_);
  fs::create_directories(profile_);
  std::vector<StagedFile> staged;
  for (int i = 0; i < 10; ++i) {
    put(game_ / ("Data/o" + std::to_string(i) + ".esp"), "original " + std::to_string(i));
    staged.push_back(game("Data/o" + std::to_string(i) + ".esp"));
  }
  for (int i = 0; i < 50; ++i) staged.push_back(game("Data/Many/" + std::to_string(i) + ".esp"));
  ASSERT_TRUE(activate_staged_files(staged, state_, game_, profile_).ok());
  const ino_t many = inode_of(game_ / "Data/Many");
  {
    std::lock_guard lock(g_flush_mutex);
    g_folder_flushes.clear();
    g_file_flushes = 0;
  }
  platform::set_flush_hook(&count_flush);
  auto restored = restore_activation(game_, profile_);
  platform::set_flush_hook(nullptr);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(fs::exists(game_ / "Data/Many"));
  std::lock_guard lock(g_flush_mutex);
  EXPECT_EQ(g_folder_flushes[many], 1);
  for (const auto& [inode, count] : g_folder_flushes) EXPECT_LE(count, 2) << inode;
  // Ten originals, then the journal once for the files and once for the folder.
  EXPECT_EQ(g_file_flushes, 10 + 2);
}

}  // namespace
}  // namespace noxar::connection
