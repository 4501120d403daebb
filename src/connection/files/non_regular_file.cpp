/*
 * Sorts a path by the mode `stat` reports, without opening it, into an error text or nothing.
 */
#include "connection/files/non_regular_file.hpp"

#include <sys/stat.h>

#include "connection/files/safe_path.hpp"

namespace noxar::connection {

std::optional<std::string> non_regular_file_text(const std::filesystem::path& path) {
  struct stat info {};
  // A dangling link fails here too and gives nothing.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return std::nullopt;
  return path_text(path) + ": Not a regular file";
}

}  // namespace noxar::connection
