/*
 * Builds a throwaway installation under one scratch folder and runs the server preparation against
 * it, so a test can compare folders byte for byte before and after. Construction fills the game,
 * profile and client folders and publishes both servers' manifests. A test then turns a server
 * into a request, prepares it, and reads the outcome from disk and from the recorded events. Cache
 * and events carry over between runs of one fixture, so a test looking at a later run must first
 * note how many events or stages came before it.
 */
#pragma once
// A fake Skyrim installation, its profile folder, a client runtime folder and two fake game
// servers: one that speaks the launcher manifest and one that only has the older manifests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/hex.hpp"
#include "common/json.hpp"
#include "common/sha256.hpp"
#include "connection/preparation.hpp"
#include "connection/request/request.hpp"
#include "connection/runtime/runtime_manifest.hpp"
#include "fakes/crc32.hpp"
#include "fakes/http_server.hpp"
#include "journal_fixture.hpp"
#include "shell/app.hpp"

namespace noxar::connection::testing_support {

using fakes::FakeGameServer;

using noxar_test::crc32_of;

// Every regular file under `root` by relative path, with its bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  // The directory walk has no defined order; the sorted map makes two snapshots comparable with
  // ==. Empty folders leave no entry here.
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file()) files[fs::relative(it->path(), root).generic_string()] = slurp(*it);
  }
  return files;
}

// Every file (with its bytes) and folder under `root` by relative path, the launcher's state
// folder left out.
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    // The name is relative to `root`, so a folder of this name deeper down is still listed.
    // Recursion has to be switched off before the loop's ++it, which would otherwise step inside.
    if (name == ".noxar-launcher") {
      it.disable_recursion_pending();
      continue;
    }
    // The marker gives folders an entry of their own, so even an empty folder left behind makes
    // two trees differ.
    entries[name] = it->is_directory() ? "<folder>" : slurp(*it);
  }
  return entries;
}

inline std::map<std::string, std::string> without_state(std::map<std::string, std::string> files) {
  // The trailing slash limits this to what lies inside the folder: a plain file named
  // .noxar-launcher stays in the map.
  std::erase_if(files, [](const auto& item) { return item.first.starts_with(".noxar-launcher/"); });
  return files;
}

inline const std::vector<std::string> kRuntimeFiles(std::begin(kRequiredRuntimeFiles),
                                                    std::end(kRequiredRuntimeFiles));

class FakeInstallation {
 public:
  FakeInstallation() {
    put(game_ / "SkyrimSE.exe", "game");
    put(game_ / "Data/Skyrim.esm", kSkyrimEsm);
    // Both servers publish a ModA.esp with other bytes, so preparing either one has to displace
    // this file and a restore has to bring it back.
    put(game_ / "Data/ModA.esp", "the player's own ModA");
    put(profile_ / "plugins.txt", "*Skyrim.esm\r\n*Player.esp\r\n");
    for (const auto& file : kRuntimeFiles) put(client_ / file, "runtime " + file);
    serve_launcher();
    serve_legacy();
  }

  // Written to disk and also the source of the size and CRC32 the launcher manifest demands, so
  // the requirement holds until a test alters one side.
  static constexpr std::string_view kSkyrimEsm = "base game master";

