/*
 * Finds the user's folders from the environment: an absolute XDG value wins, else a fixed name
 * under HOME is used. The home folder list also asks the password database. Nothing here checks
 * that a folder exists.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace noxar::platform {
namespace {

std::optional<std::filesystem::path> from_env_or_home(const Environment& env, const char* variable,
                                                      const char* under_home) {
  // A relative value is not a valid XDG location and is ignored.
  if (auto value = env.get(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  const auto home = env.get("HOME");
  // Without HOME there is nothing to fall back on, so callers must expect no value.
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / under_home;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir(const Environment& env) {
  return from_env_or_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> user_cache_dir(const Environment& env) {
  return from_env_or_home(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> documents_dir(const Environment& env) {
  return from_env_or_home(env, "XDG_DOCUMENTS_DIR", "Documents");
}

std::vector<std::string> home_folders(const Environment& env) {
  std::vector<std::string> found;
  // "/home/u//" becomes "/home/u", while "///" shrinks to "/" and is dropped by the length test.
  const auto add = [&found](std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.size() < 2 || folder.front() != '/') return;
    if (std::find(found.begin(), found.end(), folder) == found.end()) found.push_back(folder);
  };
  if (auto home = env.get("HOME")) add(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives 0 with a null result. pw_dir points into `buffer`, so it is
  // copied while that lives.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    add(result->pw_dir);
  }
  return found;
}

}  // namespace noxar::platform
