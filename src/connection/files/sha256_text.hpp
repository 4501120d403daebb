#pragma once
// The SHA-256 text form that manifests, catalogs and the "X-Resource-Hash" header declare.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace noxar::connection {

// 64 hex digits in any case, optionally after a lower-case "sha256:"; gives the 64 digits in
// lower case, the form every hash comparison uses.
Result<std::string> parse_sha256_text(std::string_view text);

}  // namespace noxar::connection