  // Launcher mode: ModA.esp and a script, Skyrim.esm required from the player.
  void serve_launcher() {
    json::Value resources = json::Value::array();
    std::uint64_t total = 0;
    for (auto [name, kind, path, bytes] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"ModA.esp", "mod", "Data/ModA.esp", "server A's ModA plugin"},
             {"a.pex", "script", "Data/Scripts/a.pex", "server A's script"}}) {
      // The hash doubles as the download address, so a test can work out a file's address from its
      // bytes alone.
      const std::string hash = common::sha256_hex(bytes);
      launcher_.add_file("api/launcher/files/" + hash, bytes);
      resources.push_back({{"name", name},
                           {"kind", kind},
                           {"size", bytes.size()},
                           {"hash", hash},
                           {"path", path},
                           {"downloadPath", "api/launcher/files/" + hash}});
      // With 22 and 17 bytes the declared total is 39. A test that adds a resource has to raise
      // totalSize too.
      total += bytes.size();
    }
    // The extra braces around requiredLocalFiles make it an array holding one object.
    json::Value manifest = {{"version", "2"},
                            {"resources", resources},
                            {"loadOrder", {"Skyrim.esm", "ModA.esp"}},
                            {"requiredLocalFiles",
                             {{{"filename", "Skyrim.esm"},
                               {"size", kSkyrimEsm.size()},
                               {"crc32", crc32_of(kSkyrimEsm)}}}},
                            {"totalSize", total}};
    // Kept as text so a test can publish an altered copy and later put the original back.
    launcher_manifest_ = manifest.dump();
    launcher_.add_document("api/launcher/manifest", launcher_manifest_);
  }

  // Older manifests: ModB.esp and its own ModA.esp, then `more` resources (name, kind, bytes),
  // the load order from "manifest.json".
  void serve_legacy(std::vector<std::tuple<std::string, std::string, std::string>> more = {}) {
    std::vector<std::tuple<std::string, std::string, std::string>> all = {
        {"ModB.esp", "mod", "server B's ModB"}, {"ModA.esp", "mod", "server B's ModA"}};
    all.insert(all.end(), more.begin(), more.end());
    json::Value resources = json::Value::array();
    for (const auto& [name, kind, bytes] : all) {
      // The name becomes part of a URL here, so spaces as in "Skyrim - Textures0.bsa" need
      // encoding; the manifest entry keeps the plain name.
      legacy_.add_file("api/resources/download/" + percent_encode_path(name), bytes);
      resources.push_back({{"name", name},
                           {"kind", kind},
                           {"size", bytes.size()},
                           {"hash", common::sha256_hex(bytes)}});
    }
    legacy_.add_document("api/resources/manifest",
                         json::Value{{"version", "1"}, {"resources", resources}}.dump());
    // Names passed in `more` are not added to this load order, so an extra plug-in stays outside
    // it.
    legacy_.add_document("manifest.json",
                         json::Value{{"versionMajor", 1},
                                     {"mods", json::Value::array()},
                                     {"loadOrder", {"Skyrim.esm", "ModB.esp", "ModA.esp"}}}
                             .dump());
  }

  ConnectRequest request_for(const FakeGameServer& server) const {
    ConnectRequest request;
    request.ip = "127.0.0.1";
    request.port = 7777;
    // Address and port are the same for both servers; this URL is what tells their requests, and
    // so their cache folders, apart.
    request.resource_url = server.base_url();
    request.runtime_source = client_.string();
    request.operation_id = "op-1";
    request.offline = true;
    request.player_name = "Lydia";
    return request;
  }

  Result<PreparedServer> prepare(const ConnectRequest& request) {
    return prepare_server_files(request, game_, profile_, cache_, shell::App::for_tests(events_));
  }

  // (stage, file) of every "server-preparation" event, repeated progress of one file folded.
  std::vector<std::pair<std::string, std::string>> stages() const {
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& event : events_->events()) {
      if (event.name != "server-preparation") continue;
      std::pair<std::string, std::string> item{event.payload["stage"].get<std::string>(),
                                               event.payload["file"].get<std::string>()};
      // Folds neighbours only: A, A, B, A becomes A, B, A.
      if (!seen.empty() && seen.back() == item) continue;
      seen.push_back(std::move(item));
    }
    return seen;
  }

  // (completed, total) of every "installing" event from the `first` event on.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> installing_counts(
      std::size_t first = 0) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;
    const auto all = events_->events();
    // `first` indexes all recorded events, not the result of stages(); take it from
    // events_->events().size() before the run.
    for (std::size_t i = first; i < all.size(); ++i) {
      if (all[i].name != "server-preparation" || all[i].payload["stage"] != "installing") continue;
      counts.emplace_back(all[i].payload["completed"].get<std::uint64_t>(),
                          all[i].payload["total"].get<std::uint64_t>());
    }
    return counts;
  }

  // Must stay ahead of the paths below, which are built from it in declaration order.
  ScratchDir root_;
  fs::path game_ = root_.path() / "Skyrim Special Edition";
  fs::path profile_ = root_.path() / "profile";
  fs::path cache_ = root_.path() / "cache";
  fs::path client_ = root_.path() / "client";
  FakeGameServer launcher_{"/a/"};
  FakeGameServer legacy_{"/b/"};
  std::string launcher_manifest_;
  std::shared_ptr<shell::RecordingEvents> events_ = std::make_shared<shell::RecordingEvents>();
};

// GoogleTest constructs a new object for each test, so folders, servers and events start afresh
// every time.
class PreparationFixture : public ::testing::Test, public FakeInstallation {};

}  // namespace noxar::connection::testing_support
