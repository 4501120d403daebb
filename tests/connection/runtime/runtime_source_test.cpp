/*
 * Runs resolve_client_runtime against the kinds of source it tells apart: none, a local folder
 * with or without a manifest, and an http address of a package manifest or of a catalog. The
 * fixture gives each test fresh game, cache and client folders, a manual clock and a fake server,
 * tied together by one PreparationContext. A test puts files on disk or on the server, resolves,
 * then reads the staged list, the context's counters and manifest hash, the recorded events and
 * the server's request log. Context, cache and events outlive a single resolve, so the order of
 * calls within a test matters. The closing table exercises join_runtime_url without the fixture.
 */
#include "connection/runtime/runtime_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/sha256.hpp"
#include "connection/journal_fixture.hpp"
#include "connection/manifests/manifest_fetch.hpp"
#include "connection/runtime/runtime_manifest.hpp"
#include "fakes/http_server.hpp"
#include "version_reader/pe_builder.hpp"
#include "shell/app.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;
using fakes::FakeGameServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::inode_of;
using testing_support::put;
using testing_support::ScratchDir;
using testing_support::slurp;

// Builds an executable image in memory whose version resource carries the four given numbers, so
// version checks have something real to read without a binary in the tree.
std::string pe_bytes(std::uint16_t major, std::uint16_t minor, std::uint16_t build,
                     std::uint16_t revision) {
  game::testing::PeLayout layout;
  layout.language_versions_major = {major};
  layout.minor = minor;
  layout.build = build;
  layout.revision = revision;
  auto image = game::testing::build_pe(layout);
  return std::string(image.bytes.begin(), image.bytes.end());
}

// A complete package for game 1.6.1170.0 with SKSE 2.2.6: path and content of every file.
std::vector<std::pair<std::string, std::string>> package_files() {
  // The order is relied on elsewhere: tests pick files by index. The required paths come first,
  // then the loader at 6, the versioned DLL at 7 and the Address Library table at 8. A change to
  // kRequiredRuntimeFiles shifts these indexes.
  std::vector<std::pair<std::string, std::string>> files;
  for (std::string_view path : kRequiredRuntimeFiles) {
    files.emplace_back(std::string(path), "content of " + std::string(path));
  }
  files.emplace_back("skse64_loader.exe", pe_bytes(0, 2, 2, 6));
  files.emplace_back("skse64_1_6_1170.dll", pe_bytes(0, 2, 2, 6));
  // The explicit length 9 covers four header bytes and the five letters of "table". Without it the
  // string would end at the first zero byte and hold one byte only.
  files.emplace_back("Data/SKSE/Plugins/versionlib-1-6-1170-0.bin",
                     std::string("\x02\x00\x00\x00table", 9));
  return files;
}

// Size and hash are computed from the content passed in, so the manifest agrees with these files
// by construction. A test that wants a mismatch must change the stored file afterwards; one that
// wants a later check to fail must change the content beforehand. Without a game version, both
// version fields are left out together.
std::string manifest_json(const std::vector<std::pair<std::string, std::string>>& files,
                          std::optional<std::string> game_version, bool with_download_paths) {
  json::Value doc = json::Value::object();
  doc["version"] = 1;
  json::Value list = json::Value::array();
  for (const auto& [path, content] : files) {
    json::Value file = json::Value::object();
    file["path"] = path;
    file["size"] = content.size();
    file["sha256"] = common::sha256_hex(content);
    // With download paths, a file is looked up by its hash under blobs/ rather than at its install
    // path.
    if (with_download_paths) file["downloadPath"] = "blobs/" + common::sha256_hex(content);
    list.push_back(file);
  }
  doc["files"] = list;
  if (game_version) {
    doc["gameVersion"] = *game_version;
    doc["skseVersion"] = "2.2.6";
  }
  return json::to_compact(doc);
}

class RuntimeSource : public ::testing::Test {
 protected:
  RuntimeSource() {
    // The installed game is 1.6.1170.0, the version package_files is made for, so the default
    // fixture matches that package.
    put(game_.path() / "SkyrimSE.exe", pe_bytes(1, 6, 1170, 0));
    http::HttpClientOptions options;
    // The client and the context share one manual clock, so neither depends on real time passing.
    options.clock = &clock_;
    ConnectRequest request;
    request.operation_id = "op-r";
    context_ =
        std::make_unique<PreparationContext>(request, shell::App::for_tests(events_), cache_.path(),
                                             std::move(http::build_http_client(options)).value());
    context_->clock = &clock_;
  }

