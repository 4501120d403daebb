/*
 * Checks server load orders, turns them into the text files the game reads, and stages these with
 * the client settings for an activation. The pure functions are tested first on names and exact
 * bytes. The fixture then calls stage_generated_files with a journal, a request and an order, and
 * reads the staged cache files back. Where the earlier client settings come from is the delicate
 * part: the journal decides between the file in the game folder, its backup and no file at all.
 */
#include "connection/generated/load_order.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/sha256.hpp"
#include "connection/generated/client_settings.hpp"
#include "connection/journal_fixture.hpp"
#include "fakes/deadline.hpp"

namespace noxar::connection {
namespace {

using namespace testing_support;

TEST(CheckLoadOrder, TableOfEntries) {
  struct Case {
    std::vector<std::string> entries;
    std::string error;  // empty: accepted
  };
  // A name needs at least one character before its extension: ".esp" is refused, while "..esp"
  // passes with a dot as its name. "x." fails earlier, in the path check, because Windows does not
  // keep a final dot.
  const std::vector<Case> cases = {
      {{}, "Server load order is empty/too large"},
      {{"Skyrim.ESM", "a.esp", "b.EsL", "c.d.esm", "..esp"}, ""},
      {{"Readme.txt"}, "Invalid/duplicate plugin in load order: Readme.txt"},
      {{"esp"}, "Invalid/duplicate plugin in load order: esp"},
      {{"a.esp", ".esp"}, "Invalid/duplicate plugin in load order: .esp"},
      {{"x."}, "Unsafe Windows path: x."},
      {{"Mods/x.esp"}, "Expected filename, got Mods/x.esp"},
      {{"MyMod.esp", "mymod.ESP"}, "Invalid/duplicate plugin in load order: mymod.ESP"},
      {{"Ä.esp", "ä.esp"}, ""},  // only A to Z are folded
  };
  for (const Case& c : cases) {
    auto names = check_load_order(c.entries);
    if (c.error.empty()) {
      EXPECT_TRUE(names.ok()) << names.error();
    } else {
      ASSERT_FALSE(names.ok()) << c.error;
      EXPECT_EQ(names.error(), c.error);
    }
  }
  // The result is in lower case and sorted, so Skyrim.ESM comes after myserver.esp. It suits
  // lookups; the load order itself has to be taken from the original entries.
  auto names = check_load_order({"Skyrim.ESM", "MyServer.esp"});
  ASSERT_TRUE(names.ok());
  EXPECT_THAT(*names, ::testing::ElementsAre("myserver.esp", "skyrim.esm"));
}

TEST(CheckLoadOrder, AtMost4096Entries) {
  std::vector<std::string> entries;
  // The names run from p0.esp to p4095.esp, so none is a duplicate and the count alone decides.
  // One more entry makes 4097 and is refused with the text also used for an empty order.
  for (int i = 0; i < 4096; ++i) entries.push_back("p" + std::to_string(i) + ".esp");
  EXPECT_TRUE(check_load_order(entries).ok());
  entries.push_back("last.esp");
  EXPECT_EQ(check_load_order(entries).error(), "Server load order is empty/too large");
}

TEST(ProfileFiles, ExactBytes) {
  const std::vector<std::string> order = {"Skyrim.esm", "Update.esm", "ccXYZ001-Mod.esl",
                                          "MyServer.esp"};
  // The star marks a plugin as active. Each line ends in CR LF, the last one included.
  EXPECT_EQ(plugins_txt_content(order),
            "# Managed by Noxar Launcher\r\n*Skyrim.esm\r\n*Update.esm\r\n*ccXYZ001-Mod.esl\r\n"
            "*MyServer.esp\r\n");
  // The same list without stars: this file records the order and not which plugins are active.
  EXPECT_EQ(loadorder_txt_content(order),
            "# Managed by Noxar Launcher\r\nSkyrim.esm\r\nUpdate.esm\r\nccXYZ001-Mod.esl\r\n"
            "MyServer.esp\r\n");
  // This file has no heading and no line end after the last name; CR LF stands between names.
  EXPECT_EQ(skyrim_ccc_content(order), "ccXYZ001-Mod.esl");
  // The two letters match in either case and the extension plays no part, while "c.esp" in the
  // next check has just one of them.
  EXPECT_EQ(skyrim_ccc_content({"CCabc-Mod.esl", "x.esp", "cCd.esm"}), "CCabc-Mod.esl\r\ncCd.esm");
  EXPECT_EQ(skyrim_ccc_content({"x.esp", "c.esp"}), "");
}

// The journal and the request are members that each generate() call reads afresh, so a test can
// change them, or the files on disk, between calls and compare the outcomes.
class GeneratedFilesTest : public ::testing::Test {
 protected:
  GeneratedFilesTest() {
    request_.ip = "10.0.0.5";
    request_.port = 7777;
    request_.offline = true;
    request_.operation_id = "op";
  }

