// The preparation end to end against fake game servers and a fake Skyrim folder.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "common/sha256.hpp"
#include "connection/downloads/size_limits.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/restore.hpp"
#include "platform/file_lock.hpp"
#include "preparation_fixture.hpp"

namespace noxar::connection {
namespace {

using testing_support::kRuntimeFiles;
using testing_support::put;
using testing_support::slurp;
using testing_support::snapshot;
using testing_support::tree;
using testing_support::without_state;
namespace fs = std::filesystem;
using fakes::FakeGameServer;
using Stages = std::vector<std::pair<std::string, std::string>>;

class Preparation : public testing_support::PreparationFixture {};

TEST_F(Preparation, LauncherServerFromScratchThenFromTheCache) {
  const auto original_game = snapshot(game_);
  const auto original_profile = snapshot(profile_);

  auto first = prepare(request_for(launcher_));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->resource_url, launcher_.base_url());
  EXPECT_EQ(first->downloaded_files, 2u);
  EXPECT_EQ(first->cached_files, 0u);
  EXPECT_EQ(first->load_order, (std::vector<std::string>{"Skyrim.esm", "ModA.esp"}));
  // 2 downloads + 6 runtime files + settings + plugins.txt + loadorder.txt + 2 markers.
  EXPECT_EQ(first->verified_files, 13u);
  EXPECT_EQ(slurp(game_ / "Data/ModA.esp"), "server A's ModA plugin");
  EXPECT_EQ(slurp(game_ / "Data/Scripts/a.pex"), "server A's script");
  for (const auto& file : kRuntimeFiles) EXPECT_EQ(slurp(game_ / file), "runtime " + file);
  EXPECT_EQ(slurp(profile_ / "plugins.txt"),
            "# Managed by Noxar Launcher\r\n*Skyrim.esm\r\n*ModA.esp\r\n");
  EXPECT_TRUE(fs::exists(game_ / "Data/Platform/Plugins/noxar5-client-settings.txt"));

