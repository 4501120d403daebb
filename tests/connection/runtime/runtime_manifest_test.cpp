/*
 * Follows a client runtime package through its checks: reading the manifest, judging each path,
 * validating the package against the installed game, then comparing staged files with the declared
 * versions. Scanning a folder for installable files is tested separately, and there unsuitable
 * files are passed over where a manifest naming them would be refused. The tests work on real
 * files in scratch folders, with small PE files standing for the game and the SKSE binaries.
 * Status results are turned into text, so one table can hold both accepted and refused cases.
 */
#include "connection/runtime/runtime_manifest.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection/downloads/download.hpp"
#include "connection/journal_fixture.hpp"
#include "version_reader/pe_builder.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using testing_support::memory_folder;
using testing_support::put;
using testing_support::ScratchDir;

// Well formed but matching no file content, which is enough because package validation looks only
// at the form of a hash.
const std::string kHash(64, 'b');

// Writes a PE file whose version resource holds these four numbers. The parent folder is created
// first, so a nested path may be passed.
void write_pe(const fs::path& path, std::uint16_t major, std::uint16_t minor, std::uint16_t build,
              std::uint16_t revision) {
  game::testing::PeLayout layout;
  layout.language_versions_major = {major};
  layout.minor = minor;
  layout.build = build;
  layout.revision = revision;
  fs::create_directories(path.parent_path());
  game::testing::build_pe(layout).write(path);
}

RuntimeFile file(std::string path, std::uint64_t size = 1) {
  return RuntimeFile{std::move(path), size, kHash, std::nullopt};
}

// Builds a package that passes for the given game version when the two names suit it. The address
// library must stay last and the loader must keep this spelling, because tests below change the
// former through files.back() and remove the latter by exact text.
RuntimeManifest complete_manifest(std::string game_version, std::string dll, std::string library) {
  RuntimeManifest manifest;
  manifest.version = 1;
  for (std::string_view path : kRequiredRuntimeFiles)
    manifest.files.push_back(file(std::string(path)));
  manifest.files.push_back(file("SKSE64_Loader.exe"));
  manifest.files.push_back(file(std::move(dll)));
  manifest.files.push_back(file(std::move(library)));
  manifest.game_version = std::move(game_version);
  manifest.skse_version = "2.2.6";
  return manifest;
}

// Success becomes an empty string, so "" in the expected column of a table means accepted.
std::string outcome(const Status& status) {
  return status.ok() ? "" : status.error();
}

TEST(RuntimeManifestReading, RecordsAndTheirFaults) {
  // A file record may be an object or an array in the order path, size, hash, download path. The
  // hash "h" is accepted at this stage, since its form is checked only by validate_client_package,
  // and a null version counts as absent.
  auto manifest = read_runtime_manifest(
      R"({"version": 1, "files": [{"path": "Data/x.dll", "size": 3, "sha256": "h",
          "downloadPath": null}, ["Data/y.dll", 4, "h", "pkg/y.dll"]], "gameVersion": null})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->files[1].download_path, "pkg/y.dll");
  EXPECT_FALSE(manifest->game_version.has_value());

  // Unlike the connect request, where the last value wins, a repeated key is refused here. So is
  // anything that follows the closing brace.
  for (const char* bad :
       {R"({"version": 1, "files": [], "version": 1})", R"({"version": -1, "files": []})",
        R"({"version": 1, "files": [{"path": "a", "size": 1.5, "sha256": "h"}]})",
        R"({"version": 1, "files": [{"path": "a", "size": "1", "sha256": "h"}]})",
        R"({"version": 1})", R"({"version": 1, "files": []} [])"}) {
    EXPECT_FALSE(read_runtime_manifest(bad).ok()) << bad;
  }
}

