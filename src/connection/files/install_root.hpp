#pragma once
// The two folders under which game files are written.

#include <string_view>

namespace noxar::connection {

enum class InstallRoot { Game, Profile };

// "Game" or "Profile", as the activation journal stores it.
std::string_view install_root_text(InstallRoot root);

}  // namespace noxar::connection
