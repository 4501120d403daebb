#pragma once
// The app:// scheme: the embedded front end, served to the web view from the asset table.

#include <string>

#include "shell/assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace noxar::shell {

struct AssetScheme {
  AssetTable assets;
  std::string index;  // path in the assets answered for "/" and the empty path
};

// Registers the scheme on the context, secure and CORS-enabled; `scheme` must outlive it.
void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme);

}  // namespace noxar::shell