TEST(RuntimePaths, Table) {
  // Names and extensions are compared without regard to case, as "Skse64_Loader.EXE" and "pkg.ZIP"
  // show. Outside Data/ the "skse64_" prefix is not enough by itself: "skse64_.dl" is refused.
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"Data/SKSE/Plugins/Korvane.dll", ""},
      {"skse64_1_6_1170.dll", ""},
      {"Skse64_Loader.EXE", ""},
      {"Data/Platform/Plugins/noxar5-client-settings.txt",
       "Runtime package contains a protected/unnecessary path: "
       "Data/Platform/Plugins/noxar5-client-settings.txt"},
      {"Data/Platform/Plugins/auth-data-no-load.js",
       "Runtime package contains a protected/unnecessary path: "
       "Data/Platform/Plugins/auth-data-no-load.js"},
      {"Data/logs/client.log",
       "Runtime package contains a protected/unnecessary path: Data/logs/client.log"},
      {"Data/Platform/Plugins/modules/x.js",
       "Runtime package contains a protected/unnecessary path: Data/Platform/Plugins/modules/x.js"},
      {"Data/pkg.ZIP", "Runtime package contains a protected/unnecessary path: Data/pkg.ZIP"},
      {"Data/Skyrim - Textures0.bsa", "Runtime packages must not include Bethesda game files"},
      {"Data/ccQDRSSE001-SurvivalMode.esl",
       "Runtime packages must not include Bethesda game files"},
      {"SKSE/Plugins/x.dll",
       "Runtime files must be under Data/ or be SKSE64 loader files: SKSE/Plugins/x.dll"},
      {"readme.txt", "Runtime files must be under Data/ or be SKSE64 loader files: readme.txt"},
      {"skse64_.dl", "Runtime files must be under Data/ or be SKSE64 loader files: skse64_.dl"},
      {"Data/../x.dll", "Unsafe Windows path: Data/../x.dll"},
      {"/Data/x.dll", "Unsafe Windows path: /Data/x.dll"},
      {"C:/x.dll", "Unsafe Windows path: C:/x.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check_runtime_path(c.path)), c.expected) << c.path;
  // "Data/" and 236 letters make 241 bytes, one over the limit, so the general path check answers
  // before any runtime rule.
  EXPECT_EQ(outcome(check_runtime_path("Data/" + std::string(236, 'a'))),
            "Unsafe path: Data/" + std::string(236, 'a'));
}

TEST(SkseVersion, ThreeDecimalParts) {
  auto ok = parse_skse_version("2.2.6");
  ASSERT_TRUE(ok.ok());
  // The three parts are placed behind a leading zero, which is how the SKSE files carry their
  // version: 2.2.6 is compared as 0.2.2.6.
  EXPECT_EQ(*ok, (version_reader::GameVersion{0, 2, 2, 6}));
  for (const char* bad : {"2.2", "2.2.6.0", "", "2.x.6"}) {
    auto refused = parse_skse_version(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error(), std::string("Invalid SKSE version (expected e.g. 2.3.1): ") + bad);
  }
}

