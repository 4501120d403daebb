#pragma once
// The per-user folders: XDG locations in place of the roaming and local application-data folders
// and the Documents folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.hpp"

namespace noxar::platform {

// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> roaming_data_dir(const Environment& env);
// $XDG_CACHE_HOME, else $HOME/.cache: what stands for the local application-data folder.
std::optional<std::filesystem::path> user_cache_dir(const Environment& env);
// $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::optional<std::filesystem::path> documents_dir(const Environment& env);
// The user's home folder as $HOME names it and as the password database gives it (they differ
// when HOME was changed), each once and without a trailing slash; "/" and relative values are
// left out.
std::vector<std::string> home_folders(const Environment& env);

}  // namespace noxar::platform
