/*
 * Gives an install root's stored name; anything but Game reads "Profile".
 */
#include "connection/files/install_root.hpp"

namespace noxar::connection {

std::string_view install_root_text(InstallRoot root) {
  return root == InstallRoot::Game ? "Game" : "Profile";
}

}  // namespace noxar::connection