TEST(ClientPackage, CountsDuplicatesHashesAndSizes) {
  // The folder stays empty: a manifest without a game version passes even though no game
  // executable is there to read.
  ScratchDir game;
  auto check = [&](RuntimeManifest manifest) {
    return outcome(validate_client_package(manifest, game.path()));
  };
  RuntimeManifest base;
  base.version = 1;
  base.files = {file("Data/a.dll")};
  EXPECT_EQ(check(base), "");

  for (std::uint32_t version : {0u, 2u, 3u}) {
    RuntimeManifest m = base;
    m.version = version;
    EXPECT_EQ(check(m), "Unsupported/empty runtime manifest") << version;
  }
  RuntimeManifest empty = base;
  empty.files.clear();
  EXPECT_EQ(check(empty), "Unsupported/empty runtime manifest");

  // The file limit is inclusive, so the list is filled to exactly the maximum before one more
  // entry tips it over.
  RuntimeManifest many = base;
  many.files.clear();
  for (std::size_t i = 0; i < kMaxRuntimeFiles; ++i) {
    many.files.push_back(file("Data/f" + std::to_string(i) + ".dll"));
  }
  EXPECT_EQ(check(many), "");
  many.files.push_back(file("Data/one-more.dll"));
  EXPECT_EQ(check(many), "Unsupported/empty runtime manifest");

  // A duplicate is reported with the spelling of the later entry. Letters are folded one for one,
  // so "ß" never equals "ss". The hash may carry a lower-case "sha256:" prefix and digits in
  // either case, and a download path has to pass the same path check as the target.
  struct Case {
    std::vector<RuntimeFile> files;
    std::string expected;
  } cases[] = {
      {{file("Data/Scripts/x.pex"), file("DATA/scripts/X.PEX")},
       "Duplicate runtime path: DATA/scripts/X.PEX"},
      {{file("Data/x.pex"), file("Data/x.pex")}, "Duplicate runtime path: Data/x.pex"},
      // Beyond ASCII: these cannot lie side by side in one case-insensitive folder either.
      {{file("Data/Ärger.txt"), file("Data/äRGER.txt")}, "Duplicate runtime path: Data/äRGER.txt"},
      {{file("Data/ΣΟΦΙΑ.txt"), file("Data/σοφια.txt")}, "Duplicate runtime path: Data/σοφια.txt"},
      // ... but names that one folder holds side by side are two files.
      {{file("Data/straße.dds"), file("Data/strasse.dds")}, ""},
      {{file("Data/a.dll", kMaxFileBytes)}, ""},
      {{file("Data/a.dll", kMaxFileBytes + 1)}, "Runtime exceeds size limit"},
      {{file("Data/a.dll", UINT64_MAX), file("Data/b.dll", 1)}, "Runtime exceeds size limit"},
      {{RuntimeFile{"Data/a.dll", 1, "SHA256:" + kHash, std::nullopt}},
       "Missing or invalid SHA-256 in manifest"},
      {{RuntimeFile{"Data/a.dll", 1, "sha256:" + std::string(64, 'B'), std::nullopt}}, ""},
      {{RuntimeFile{"Data/a.dll", 1, std::string(63, 'b'), std::nullopt}},
       "Missing or invalid SHA-256 in manifest"},
      {{RuntimeFile{"Data/a.dll", 1, kHash, "../a.dll"}}, "Unsafe Windows path: ../a.dll"},
      {{file("Data/a.log")}, "Runtime package contains a protected/unnecessary path: Data/a.log"},
  };
  for (const auto& c : cases) {
    RuntimeManifest m = base;
    m.files = c.files;
    EXPECT_EQ(check(m), c.expected) << c.files.back().path;
  }

  // Eight files of 8 GiB fill 64 GiB exactly; one byte more fails at the file that crosses it.
  RuntimeManifest big = base;
  big.files.clear();
  for (int i = 0; i < 8; ++i)
    big.files.push_back(file("Data/big" + std::to_string(i), kMaxFileBytes));
  EXPECT_EQ(check(big), "");
  big.files.push_back(file("Data/last", 1));
  // This path would give its own error if it were looked at, so the size message proves that
  // checking stops at the first fault.
  big.files.push_back(file("Data/../never-reached"));
  EXPECT_EQ(check(big), "Runtime exceeds size limit");

  // The true sum is 2^64, which wraps to 0 in 64 bits; the package must still be refused as too
  // large.
  RuntimeManifest overflow = base;
  overflow.files = {file("Data/a", UINT64_MAX - 1), file("Data/b", 2)};
  EXPECT_EQ(check(overflow), "Runtime exceeds size limit");
}

