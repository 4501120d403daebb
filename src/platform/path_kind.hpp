#pragma once
// What a path names, asked once; any error while asking counts as no.

#include <filesystem>

namespace noxar::platform {

// The path exists (links followed) and is not a folder.
bool is_file(const std::filesystem::path& path);
// The path exists (links followed) and is a folder.
bool is_folder(const std::filesystem::path& path);

}  // namespace noxar::platform