  // A file's request is told as it starts, maybe before the file ahead of it is settled: the
  // "downloading" events are checked apart from the order of the rest.
  Stages expected = {{"manifest", launcher_.base_url()},
                     {"verifying", "Skyrim.esm"},
                     {"downloaded", "Data/ModA.esp"},
                     {"downloaded", "Data/Scripts/a.pex"},
                     {"verifying", "Skyrim.esm"}};
  expected.emplace_back("runtime", "");  // one per file, in the order the folder lists them
  expected.emplace_back("installing", "");
  expected.emplace_back("ready", "");
  std::set<std::string> runtime;
  std::vector<std::string> requested;
  Stages seen;
  for (auto [stage, file] : stages()) {
    if (stage == "downloading") {
      if (std::find(requested.begin(), requested.end(), file) == requested.end()) {
        requested.push_back(file);
      }
      continue;
    }
    if (stage == "downloaded") {
      EXPECT_TRUE(std::find(requested.begin(), requested.end(), file) != requested.end())
          << file << " downloaded before its request was told";
    }
    if (stage == "runtime") {
      runtime.insert(file);
      if (seen.back().first == "runtime") continue;
      file.clear();
    }
    if (stage == "installing") {
      if (seen.back().first == "installing") continue;  // its counts are checked below
      EXPECT_EQ(file, "");
    }
    seen.emplace_back(stage, file);
  }
  EXPECT_EQ(requested, (std::vector<std::string>{"Data/ModA.esp", "Data/Scripts/a.pex"}));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(runtime, std::set<std::string>(kRuntimeFiles.begin(), kRuntimeFiles.end()));
  const auto last = events_->events().back().payload;
  EXPECT_EQ(last["operationId"], "op-1");
  EXPECT_EQ(last["completed"], 13);
  EXPECT_EQ(last["total"], 13);
  // Installing counts its files (no earlier activation to undo here): from 0, rising, to all.
  const auto installing = installing_counts();
  ASSERT_GE(installing.size(), 2u);
  EXPECT_EQ(installing.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 13}));
  EXPECT_EQ(installing.back(), (std::pair<std::uint64_t, std::uint64_t>{13, 13}));
  for (std::size_t i = 1; i < installing.size(); ++i) {
    EXPECT_GT(installing[i].first, installing[i - 1].first);
    EXPECT_EQ(installing[i].second, 13u);
  }

  // Again: every server file is a cache hit, nothing is fetched but the manifest.
  const std::size_t requests = launcher_.targets().size();
  const std::size_t events_before = events_->events().size();
  auto second = prepare(request_for(launcher_));
  ASSERT_TRUE(second.ok()) << second.error();
  // Installing now also counts the 13 files of the activation it replaces.
  const auto again = installing_counts(events_before);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 26}));
  EXPECT_EQ(again.back(), (std::pair<std::uint64_t, std::uint64_t>{26, 26}));
  EXPECT_EQ(second->downloaded_files, 0u);
  EXPECT_EQ(second->cached_files, 2u);
  EXPECT_EQ(launcher_.targets().size(), requests + 1);
  EXPECT_EQ(slurp(game_ / "Data/ModA.esp"), "server A's ModA plugin");

  // A damaged cache copy is fetched again, in its turn: the other file is still a hit before it.
  // Cache files are only ever replaced whole (the installed one may be the cached file itself).
  std::vector<fs::path> damaged;
  for (const auto& item : fs::recursive_directory_iterator(cache_)) {
    if (item.path().filename() == common::sha256_hex("server A's script")) {
      damaged.push_back(item.path());
    }
  }
  for (const fs::path& path : damaged) {
    put(path.string() + ".new", "server A's scripT");
    fs::rename(path.string() + ".new", path);
  }
  const std::size_t earlier = stages().size();
  auto third = prepare(request_for(launcher_));
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third->downloaded_files, 1u);
  EXPECT_EQ(third->cached_files, 1u);
  const Stages files = {{"cached", "Data/ModA.esp"},
                        {"downloading", "Data/Scripts/a.pex"},
                        {"downloaded", "Data/Scripts/a.pex"}};
  Stages file_stages;
  const Stages all = stages();
  for (auto it = all.begin() + static_cast<std::ptrdiff_t>(earlier); it != all.end(); ++it) {
    if (it->first == "cached" || it->first.starts_with("download")) file_stages.push_back(*it);
  }
  EXPECT_EQ(file_stages, files);
  EXPECT_EQ(slurp(game_ / "Data/Scripts/a.pex"), "server A's script");

  // A restore brings back every original byte of both folders.
  auto restored = restore_activation(game_, profile_);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(without_state(snapshot(game_)), original_game);
  EXPECT_EQ(snapshot(profile_), original_profile);
}

TEST_F(Preparation, ASecondServerReplacesTheFirstOnesFilesAndARestoreUndoesBoth) {
  const auto original_game = snapshot(game_);
  const auto original_profile = snapshot(profile_);
  ASSERT_TRUE(prepare(request_for(launcher_)).ok());

  auto legacy = prepare(request_for(legacy_));
  ASSERT_TRUE(legacy.ok()) << legacy.error();
  EXPECT_EQ(legacy->downloaded_files, 2u);
  EXPECT_EQ(slurp(game_ / "Data/ModA.esp"), "server B's ModA");
  EXPECT_EQ(slurp(game_ / "Data/ModB.esp"), "server B's ModB");
  EXPECT_FALSE(fs::exists(game_ / "Data/Scripts/a.pex"));  // only the first server had it
  EXPECT_EQ(slurp(profile_ / "plugins.txt"),
            "# Managed by Noxar Launcher\r\n*Skyrim.esm\r\n*ModB.esp\r\n*ModA.esp\r\n");

  ASSERT_TRUE(restore_activation(game_, profile_).ok());
  EXPECT_EQ(without_state(snapshot(game_)), original_game);
  EXPECT_EQ(snapshot(profile_), original_profile);
}