  // Each call reuses the same context and changes only its source. The output list is cleared
  // first, so entries from an earlier call can't pass for results of this one.
  Status resolve(std::optional<std::string> source) {
    context_->request.runtime_source = std::move(source);
    runtime_.clear();
    return resolve_client_runtime(*context_, runtime_, game_.path());
  }

  // Success comes back as an empty string. Comparing with "" therefore asserts success, and a
  // failure prints the actual error text.
  std::string resolve_error(std::optional<std::string> source) {
    Status status = resolve(std::move(source));
    return status.ok() ? "" : status.error();
  }

  // Flattens each recorded event to "stage file", for example "downloading Data/odd.txt". It
  // covers events since the fixture was built, not just the last resolve, so tests call it before
  // resolving again. Each event must carry both fields as strings.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& event : events_->events()) {
      out.push_back(event.payload["stage"].get<std::string>() + " " +
                    event.payload["file"].get<std::string>());
    }
    return out;
  }

  // Publishes a package's files under `folder` on the fake server; gives the manifest's text.
  std::string publish_package(const std::string& folder, std::optional<std::string> version) {
    // The files go up at their install paths and the manifest has no download paths, so a client
    // has to derive each address from the manifest's own. The returned text lets the caller
    // compute the hash that a catalog entry needs.
    auto files = package_files();
    for (const auto& [path, content] : files) server_.add_file(folder + path, content);
    std::string manifest = manifest_json(files, version, false);
    server_.add_document(folder + "runtime-manifest.json", manifest);
    return manifest;
  }

  // Each tuple is game version, manifest path and hash, in that order. Nothing is checked here, so
  // tests can write faulty catalogs with it.
  std::string catalog(
      const std::vector<std::tuple<std::string, std::string, std::string>>& packages) {
    json::Value doc = json::Value::object();
    doc["version"] = 2;
    doc["packages"] = json::Value::array();
    for (const auto& [version, manifest, hash] : packages) {
      doc["packages"].push_back(
          {{"gameVersion", version}, {"manifest", manifest}, {"sha256", hash}});
    }
    return json::to_compact(doc);
  }

  // The context keeps a pointer to this clock, so the clock is declared before it: members are
  // destroyed in reverse order, and the context goes first.
  ManualClock clock_;
  ScratchDir game_;
  ScratchDir cache_;
  ScratchDir client_;
  // The server prefixes its paths with /cdn/. Files are added without the prefix, while targets()
  // reports it, as in "/cdn/pkg/manifest.json".
  FakeGameServer server_{"/cdn/"};
  std::shared_ptr<shell::RecordingEvents> events_ = std::make_shared<shell::RecordingEvents>();
  std::unique_ptr<PreparationContext> context_;
  std::vector<StagedFile> runtime_;
};

TEST_F(RuntimeSource, NoSourceMeansNoRuntimeStep) {
  // A source made only of white space counts as none, including the wide space U+3000, which a
  // trim limited to ASCII would leave in place.
  for (std::optional<std::string> source :
       {std::optional<std::string>(), std::optional<std::string>(" \t\u3000")}) {
    ASSERT_TRUE(resolve(source).ok());
    EXPECT_TRUE(runtime_.empty());
    EXPECT_FALSE(context_->runtime_manifest_sha256.has_value());
  }
  EXPECT_TRUE(events_->events().empty());
}

TEST_F(RuntimeSource, OnlyAnExactLowerCasePrefixMeansAnAddress) {
  // A leading space or an upper-case scheme makes the text a local path, so the error is the one
  // for reading a folder. The empty request log shows that the working address behind the space
  // was not tried.
  for (std::string source :
       {" " + server_.url("x.json"), std::string("HTTP://127.0.0.1:1/x.json")}) {
    EXPECT_THAT(resolve_error(source), StartsWith("Read client runtime: ")) << source;
  }
  EXPECT_TRUE(server_.targets().empty());
}

