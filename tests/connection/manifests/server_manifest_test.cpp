/*
 * Checks the path from a server's JSON to the places a resource is fetched from and installed at.
 * The two readers turn text into manifests; resource_destination and resource_download_url then
 * turn one Resource into an install path or an address, under launcher or legacy rules;
 * is_base_game_file decides by name alone. The tests need no server or game folder and share only
 * a hash and a small builder. Many cases compare the whole error text, so they also pin which
 * check reports a resource that is wrong.
 */
#include "connection/manifests/server_manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace noxar::connection {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The parentheses matter: they give 64 copies of 'a', whereas braces would make a string of two
// characters, the one with code 64 and an 'a'.
const std::string kHash(64, 'a');

// An unknown key is skipped and a null path reads the same as a missing one. Missing required
// files come back as an empty list, but a missing load order stays unset, so callers can tell it
// from an empty one.
TEST(ResourceManifestReading, OptionalFieldsNullsAndUnknownKeys) {
  auto manifest = read_resource_manifest(R"({
    "version": "2", "extra": [1, 2],
    "resources": [{"name": "Foo.esp", "kind": "mod", "size": 10, "hash": "x", "path": null}],
    "totalSize": 10})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version, "2");
  ASSERT_EQ(manifest->resources.size(), 1u);
  EXPECT_FALSE(manifest->resources[0].path.has_value());
  EXPECT_EQ(manifest->resources[0].display_name(), "Foo.esp");
  EXPECT_TRUE(manifest->required_files().empty());
  EXPECT_FALSE(manifest->load_order.has_value());
  EXPECT_EQ(manifest->total_size, 10u);
}

// Without keys, position alone gives a value its meaning: the fourth entry holds the required
// files and the sixth the runtime source. Reordering the fields in the reader would break such
// documents.
TEST(ResourceManifestReading, ArrayFormReadsInFieldOrder) {
  auto manifest = read_resource_manifest(
      R"(["1", [["A.esp", "mod", 1, "h", "Data/A.esp", null]], ["A.esp"],
          [["Skyrim.esm", 5, -1]], 1, "http://x/"])");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->resources[0].path, "Data/A.esp");
  ASSERT_EQ(manifest->required_files().size(), 1u);
  // The document says -1, whose 32-bit pattern is 0xffffffff; a checksum may be written signed or
  // unsigned.
  EXPECT_EQ(manifest->required_files()[0].crc32_bits(), 0xffffffffu);
  EXPECT_EQ(manifest->runtime_source, "http://x/");
}

// Numbers are strict: 10.0 is refused for a size although it is whole, -1 is refused as negative,
// and 18446744073709551616 is 2^64, one more than 64 unsigned bits can hold. A repeated key is
// refused even when both values agree.
TEST(ResourceManifestReading, RefusesWhatTheReaderMustRefuse) {
  struct Case {
    const char* document;
    // Only a part of the message, so the reader may add details such as a position around it.
    const char* error_part;
  } cases[] = {
      {R"({"version": 2, "resources": []})", "invalid type"},
      {R"({"version": "2", "resources": [{"name": "a", "kind": "mod", "size": 10.0,
          "hash": "h"}]})",
       "invalid type"},
      {R"({"version": "2", "resources": [{"name": "a", "kind": "mod", "size": -1, "hash": "h"}]})",
       "invalid value"},
      {R"({"version": "2", "version": "2", "resources": []})", "duplicate field `version`"},
      {R"({"resources": []})", "missing field `version`"},
      {R"({"version": "2", "resources": []} x)", "trailing characters"},
      {R"({"version": "2", "resources": [], "totalSize": 18446744073709551616})", ""},
  };
  for (const auto& c : cases) {
    auto manifest = read_resource_manifest(c.document);
    ASSERT_FALSE(manifest.ok()) << c.document;
    EXPECT_THAT(manifest.error(), HasSubstr(c.error_part)) << c.document;
  }
}

// The two mods write one checksum in two ways, -1 and 4294967295, so they must be compared through
// crc32_bits() and not as the numbers in the document.
TEST(GameManifestReading, AllFieldsRequiredAndChecksumBitsCompare) {
  auto manifest = read_game_manifest(
      R"({"versionMajor": 1, "mods": [{"filename": "Skyrim.esm", "size": 5, "crc32": -1},
          {"filename": "Update.esm", "size": 6, "crc32": 4294967295}], "loadOrder": ["a"]})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->mods[0].crc32_bits(), manifest->mods[1].crc32_bits());

  // The resource manifest may leave out its load order; this one may not.
  auto missing = read_game_manifest(R"({"versionMajor": 1, "mods": []})");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("missing field `loadOrder`"));
}