TEST_F(Preparation, DownloadsCutShortLeaveTheServerCacheWhenNoOtherPreparationUsesIt) {
  ASSERT_TRUE(prepare(request_for(launcher_)).ok());
  const fs::path server_cache = fs::directory_iterator(cache_)->path();
  const fs::path partial = server_cache / ".tmpPart01";
  put(partial, "the first half of a large download");

  {
    // Another launcher preparing the same server may be writing it.
    platform::UniqueFd other(::open(server_cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(platform::lock_shared(other.get()).ok());
    ASSERT_TRUE(prepare(request_for(launcher_)).ok());
    EXPECT_TRUE(fs::exists(partial));
  }
  auto next = prepare(request_for(launcher_));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->cached_files, 2u);
  for (const auto& item : fs::directory_iterator(server_cache)) {
    EXPECT_FALSE(is_temp_file_name(item.path().filename().string())) << item.path();
  }
}

TEST_F(Preparation, ResourceUrlAndAddressRulesNameTheServerCache) {
  EXPECT_EQ(server_cache_name("10.0.0.5", 7777, "http://10.0.0.5:8080/"),
            common::sha256_hex("10.0.0.5:7777|http://10.0.0.5:8080/"));
  ConnectRequest request = request_for(launcher_);
  request.resource_url = launcher_.base_url().substr(0, launcher_.base_url().size() - 1);
  auto prepared = prepare(request);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared->resource_url, launcher_.base_url());
  EXPECT_TRUE(
      fs::is_directory(cache_ / server_cache_name("127.0.0.1", 7777, launcher_.base_url())));
}