  Result<std::vector<StagedFile>> generate(const std::vector<std::string>& order) {
    std::vector<StagedFile> staged;
    // Stands for a file staged earlier in the same run. It is checked afterwards and then removed,
    // so the indexes in the tests count the generated files from 0.
    staged.push_back(StagedFile{"Data/earlier.esp", cache_ / "x", std::string(64, '0')});
    const GeneratedFilesInput input{journal_, state_, game_, request_, "10.0.0.5", order, cache_};
    Status status = stage_generated_files(input, staged);
    if (!status) return std::move(status).take_error();
    EXPECT_EQ(staged.front().target, "Data/earlier.esp") << "appends, never replaces";
    staged.erase(staged.begin());
    return staged;
  }

  // Puts the root in front of each target, since the same relative path could belong to either
  // folder.
  std::vector<std::string> targets(const std::vector<StagedFile>& staged) {
    std::vector<std::string> names;
    for (const auto& file : staged)
      names.push_back(std::string(install_root_text(file.root)) + ":" + file.target);
    return names;
  }

  // The client settings are staged first, hence index 0; at() throws instead of reading past an
  // empty list.
  json::Value settings_of(const std::vector<StagedFile>& staged) {
    return json::parse(slurp(staged.at(0).source)).value();
  }

  ScratchDir scratch_;
  fs::path game_ = scratch_.path() / "game";
  fs::path state_ = game_ / ".noxar-launcher";
  fs::path cache_ = scratch_.path() / "cache";
  fs::path settings_file_ = game_ / "Data/Platform/Plugins/noxar5-client-settings.txt";
  Journal journal_;
  ConnectRequest request_;
};

TEST_F(GeneratedFilesTest, StagesEveryFileInOrderWithItsContent) {
  fs::create_directories(game_);
  auto staged = generate({"Skyrim.esm", "ccXYZ001-Mod.esl", "MyServer.esp"});
  ASSERT_TRUE(staged.ok()) << staged.error();
  // The tests below rely on this order: settings at 0, the two profile files at 1 and 2, and
  // Skyrim.ccc, when present, at 3.
  EXPECT_THAT(
      targets(*staged),
      ::testing::ElementsAre("Game:Data/Platform/Plugins/noxar5-client-settings.txt",
                             "Profile:plugins.txt", "Profile:loadorder.txt", "Game:Skyrim.ccc",
                             "Game:Data/Platform/Plugins/auth-data-no-load.js",
                             "Game:Data/Platform/Plugins/auth-data-no-load.txt"));
  for (const auto& file : *staged) {
    const std::string bytes = slurp(file.source);
    // The bytes are hashed again from disk, which ties the recorded digest, the cache file's name
    // and its content together.
    EXPECT_EQ(file.sha256, common::sha256_hex(bytes)) << file.target;
    EXPECT_EQ(file.source, cache_ / file.sha256) << file.target;
  }
  EXPECT_EQ(slurp((*staged)[1].source),
            "# Managed by Noxar Launcher\r\n*Skyrim.esm\r\n*ccXYZ001-Mod.esl\r\n*MyServer.esp\r\n");
  EXPECT_EQ(slurp((*staged)[2].source),
            "# Managed by Noxar Launcher\r\nSkyrim.esm\r\nccXYZ001-Mod.esl\r\nMyServer.esp\r\n");
  EXPECT_EQ(slurp((*staged)[3].source), "ccXYZ001-Mod.esl");
  EXPECT_EQ(slurp((*staged)[4].source), "//null");
  EXPECT_EQ(slurp((*staged)[5].source), "//null");
  EXPECT_EQ(settings_of(*staged)["server-port"], 7777);
  EXPECT_FALSE(fs::exists(settings_file_)) << "nothing is written into the game folder";
}

TEST_F(GeneratedFilesTest, SkyrimCccOnlyWhenTheGameHasOneOrTheOrderNamesACcPlugin) {
  fs::create_directories(game_);
  auto without = generate({"Skyrim.esm", "MyServer.esp"});
  ASSERT_TRUE(without.ok()) << without.error();
  // The six files of the full set less Skyrim.ccc, which is neither in the game folder nor called
  // for by a plugin in the order.
  EXPECT_EQ(without->size(), 5u);
  for (const auto& file : *without) EXPECT_NE(file.target, "Skyrim.ccc");

  auto upper = generate({"CCABC-Mod.esl"});
  ASSERT_TRUE(upper.ok()) << upper.error();
  ASSERT_EQ(upper->size(), 6u);
  EXPECT_EQ(slurp((*upper)[3].source), "CCABC-Mod.esl");

  // A list already in the game folder has to be replaced even when the order names no such plugin;
  // otherwise the game would go on reading ccOld.esl.
  put(game_ / "Skyrim.ccc", "ccOld.esl\r\n");
  auto existing = generate({"Skyrim.esm"});
  ASSERT_TRUE(existing.ok()) << existing.error();
  ASSERT_EQ(existing->size(), 6u);
  EXPECT_EQ((*existing)[3].target, "Skyrim.ccc");
  EXPECT_EQ(fs::file_size((*existing)[3].source), 0u) << "an empty list replaces the old one";
}

TEST_F(GeneratedFilesTest, ClientSettingsBaseIsTheFileBeforeAnyActivation) {
  // Before the first activation: the player's own file.
  put(settings_file_, R"({"own": "key", "server-ip": "old"})");
  auto first = generate({"a.esp"});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(settings_of(*first)["own"], "key");

  // After the launcher replaced it: its backup, not the launcher's output in the game folder.
  put(settings_file_, R"({"launcher": "output"})");
  put(state_ / "backups/0", R"({"own": "key"})");
  // The entry spells the path in other letter case and must still be found, as Windows treats both
  // as one file. Its backup path is relative to the state folder.
  journal_.entries.push_back(JournalEntry{InstallRoot::Game,
                                          "DATA/platform/plugins/NOXAR5-client-settings.txt",
                                          "backups/0", std::string(64, 'a'), std::string(64, 'b')});
  auto second = generate({"a.esp"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(settings_of(*second)["own"], "key");
  EXPECT_FALSE(settings_of(*second).contains("launcher"));

  // A file the launcher added: rebuilt from the request alone.
  journal_.entries.back().backup.reset();
  // An entry without a backup says there was no file before the activation. What stands in the
  // game folder is then the launcher's own output and is ignored.
  auto third = generate({"a.esp"});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_FALSE(settings_of(*third).contains("own"));
  EXPECT_FALSE(settings_of(*third).contains("launcher"));

  // A Profile entry of the same path is not the settings file.
  journal_.entries.back().root = InstallRoot::Profile;
  // With the root changed, no entry covers the settings file any longer, so the file in the game
  // folder counts as the player's again.
  auto profile = generate({"a.esp"});
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(settings_of(*profile)["launcher"], "output");
}

TEST_F(GeneratedFilesTest, FailuresOfTheBase) {
  put(settings_file_, "{not json");
  auto invalid = generate({"a.esp"});
  ASSERT_FALSE(invalid.ok());
  EXPECT_THAT(invalid.error(), ::testing::StartsWith("Existing client settings are invalid: "));
  // The settings are built before anything is written, so a bad file leaves not even a cache
  // folder behind.
  EXPECT_FALSE(fs::exists(cache_)) << "nothing staged before the settings file stood";

  fs::remove(settings_file_);
  fs::create_directories(settings_file_);
  auto folder = generate({"a.esp"});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory") << "a read failure is the bare description";

  // A pipe in the settings file's place fails the preparation instead of holding it forever.
  fs::remove(settings_file_);
  // The folder from the step before was empty, so the removal could clear it and the pipe can take
  // its place.
  ASSERT_EQ(::mkfifo(settings_file_.c_str(), 0644), 0);
  {
    noxar_test::Watchdog watchdog("client settings base read from a pipe");
    EXPECT_EQ(generate({"a.esp"}).error(), settings_file_.string() + ": Not a regular file");
  }

  // The pipe still stands in the game folder, but the entry sends the read to its backup. The
  // error about the absent backup shows that there is no fallback to the file in the game folder.
  journal_.entries.push_back(JournalEntry{InstallRoot::Game, std::string(kClientSettingsPath),
                                          "backups/missing", std::nullopt, std::string(64, 'b')});
  auto missing = generate({"a.esp"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  fs::create_directories(scratch_.path() / "elsewhere");
  fs::create_directories(state_);
  // The link's target holds no file named 0. The error names the link, so the path is checked
  // before the backup is opened.
  fs::create_symlink(scratch_.path() / "elsewhere", state_ / "backups");
  journal_.entries.back().backup = "backups/0";
  auto linked = generate({"a.esp"});
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "Links/junctions are not allowed: " + (state_ / "backups").string());
}

TEST_F(GeneratedFilesTest, RequestFailuresPassThrough) {
  fs::create_directories(game_);
  // The name is checked while the settings are built, and its code reaches the caller without
  // added context.
  request_.player_name = "<bad>";
  EXPECT_EQ(generate({"a.esp"}).error(), "[PLAYER_NAME_INVALID]");
}

}  // namespace
}  // namespace noxar::connection
