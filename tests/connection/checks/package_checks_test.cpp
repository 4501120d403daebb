/*
 * Feeds the package checks small tables of input and compares the exact error texts, from manifest
 * form and size limits to duplicate destinations and the plugins and runtime files that must be at
 * hand. Many checks are plain functions called once per row, but PackageSize and ResourceIndex
 * carry state between calls, so the order of their calls is part of each test. AvailabilityTest
 * puts a recording fake in place of the lookup of original files, and only the local plugin test
 * creates real ones.
 */
#include "connection/checks/package_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/sha256.hpp"
#include "connection/journal_fixture.hpp"
#include "connection/runtime/runtime_manifest.hpp"

namespace noxar::connection {
namespace {

// Turns success and failure into one string, so a single comparison covers both the verdict and
// the full wording of the error.
std::string outcome(const Status& status) {
  return status ? "ok" : status.error();
}

// Starts with the full stop so that the missing path can be put directly in front of it.
const std::string kRuntimeMissing =
    ". Select a client package folder (build/dist/client) or its runtime-manifest.json URL.";

TEST(PackageChecks, ManifestForms) {
  struct Case {
    bool launcher;
    std::string version;
    std::size_t resources;
    bool accepted;
  };
  // The launcher form wants version "2" and the other form "1", compared as text, so " 1" with its
  // space is refused. In both, 10000 resources is the last count accepted and 0 is fine.
  for (const Case& c : std::vector<Case>{{true, "2", 0, true},
                                         {true, "2", 10000, true},
                                         {true, "2", 10001, false},
                                         {true, "1", 0, false},
                                         {false, "1", 10000, true},
                                         {false, "2", 0, false},
                                         {false, " 1", 0, false},
                                         {false, "1", 10001, false}}) {
    EXPECT_EQ(outcome(check_resource_manifest_form(c.launcher, c.version, c.resources)),
              c.accepted ? "ok" : "Unsupported/oversized resource manifest")
        << c.launcher << " " << c.version << " " << c.resources;
  }
  // Here the version is a number. The neighbours 0 and 2 are both refused even with no files, and
  // the limit of 10000 is inclusive again.
  EXPECT_EQ(outcome(check_game_manifest_form(1, 10000)), "ok");
  EXPECT_EQ(outcome(check_game_manifest_form(1, 10001)), "Unsupported game manifest");
  EXPECT_EQ(outcome(check_game_manifest_form(2, 0)), "Unsupported game manifest");
  EXPECT_EQ(outcome(check_game_manifest_form(0, 0)), "Unsupported game manifest");
}

TEST(PackageChecks, RuntimeSourceFromTheLauncherManifest) {
  using Source = std::optional<std::string>;
  // The player's own source comes first, the launcher manifest's second. A blank one counts as not
  // given, so the manifest's is taken.
  EXPECT_EQ(runtime_source_for(Source("  "), Source("https://h/runtime/")).value(),
            "https://h/runtime/");
  EXPECT_EQ(runtime_source_for(std::nullopt, Source(" http://h/r ")).value(), " http://h/r ")
      << "kept as written";
  EXPECT_EQ(runtime_source_for(Source("/my/client"), Source("https://h/runtime/")).value(),
            "/my/client")
      << "the player's own source wins";
  // Only the manifest's value has to be an http(s) URL: a plain folder is refused here, though
  // "/my/client" was accepted from the player above.
  EXPECT_EQ(runtime_source_for(std::nullopt, Source("/srv/client")).error(),
            "Invalid HTTP URL: relative URL without a base");
  EXPECT_EQ(runtime_source_for(std::nullopt, Source("file:///srv/client")).error(),
            "Use an http(s) URL without credentials, query or fragment");
  // With both blank the player's text comes back untouched, not as an empty optional.
  EXPECT_EQ(runtime_source_for(Source(" "), Source("\t")).value(), Source(" "));
  EXPECT_EQ(runtime_source_for(std::nullopt, std::nullopt).value(), std::nullopt);
}

TEST(PackageChecks, LoadOrderSource) {
  const std::vector<std::string> game = {"Skyrim.esm"};
  const std::vector<std::string> empty;
  const std::optional<std::vector<std::string>> resource = std::vector<std::string>{"Other.esp"};
  // Null and empty differ: a null pointer means there is no list from the game manifest and lets
  // the resource manifest's list step in, while an empty list is an answer in itself.
  EXPECT_EQ(published_load_order(&game, resource).value(), game);
  EXPECT_EQ(published_load_order(&empty, resource).value(), empty)
      << "manifest.json wins even with an empty list";
  EXPECT_EQ(published_load_order(nullptr, resource).value(), *resource);
  EXPECT_EQ(published_load_order(nullptr, std::nullopt).error(),
            "Server must publish /manifest.json with loadOrder (or loadOrder in the resource "
            "manifest)");
}

TEST(PackageChecks, PackageSizeLimits) {
  PackageSize exact;
  EXPECT_EQ(outcome(exact.add(kMaxFileBytes, "Data/a.bsa")), "ok") << "8 GiB exactly";
  // A fresh object, so the refusal comes from the limit on one file and not from a running total.
  // 8 GiB is 8589934592 bytes, and the message shows one more.
  PackageSize over;
  EXPECT_EQ(outcome(over.add(kMaxFileBytes + 1, "Data/big.bsa")),
            "Mod package exceeds size limits: Data/big.bsa declares 8589934593 bytes, more than "
            "the 8 GiB a file may have");

  PackageSize package;
  // Eight files of 8 GiB add up to exactly 64 GiB, so both limits are met without being passed.
  // The repeated name does not matter, as only sizes are counted here.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(outcome(package.add(kMaxFileBytes, "Data/a.bsa")), "ok");
  EXPECT_EQ(package.total(), kMaxPackageBytes) << "exactly 64 GiB";
  EXPECT_EQ(outcome(package.check_declared(kMaxPackageBytes)), "ok");
  EXPECT_EQ(outcome(package.check_declared(kMaxPackageBytes - 1)),
            "Launcher manifest totalSize does not match its resources");
  // A total that was not declared is refused like a wrong one.
  EXPECT_EQ(outcome(package.check_declared(std::nullopt)),
            "Launcher manifest totalSize does not match its resources");
  // One byte is far below the file limit, so this can only fail on the package total.
  EXPECT_EQ(outcome(package.add(1, "Data/last.esp")),
            "Mod package exceeds size limits: with Data/last.esp the files declare more than the "
            "64 GiB a package may have");

  PackageSize wrap;
  ASSERT_EQ(outcome(wrap.add(1, "a")), "ok");
  // 1 + UINT64_MAX wraps to 0, which would look like a tiny package. The value is also over the 8
  // GiB file limit, so the message shows that overflow is tested first.
  EXPECT_EQ(outcome(wrap.add(UINT64_MAX, "b")), "Package size overflow");

  EXPECT_EQ(outcome(PackageSize().check_declared(0)), "ok") << "no resources, total 0";
}

TEST(PackageChecks, LegacyResourceTypes) {
  struct Case {
    std::string kind, name;
    bool accepted;
  };
  // Each kind has its own extensions: .bsa passes as mod and as archive, .pex only as script.
  // Extensions ignore case but kinds do not, hence "Mod" is refused. "esp" and ".esp" fail because
  // neither has an extension, a leading dot being part of the name.
  for (const Case& c : std::vector<Case>{{"mod", "Textures.bsa", true},
                                         {"mod", "Mod.esp", true},
                                         {"mod", "Master.ESM", true},
                                         {"mod", "Light.esl", true},
                                         {"mod", "Script.pex", false},
                                         {"mod", "esp", false},
                                         {"mod", ".esp", false},
                                         {"script", "x.PEX", true},
                                         {"script", "x.esp", false},
                                         {"archive", "a.bsa", true},
                                         {"archive", "a.esp", false},
                                         {"asset", "a.dds", false},
                                         {"config", "a.ini", false},
                                         {"Mod", "a.esp", false}}) {
    EXPECT_EQ(outcome(check_legacy_resource_type(c.kind, c.name)),
              c.accepted ? "ok" : "Unsupported resource type: " + c.name)
        << c.kind << " " << c.name;
  }
}

TEST(PackageChecks, ResourceIndexRepeats) {
  const std::string hash(64, 'a');
  ResourceIndex legacy;
  // An entry is destination, position, hash and size; the flag is true for the launcher manifest.
  // The result is true for a new entry, false for a repeat that was skipped, and an error for a
  // conflict.
  EXPECT_TRUE(legacy.insert({"Data/x.esp", 0, hash, 5}, false).value());
  // The position differs, 1 against 0, but does not count when two entries are compared.
  EXPECT_FALSE(legacy.insert({"Data/x.esp", 1, hash, 5}, false).value()) << "harmless repeat";
  EXPECT_EQ(legacy.insert({"Data/x.esp", 2, hash, 6}, false).error(),
            "Ambiguous resource destination on server: Data/x.esp");
  // The path matches once case is ignored and the size is equal, so only the upper-case hash text
  // makes this a conflict.
  EXPECT_EQ(legacy.insert({"data/X.ESP", 3, std::string(64, 'A'), 5}, false).error(),
            "Ambiguous resource destination on server: data/X.ESP")
      << "hashes compare as published";
  // Neither the skipped repeat nor the refused entries were added.
  EXPECT_EQ(legacy.entries().size(), 1u);

  ResourceIndex launcher;
  ASSERT_TRUE(launcher.insert({"Data/x.esp", 0, hash, 5}, true).ok());
  // Under the launcher manifest even an identical repeat is an error.
  EXPECT_EQ(launcher.insert({"Data/x.esp", 1, hash, 5}, true).error(),
            "Ambiguous resource destination on server: Data/x.esp");
  ASSERT_TRUE(launcher.insert({"Data/Ä.esp", 2, hash, 5}, true).ok());
  EXPECT_EQ(launcher.insert({"Data/ä.esp", 3, hash, 5}, true).error(),
            "Ambiguous resource destination on server: Data/ä.esp")
      << "folded beyond ASCII";
  // Folding goes character by character, so "ß" does not become "ss" and the two names stay apart.
  ASSERT_TRUE(launcher.insert({"Data/straße.esp", 4, hash, 5}, true).ok());
  EXPECT_TRUE(launcher.insert({"Data/STRASSE.esp", 5, hash, 5}, true).ok())
      << "two names one folder holds side by side";
  // Lower-casing alone would not catch the next pair, since "Σ" becomes "σ" and not "ς". Folding
  // brings all three to the same letter.
  EXPECT_EQ(launcher.insert({"Data/ος.esp", 6, hash, 5}, true).value(), true);
  EXPECT_EQ(launcher.insert({"Data/ΟΣ.esp", 7, hash, 5}, true).error(),
            "Ambiguous resource destination on server: Data/ΟΣ.esp")
      << "a final sigma is a sigma to a case-insensitive folder";
}

TEST(PackageChecks, ResourceIndexKeepsManifestOrderAndFindsAnyCase) {
  ResourceIndex index;
  for (std::size_t i = 0; i < 50; ++i) {
    // Names count down from M49 to M0 while positions count up, so an index that sorted its
    // entries by name would fail the order check.
    const std::string name = "Data/M" + std::to_string(49 - i) + ".esp";
    ASSERT_TRUE(index.insert({name, i, std::string(64, 'b'), i}, true).ok());
  }
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(index.entries()[i].position, i);
  const auto* found = index.find("DATA/m7.ESP");
  ASSERT_NE(found, nullptr);
  // The entry keeps the manifest's spelling, not that of the search.
  EXPECT_EQ(found->destination, "Data/M7.esp");
  EXPECT_EQ(index.find("Data/M50.esp"), nullptr);
}

// Stands in for the game folder: tests set which originals exist and which path fails, then read
// back what was asked.
class AvailabilityTest : public ::testing::Test {
 protected:
  // The returned function reads the fixture's members when called, so a test can change them
  // between checks. A failing path wins over an existing original, and a path that is simply
  // absent gives an empty optional, not an error.
  OriginalLookup lookup() {
    return [this](std::string_view path) -> Result<std::optional<std::filesystem::path>> {
      asked_.push_back(std::string(path));
      if (failing_ == path) return fail("Links/junctions are not allowed: /g/Data");
      if (originals_.count(std::string(path)))
        return std::optional<std::filesystem::path>("/g/" + std::string(path));
      return std::optional<std::filesystem::path>();
    };
  }
  // Only the target varies; source, hash and root are fixed filler.
  StagedFile staged(std::string target) {
    return StagedFile{std::move(target), "/cache/x", std::string(64, 'c'), InstallRoot::Game};
  }