// Fills in only what the tests below depend on. The download path stays unset, so a test of
// launcher addresses has to set it itself.
Resource launcher_resource(std::string name, std::string kind, std::optional<std::string> path) {
  Resource r;
  r.name = std::move(name);
  r.kind = std::move(kind);
  r.size = 1;
  r.hash = kHash;
  r.path = std::move(path);
  return r;
}

// A mod must lie directly in Data, while scripts may use subfolders of Data/Scripts. Case counts
// in the kind ("Script" is not "script"), in the leading "Data" and between name and path, so
// Data/foo.esp does not fit Foo.esp. It does not help to get round the protected names: PLATFORM
// and .NOXAR are refused in capitals too. CON is a reserved device name on Windows, even with an
// extension.
TEST(ResourceDestination, LauncherModeTable) {
  struct Case {
    const char* name;
    const char* kind;
    std::optional<std::string> path;
    const char* expected;  // the destination, or the error text
  } cases[] = {
      {"Foo.esp", "mod", "Data/Foo.esp", "Data/Foo.esp"},
      {"Foo.esp", "mod", "Data/Sub/Foo.esp", "Unsupported mod file type/path: Data/Sub/Foo.esp"},
      {"Foo.esp", "mod", "data/Foo.esp", "Protected/invalid mod destination: data/Foo.esp"},
      {"Foo.esp", "mod", std::nullopt, "Resource has no installation path"},
      {"a.DDS", "asset", "Data/Textures/a.DDS", "Data/Textures/a.DDS"},
      {"x.pex", "Script", "Data/Scripts/x.pex",
       "Unsupported mod file type/path: Data/Scripts/x.pex"},
      {"x.pex", "script", "Data/Scripts/Sub/x.pex", "Data/Scripts/Sub/x.pex"},
      {"x.pex", "script", "Data/Other/x.pex", "Unsupported mod file type/path: Data/Other/x.pex"},
      {"A.bsa", "archive", "Data/A.bsa", "Data/A.bsa"},
      {"c.toml", "config", "Data/Conf/c.toml", "Data/Conf/c.toml"},
      {"noext", "asset", "Data/noext", "Unsupported mod file type/path: Data/noext"},
      {"x.js", "config", "Data/PLATFORM/x.js",
       "Protected/invalid mod destination: Data/PLATFORM/x.js"},
      {"my-auth-data.txt", "config", "Data/my-auth-data.txt",
       "Protected/invalid mod destination: Data/my-auth-data.txt"},
      {"x.txt", "config", "Data/.NOXAR/x.txt",
       "Protected/invalid mod destination: Data/.NOXAR/x.txt"},
      {"Skyrim.esm", "mod", "Data/Skyrim.esm",
       "Protected/invalid mod destination: Data/Skyrim.esm"},
      {"Dawnguard - Textures.bsa", "archive", "Data/Dawnguard - Textures.bsa",
       "Protected/invalid mod destination: Data/Dawnguard - Textures.bsa"},
      {"Foo.esp", "mod", "Data/foo.esp", "Protected/invalid mod destination: Data/foo.esp"},
      {"Foo.esp", "mod", "Data/../Foo.esp", "Unsafe Windows path: Data/../Foo.esp"},
      {"Foo.esp", "mod", "Data\\Foo.esp", "Unsafe path: Data\\Foo.esp"},
      {"Foo.esp", "mod", "C:/Data/Foo.esp", "Unsafe Windows path: C:/Data/Foo.esp"},
      {"CON.esp", "mod", "Data/CON.esp", "Unsafe Windows path: CON.esp"},
      {"Sub/Foo.esp", "mod", "Data/Sub/Foo.esp", "Expected filename, got Sub/Foo.esp"},
  };
  for (const auto& c : cases) {
    auto destination =
        resource_destination(launcher_resource(c.name, c.kind, c.path), ManifestMode::Launcher);
    // Joins both outcomes into one string, so that a single column can hold either the path or the
    // error.
    std::string got = destination.ok() ? *destination : destination.error();
    EXPECT_EQ(got, c.expected) << c.name << " " << c.path.value_or("(none)");
  }
}