TEST_F(RuntimeSource, LocalFolderWithoutManifestIsScannedAndCopiedOnce) {
  put(client_.path() / "skse64_loader.exe", "loader bytes");
  put(client_.path() / "notes.txt", "skipped");
  // The trailing space is ignored, so the folder is still found.
  ASSERT_EQ(resolve_error(client_.path().string() + " "), "");
  const std::string hash = common::sha256_hex("loader bytes");
  ASSERT_EQ(runtime_.size(), 1u);
  EXPECT_EQ(runtime_[0].target, "skse64_loader.exe");
  // The staged copy is named by the hash of its content, which is how the later resolve can
  // recognise it.
  EXPECT_EQ(runtime_[0].source, cache_.path() / hash);
  EXPECT_EQ(runtime_[0].sha256, hash);
  EXPECT_EQ(slurp(cache_.path() / hash), "loader bytes");
  EXPECT_THAT(stages(), ElementsAre("runtime skse64_loader.exe"));
  // "loader bytes" is 12 bytes long. A local copy adds to the running total but counts neither as
  // downloaded nor as cached.
  EXPECT_EQ(context_->running_total, 12u);
  EXPECT_EQ(context_->downloaded_files + context_->cached_files, 0u);
  EXPECT_FALSE(context_->runtime_manifest_sha256.has_value());

  // A copy replaced through a new file would have another inode, so an equal inode shows that the
  // cache entry was left in place.
  const auto inode = inode_of(cache_.path() / hash);
  ASSERT_EQ(resolve_error(client_.path().string()), "");
  EXPECT_EQ(inode_of(cache_.path() / hash), inode) << "a cached copy was written again";

  ScratchDir empty;
  put(empty.path() / "readme.txt", "nothing to install");
  EXPECT_EQ(resolve_error(empty.path().string()),
            "Client runtime folder contains no installable files");

  ScratchDir linked;
  // The link points to a folder that does hold an installable file, so the refusal is due to the
  // link itself. The error names the link, not its target.
  fs::create_directory_symlink(client_.path(), linked.path() / "Data");
  EXPECT_EQ(resolve_error(linked.path().string()),
            "Links/junctions are not allowed: " + (linked.path() / "Data").string());
}

TEST_F(RuntimeSource, LocalFolderWithManifest) {
  auto files = package_files();
  for (const auto& [path, content] : files) {
    put(client_.path() / "blobs" / common::sha256_hex(content), content);
  }
  const std::string manifest = manifest_json(files, "1.6.1170.0", true);
  put(client_.path() / "runtime-manifest.json", manifest);
  ASSERT_EQ(resolve_error(client_.path().string()), "");
  ASSERT_EQ(runtime_.size(), files.size());
  // Staged entries keep the manifest's order, so index 1 is the same file in both lists.
  EXPECT_EQ(runtime_[1].target, "Data/SKSE/Plugins/Korvane.dll");
  EXPECT_EQ(slurp(runtime_[1].source), files[1].second);
  // The hash is taken over the manifest's text exactly as stored, not over a parsed and rewritten
  // form.
  EXPECT_EQ(context_->runtime_manifest_sha256, common::sha256_hex(manifest));
  EXPECT_EQ(stages().size(), files.size());

  // The manifest still states the old size and hash. That the same package resolved a moment ago
  // doesn't excuse the changed file.
  put(client_.path() / "blobs" / common::sha256_hex(files[1].second), "tampered");
  EXPECT_EQ(resolve_error(client_.path().string()),
            "Local runtime file failed size/SHA-256 verification: Data/SKSE/Plugins/Korvane.dll");

  const fs::path korvane = client_.path() / "blobs" / common::sha256_hex(files[1].second);
  // mkfifo fails on an existing path, so the file goes first. Opening a pipe for reading normally
  // waits for a writer; the resolve must report the entry as failed instead of hanging.
  fs::remove(korvane);
  ASSERT_EQ(::mkfifo(korvane.c_str(), 0600), 0);
  EXPECT_EQ(resolve_error(client_.path().string()),
            "Local runtime file failed size/SHA-256 verification: Data/SKSE/Plugins/Korvane.dll");

  put(client_.path() / "runtime-manifest.json", R"({"version": 1})");
  EXPECT_THAT(resolve_error(client_.path().string()),
              StartsWith("Local runtime manifest: missing field `files`"));
  // One byte over the limit. The content is blank and would not parse as JSON either, so the size
  // error shows that the limit is checked before parsing.
  put(client_.path() / "runtime-manifest.json", std::string(kMaxManifestBytes + 1, ' '));
  EXPECT_EQ(resolve_error(client_.path().string()), "Runtime manifest exceeds 8 MiB");
}

