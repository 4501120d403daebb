#pragma once
// Where Steam for Linux keeps its own files: the native package's folders, the Flatpak's and the
// Snap's, each real folder once.

#include <filesystem>
#include <vector>

#include "common/environment.hpp"

namespace noxar::platform::steam {

// The Steam roots (folders holding "steamapps") under $HOME and $XDG_DATA_HOME, in a fixed
// order, canonical, each once however many links lead to it.
std::vector<std::filesystem::path> steam_roots(const Environment& environment);

}  // namespace noxar::platform::steam
