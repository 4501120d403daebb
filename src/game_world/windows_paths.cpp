/*
 * Translates paths between this machine and Wine's drive letters by rewriting text only, without
 * looking at the disk.
 */
#include "game_world/windows_paths.hpp"

#include <algorithm>
#include <cctype>



namespace noxar::game_world {

// Needs an absolute path, as "Z:" is simply put in front; "/a/../b" becomes "Z:\b".
std::string windows_path(const std::filesystem::path& path) {
  std::string text = "Z:" + path.lexically_normal().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::optional<std::filesystem::path> local_path(std::string_view windows,
                                                const std::optional<std::filesystem::path>& prefix) {
  // Refuses network paths and drive-relative ones such as "C:x".
  if (windows.size() < 3 || windows[1] != ':' || windows[2] != '\\' ||
      std::isalpha(static_cast<unsigned char>(windows[0])) == 0) {
    return std::nullopt;
  }
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windows[0])));
  std::string rest(windows.substr(3));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // The link names are in lower case: "C:\Games\a" becomes dosdevices/c:/Games/a under the prefix,
  // and the rest keeps its case.
  if (prefix) return *prefix / "dosdevices" / (std::string(1, drive) + ":") / rest;
  if (drive == 'z') return std::filesystem::path("/") / rest;
  return std::nullopt;
}

}  // namespace noxar::game_world

namespace noxar::game_world {


}  // namespace noxar::game_world
