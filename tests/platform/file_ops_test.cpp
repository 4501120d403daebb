/*
 * Checks the wrappers for replacing, creating and flushing files on real files in a scratch
 * folder, and compares their error texts word for word with the system's. Descriptor ownership is
 * checked by asking the kernel whether a number is still open. The folder lookups read a
 * FakeEnvironment, so their tables can vary HOME and the XDG variables without changing the real
 * environment. The home folder test also reads the real password database, so its expected values
 * are worked out at run time.
 */
#include "platform/file_ops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/environment.hpp"
#include "fakes/file_text.hpp"
#include "platform/known_folders.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;

class FileOpsTest : public testing::Test {
 protected:

  noxar_test::ScratchDir scratch_;
  // Bound through scratch_, which therefore has to stay declared above it: members are initialised
  // in declaration order.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(FileOpsTest, ReplaceFileMovesOverTheTarget) {
  put(dir_ / "state.json.tmp", "new");
  put(dir_ / "state.json", "old");
  ASSERT_TRUE(replace_file(dir_ / "state.json.tmp", dir_ / "state.json").ok());
  EXPECT_EQ(slurp(dir_ / "state.json"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "state.json.tmp"));

  // A failed replace must leave the target alone, so the file still holds "new" from the first
  // replace.
  const auto missing = replace_file(dir_ / "absent", dir_ / "state.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(slurp(dir_ / "state.json"), "new");
}

TEST_F(FileOpsTest, CreateExclusiveRefusesExistingFilesAndLinks) {
  auto created = create_exclusive(dir_ / "probe.tmp");
  ASSERT_TRUE(created.ok()) << created.error();
  // Without the close-on-exec flag, a program started while the file is open would inherit the
  // descriptor.
  EXPECT_NE(::fcntl(created->get(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(::write(created->get(), "abc", 3), 3);
  EXPECT_TRUE(sync_file(created->get()).ok());
  created->reset();
  EXPECT_EQ(slurp(dir_ / "probe.tmp"), "abc");

  const auto again = create_exclusive(dir_ / "probe.tmp");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "File exists");

  // The link dangles on purpose: an open that followed it would create "elsewhere", so both the
  // refusal and the absence of that file are checked.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  EXPECT_FALSE(create_exclusive(dir_ / "link").ok());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(FileOpsTest, SyncPathAndDirReportTheSystemError) {
  put(dir_ / "f", "x");
  EXPECT_TRUE(sync_path(dir_ / "f").ok());
  EXPECT_TRUE(sync_dir(dir_).ok());
  // The same regular file that sync_path accepts is refused here, so sync_dir has to insist on a
  // folder.
  EXPECT_EQ(sync_dir(dir_ / "f").error(), "Not a directory");
  EXPECT_EQ(sync_path(dir_ / "none").error(), "No such file or directory");
}

TEST(UniqueFdTest, ClosesOnResetAndMove) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  {
    UniqueFd read_end(fds[0]);
    UniqueFd moved = std::move(read_end);
    // The moved-from object must give up the number. Otherwise both destructors would close it,
    // and the second close could hit a descriptor opened in between.
    EXPECT_FALSE(read_end.valid());
    EXPECT_EQ(moved.get(), fds[0]);
  }
  // fcntl gives -1 for a number that is not open, which proves the close as long as nothing has
  // reused the number since.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed with the moved-to owner
  write_end.reset();
  EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
}

TEST(KnownFolders, XdgVariablesThenHome) {
  struct Case {
    FakeEnvironment env;
    std::optional<fs::path> roaming, local, documents;
  };
  // An empty XDG value and a relative one count as unset, so the third row falls back to the
  // folders under HOME. In the last row XDG_DATA_HOME is enough for the data folder, while the
  // other two need HOME and give nothing.
  Case cases[] = {
      {{{"HOME", "/home/p"}}, "/home/p/.local/share", "/home/p/.cache", "/home/p/Documents"},
      {{{"HOME", "/home/p"},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"},
        {"XDG_DOCUMENTS_DIR", "/docs"}},
       "/data",
       "/cache",
       "/docs"},
      {{{"HOME", "/home/p"}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", "relative"}},
       "/home/p/.local/share",
       "/home/p/.cache",
       "/home/p/Documents"},
      {{{"HOME", ""}}, std::nullopt, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{{"XDG_DATA_HOME", "/data"}}, "/data", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roaming_data_dir(c.env), c.roaming);
    EXPECT_EQ(user_cache_dir(c.env), c.local);
    EXPECT_EQ(documents_dir(c.env), c.documents);
  }
}

// The home folder comes from HOME and from the password database, since a changed HOME leaves
// the user's name in the other.
TEST(KnownFolders, HomeFoldersFromTheVariableAndThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid may return static storage that a later lookup overwrites. The
  // loop below cuts trailing slashes but keeps a lone "/": "/home/p//" becomes "/home/p".
  std::string database = entry->pw_dir;
  while (database.size() > 1 && database.back() == '/') database.pop_back();
  // Adds the database folder after the given ones, unless it is already listed or is empty or "/".
  // With "/home/p" in the database, {"/srv/players/anna"} becomes that folder followed by
  // "/home/p".
  const auto with_database = [&](std::vector<std::string> folders) {
    if (database.size() > 1 &&
        std::find(folders.begin(), folders.end(), database) == folders.end()) {
      folders.push_back(database);
    }
    return folders;
  };
  struct Case {
    FakeEnvironment env;
    std::vector<std::string> expected;
  };
  // A relative, root, empty or unset HOME adds nothing, and a HOME equal to the database folder
  // must not list it twice.
  Case cases[] = {
      {{{"HOME", "/srv/players/anna"}}, with_database({"/srv/players/anna"})},
      {{{"HOME", "/srv/players/anna//"}}, with_database({"/srv/players/anna"})},
      {{{"HOME", "relative/anna"}}, with_database({})},
      {{{"HOME", "/"}}, with_database({})},
      {{{"HOME", ""}}, with_database({})},
      {{}, with_database({})},
      {{{"HOME", database}}, with_database({})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home_folders(c.env), c.expected) << c.env.get("HOME").value_or("<unset>");
  }
}

}  // namespace
}  // namespace noxar::platform
