/*
 * Pins the activation journal's file form byte for byte and the way it is read back. Entries go
 * through the one-shot writer, the text builder and a writer that keeps its text up to date, and
 * all must agree, while the reader must return what was written. Hand-made files then show what
 * the reader tolerates, such as left-out optional keys, and what it refuses, with the exact error.
 * The last test covers the path rules that single out load-order files and mutable files.
 */
#include "connection/files/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connection/journal_fixture.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// As long as a SHA-256 in hex. Two different values, so an original hash and an installed hash
// that changed places would show.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

class JournalTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  // Not created here: the first write has to make the folder itself, and a read has to cope with
  // its absence.
  fs::path state_ = scratch_.path() / ".noxar-launcher";
};

TEST_F(JournalTest, WrittenPrettyInKeyOrderWithNullsAndNoFinalLineBreak) {
  // One entry with all optional values set and one with none, which must be written as null rather
  // than left out.
  std::vector<JournalEntry> entries = {
      {InstallRoot::Game, "Data/x.esp", "backups/0", kA, kB, false},
      {InstallRoot::Profile, "plugins.txt", std::nullopt, std::nullopt, kB, false},
  };
  ASSERT_TRUE(write_journal(state_, entries).ok());
  EXPECT_EQ(slurp(state_ / "active.json"),
            "{\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"root\": \"Game\",\n"
            "      \"path\": \"Data/x.esp\",\n"
            "      \"backup\": \"backups/0\",\n"
            "      \"original_hash\": \"" +
                kA +
                "\",\n"
                "      \"installed_hash\": \"" +
                kB +
                "\",\n"
                "      \"mutable\": false\n"
                "    },\n"
                "    {\n"
                "      \"root\": \"Profile\",\n"
                "      \"path\": \"plugins.txt\",\n"
                "      \"backup\": null,\n"
                "      \"original_hash\": null,\n"
                "      \"installed_hash\": \"" +
                kB +
                "\",\n"
                "      \"mutable\": false\n"
                "    }\n"
                "  ]\n"
                "}");
  auto read = read_journal(state_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->entries, entries);

  // An empty list stays on one line as [], the same text a finished restore is expected to leave
  // behind.
  ASSERT_TRUE(write_journal(state_, {}).ok());
  EXPECT_EQ(slurp(state_ / "active.json"), "{\n  \"entries\": []\n}");
}

// The kept text must stay byte for byte the file form while entries come and go.
TEST_F(JournalTest, KeptTextMatchesTheFileFormThroughPushAndPop) {
  // Covers null and set backups, both values of mutable, and a path with quotes and a line break,
  // which JSON must escape: the entry's text is then longer than its raw path.
  const std::vector<JournalEntry> entries = {
      {InstallRoot::Game, "Data/x.esp", "backups/0", kA, kB, false},
      {InstallRoot::Profile, "plugins.txt", std::nullopt, std::nullopt, kB, false},
      {InstallRoot::Game, "Data/Platform/Plugins/auth-data-no-load.js", std::nullopt, std::nullopt,
       kA, true},
      {InstallRoot::Game, "Data/\"quoted\"\n.esp", std::nullopt, std::nullopt, kA, false},
  };
  JournalWriter writer(state_);
  EXPECT_EQ(writer.text(), journal_text({}));
  // After the n-th push the kept text must equal one built afresh from the first n entries, so a
  // misplaced comma or bracket shows at the very step that caused it.
  for (std::size_t n = 1; n <= entries.size(); ++n) {
    writer.push(entries[n - 1]);
    EXPECT_EQ(writer.text(), journal_text({entries.begin(), entries.begin() + n}));
  }
  ASSERT_TRUE(writer.write().ok());
  EXPECT_EQ(slurp(state_ / "active.json"), journal_text(entries));
  // Tests n and then lowers it: with 4 entries the body sees 3, 2, 1, 0, the number left after
  // each pop. A plain n >= 0 would never end, as n is unsigned.
  for (std::size_t n = entries.size(); n-- > 0;) {
    writer.pop();
    EXPECT_EQ(writer.text(), journal_text({entries.begin(), entries.begin() + n}));
  }
  // Starting from loaded entries must give the same text as pushing them one by one.
  JournalWriter loaded(state_, entries);
  EXPECT_EQ(loaded.text(), journal_text(entries));

  // The folders an activation created follow the entries, with or without entries beside them.
  const std::vector<CreatedFolder> folders = {{InstallRoot::Game, "Data/Meshes"},
                                              {InstallRoot::Profile, "Saves/\"odd\" name"}};
  // With n = 0 the folders follow the one-line [], with n = 1 a list closed on its own line; the
  // text before them differs, so both are tried.
  for (std::size_t n = 0; n <= 1; ++n) {
    const std::vector<JournalEntry> some(entries.begin(), entries.begin() + n);
    JournalWriter with_folders(state_, some, folders);
    EXPECT_EQ(with_folders.text(), journal_text(some, folders));
    ASSERT_TRUE(with_folders.write().ok());
    auto read = read_journal(state_);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->entries, some);
    EXPECT_EQ(read->created_folders, folders);
    // An empty folder list drops the whole key, so after a write it would read back as no value,
    // not as an empty list.
    with_folders.set_folders({});
    EXPECT_EQ(with_folders.text(), journal_text(some));
  }
  // Written out in full because the comparisons above use journal_text as their measure and could
  // not notice a mistake in it.
  EXPECT_EQ(journal_text({}, {{InstallRoot::Game, "Data/New"}}),
            "{\n  \"entries\": [],\n  \"created_folders\": [\n    {\n      \"root\": \"Game\",\n"
            "      \"path\": \"Data/New\"\n    }\n  ]\n}");
}