// Each failure before "installing" leaves the game folder (its launcher state included) and the
// profile folder byte for byte as a previous activation left them, and frees the lock.
TEST_F(Preparation, AFailureBeforeInstallingChangesNothing) {
  ASSERT_TRUE(prepare(request_for(launcher_)).ok());
  const auto game_before = snapshot(game_);
  const auto profile_before = snapshot(profile_);
  const fs::path lock_path = game_ / ".noxar-launcher/operation.lock";

  struct Case {
    std::string name;
    std::function<void(ConnectRequest&)> arrange;
    std::string error;  // the whole text, or its beginning when it ends in "…"
    std::function<void()> undo = [] {};
  };
  std::optional<platform::FileLock> held;
  const std::string busy_name = "lock held by another operation";
  std::vector<Case> cases = {
      {"invalid address", [](ConnectRequest& r) { r.ip = " "; },
       "Enter a hostname or IP and a game port from 1 to 65535"},
      {"invalid player name", [](ConnectRequest& r) { r.player_name = std::string(33, 'x'); },
       "[PLAYER_NAME_INVALID]"},
      {busy_name,
       [&](ConnectRequest&) {
         held.emplace(std::move(platform::FileLock::try_lock_exclusive(lock_path)).value());
       },
       "Another launcher operation is already preparing this Skyrim installation",
       [&] { held.reset(); }},
      {"manifest answers 500",
       [&](ConnectRequest&) {
         launcher_.set_fault("api/launcher/manifest", FakeGameServer::Fault::kServerError);
       },
       launcher_.url("api/launcher/manifest") + ": HTTP 500 Internal Server Error…",
       [&] { launcher_.set_fault("api/launcher/manifest", FakeGameServer::Fault::kNone); }},
      {"manifest is not JSON",
       [&](ConnectRequest&) { launcher_.add_document("api/launcher/manifest", "{"); },
       "Invalid manifest from " + launcher_.url("api/launcher/manifest") + ": …",
       [&] { launcher_.add_document("api/launcher/manifest", launcher_manifest_); }},
      {"player's master differs",
       [&](ConnectRequest&) {
         json::Value changed = json::Value::parse(launcher_manifest_);
         changed["requiredLocalFiles"][0]["crc32"] =
             changed["requiredLocalFiles"][0]["crc32"].get<std::int64_t>() + 1;
         launcher_.add_document("api/launcher/manifest", changed.dump());
       },
       "Skyrim.esm: CRC32 differs from the server; use the matching game/mod version",
       [&] { launcher_.add_document("api/launcher/manifest", launcher_manifest_); }},
      {"download fails",
       [&](ConnectRequest&) {
         launcher_.set_fault("api/launcher/files/" + common::sha256_hex("server A's script"),
                             FakeGameServer::Fault::kNotFound);
         fs::remove_all(cache_);
       },
       "Download Data/Scripts/a.pex from " + launcher_.url("api/launcher/files/") +
           common::sha256_hex("server A's script") + ": HTTP 404 Not Found",
       [&] {
         launcher_.set_fault("api/launcher/files/" + common::sha256_hex("server A's script"),
                             FakeGameServer::Fault::kNone);
       }},
      {"runtime file only the previous activation installed",
       [&](ConnectRequest&) { fs::remove(client_ / "Data/Platform/UI/build.js"); },
       "Noxar client runtime missing: Data/Platform/UI/build.js. Select a client package folder "
       "(build/dist/client) or its runtime-manifest.json URL.",
       [&] { put(client_ / "Data/Platform/UI/build.js", "runtime Data/Platform/UI/build.js"); }},
      {"two files for one target",
       [&](ConnectRequest&) { put(client_ / "Data/MODA.ESP", "runtime plugin"); },
       "Duplicate installation target: Data/MODA.ESP",
       [&] { fs::remove(client_ / "Data/MODA.ESP"); }},
      {"two files for one target beyond ASCII case",
       [&](ConnectRequest&) {
         put(client_ / "Data/Textures/Ä.dds", "upper");
         put(client_ / "Data/Textures/ä.dds", "lower");
       },
       "Duplicate installation target: Data/Textures/…",
       [&] { fs::remove_all(client_ / "Data/Textures"); }},
      {"plugin without a published checksum",
       [&](ConnectRequest&) {
         json::Value changed = json::Value::parse(launcher_manifest_);
         changed["loadOrder"].push_back("Other.esp");
         launcher_.add_document("api/launcher/manifest", changed.dump());
       },
       "Server does not publish a checksum for required plugin Other.esp",
       [&] { launcher_.add_document("api/launcher/manifest", launcher_manifest_); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectRequest request = request_for(launcher_);
    c.arrange(request);
    auto result = prepare(request);
    c.undo();
    ASSERT_FALSE(result.ok());
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(snapshot(game_), game_before);
    EXPECT_EQ(snapshot(profile_), profile_before);
    EXPECT_TRUE(platform::FileLock::try_lock_exclusive(lock_path).ok());
  }
  // The installation still works afterwards.
  EXPECT_TRUE(prepare(request_for(launcher_)).ok());
}

// On a fresh installation each failure before "installing" leaves both folders as they were,
// the client plug-in folders included, and "installing" is never announced.
TEST_F(Preparation, AFailureBeforeInstallingLeavesAFreshInstallationAsItWas) {
  const auto game_before = tree(game_);
  const auto profile_before = tree(profile_);
  const std::string moda = "api/launcher/files/" + common::sha256_hex("server A's ModA plugin");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    std::function<void()> undo;
  };
  const std::vector<Case> cases = {
      {"state folder's name taken by a file", [&] { put(game_ / ".noxar-launcher", "a file"); },
       "Create launcher state directory: Not a directory",
       [&] { fs::remove(game_ / ".noxar-launcher"); }},
      {"two files for one target", [&] { put(client_ / "Data/MODA.ESP", "runtime plugin"); },
       "Duplicate installation target: Data/MODA.ESP",
       [&] { fs::remove(client_ / "Data/MODA.ESP"); }},
      {"download fails",
       [&] {
         fs::remove_all(cache_);
         launcher_.set_fault(moda, FakeGameServer::Fault::kNotFound);
       },
       "Download Data/ModA.esp from " + launcher_.url(moda) + ": HTTP 404 Not Found",
       [&] { launcher_.set_fault(moda, FakeGameServer::Fault::kNone); }},
      {"runtime file missing", [&] { fs::remove(client_ / "Data/Platform/UI/build.js"); },
       "Noxar client runtime missing: Data/Platform/UI/build.js. Select a client package folder "
       "(build/dist/client) or its runtime-manifest.json URL.",
       [&] { put(client_ / "Data/Platform/UI/build.js", "runtime Data/Platform/UI/build.js"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::size_t earlier = stages().size();
    auto result = prepare(request_for(launcher_));
    c.undo();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(tree(game_), game_before);
    EXPECT_EQ(tree(profile_), profile_before);
    const Stages seen = stages();
    for (auto it = seen.begin() + static_cast<std::ptrdiff_t>(earlier); it != seen.end(); ++it) {
      EXPECT_NE(it->first, "installing");
    }
  }
  EXPECT_TRUE(prepare(request_for(launcher_)).ok());
}

// The previous activation is checked before anything is fetched: an edited file ends the run
// before the manifest is asked for, let alone a download.
TEST_F(Preparation, AnInstalledFileEditedSinceFailsBeforeAnyRequest) {
  ASSERT_TRUE(prepare(request_for(launcher_)).ok());
  put(game_ / "Data/Scripts/a.pex", "edited by the player");
  fs::remove_all(cache_);
  const std::size_t requests = launcher_.targets().size();
  const auto game_before = snapshot(game_);

  auto result = prepare(request_for(launcher_));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), (game_ / "Data/Scripts/a.pex").string() +
                                " was changed outside the launcher. Keep a copy and restore the "
                                "launcher version before switching servers. Originals are in " +
                                (game_ / ".noxar-launcher").string() + ".");
  EXPECT_EQ(launcher_.targets().size(), requests);
  EXPECT_EQ(snapshot(game_), game_before);
}

// An installed server file may be the cached file itself: edited in place, it is refused as
// changed, and once the player took it away the cached copy it spoiled is fetched anew.
TEST_F(Preparation, AnInstalledFileEditedInPlaceIsFetchedAgainOnceTakenAway) {
  ASSERT_TRUE(prepare(request_for(launcher_)).ok());
  put(game_ / "Data/Scripts/a.pex", "edited by the player");
  auto refused = prepare(request_for(launcher_));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("was changed outside the launcher"), std::string::npos);

  fs::remove(game_ / "Data/Scripts/a.pex");
  auto again = prepare(request_for(launcher_));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(slurp(game_ / "Data/Scripts/a.pex"), "server A's script");
  ASSERT_TRUE(restore_activation(game_, profile_).ok());
  EXPECT_FALSE(fs::exists(game_ / "Data/Scripts/a.pex"));
}

// Server resources arrive exactly as published: a text resource whose host turned its line ends
// into CR LF is refused, never repaired into the declared bytes.
TEST_F(Preparation, ServerResourcesAreNeverLineEndingRepaired) {
  const std::string notes = "first line\nsecond line\n";
  const std::string download = "api/launcher/files/" + common::sha256_hex(notes);
  launcher_.add_file(download, notes);
  launcher_.set_fault(download, FakeGameServer::Fault::kCrlf);
  json::Value manifest = json::Value::parse(launcher_manifest_);
  manifest["resources"].push_back({{"name", "notes.txt"},
                                   {"kind", "config"},
                                   {"size", notes.size()},
                                   {"hash", common::sha256_hex(notes)},
                                   {"path", "Data/Interface/notes.txt"},
                                   {"downloadPath", download}});
  manifest["totalSize"] = manifest["totalSize"].get<std::uint64_t>() + notes.size();
  launcher_.add_document("api/launcher/manifest", manifest.dump());

  auto result = prepare(request_for(launcher_));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Data/Interface/notes.txt: download is larger than declared");
  EXPECT_FALSE(fs::exists(game_ / "Data/Interface/notes.txt"));
}

// An older manifest may list plug-ins the load order leaves out and the base game's own files;
// neither is fetched, and the player's own copy of a base-game file stays.
TEST_F(Preparation, LegacyResourcesOutsideTheLoadOrderOrOfTheBaseGameAreNotDownloaded) {
  put(game_ / "Data/Skyrim - Textures0.bsa", "the player's textures");
  serve_legacy({{"Extra.esp", "mod", "server B's plugin outside the load order"},
                {"Skyrim - Textures0.bsa", "archive", "server B's textures"}});

  auto prepared = prepare(request_for(legacy_));
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared->downloaded_files, 2u);
  EXPECT_FALSE(fs::exists(game_ / "Data/Extra.esp"));
  EXPECT_EQ(slurp(game_ / "Data/Skyrim - Textures0.bsa"), "the player's textures");
  for (const std::string& target : legacy_.targets()) {
    EXPECT_EQ(target.find("Extra.esp"), std::string::npos) << target;
    EXPECT_EQ(target.find("Textures0"), std::string::npos) << target;
  }
}