TEST_F(RuntimeSource, DirectManifestDownloadsBesideItsAddress) {
  const std::string page = "<html>page</html>";
  const std::string odd = "odd";
  // The two entries show both ways to an address. The first has no downloadPath, so its install
  // path is used and the space becomes %20. The second has one that already contains "%20"; it is
  // taken as a literal name, so its percent sign is encoded again and the request asks for
  // "a%2520b.txt".
  json::Value doc = {{"version", 1},
                     {"files",
                      {{{"path", "Data/Platform/UI/my page.html"},
                        {"size", page.size()},
                        {"sha256", common::sha256_hex(page)}},
                       {{"path", "Data/odd.txt"},
                        {"size", odd.size()},
                        {"sha256", common::sha256_hex(odd)},
                        {"downloadPath", "files/a%20b.txt"}}}}};
  const std::string manifest = json::to_compact(doc);
  server_.add_document("pkg/manifest.json", manifest);
  server_.add_file("pkg/Data/Platform/UI/my%20page.html", page);
  server_.add_file("pkg/files/a%2520b.txt", odd);

  ASSERT_EQ(resolve_error(server_.url("pkg/manifest.json")), "");
  EXPECT_THAT(server_.targets(),
              ElementsAre("/cdn/pkg/manifest.json", "/cdn/pkg/Data/Platform/UI/my%20page.html",
                          "/cdn/pkg/files/a%2520b.txt"));
  EXPECT_EQ(context_->runtime_manifest_sha256, common::sha256_hex(manifest));
  EXPECT_EQ(context_->downloaded_files, 2u);
  EXPECT_THAT(stages(), ElementsAre("downloading Data/Platform/UI/my page.html",
                                    "downloaded Data/Platform/UI/my page.html",
                                    "downloading Data/odd.txt", "downloaded Data/odd.txt"));
  ASSERT_EQ(runtime_.size(), 2u);
  EXPECT_EQ(slurp(runtime_[0].source), page);

  // The same package again: both files now come from the cache.
  ASSERT_EQ(resolve_error(server_.url("pkg/manifest.json")), "");
  EXPECT_EQ(context_->cached_files, 2u);

  // Without a final "/" the last segment is the document, not a folder.
  server_.add_document("pkg", manifest);
  server_.add_file("Data/Platform/UI/my%20page.html", page);
  server_.add_file("files/a%2520b.txt", odd);
  // The cache already holds these files by hash. It is emptied so that the next resolve must
  // request them and reveal which folder it derives: for ".../pkg" that is the parent, not pkg/.
  fs::remove_all(cache_.path());
  fs::create_directories(cache_.path());
  ASSERT_EQ(resolve_error(server_.url("pkg")), "");
  EXPECT_EQ(server_.count("Data/Platform/UI/my%20page.html"), 1u);
}

TEST_F(RuntimeSource, CatalogChoosesThePackageOfTheInstalledGame) {
  const std::string old_manifest = publish_package("runtime/1.5.97/", "1.5.97.0");
  const std::string manifest = publish_package("runtime/1.6.1170/", "1.6.1170.0");
  // Manifest paths are relative to the catalog's address. One hash is bare and the other has the
  // "sha256:" prefix; the chosen entry is the prefixed one, so its success shows that this form is
  // accepted.
  const std::string text = catalog(
      {{"1.5.97.0", "1.5.97/runtime-manifest.json", common::sha256_hex(old_manifest)},
       {"1.6.1170.0", "1.6.1170/runtime-manifest.json", "sha256:" + common::sha256_hex(manifest)}});
  server_.add_document("runtime/catalog.json", text);

  ASSERT_EQ(resolve_error(server_.url("runtime/catalog.json")), "");
  EXPECT_EQ(context_->runtime_manifest_sha256, common::sha256_hex(manifest));
  EXPECT_EQ(runtime_.size(), package_files().size());
  EXPECT_EQ(server_.count("runtime/1.6.1170/Data/SKSE/Plugins/Korvane.dll"), 1u);
  // The package for the other game version is left alone: not even its manifest is requested.
  EXPECT_EQ(server_.count("runtime/1.5.97/runtime-manifest.json"), 0u);

  // Replacing the executable changes the installed version to 1.6.640.0. The catalog has no entry
  // for it, and a neighbouring 1.6 version is not taken instead.
  put(game_.path() / "SkyrimSE.exe", pe_bytes(1, 6, 640, 0));
  EXPECT_EQ(resolve_error(server_.url("runtime/catalog.json")),
            "No compatible client package for Skyrim 1.6.640.0 is published. The game was not "
            "started.");
}

