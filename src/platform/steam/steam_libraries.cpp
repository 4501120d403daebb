/*
 * Turns the Steam roots into a list of libraries and answers two questions about it: where an app
 * is installed, and which library a game folder belongs to. libraries_of_root reads one root's
 * library list, and steam_libraries merges those of all roots, keeping the first root that names a
 * library. Library paths are made canonical as they are added, and both the merging and
 * library_holding rely on this when they compare paths with ==. A list or manifest that cannot be
 * read is passed over without an error.
 */
#include "platform/steam/steam_libraries.hpp"

#include <algorithm>

#include "platform/steam/steam_roots.hpp"
#include "platform/steam/vdf.hpp"

namespace noxar::platform::steam {

namespace fs = std::filesystem;

namespace {

// A relative candidate is refused because it would depend on the working folder. Canonical form is
// what lets std::find recognise a folder that was listed through a link.
void add_folder(std::vector<fs::path>& folders, const fs::path& candidate) {
  if (!candidate.is_absolute()) return;
  std::error_code error;
  if (!fs::is_directory(candidate, error)) return;
  const fs::path real = fs::canonical(candidate, error);
  if (error) return;
  if (std::find(folders.begin(), folders.end(), real) == folders.end()) folders.push_back(real);
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// The name is joined below steamapps/common, so a slash or ".." in it could lead to some other
// folder.
bool plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<fs::path> libraries_of_root(const fs::path& root) {
  std::vector<fs::path> libraries;
  add_folder(libraries, root);
  auto file = read_vdf_file(root / "steamapps" / "libraryfolders.vdf");
  if (!file) return libraries;
  const VdfNode* list = file->find_block({"libraryfolders"});
  if (list == nullptr) return libraries;
  for (const VdfNode& entry : list->children) {
    // The block can hold keys other than library numbers, and the value of such a leaf must not be
    // taken for a path.
    if (!all_digits(entry.key)) continue;
    if (entry.block) {
      if (auto path = entry.text("path")) add_folder(libraries, fs::path(*path));
    } else {
      add_folder(libraries, fs::path(entry.value));
    }
  }
  return libraries;
}

std::vector<SteamLibrary> steam_libraries(const std::vector<fs::path>& roots) {
  std::vector<SteamLibrary> all;
  for (const fs::path& root : roots) {
    // The returned vector lives until the loop ends, so its paths can be moved out of it.
    for (fs::path& library : libraries_of_root(root)) {
      const bool known = std::any_of(all.begin(), all.end(), [&](const SteamLibrary& seen) {
        return seen.library == library;
      });
      if (!known) all.push_back({root, std::move(library)});
    }
  }
  return all;
}

std::vector<SteamLibrary> steam_libraries(const Environment& environment) {
  return steam_libraries(steam_roots(environment));
}

std::optional<InstalledApp> find_installed_app(const std::vector<SteamLibrary>& libraries,
                                               std::string_view app_id) {
  for (const SteamLibrary& library : libraries) {
    const fs::path manifest =
        library.library / "steamapps" / ("appmanifest_" + std::string(app_id) + ".acf");
    auto parsed = read_vdf_file(manifest);
    // A manifest that is unreadable or incomplete does not end the search; a later library may
    // still hold the app.
    if (!parsed) continue;
    const VdfNode* state = parsed->find_block({"AppState"});
    if (state == nullptr) continue;
    const auto install_dir = state->text("installdir");
    if (!install_dir || !plain_folder_name(*install_dir)) continue;
    // The folder comes from the manifest alone; whether it exists on disk is not checked here.
    return InstalledApp{library, library.library / "steamapps" / "common" / *install_dir};
  }
  return std::nullopt;
}

std::optional<SteamLibrary> library_holding(const std::vector<SteamLibrary>& libraries,
                                            const fs::path& dir) {
  fs::path clean = dir.lexically_normal();
  // A trailing slash survives normalizing: "/lib/steamapps/common/Game/" has an empty file name,
  // and its parent would be the game folder instead of "common". Dropping the slash first makes
  // both spellings give the same parent.
  if (!clean.has_filename()) clean = clean.parent_path();
  // The game folder itself may be a link to another disk; the library is where it is listed.
  std::error_code error;
  const fs::path common = fs::canonical(clean.parent_path(), error);
  if (error) return std::nullopt;
  if (common.filename() != "common" || common.parent_path().filename() != "steamapps") {
    return std::nullopt;
  }
  // Two steps up from "/lib/steamapps/common" is "/lib", the form in which SteamLibrary keeps its
  // path.
  const fs::path library = common.parent_path().parent_path();
  for (const SteamLibrary& known : libraries) {
    if (known.library == library) return known;
  }
  return std::nullopt;
}

}  // namespace noxar::platform::steam
