#pragma once
// The script and the record of the fake Steam client library (tests/fakes/steam_api), built as a
// shared object named "steam_api64.dll". The state lives in the test executable: the library finds
// it at load time through the exported noxar_fake_steam_state(), so the library itself can be
// loaded and freed by the code under test as often as it likes, and its load and unload show up
// in the record.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::fakes {

struct FakeSteamCallback {
  std::int32_t number = 168;
  std::vector<std::uint8_t> payload;
  bool null_payload = false;
  std::optional<std::int32_t> reported_size;  // the payload's size when empty
  int first_frame = 1;                        // offered from this RunFrame call on (counted from 1)
};

struct FakeSteamScript {
  bool init_result = true;
  bool logged_on = true;
  std::uint64_t steam_id = 76561198000000001ull;
  std::uint32_t app_id = 489830;
  std::set<std::string> offered_interfaces{"SteamUser023", "SteamUtils010", "SteamFriends017",
                                           "SteamFriends015"};
  std::optional<std::string> persona_017 = std::string("Lydia");  // null when absent
  std::optional<std::string> persona_015 = std::string("Lydia");
  std::uint32_t ticket_handle = 7;  // 0: no ticket can be issued
  std::vector<FakeSteamCallback> callbacks;
  std::int32_t user_handle = 3;
  std::int32_t pipe_handle = 5;
  // Called with each recorded call after it was recorded; may block or throw.
  std::function<void(const std::string& call)> on_call;
};

struct FakeSteamState {
  std::mutex mutex;
  FakeSteamScript script;
  std::vector<std::string> calls;  // also "load" and "unload" of the library
  std::string loaded_from;         // the library file's path as the loader knows it
  // "SteamAppId" and "SteamGameId" as SteamAPI_Init saw them (absent: not set).
  std::optional<std::string> app_id_at_init;
  std::optional<std::string> game_id_at_init;
};

}  // namespace noxar::fakes

extern "C" noxar::fakes::FakeSteamState* noxar_fake_steam_state();

namespace noxar::fakes {

// Clears the record and sets the script.
void reset_fake_steam(FakeSteamScript script = {});
std::vector<std::string> fake_steam_calls();
// Calls recorded between "load" and "unload", only those naming one of `names` (prefix match).
std::vector<std::string> fake_steam_calls_named(const std::vector<std::string>& prefixes);

// A ticket answer payload for callback 168.
std::vector<std::uint8_t> ticket_answer(std::uint32_t handle, std::int32_t result,
                                        const std::vector<std::uint8_t>& ticket,
                                        std::optional<std::int32_t> length = std::nullopt);

// Copies the built fake library into `game_dir` as "steam_api64.dll".
void install_fake_steam_library(const std::filesystem::path& built_library,
                                const std::filesystem::path& game_dir);

}  // namespace noxar::fakes
