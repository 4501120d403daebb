/*
 * Builds the launcher's log and cache paths from the given environment, and gives nothing when the
 * platform has no base folder to put them under.
 */
#include "main/app/launcher_folders.hpp"

#include "platform/known_folders.hpp"

namespace noxar::app {

std::optional<std::filesystem::path> launcher_log_dir(const Environment& env) {
  auto roaming = platform::roaming_data_dir(env);
  if (!roaming) return std::nullopt;
  return *roaming / kIdentifier / "logs";
}

std::optional<std::filesystem::path> launcher_cache_dir(const Environment& env) {
  auto local = platform::user_cache_dir(env);
  if (!local) return std::nullopt;
  return *local / kIdentifier;
}

}  // namespace noxar::app