TEST_F(RuntimeSource, CatalogFaults) {
  const std::string manifest = publish_package("p/", "1.6.1170.0");
  const std::string hash = common::sha256_hex(manifest);
  const std::string unversioned = publish_package("u/", std::nullopt);
  std::vector<std::tuple<std::string, std::string, std::string>> many(
      513, {"1.0.0.0", "p/runtime-manifest.json", hash});
  // 513 is one more than the limit. Every entry gets its own version, so the case can't be refused
  // as a duplicate.
  for (std::size_t i = 0; i < many.size(); ++i) std::get<0>(many[i]) = "1.0.0." + std::to_string(i);
  struct Case {
    std::string document;
    std::string error_start;
  } cases[] = {
      {catalog({{"1.6.1170.0", "p/runtime-manifest.json", hash},
                {"1.06.1170.0", "p/runtime-manifest.json", hash}}),
       "Duplicate runtime catalog version: 1.06.1170.0"},
      {catalog({{"1.5.97.0", "a", hash}, {"1.5.97.0", "b", hash}}),
       "Duplicate runtime catalog version: 1.5.97.0"},
      {catalog({{"1.6.1170.0", "p/runtime-manifest.json", hash}, {"1.5.97.0", "x", "sha256:zz"}}),
       "Missing or invalid SHA-256 in manifest"},
      {catalog({{"1.6.1170.0", "p/runtime-manifest.json", "SHA256:" + hash}}),
       "Missing or invalid SHA-256 in manifest"},
      {catalog({{"1.6.1170.0", "p/runtime-manifest.json", common::sha256_hex(manifest + " ")}}),
       "Selected runtime manifest changed or failed SHA-256 verification; refresh the catalog"},
      {catalog({{"1.6.1170.0", "http://elsewhere/m.json", hash}}),
       "Unsafe Windows path: http://elsewhere/m.json"},
      {catalog({{"1.6.1170", "p/runtime-manifest.json", hash}}), ""},
      {catalog({}), "Runtime catalog must contain 1 to 512 packages"},
      {catalog(many), "Runtime catalog must contain 1 to 512 packages"},
      {catalog({{"1.6.1170.0", "u/runtime-manifest.json", common::sha256_hex(unversioned)}}),
       "Catalog packages must declare gameVersion"},
      {R"({"version": 2, "packages": [{"gameVersion": "1.6.1170.0"}]})",
       "Runtime catalog: missing field `manifest`"},
      {R"({"version": "2", "packages": []})", "Runtime package manifest: "},
      {R"({"version": 2.0, "packages": []})", "Runtime package manifest: "},
      {"{not json", "Runtime manifest: "},
  };
  for (const auto& c : cases) {
    server_.add_document("catalog.json", c.document);
    std::string error = resolve_error(server_.url("catalog.json"));
    // An empty expectation means that some error is required but its wording is left open, as for
    // the three-part version 1.6.1170.
    if (c.error_start.empty()) {
      EXPECT_FALSE(error.empty()) << c.document.substr(0, 120);
    } else {
      EXPECT_THAT(error, StartsWith(c.error_start)) << c.document.substr(0, 120);
    }
    EXPECT_TRUE(runtime_.empty() || !error.empty());
  }
  // A directly addressed manifest needs no game version.
  EXPECT_EQ(resolve_error(server_.url("u/runtime-manifest.json")), "");

  EXPECT_EQ(resolve_error(server_.url("missing.json")),
            server_.url("missing.json") +
                ": HTTP 404 Not Found. Check the server's HTTP/resource port (usually 8080, "
                "separate from UDP game port).");
  // The bracket of the IPv6 address is never closed, so the address fails to parse before a
  // request can be made.
  EXPECT_THAT(resolve_error("http://[::1/x.json"), StartsWith("Runtime manifest URL: "));
  // catalog.json is still published at this point, so the refusal comes from the query in the
  // address.
  EXPECT_EQ(resolve_error(server_.url("catalog.json?x=1")),
            "Use an http(s) URL without credentials, query or fragment");
}

