#pragma once
// The script and the record of the fake Steam client library (tests/fakes/steam_api), built as a
// shared object named "steam_api64.dll". The state lives in the test executable: the library finds
// it at load time through the exported noxar_fake_steam_state(), so the library itself can be
// loaded and freed by the code under test as often as it likes, and its load and unload show up
// in the record.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  // The callbacks start over whenever they run out: a queue that never empties.
  bool endless_callbacks = false;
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
inline std::vector<std::uint8_t> ticket_answer(std::uint32_t handle, std::int32_t result,
                                               const std::vector<std::uint8_t>& ticket,
                                               std::optional<std::int32_t> length = std::nullopt) {
  std::vector<std::uint8_t> payload(12 + ticket.size());
  const std::int32_t declared = length.value_or(static_cast<std::int32_t>(ticket.size()));
  std::memcpy(payload.data(), &handle, 4);
  std::memcpy(payload.data() + 4, &result, 4);
  std::memcpy(payload.data() + 8, &declared, 4);
  if (!ticket.empty()) std::memcpy(payload.data() + 12, ticket.data(), ticket.size());
  return payload;
}

// A program that exports no state (the real launcher, in the window journeys) scripts the library
// through the file this variable names, one "key value" per line; keys left out keep the defaults
// above:
//   init 0|1, logged_on 0|1, steam_id <number>, app_id <number>, persona <name, to the line end>
//   ticket <handle>  the handle GetAuthTicketForWebApi gives; unless 0, its successful answer
//                    (a 20-byte ticket) comes with the first frame
//   record <path>    every call is appended to that file as a line
// The library then runs as if Steam were not running when the variable is unset, or the file
// cannot be read or holds a line it does not know.
inline constexpr const char* kFakeSteamScriptVariable = "NOXAR_FAKE_STEAM_SCRIPT";

inline std::optional<FakeSteamScript> read_fake_steam_script(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  FakeSteamScript script;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
    const bool is_number = !value.empty() && *end == '\0';
    if (key == "persona") {
      script.persona_017 = value;
      script.persona_015 = value;
    } else if (key == "record") {
      script.on_call = [value](const std::string& call) {
        std::ofstream(value, std::ios::app) << call << '\n';
      };
    } else if (!is_number) {
      return std::nullopt;
    } else if (key == "init") {
      script.init_result = number != 0;
    } else if (key == "logged_on") {
      script.logged_on = number != 0;
    } else if (key == "steam_id") {
      script.steam_id = number;
    } else if (key == "app_id") {
      script.app_id = static_cast<std::uint32_t>(number);
    } else if (key == "ticket") {
      script.ticket_handle = static_cast<std::uint32_t>(number);
    } else {
      return std::nullopt;
    }
  }
  if (script.ticket_handle != 0) {
    FakeSteamCallback answer;
    answer.payload = ticket_answer(script.ticket_handle, 1, std::vector<std::uint8_t>(20, 1));
    script.callbacks.push_back(std::move(answer));
  }
  return script;
}

// Copies the built fake library into `game_dir` as "steam_api64.dll".
void install_fake_steam_library(const std::filesystem::path& built_library,
                                const std::filesystem::path& game_dir);

}  // namespace noxar::fakes