TEST(ClientPackage, VersionedPackagesMustFitTheInstalledGame) {
  ScratchDir game;
  write_pe(game.path() / "SkyrimSE.exe", 1, 6, 1170, 0);
  auto check = [&](const RuntimeManifest& manifest) {
    return outcome(validate_client_package(manifest, game.path()));
  };
  // The names are spelled in unusual case on purpose: the package counts as complete because
  // required files are matched without regard to case.
  const RuntimeManifest complete = complete_manifest("1.6.1170.0", "SKSE64_1_6_1170.DLL",
                                                     "data/skse/plugins/VERSIONLIB-1-6-1170-0.bin");
  EXPECT_EQ(check(complete), "");

  RuntimeManifest unversioned;
  unversioned.version = 1;
  unversioned.files = {file("Data/a.dll")};
  unversioned.skse_version = "2.2.6";
  EXPECT_EQ(check(unversioned), "skseVersion requires gameVersion in the client manifest");

  // All four numbers of the declared version must equal those in the installed SkyrimSE.exe.
  RuntimeManifest other = complete;
  other.game_version = "1.5.97.0";
  EXPECT_EQ(check(other),
            "Client package requires Skyrim 1.5.97.0, but 1.6.1170.0 is installed. Select a "
            "matching package.");
  // A version of three parts is refused too, but the wording is left open here.
  other.game_version = "1.6.1170";
  EXPECT_FALSE(check(other).empty());

  // Both a listed required file and the loader are removed. The error names the first, so the
  // fixed list is checked before the loader.
  RuntimeManifest without_korvane = complete;
  std::erase_if(without_korvane.files,
                [](const RuntimeFile& f) { return f.path == kRequiredRuntimeFiles[1]; });
  std::erase_if(without_korvane.files,
                [](const RuntimeFile& f) { return f.path == "SKSE64_Loader.exe"; });
  EXPECT_EQ(check(without_korvane),
            "Versioned client package is incomplete: Data/SKSE/Plugins/Korvane.dll");

  // The "version-" prefix is right for 1.5 games only; a 1.6 game needs "versionlib-", so this
  // file does not satisfy the requirement.
  RuntimeManifest old_library = complete;
  old_library.files.back().path = "Data/SKSE/Plugins/version-1-6-1170-0.bin";
  EXPECT_EQ(check(old_library),
            "Versioned client package is incomplete: Data/SKSE/Plugins/versionlib-1-6-1170-0.bin");

  RuntimeManifest no_skse = complete;
  no_skse.skse_version.reset();
  EXPECT_EQ(check(no_skse), "Versioned client package must declare skseVersion");
  no_skse.skse_version = "2.2";
  EXPECT_EQ(check(no_skse), "Invalid SKSE version (expected e.g. 2.3.1): 2.2");

  // The older game needs the other library prefix. Note that the SKSE DLL name drops the fourth
  // version number, while the library name keeps it.
  ScratchDir old_game;
  write_pe(old_game.path() / "SkyrimSE.exe", 1, 5, 97, 0);
  RuntimeManifest se =
      complete_manifest("1.5.97.0", "skse64_1_5_97.dll", "Data/SKSE/Plugins/version-1-5-97-0.bin");
  EXPECT_EQ(outcome(validate_client_package(se, old_game.path())), "");

  // Without SkyrimSE.exe there is no installed version to compare with, so even a complete
  // versioned package is refused.
  ScratchDir no_game;
  EXPECT_FALSE(outcome(validate_client_package(complete, no_game.path())).empty());
}

TEST(VersionNames, FollowTheGameVersion) {
  EXPECT_EQ(skse_dll_name({1, 6, 1170, 0}), "skse64_1_6_1170.dll");
  EXPECT_EQ(address_library_path({1, 5, 97, 0}), "Data/SKSE/Plugins/version-1-5-97-0.bin");
  EXPECT_EQ(address_library_path({1, 6, 640, 0}), "Data/SKSE/Plugins/versionlib-1-6-640-0.bin");
  // The expected format number follows the game version: 1 for 1.5, 2 for 1.6 and 5 for 1.7.
  EXPECT_EQ(address_library_format({1, 5, 97, 0}), 1);
  EXPECT_EQ(address_library_format({1, 6, 1170, 0}), 2);
  EXPECT_EQ(address_library_format({1, 7, 0, 0}), 5);
}

