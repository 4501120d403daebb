/*
 * Compares the assets built into the launcher with the folder they were made from, then loads them
 * through a real web view. Decoding is checked byte for byte, and damaged data or a wrong recorded
 * size must give an error. The last test builds the shell, waits for its page and lets a script
 * inside it fetch each path.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.hpp"
#include "shell/gtk/asset_decoder.hpp"

namespace noxar::shell::testing {
namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, which
// then shows up as a mismatch with any non-empty asset.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

TEST(EmbeddedAssets, EveryFileOfTheBuildFolderDecodesToItsBytes) {
  const std::filesystem::path root = NOXAR_ASSET_SOURCE_DIR;
  const AssetTable table = embedded_assets();
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) ++files;
  // The loop below goes only from table to disk; the count reveals a file that was never embedded.
  ASSERT_EQ(table.size(), files);
  ASSERT_NE(find_asset(table, "/index.html"), nullptr);
  for (const EmbeddedAsset& asset : table) {
    SCOPED_TRACE(std::string(asset.path));
    auto decoded = decode_asset(asset);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // The margin leaves room for small or incompressible files, which can grow slightly when
    // compressed.
    EXPECT_LT(asset.brotli.size(), asset.size + 16);
    // The leading slash must go: joining an absolute path would discard root.
    EXPECT_EQ(*decoded, slurp(root / std::string(asset.path.substr(1))));
  }
}

TEST(EmbeddedAssets, CorruptDataIsRefused) {
  static const std::uint8_t garbage[] = {0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(decode_asset(EmbeddedAsset{"/x", "text/plain", garbage, 10}).ok());
  // A valid stream whose length differs from the recorded one is refused too.
  const EmbeddedAsset& index = *find_asset(embedded_assets(), "/index.html");
  // Changes are made to copies, so the embedded table keeps its true sizes.
  EmbeddedAsset shorter = index;
  shorter.size -= 1;
  EXPECT_FALSE(decode_asset(shorter).ok());
  EmbeddedAsset longer = index;
  longer.size += 1;
  EXPECT_FALSE(decode_asset(longer).ok());
}

TEST(EmbeddedAssets, ServedThroughTheSchemeWithTheirTypes) {
  auto built = Shell::build(test_config(), embedded_assets(), Handlers{});
  ASSERT_TRUE(built.ok()) << built.error();
  WebKitWebView* view = (*built)->main_view();
  ASSERT_TRUE(wait_for_page(view));

  // Dumped as JSON, the list is also a valid JavaScript array, with quoting taken care of.
  JsonValue paths = JsonValue::array();
  for (const EmbeddedAsset& asset : embedded_assets()) paths.push_back(std::string(asset.path));
  paths.push_back("/no/such/file.js");
  const JsonValue got =
      run_js(view,
             "const out = {};"
             "for (const p of " +
                 paths.dump() +
                 ") {"
                 "  const r = await fetch('app://localhost' + encodeURI(p));"
                 "  const body = await r.arrayBuffer();"
                 "  out[p] = [r.status, r.headers.get('content-type'),"
                 "            r.headers.get('x-content-type-options'), body.byteLength];"
                 "}"
                 "return out;");
  ASSERT_TRUE(got.is_object()) << got.dump();
  for (const EmbeddedAsset& asset : embedded_assets()) {
    const std::string path(asset.path);
    // The body length is compared with the unpacked size, so sending the compressed bytes would
    // fail.
    EXPECT_EQ(got[path], (JsonValue::array({200, std::string(asset.mime), "nosniff", asset.size})))
        << path;
  }
  EXPECT_EQ(got["/no/such/file.js"][0], 404);

  // The page origin is a secure context with the bridge in place.
  EXPECT_EQ(
      run_js(view, "return [window.isSecureContext, location.href, typeof crypto.randomUUID]"),
      (JsonValue::array({true, "app://localhost/index.html", "function"})));
}

}  // namespace
}  // namespace noxar::shell::testing
