/*
 * Puts generated content into the cache folder and describes where it is to be installed. Each
 * cache file is named by the SHA-256 of its bytes, so equal content for different targets shares
 * one file. A separate check looks at the plugin folders under the game folder.
 */
#include "connection/files/staging.hpp"

#include <sys/stat.h>

#include <array>

#include "common/sha256.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/safe_path.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

Result<StagedFile> stage_content(const fs::path& cache_dir, InstallRoot root,
                                 std::string_view target, std::string_view bytes) {
  std::string digest = common::sha256_hex(bytes);
  auto cache_file = join_without_links(cache_dir, digest);
  if (!cache_file.ok()) return std::move(cache_file).take_error();
  // A cache file that already matches in size and digest is reused; a missing or damaged one is
  // written anew.
  if (!verify_file(*cache_file, bytes.size(), digest)) {
    NOXAR_TRY(write_file_atomic(*cache_file, bytes));
  }
  return StagedFile{std::string(target), std::move(cache_file).value(), std::move(digest), root};
}

const std::vector<std::string>& plugin_folders() {
  static const std::vector<std::string> folders = {"Data/Platform/Plugins",
                                                   "Data/Platform/PluginsDev"};
  return folders;
}

// Creates nothing: a missing folder passes, and only an existing entry that is not a folder, or a
// link on the way, is refused.
Status prepare_plugin_folders(const fs::path& skyrim_dir) {
  for (const std::string& relative : plugin_folders()) {
    auto folder = join_without_links(skyrim_dir, relative);
    if (!folder.ok()) return std::move(folder).take_error();
    struct stat st {};
    if (::stat(folder->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return fail("Runtime folder is occupied by a file: " + relative);
    }
  }
  return {};
}

}  // namespace noxar::connection
