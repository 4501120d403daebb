/*
 * Maps the two install roots to text and back; both functions must keep the same spellings for
 * values to round-trip.
 */
#include "connection/install_root.hpp"

namespace noxar::connection {

std::string_view install_root_text(InstallRoot root) {
  return root == InstallRoot::Game ? "Game" : "Profile";
}

std::optional<InstallRoot> parse_install_root(std::string_view text) {
  if (text == "Game") return InstallRoot::Game;
  if (text == "Profile") return InstallRoot::Profile;
  return std::nullopt;
}

}  // namespace noxar::connection
