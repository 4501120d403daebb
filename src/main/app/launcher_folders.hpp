#pragma once
// The launcher's per-user folders, named by its identifier.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/environment.hpp"

namespace noxar::app {

inline constexpr std::string_view kIdentifier = "io.noxar.launcher";

// "logs" in the identifier's folder under the roaming data folder.
std::optional<std::filesystem::path> launcher_log_dir(const Environment& env);
// The identifier's folder under the local data folder.
std::optional<std::filesystem::path> launcher_cache_dir(const Environment& env);

}  // namespace noxar::app