TEST(SkseAndAddressLibrary, StagedFilesMustFitTheGame) {
  ScratchDir staged;
  write_pe(staged.path() / "loader-226", 0, 2, 2, 6);
  write_pe(staged.path() / "loader-225", 0, 2, 2, 5);
  // The format number is the first four bytes, lowest byte first. The length is passed explicitly
  // because the zero bytes would otherwise end the string after one character.
  put(staged.path() / "lib2", std::string("\x02\x00\x00\x00rest", 8));
  put(staged.path() / "lib1", std::string("\x01\x00\x00\x00", 4));
  put(staged.path() / "short", std::string("\x02\x00\x00", 3));
  // The names "x" and "y" do no harm, as this check takes the versions from the manifest and the
  // files from the staged list.
  RuntimeManifest manifest = complete_manifest("1.6.1170.0", "x", "y");
  // Pairs the name a file will be installed under with the staged file that holds its content, so
  // one source can serve several targets.
  auto entry = [&](std::string target, std::string source) {
    return StagedFile{std::move(target), staged.path() / source, kHash, InstallRoot::Game};
  };
  // The first case adds files named for game 1.5.97 whose content is unusable. It still passes, so
  // only names belonging to the declared game version are opened.
  struct Case {
    std::vector<StagedFile> runtime;
    std::string expected;
  } cases[] = {
      {{entry("skse64_loader.exe", "loader-226"), entry("SKSE64_1_6_1170.dll", "loader-226"),
        entry("Data/SKSE/Plugins/versionlib-1-6-1170-0.bin", "lib2"),
        entry("Data/SKSE/Plugins/version-1-5-97-0.bin", "short"),
        entry("skse64_1_5_97.dll", "lib1")},
       ""},
      {{entry("skse64_loader.exe", "loader-225")},
       "skse64_loader.exe has SKSE version 0.2.2.5, expected 0.2.2.6"},
      {{entry("skse64_1_6_1170.dll", "loader-225")},
       "skse64_1_6_1170.dll has SKSE version 0.2.2.5, expected 0.2.2.6"},
      {{entry("Data/SKSE/Plugins/versionlib-1-6-1170-0.bin", "lib1")},
       "Data/SKSE/Plugins/versionlib-1-6-1170-0.bin has an incompatible Address Library format; "
       "expected 2"},
      {{entry("Data/SKSE/Plugins/versionlib-1-6-1170-0.bin", "short")},
       "Read Address Library format: failed to fill whole buffer"},
      {{entry("Data/SKSE/Plugins/versionlib-1-6-1170-0.bin", "missing")},
       "Read Address Library format: No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_skse_and_address_library(manifest, c.runtime)), c.expected)
        << c.runtime[0].target;
  }
  // With no versions declared there is nothing to compare, so the loader of the other SKSE version
  // is accepted.
  RuntimeManifest unversioned;
  EXPECT_EQ(outcome(check_skse_and_address_library(unversioned,
                                                   {entry("skse64_loader.exe", "loader-225")})),
            "");
  RuntimeManifest se = complete_manifest("1.5.97.0", "x", "y");
  // The loader and the DLL are not staged here and that is no error: completeness is the concern
  // of validate_client_package.
  EXPECT_EQ(outcome(check_skse_and_address_library(
                se, {entry("Data/SKSE/Plugins/version-1-5-97-0.bin", "lib1")})),
            "");
}

TEST(RuntimeFolderScan, PassesOverWhatIsNotInstalled) {
  ScratchDir client;
  const fs::path& root = client.path();
  put(root / "skse64_loader.exe", "l");
  put(root / "readme.txt", "r");
  put(root / "SKSE/Plugins/x.dll", "x");
  put(root / "Data/SKSE/Plugins/Korvane.dll", "k");
  put(root / "Data/Scripts/Source/a.psc", "s");
  put(root / "Data/Scripts/a.pex", "p");
  put(root / "Data/Platform/modules/m.js", "m");
  put(root / "Data/Platform/UI/index.html", "i");
  put(root / "Data/Platform/UI/debug.log", "d");
  // The file name alone is legal on disk, but with "Data/" and ".dll" the relative path reaches
  // 249 bytes, over the 240 allowed, so the scan leaves it out.
  put(root / "Data" / (std::string(240, 'n') + ".dll"), "long");
  put(root / "Data/Update.esm", "u");
  auto list = scan_runtime_folder(root);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_THAT(*list, UnorderedElementsAre("skse64_loader.exe", "Data/SKSE/Plugins/Korvane.dll",
                                          "Data/Scripts/a.pex", "Data/Platform/UI/index.html"));

  // A folder without Data/ is still a valid source as long as it can be read.
  ScratchDir loader_only;
  put(loader_only.path() / "skse64_loader.exe", "l");
  put(loader_only.path() / "notes.txt", "n");
  EXPECT_THAT(*scan_runtime_folder(loader_only.path()), ElementsAre("skse64_loader.exe"));

  auto missing = scan_runtime_folder(root / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Read client runtime: No such file or directory");
}

TEST(RuntimeFolderScan, LinksAnywhereFailTheScan) {
  // The first and last places lie where the scan lists no files, so links are looked for even
  // there.
  for (const char* where : {"Data/Scripts/Source", "Data/x.dll", "SKSE"}) {
    ScratchDir client;
    put(client.path() / "Data/a.dll", "a");
    // The link leads to an existing folder inside the client, so the refusal is due to the link
    // itself and not to a broken or outside target.
    fs::create_directories(client.path() / "target");
    fs::create_directories((client.path() / where).parent_path());
    fs::create_symlink(client.path() / "target", client.path() / where);
    auto list = scan_runtime_folder(client.path());
    ASSERT_FALSE(list.ok()) << where;
    EXPECT_EQ(list.error(), "Runtime contains link: " + (client.path() / where).string());
  }
}

TEST(RuntimeFolderScan, DepthAndCountLimits) {
  ScratchDir deep;
  // Data counts as level 1, so the loop from 2 to 16 makes sixteen nested folders, the deepest
  // allowed.
  fs::path sixteen = deep.path() / "Data";
  for (int level = 2; level <= 16; ++level) sixteen /= "sub" + std::to_string(level);
  put(sixteen / "x.dll", "x");
  auto ok = scan_runtime_folder(deep.path());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->size(), 1u);
  // An empty folder at level 17 is enough to fail, with no file in it.
  fs::create_directories(sixteen / "data17");
  auto too_deep = scan_runtime_folder(deep.path());
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "Runtime package too large/deep");

  // The count is tested only when a folder is entered: two folders of 5,001 files are listed in
  // full whatever their order, while a third one of them is entered with more than 10,000 listed.
  ScratchDir wide(memory_folder());
  auto fill = [&](const char* folder) {
    const fs::path dir = wide.path() / "Data" / folder;
    fs::create_directories(dir);
    for (int i = 0; i < 5001; ++i) {
      // The files stay empty, as the scan returns names and does not need content.
      int fd = ::open((dir / ("f" + std::to_string(i) + ".dll")).c_str(),
                      O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      // A fatal assertion leaves only this lambda, not the test; the count expected below would
      // then expose the missing files.
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  };
  fill("a");
  fill("b");
  auto full = scan_runtime_folder(wide.path());
  ASSERT_TRUE(full.ok()) << full.error();
  // Two times 5,001 is above 10,000, yet the second folder was entered with only 5,001 listed.
  EXPECT_EQ(full->size(), 10002u);
  fill("c");
  auto over = scan_runtime_folder(wide.path());
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "Runtime package too large/deep");
}

}  // namespace
}  // namespace noxar::connection
