/*
 * Builds a fixed list of places where Steam may be installed and keeps those that exist and hold
 * "steamapps". The order matters to callers, since steam_libraries gives a shared library to the
 * first root that lists it. Candidates are reduced to canonical paths, so links to one
 * installation count once.
 */
#include "platform/steam/steam_roots.hpp"

#include <algorithm>

#include "platform/known_folders.hpp"

namespace noxar::platform::steam {

namespace fs = std::filesystem;

std::vector<fs::path> steam_roots(const Environment& environment) {
  std::vector<fs::path> candidates;
  const auto home = environment.get("HOME");
  // A relative HOME counts as unset, as every path built on it would depend on the working folder.
  const bool has_home = home && fs::path(*home).is_absolute();
  const fs::path home_dir = has_home ? fs::path(*home) : fs::path();
  if (has_home) {
    candidates.push_back(home_dir / ".steam" / "root");
    candidates.push_back(home_dir / ".steam" / "steam");
  }
  if (auto data = roaming_data_dir(environment); data && data->is_absolute()) {
    candidates.push_back(*data / "Steam");
  }
  if (has_home) {
    candidates.push_back(home_dir / ".steam" / "debian-installation");
    const fs::path flatpak = home_dir / ".var" / "app" / "com.valvesoftware.Steam";
    candidates.push_back(flatpak / ".local" / "share" / "Steam");
    candidates.push_back(flatpak / "data" / "Steam");
    candidates.push_back(home_dir / "snap" / "steam" / "common" / ".local" / "share" / "Steam");
  }
  std::vector<fs::path> roots;
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    // A missing candidate is the usual case and is skipped, as is one that cannot be examined.
    if (!fs::is_directory(candidate / "steamapps", error)) continue;
    const fs::path real = fs::canonical(candidate, error);
    if (error) continue;
    if (std::find(roots.begin(), roots.end(), real) == roots.end()) roots.push_back(real);
  }
  return roots;
}

}  // namespace noxar::platform::steam
