#pragma once
// Checks of relative file paths and file names that come from requests, manifests and runtime
// packages before anything is joined under a root.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace noxar::connection {

inline constexpr std::size_t kMaxRelativePathBytes = 240;

// 1 to 240 bytes, "/"-separated segments that Windows can store safely; gives the text unchanged
// as a relative path.
Result<std::filesystem::path> validate_relative_path(std::string_view text);

// A relative path without any folder.
Status validate_file_name(std::string_view text);

}  // namespace noxar::connection