TEST_F(JournalTest, MissingJournalIsEmptyAndOptionalKeysDefault) {
  // Neither the folder nor the file exists yet: that means nothing is activated, not an error.
  auto none = read_journal(state_);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->entries.empty());

  // The first entry leaves out backup, original_hash and mutable and adds an unknown key, which is
  // ignored. The second is an array, its values taken in the order root, path, backup,
  // original_hash, installed_hash, mutable.
  put(state_ / "active.json",
      "{\"entries\": [{\"root\": \"Game\", \"path\": \"Data/a.esp\", \"installed_hash\": \"" + kA +
          "\", \"extra\": 1},"
          " [\"Profile\", \"loadorder.txt\", null, null, \"" +
          kB + "\", true]]}");
  auto read = read_journal(state_);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->entries.size(), 2u);
  EXPECT_EQ(read->entries[0],
            (JournalEntry{InstallRoot::Game, "Data/a.esp", std::nullopt, std::nullopt, kA, false}));
  EXPECT_EQ(read->entries[1], (JournalEntry{InstallRoot::Profile, "loadorder.txt", std::nullopt,
                                            std::nullopt, kB, true}));
  // Written before created folders were kept: none.
  EXPECT_FALSE(read->created_folders.has_value());
}

TEST_F(JournalTest, InvalidJournalsNameTheReasonAndPosition) {
  // The other required keys, so that in the case using it the root is the only thing wrong.
  const std::string entry_rest = "\"path\": \"a\", \"installed_hash\": \"h\"";
  // An existing but empty file is an error, while a missing one reads as an empty journal. A
  // repeated key is refused even when both values are the same, so neither silently wins.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty file", "", "EOF while parsing a value"},
      {"lower-case root", "{\"entries\": [{\"root\": \"game\", " + entry_rest + "}]}",
       "unknown variant `game`"},
      {"key twice", "{\"entries\": [], \"entries\": []}", "duplicate field `entries`"},
      {"no entries", "{}", "missing field `entries`"},
      {"no installed hash", "{\"entries\": [{\"root\": \"Game\", \"path\": \"a\"}]}",
       "missing field `installed_hash`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(state_ / "active.json", c.text);
    auto read = read_journal(state_);
    ASSERT_FALSE(read.ok());
    EXPECT_THAT(read.error(), StartsWith("Invalid activation journal: "));
    EXPECT_THAT(read.error(), HasSubstr(c.reason));
    EXPECT_THAT(read.error(), HasSubstr(" at line "));
  }
}

TEST_F(JournalTest, UnreadableJournalAndLinkedStateFolder) {
  fs::create_directories(state_ / "active.json");  // a folder cannot be read as a file
  auto read = read_journal(state_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Read activation journal: Is a directory");

  // A pipe is refused without waiting for a writer; a file above the cap is refused unread (a
  // sparse file, so the test writes nothing).
  fs::remove_all(state_ / "active.json");
  ASSERT_EQ(::mkfifo((state_ / "active.json").c_str(), 0644), 0);
  read = read_journal(state_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Read activation journal: Not a regular file");
  fs::remove(state_ / "active.json");
  put(state_ / "active.json", "");
  // One byte over the cap, all of it a hole in the file.
  fs::resize_file(state_ / "active.json", kMaxJournalBytes + 1);
  read = read_journal(state_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Read activation journal: File too large");
  // Exactly at the cap the size is accepted: the error now comes from the parser, since zero bytes
  // are not JSON, which shows the limit is inclusive.
  fs::resize_file(state_ / "active.json", kMaxJournalBytes);
  read = read_journal(state_);
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.error(), StartsWith("Invalid activation journal: "));

  fs::remove_all(state_);
  fs::create_directories(scratch_.path() / "real");
  // The link leads to a real, empty folder. Followed, it would read as a missing journal and so as
  // nothing to restore; the error shows the link itself is refused.
  fs::create_symlink(scratch_.path() / "real", state_);
  read = read_journal(state_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Links/junctions are not allowed: " + state_.string());
}

TEST(JournalRulesTest, LoadOrderFilesAndMutablePaths) {
  // The root, the whole path and the name all count, but not letter case: plugins.txt belongs to
  // the profile root only, Skyrim.ccc to the game root only, and neither counts inside a
  // subfolder.
  const struct {
    InstallRoot root;
    const char* path;
    bool load_order;
  } cases[] = {
      {InstallRoot::Profile, "plugins.txt", true},    {InstallRoot::Profile, "PLUGINS.TXT", true},
      {InstallRoot::Profile, "LoadOrder.txt", true},  {InstallRoot::Game, "skyrim.CCC", true},
      {InstallRoot::Game, "plugins.txt", false},      {InstallRoot::Profile, "Skyrim.ccc", false},
      {InstallRoot::Profile, "x/plugins.txt", false}, {InstallRoot::Game, "Data/Skyrim.ccc", false},
  };
  for (const auto& c : cases) {
    JournalEntry entry{c.root, c.path, std::nullopt, std::nullopt, kA, false};
    EXPECT_EQ(is_load_order_file(entry), c.load_order) << c.path;
  }
  EXPECT_TRUE(is_mutable_path("Data/Platform/Plugins/auth-data-no-load.js"));
  EXPECT_TRUE(is_mutable_path("Data/Platform/Plugins/auth-data-no-load.txt"));
  // Unlike the load-order names, mutable paths are matched with exact case, and the extension is
  // part of the match.
  EXPECT_FALSE(is_mutable_path("data/Platform/Plugins/auth-data-no-load.js"));
  EXPECT_FALSE(is_mutable_path("Data/Platform/Plugins/auth-data-no-load"));
}

}  // namespace
}  // namespace noxar::connection