// An older manifest declares no total: a file over the limits is refused before the files
// ahead of it are fetched, and with no manifest at all the text names the addresses tried.
TEST_F(Preparation, OlderManifestsAreRefusedBeforeAnyDownloadNamingWhatWasWrong) {
  json::Value resources = json::Value::array();
  legacy_.add_file("api/resources/download/ModB.esp", "server B's ModB");
  resources.push_back({{"name", "ModB.esp"},
                       {"kind", "mod"},
                       {"size", 15},
                       {"hash", common::sha256_hex("server B's ModB")}});
  resources.push_back({{"name", "Huge.bsa"},
                       {"kind", "archive"},
                       {"size", kMaxFileBytes + 1},
                       {"hash", common::sha256_hex("huge")}});
  legacy_.add_document("api/resources/manifest",
                       json::Value{{"version", "1"}, {"resources", resources}}.dump());
  legacy_.add_document("manifest.json", json::Value{{"versionMajor", 1},
                                                    {"mods", json::Value::array()},
                                                    {"loadOrder", {"Skyrim.esm", "ModB.esp"}}}
                                            .dump());
  auto oversized = prepare(request_for(legacy_));
  ASSERT_FALSE(oversized.ok());
  EXPECT_EQ(oversized.error(), "Download exceeds the file/package size limit: Huge.bsa");
  for (const std::string& target : legacy_.targets()) {
    EXPECT_EQ(target.find("download"), std::string::npos) << target;
  }

  FakeGameServer empty("/e/");
  auto nothing = prepare(request_for(empty));
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(),
            "Server must publish /manifest.json with loadOrder (or loadOrder in the resource "
            "manifest). Not found (HTTP 404): " +
                empty.url("api/launcher/manifest") + ", " + empty.url("api/resources/manifest") +
                ", " + empty.url("manifest.json"));
}

