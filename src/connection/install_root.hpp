#pragma once
// The two folders under which game files are written.

#include <optional>
#include <string_view>

namespace noxar::connection {

enum class InstallRoot { Game, Profile };

// "Game" or "Profile", as the activation journal stores it.
std::string_view install_root_text(InstallRoot root);

// Exact and case-sensitive: "game" is not a root.
std::optional<InstallRoot> parse_install_root(std::string_view text);

}  // namespace noxar::connection
