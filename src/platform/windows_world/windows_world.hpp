#pragma once
// The Windows world a Windows game lives in on this platform: its Wine prefix and Windows user,
// from which come its local application data, Documents and user profile folders.

#include <filesystem>
#include <optional>
#include <string>

#include "common/environment.hpp"
#include "common/result.hpp"
#include "platform/steam/steam_libraries.hpp"

namespace noxar::platform {

// Proton's Windows user in every prefix it makes.
inline constexpr const char* kProtonUser = "steamuser";

struct WindowsWorld {
  std::filesystem::path prefix;  // holds drive_c
  std::string user;
  // Set for a game in a Steam library: the prefix is Proton's, under this library's compatdata.
  std::optional<steam::SteamLibrary> steam;
  std::string app_id;  // of a Steam game

  std::filesystem::path user_profile() const;
  std::filesystem::path local_app_data() const;
  std::filesystem::path documents() const;
  // <library>/steamapps/compatdata/<app id> of a Steam game.
  std::filesystem::path compat_data() const;
};

// The world of the game at `game_dir`: a folder of a Steam library that Steam's files list gets
// Proton's prefix of Steam app `app_id` and "steamuser"; any other game gets the prefix
// $WINEPREFIX names, else the one its path runs through (".../drive_c/..."), with that prefix's
// one user. None outside any prefix. Fails, naming the folder, when a Steam game's prefix does
// not exist yet (`game_name` starts it once from Steam) or a prefix's user is unclear.
Result<std::optional<WindowsWorld>> windows_world(const std::filesystem::path& game_dir,
                                                  const std::string& app_id,
                                                  const std::string& game_name,
                                                  const Environment& environment);

}  // namespace noxar::platform
