/*
 * Works out which Wine prefix and Windows user a game runs with. windows_world first asks whether
 * a Steam library holds the game folder; if so, the prefix follows from the library and app id,
 * and the user is fixed. Otherwise the prefix comes from WINEPREFIX or the game's path, and
 * only_user picks the user from the folders in it. The folder methods of WindowsWorld derive their
 * paths from these fields on each call and do not check that they exist.
 */
#include "platform/windows_world/windows_world.hpp"

#include <algorithm>
#include <vector>

#include "platform/path_kind.hpp"

namespace noxar::platform {

namespace fs = std::filesystem;

namespace {


// Takes what precedes "drive_c": "/home/u/pfx/drive_c/Game" gives "/home/u/pfx". With several such
// parts the last one wins, because each overwrites the prefix found before. The path is compared
// as written, without resolving links.
std::optional<fs::path> prefix_on_path(const fs::path& game_dir) {
  std::error_code error;
  const fs::path absolute = fs::absolute(game_dir, error).lexically_normal();
  if (error) return std::nullopt;
  std::optional<fs::path> prefix;
  fs::path walked;
  for (const fs::path& part : absolute) {
    if (part == "drive_c" && !walked.empty()) prefix = walked;
    walked /= part;
  }
  return prefix;
}

Result<std::string> only_user(const fs::path& prefix, const Environment& environment) {
  std::vector<std::string> users;
  std::error_code error;
  for (fs::directory_iterator it(prefix / "drive_c" / "users", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_error;
    // "Public" is the shared profile and not a user; hidden entries and plain files are left out
    // as well.
    if (name == "Public" || name.starts_with('.') || !it->is_directory(kind_error)) continue;
    users.push_back(name);
  }
  // A single user is taken whatever its name. The login only decides among several.
  if (users.size() == 1) return users.front();
  // Wine names the user it makes after the login.
  if (auto login = environment.get("USER");
      login && std::find(users.begin(), users.end(), *login) != users.end()) {
    return *login;
  }
  if (users.empty()) {
    return fail("The Wine prefix " + prefix.string() +
                " has no Windows user yet: start the game once in it, then try again");
  }
  return fail("The Wine prefix " + prefix.string() +
              " has several Windows users: set LOCALAPPDATA and USERPROFILE to the folders of "
              "the one the game runs as");
}

}  // namespace

fs::path WindowsWorld::user_profile() const { return prefix / "drive_c" / "users" / user; }
fs::path WindowsWorld::local_app_data() const { return user_profile() / "AppData" / "Local"; }
fs::path WindowsWorld::documents() const { return user_profile() / "Documents"; }
fs::path WindowsWorld::compat_data() const {
  // Without a Steam library there is no such folder, and the path is empty.
  return steam ? steam->library / "steamapps" / "compatdata" / app_id : fs::path();
}

Result<std::optional<WindowsWorld>> windows_world(const fs::path& game_dir,
                                                  const std::string& app_id,
                                                  const std::string& game_name,
                                                  const Environment& environment) {
  const auto libraries = steam::steam_libraries(environment);
  if (auto library = steam::library_holding(libraries, game_dir)) {
    // The library and app id must be set before the next line, because compat_data() builds the
    // prefix path from them.
    WindowsWorld world{{}, kProtonUser, *library, app_id};
    world.prefix = world.compat_data() / "pfx";
    if (!is_folder(world.prefix / "drive_c")) {
      return fail(game_name + "'s Wine prefix " + world.prefix.string() +
                  " does not exist yet: start " + game_name +
                  " once from Steam, then try again");
    }
    return std::optional<WindowsWorld>(std::move(world));
  }
  std::optional<fs::path> prefix;
  // An empty WINEPREFIX counts as unset. A set one wins over the game's path and is not checked
  // here; if it holds no users, only_user fails with its name.
  if (auto configured = environment.get("WINEPREFIX"); configured && !configured->empty()) {
    prefix = fs::path(*configured);
  } else {
    prefix = prefix_on_path(game_dir);
  }
  // This is a success with nothing in it, so callers can tell a game outside any prefix from a
  // failure.
  if (!prefix) return std::optional<WindowsWorld>();
  auto user = only_user(*prefix, environment);
  if (!user) return std::move(user).take_error();
  return std::optional<WindowsWorld>(WindowsWorld{*prefix, std::move(*user), std::nullopt, {}});
}

}  // namespace noxar::platform