TEST_F(Preparation, AnInvalidPlayerNameFailsBeforeTheStateFolderExists) {
  ConnectRequest request = request_for(launcher_);
  request.player_name = std::string(33, 'x');
  EXPECT_FALSE(prepare(request).ok());
  EXPECT_FALSE(fs::exists(game_ / ".noxar-launcher"));
  EXPECT_TRUE(events_->events().empty());
}

// Asks for the launcher's end once a given stage is reported.
class StopAtStage final : public shell::EventSink {
 public:
  StopAtStage(std::string_view stage, StopSignal& stop) : stage_(stage), stop_(stop) {}
  void emit(std::string_view event, const shell::JsonValue& payload) override {
    if (event == kPreparationEvent && payload["stage"] == stage_) stop_.request_stop();
  }

 private:
  std::string stage_;
  StopSignal& stop_;
};

// The launcher ending while a preparation runs: the run stops at its next safe point with the
// closing text, and whatever the stage, the game, its profile and the activation in force are
// as they were.
TEST_F(Preparation, TheLaunchersEndStopsTheRunBeforeAnythingChanges) {
  ASSERT_TRUE(prepare(request_for(launcher_)).ok());
  const auto game_before = snapshot(game_);
  const auto profile_before = snapshot(profile_);
  for (std::string_view stage : {stage::kManifest, stage::kVerifying, stage::kDownloading,
                                 stage::kRuntime, stage::kInstalling}) {
    SCOPED_TRACE(stage);
    fs::remove_all(cache_);  // every file is downloaded again
    StopSignal stop;
    auto result =
        prepare_server_files(request_for(launcher_), game_, profile_, cache_,
                             shell::App::for_tests(std::make_shared<StopAtStage>(stage, stop)), stop);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().ends_with(kShutdownText)) << result.error();
    EXPECT_EQ(snapshot(game_), game_before);
    EXPECT_EQ(snapshot(profile_), profile_before);
  }
  EXPECT_TRUE(prepare(request_for(launcher_)).ok());
}

}  // namespace
}  // namespace noxar::connection
