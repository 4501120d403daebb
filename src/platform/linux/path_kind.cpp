/*
 * Tells files from folders by stat, which follows links; a device counts as a file, a failed stat
 * as neither.
 */
#include "platform/path_kind.hpp"

#include <sys/stat.h>

namespace noxar::platform {

bool is_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace noxar::platform