  std::set<std::string> originals_;
  std::string failing_;
  // Grows with every lookup and is not emptied between checks, so its exact content is compared
  // only after the first one.
  std::vector<std::string> asked_;
};

TEST_F(AvailabilityTest, LoadOrderPlugins) {
  const std::vector<std::string> order = {"Skyrim.esm", "Server.esp", "Local.esp"};
  const auto all_published = [](std::string_view) { return true; };
  // Load order entries are bare names, matched under Data/ without regard to case, so this covers
  // "Server.esp".
  std::vector<StagedFile> files = {staged("DATA/server.ESP")};
  originals_ = {"Data/Skyrim.esm", "Data/Local.esp"};
  EXPECT_EQ(outcome(check_load_order_available(order, all_published, files, lookup())), "ok");
  EXPECT_THAT(asked_, ::testing::ElementsAre("Data/Skyrim.esm", "Data/Local.esp"))
      << "a staged plugin needs no original";

  originals_ = {"Data/Skyrim.esm"};
  EXPECT_EQ(outcome(check_load_order_available(order, all_published, files, lookup())),
            "Server load order requires Local.esp, but no verified download/local file is "
            "available");

  // Server.esp is staged, yet it is refused for want of a published checksum. Local.esp is still
  // unavailable too but comes later in the order, so it is not the one told.
  const auto unpublished = [](std::string_view entry) { return entry != "Server.esp"; };
  EXPECT_EQ(outcome(check_load_order_available(order, unpublished, files, lookup())),
            "Server does not publish a checksum for required plugin Server.esp");

  // A failed lookup is passed on in its own words and not reported as a file that is unavailable,
  // even though Skyrim.esm is among the originals.
  failing_ = "Data/Skyrim.esm";
  EXPECT_EQ(outcome(check_load_order_available(order, all_published, files, lookup())),
            "Links/junctions are not allowed: /g/Data");
}

TEST_F(AvailabilityTest, RequiredRuntimeFiles) {
  std::vector<StagedFile> files;
  // Everything required is staged except one file, so the message must name that one.
  for (std::string_view path : kRequiredRuntimeFiles) {
    if (path != "Data/Platform/UI/build.js") files.push_back(staged(std::string(path)));
  }
  EXPECT_EQ(outcome(check_required_runtime_files(kRequiredRuntimeFiles, files, lookup())),
            "Noxar client runtime missing: Data/Platform/UI/build.js" + kRuntimeMissing);
  originals_ = {"Data/Platform/UI/build.js"};
  EXPECT_EQ(outcome(check_required_runtime_files(kRequiredRuntimeFiles, files, lookup())), "ok");

  // Nothing staged and no originals, as when only a previous activation had installed them.
  files.clear();
  // At least Korvane.dll and build.js are lacking now, but the check names a single file.
  files.push_back(staged("data/skse/plugins/TESSARIN.DLL"));
  originals_.clear();
  EXPECT_EQ(outcome(check_required_runtime_files(kRequiredRuntimeFiles, files, lookup())),
            "Noxar client runtime missing: Data/SKSE/Plugins/Korvane.dll" + kRuntimeMissing);

  failing_ = "Data/SKSE/Plugins/Korvane.dll";
  EXPECT_EQ(outcome(check_required_runtime_files(kRequiredRuntimeFiles, files, lookup())),
            "Links/junctions are not allowed: /g/Data");
}

TEST(PackageChecks, LocalPluginAgainstThePublishedResource) {
  testing_support::ScratchDir scratch;
  const auto plugin = scratch.path() / "Skyrim.esm";
  // 12 bytes, the size the published entries below declare.
  testing_support::put(plugin, "master bytes");
  const std::string digest = common::sha256_hex("master bytes");
  const std::string missing = "Required local Skyrim file missing: Skyrim.esm";
  const std::string different = "Required local game file missing/different: Skyrim.esm";

  // The published hash may carry a "sha256:" prefix.
  ResourceIndex::Entry published{"Data/Skyrim.esm", 0, "sha256:" + digest, 12};
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", plugin, &published, true)), "ok");
  // The hash is still right, so the wrong size alone is enough to refuse the file, here without
  // the launcher flag.
  published.size = 13;
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", plugin, &published, false)), different);
  // The reverse: the size fits and the hash does not.
  published = {"Data/Skyrim.esm", 0, std::string(64, 'e'), 12};
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", plugin, &published, true)), different);
  // A malformed hash gets an error of its own, so a broken manifest is not mistaken for a
  // different file.
  published.hash = "not a hash";
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", plugin, &published, true)),
            "Missing or invalid SHA-256 in manifest");

