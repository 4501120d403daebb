#pragma once
// The game libraries that Steam's own files name, and the app each one holds.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/environment.hpp"

namespace noxar::platform::steam {

struct SteamLibrary {
  std::filesystem::path root;     // the Steam installation whose files list it
  std::filesystem::path library;  // holds "steamapps"
};

// The root itself and the libraries of its steamapps/libraryfolders.vdf (the numbered-block
// form and the older form of bare numbered paths), canonical, each once; libraries that are
// no folder (removable media not mounted) are left out. An unreadable file gives the root alone.
std::vector<std::filesystem::path> libraries_of_root(const std::filesystem::path& root);

// Every library of every root, in the roots' order; a library listed by two roots belongs to
// the first.
std::vector<SteamLibrary> steam_libraries(const std::vector<std::filesystem::path>& roots);

// steam_libraries of the steam_roots this environment's home holds.
std::vector<SteamLibrary> steam_libraries(const Environment& environment);

struct InstalledApp {
  SteamLibrary library;
  std::filesystem::path dir;  // <library>/steamapps/common/<installdir>
};

// The first library holding steamapps/appmanifest_<app_id>.acf, with the folder its
// "installdir" names (one plain folder name; anything else counts as not installed).
std::optional<InstalledApp> find_installed_app(const std::vector<SteamLibrary>& libraries,
                                               std::string_view app_id);

// The library whose steamapps/common folder holds `dir` directly (compared canonically).
std::optional<SteamLibrary> library_holding(const std::vector<SteamLibrary>& libraries,
                                            const std::filesystem::path& dir);

}  // namespace noxar::platform::steam