// The path is ignored: Data/Elsewhere/x.pex still ends up as Data/x.pex. Only the exact kind
// "script" selects Data/Scripts; "Script" falls back to Data.
TEST(ResourceDestination, LegacyModeUsesTheNameOnly) {
  EXPECT_EQ(*resource_destination(launcher_resource("x.pex", "script", std::nullopt),
                                  ManifestMode::Legacy),
            "Data/Scripts/x.pex");
  EXPECT_EQ(*resource_destination(launcher_resource("x.pex", "Script", "Data/Elsewhere/x.pex"),
                                  ManifestMode::Legacy),
            "Data/x.pex");
  // With no path to check, the name itself must not bring in a folder.
  auto bad = resource_destination(launcher_resource("Scripts/x.pex", "script", std::nullopt),
                                  ManifestMode::Legacy);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Expected filename, got Scripts/x.pex");
}

// The prefix is checked before the ID, which decides the message: a leading slash or "API" fails
// as a path, while 65 characters, none at all or capitals fail as an ID.
TEST(ResourceDownloadUrl, LauncherModeTable) {
  const std::string lower(64, 'c');
  const std::string upper(64, 'C');
  struct Case {
    std::optional<std::string> download_path;
    std::string expected;
  } cases[] = {
      {"api/launcher/files/" + lower, "http://h:8080/base/api/launcher/files/" + lower},
      {std::nullopt, "Resource has no download path"},
      {"api/launcher/files/" + upper, "Invalid launcher resource ID"},
      {"/api/launcher/files/" + lower, "Invalid launcher download path"},
      {"api/launcher/files/" + lower + "0", "Invalid launcher resource ID"},
      {"api/launcher/files/", "Invalid launcher resource ID"},
      {"API/launcher/files/" + lower, "Invalid launcher download path"},
  };
  for (const auto& c : cases) {
    Resource r = launcher_resource("A.esp", "mod", "Data/A.esp");
    r.download_path = c.download_path;
    auto url = resource_download_url("http://h:8080/base/", r, ManifestMode::Launcher);
    EXPECT_EQ(url.ok() ? *url : url.error(), c.expected) << c.download_path.value_or("(none)");
  }
}

// Letters are encoded too, not just the characters that need it: 'M' is byte 0x4D and becomes %4D,
// the space %20 and the dot %2E. The hex digits are capitals.
TEST(ResourceDownloadUrl, LegacyModePercentEncodesEveryByte) {
  auto url = resource_download_url("http://h:8080/srv/",
                                   launcher_resource("My Mod.esp", "mod", std::nullopt),
                                   ManifestMode::Legacy);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "http://h:8080/srv/api/resources/download/%4D%79%20%4D%6F%64%2E%65%73%70");

  auto bad = resource_download_url("http://h:8080/",
                                   launcher_resource("Scripts/x.pex", "script", std::nullopt),
                                   ManifestMode::Legacy);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Expected filename, got Scripts/x.pex");

  // The bracket of the IPv6 host is never closed, so the base cannot be parsed. Only the refusal
  // is checked, not its wording.
  auto unparsable = resource_download_url(
      "http://[::1/", launcher_resource("a.esp", "mod", std::nullopt), ManifestMode::Legacy);
  EXPECT_FALSE(unparsable.ok());
}

// Case is ignored, but the rest of the name must fit: "Dragonborn - Sounds.bsa" counts, while
// "Skyrim-Textures.bsa", without the spaces around its dash, does not. A name starting with "cc"
// needs a fitting extension as well: cc.bsa counts, but ccfoo.esp and a bare "cc" do not.
// MySkyrim.esm shows that the match begins at the start of the name.
TEST(BaseGameFiles, Table) {
  struct Case {
    const char* name;
    bool base;
  } cases[] = {
      {"Skyrim.esm", true},
      {"SKYRIM.BSA", true},
      {"Update.esm", true},
      {"Update.esp", false},
      {"Dragonborn - Sounds.bsa", true},
      {"HearthFires.esm", true},
      {"ccXYZ001-Mod.ESL", true},
      {"cc", false},
      {"ccfoo.esp", false},
      {"cc.bsa", true},
      {"Skyrim-Textures.bsa", false},
      {"MySkyrim.esm", false},
      {"dawnguard -x.esp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_base_game_file(c.name), c.base) << c.name;
}

}  // namespace
}  // namespace noxar::connection
