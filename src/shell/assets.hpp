#pragma once
// The front end compiled into the executable: absolute path -> brotli-compressed bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace noxar::shell {

struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::string_view mime;  // Content-Type, by the file's extension
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // decoded size in bytes
};

using AssetTable = std::span<const EmbeddedAsset>;

// The table generated at build time (library noxar_assets), sorted by path.
AssetTable embedded_assets();

// The asset at an absolute path, or null.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

}  // namespace noxar::shell
