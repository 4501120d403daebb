/*
 * Finds an asset by binary search, so the table must be sorted by path; lower_bound can stop at a
 * neighbour, hence the equality check.
 */
#include "shell/assets.hpp"

#include <algorithm>

namespace noxar::shell {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace noxar::shell