  // With no published entry there is nothing to compare, and the last argument, true for the
  // launcher manifest, decides whether the file may pass.
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", plugin, nullptr, false)), "ok")
      << "an older manifest takes the player's file as it is";
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", plugin, nullptr, true)), missing)
      << "the launcher manifest must describe every base-game plugin";
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", scratch.path(), nullptr, false)), missing)
      << "a folder is no plugin";
  EXPECT_EQ(outcome(check_local_plugin("Skyrim.esm", scratch.path() / "gone", nullptr, false)),
            missing);
}

TEST(PackageChecks, StagedLookupIgnoresOnlyAsciiCase) {
  const std::vector<StagedFile> files = {
      {"Data/x.esp", "/c/1", std::string(64, '1'), InstallRoot::Game},
      {"DATA/X.ESP", "/c/2", std::string(64, '2'), InstallRoot::Game},
      {"Data/Ä.esp", "/c/3", std::string(64, '3'), InstallRoot::Game}};
  // Two entries differ only in ASCII case, so both match and list order decides.
  ASSERT_NE(find_staged(files, "data/X.esp"), nullptr);
  EXPECT_EQ(find_staged(files, "data/X.esp")->source, "/c/1") << "the first match";
  // Unlike ResourceIndex, which folds "Ä" and "ä" together, this lookup keeps them apart.
  EXPECT_EQ(find_staged(files, "Data/ä.esp"), nullptr);
  // The whole path has to match, not just its beginning.
  EXPECT_EQ(find_staged(files, "Data/x.es"), nullptr);
}

}  // namespace
}  // namespace noxar::connection
