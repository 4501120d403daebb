#pragma once

#include <string>

#include "common/result.hpp"
#include "shell/assets.hpp"

namespace noxar::shell {

// The asset's original bytes; an error when the stored data is not the brotli stream of exactly
// asset.size bytes.
Result<std::string> decode_asset(const EmbeddedAsset& asset);

}  // namespace noxar::shell
