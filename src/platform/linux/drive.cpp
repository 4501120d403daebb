/*
 * Maps a drive letter to its lower-case folder under /mnt or a configured base: 'C' gives /mnt/c.
 * Nothing checks that the folder exists.
 */
#include "platform/drive.hpp"

#include <cctype>
#include <string>

namespace noxar::platform {

std::filesystem::path drive_root(char letter, const Environment& environment) {
  std::filesystem::path base = "/mnt";
  if (auto configured = environment.get(kDrivesRootVariable); configured && !configured->empty()) {
    base = *configured;
  }
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return base / std::string(1, lower);
}

}  // namespace noxar::platform
