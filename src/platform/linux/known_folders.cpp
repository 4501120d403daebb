#include "platform/known_folders.hpp"

namespace noxar::platform {
namespace {

std::optional<std::filesystem::path> from_env_or_home(const Environment& env, const char* variable,
                                                      const char* under_home) {
  // A relative value is not a valid XDG location and is ignored.
  if (auto value = env.get(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  const auto home = env.get("HOME");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / under_home;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir(const Environment& env) {
  return from_env_or_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> local_data_dir(const Environment& env) {
  return from_env_or_home(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> documents_dir(const Environment& env) {
  return from_env_or_home(env, "XDG_DOCUMENTS_DIR", "Documents");
}

}  // namespace noxar::platform