TEST_F(RuntimeSource, StagedSkseFilesAreCheckedAfterDownload) {
  auto files = package_files();
  files[6].second = pe_bytes(0, 2, 2, 5);  // the loader of another SKSE version
  for (const auto& [path, content] : files) server_.add_file("bad/" + path, content);
  server_.add_document("bad/runtime-manifest.json", manifest_json(files, "1.6.1170.0", false));
  EXPECT_EQ(resolve_error(server_.url("bad/runtime-manifest.json")),
            "skse64_loader.exe has SKSE version 0.2.2.5, expected 0.2.2.6");
}

// A package from a local folder is held to the same SKSE and Address Library checks as a
// downloaded one.
TEST_F(RuntimeSource, LocalVersionedPackagesGetTheSkseAndAddressLibraryChecks) {
  // The file field is an index into package_files: 6 is the loader, 7 the versioned DLL and 8 the
  // Address Library table, whose first byte here is 1 instead of 2.
  struct Case {
    std::size_t file;
    std::string content;
    std::string error;
  } cases[] = {
      {6, pe_bytes(0, 2, 2, 5), "skse64_loader.exe has SKSE version 0.2.2.5, expected 0.2.2.6"},
      {7, pe_bytes(0, 2, 3, 6), "skse64_1_6_1170.dll has SKSE version 0.2.3.6, expected 0.2.2.6"},
      {8, std::string("\x01\x00\x00\x00table", 9),
       "Data/SKSE/Plugins/versionlib-1-6-1170-0.bin has an incompatible Address Library format; "
       "expected 2"},
  };
  for (const Case& c : cases) {
    // Each round starts from an intact package and breaks one file, so faults don't add up between
    // cases.
    auto files = package_files();
    files[c.file].second = c.content;
    for (const auto& [path, content] : files) {
      put(client_.path() / "blobs" / common::sha256_hex(content), content);
    }
    put(client_.path() / "runtime-manifest.json", manifest_json(files, "1.6.1170.0", true));
    EXPECT_EQ(resolve_error(client_.path().string()), c.error);
  }
}

// The relative path replaces all that follows the last "/" of the base path, and the base's query
// and fragment are dropped, while user info and port stay. Each reserved or non-ASCII byte is
// percent-encoded: "%" gives %25, and "ä" gives its UTF-8 bytes as %C3%A4. A parent step or a
// backslash is an error, so the result can't leave the base folder.
TEST(JoinRuntimeUrl, Table) {
  struct Case {
    const char* base;
    const char* relative;
    const char* expected;
  } cases[] = {
      {"https://h/runtime/catalog.json", "1.6.1170/runtime-manifest.json",
       "https://h/runtime/1.6.1170/runtime-manifest.json"},
      {"https://h/runtime/1.6.1170/runtime-manifest.json", "Data/SKSE/Plugins/Korvane.dll",
       "https://h/runtime/1.6.1170/Data/SKSE/Plugins/Korvane.dll"},
      {"https://h/runtime/1.6.1170/runtime-manifest.json", "Data/Platform/UI/my page.html",
       "https://h/runtime/1.6.1170/Data/Platform/UI/my%20page.html"},
      {"https://h/pkg/manifest.json?x=1#frag", "Data/x.dll", "https://h/pkg/Data/x.dll"},
      {"https://h/pkg/", "Data/x.dll", "https://h/pkg/Data/x.dll"},
      {"https://h/pkg", "Data/x.dll", "https://h/Data/x.dll"},
      {"http://u:p@h:81/a/b", "c%20d#e`f{g}.txt", "http://u:p@h:81/a/c%2520d%23e%60f%7Bg%7D.txt"},
      {"http://h/a/", "Dätä/ü.dll", "http://h/a/D%C3%A4t%C3%A4/%C3%BC.dll"},
      {"http://h/a/", "../x", "Unsafe Windows path: ../x"},
      {"http://h/a/", "a\\b", "Unsafe path: a\\b"},
  };
  for (const auto& c : cases) {
    auto url = join_runtime_url(c.base, c.relative);
    // The expected column holds either the address or the error text, so one comparison serves
    // both outcomes.
    EXPECT_EQ(url.ok() ? *url : url.error(), c.expected) << c.base << " + " << c.relative;
  }
}

}  // namespace
}  // namespace noxar::connection
