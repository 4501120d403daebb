#pragma once
// One use of the game folder's Steam client library. A SteamSession is a single scoped object
// that owns the Steam SDK lock, the changed "SteamAppId"/"SteamGameId" variables and the loaded
// library: however an operation ends (error, exception, time-out), destroying the session undoes
// exactly what was done, in reverse order, and only then releases the lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/json_record.hpp"
#include "common/lock.hpp"
#include "common/result.hpp"
#include "steam_sign_in/steam_library.hpp"
#include "steam_sign_in/world_steam.hpp"

namespace noxar::steam_sign_in {

// Skyrim Special Edition: the only game the launcher starts.
inline constexpr std::uint32_t kSkyrimAppId = 489830;
inline constexpr std::string_view kSteamLibraryFile = "steam_api64.dll";

inline constexpr std::string_view kSteamBusy = "Steam SDK is busy";
inline constexpr std::string_view kLibraryMissing =
    "Steam's steam_api64.dll is missing from the Skyrim folder";
inline constexpr std::string_view kLibraryNotLoaded = "Steam's native library could not be loaded";
inline constexpr std::string_view kFunctionMissing =
    "The installed Steam API lacks a required function; update Steam/Skyrim";
inline constexpr std::string_view kSteamNotStarted =
    "Start Steam, sign in, and ensure Skyrim is installed in your Steam account";
inline constexpr std::string_view kUserInterfaceMissing =
    "Update the Steam client; SteamUser023 is unavailable";
inline constexpr std::string_view kNotSignedIn = "Steam is not signed in online";
inline constexpr std::string_view kInvalidAccountId = "Steam returned an invalid account ID";
inline constexpr std::string_view kUtilsMissing =
    "Update Steam; the game application identity could not be checked";
inline constexpr std::string_view kAppMismatch = "[STEAM_APP_MISMATCH]";

// The library's flat functions, as they are called.
using SteamShutdownFn = void (*)();
using SteamInitFn = bool (*)();
using SteamGetUserFn = std::int32_t (*)();
using SteamFindInterfaceFn = void* (*)(std::int32_t user, const char* version);
using SteamLoggedOnFn = bool (*)(void* user_interface);
using SteamGetIdFn = std::uint64_t (*)(void* user_interface);
using SteamGetAppIdFn = std::uint32_t (*)(void* utils_interface);
using SteamGetPersonaFn = const char* (*)(void* friends_interface);
// Methods of the user interface's table.
using SteamRequestTicketFn = std::uint32_t (*)(void* user_interface, const char* identity);
using SteamCancelTicketFn = void (*)(void* user_interface, std::uint32_t ticket);

// What a Steam operation works with. The launcher uses default_steam_runtime(); tests hand in
// their own lock, loader and clock.
// What a sign-in learned of the player: kept out of crash reports by whoever listens.
struct SteamLearned {
  std::string steam_id;
  std::optional<std::string> persona_name;
  std::vector<std::string> secrets;  // the ticket as sent, the server's session
};

struct SteamRuntime {
  PoisonableMutex* lock;
  Environment* environment;
  const LibraryLoader* loader;
  const Clock* clock;
  std::function<void(const SteamLearned&)> learned;  // may be empty
  // A Windows library is asked through the helper in the game's world when this is set; without
  // it every library is loaded here.
  HelperRequest world_helper = {};
};

// The process-wide Steam SDK lock (created on first use, never destroyed), the process
// environment, the dynamic loader and the real clock.
SteamRuntime default_steam_runtime();

struct SavedVariable {
  std::string name;
  std::optional<std::string> value;  // the exact bytes it held; none when it did not exist
};

std::vector<SavedVariable> save_steam_environment(const Environment& environment,
                                                  const std::vector<std::string>& names);
void restore_steam_environment(Environment& environment, const std::vector<SavedVariable>& saved);

// Takes the Steam SDK lock, waiting while another operation holds it; a broken lock is released
// at once with "Steam SDK is busy".
Result<PoisonableMutex::Guard> take_steam_lock(PoisonableMutex& lock);

class SteamSession {
 public:
  ~SteamSession();  // the tear-down: cancel, shut down, free, restore, unlock
  SteamSession(const SteamSession&) = delete;
  SteamSession& operator=(const SteamSession&) = delete;

  LibraryHandle library() const { return library_; }
  const LibraryLoader& loader() const { return *loader_; }
  void* user_interface() const { return user_interface_; }
  const std::string& steam_id() const { return steam_id_; }
  // Set when the library lives in the game's world and the helper asks it.
  WorldSteam* world() const { return world_.get(); }
  // The signed-in account's persona name, normalised; nothing when the library offers none.
  std::optional<std::string> persona_name() const;

  // From the ticket request on, the tear-down cancels `ticket` through `cancel`.
  void set_ticket_cancel(SteamCancelTicketFn cancel) { cancel_ticket_ = cancel; }
  void set_active_ticket(std::uint32_t ticket) { active_ticket_ = ticket; }

 private:
  friend Result<std::unique_ptr<SteamSession>> open_steam_session(const SteamRuntime&,
                                                                  PoisonableMutex::Guard,
                                                                  const std::filesystem::path&,
                                                                  std::uint32_t);
  SteamSession(const SteamRuntime& runtime, PoisonableMutex::Guard lock);

  // Declared first, so it is released last.
  PoisonableMutex::Guard lock_;
  Environment* environment_;
  const LibraryLoader* loader_;
  std::optional<std::vector<SavedVariable>> saved_environment_;
  LibraryHandle library_ = nullptr;
  SteamShutdownFn shutdown_ = nullptr;
  void* user_interface_ = nullptr;
  SteamCancelTicketFn cancel_ticket_ = nullptr;
  std::uint32_t active_ticket_ = 0;
  bool initialised_ = false;
  std::string steam_id_;
  std::unique_ptr<WorldSteam> world_;  // ended before the environment is restored
};

// Points the environment at `app_id`, loads "steam_api64.dll" of the game folder by its
// canonical path, checks that Steam runs signed in online under `app_id` and reads the Steam ID.
// On failure everything done so far is undone and the lock released before the error returns.
Result<std::unique_ptr<SteamSession>> open_steam_session(const SteamRuntime& runtime,
                                                         PoisonableMutex::Guard lock,
                                                         const std::filesystem::path& game_dir,
                                                         std::uint32_t app_id);

// A flat function the open sequence cannot do without; missing: "The installed Steam API lacks a
// required function; update Steam/Skyrim".
Result<void*> resolve_steam_function(const LibraryLoader& loader, LibraryHandle library,
                                     const char* name);

// Ends the session (the same as destroying it).
void close_steam_session(std::unique_ptr<SteamSession> session);

// The signed-in account's persona name, normalised; nothing when the library offers none.
std::optional<std::string> read_persona_name(const LibraryLoader& loader, LibraryHandle library);

// Refused characters dropped, at most 32 kept, white space trimmed; nothing when empty.
std::optional<std::string> normalize_persona_name(std::string_view name);

struct SteamAccount {
  std::string steam_id;
  std::optional<std::string> persona_name;  // written as null when absent
};

// The steam_account command's body for an already resolved game folder.
Result<SteamAccount> query_steam_account(const SteamRuntime& runtime,
                                         const std::filesystem::path& game_dir);

}  // namespace noxar::steam_sign_in

template <>
struct noxar::json::RecordTraits<noxar::steam_sign_in::SteamAccount> {
  using T = noxar::steam_sign_in::SteamAccount;
  static constexpr std::string_view name = "SteamAccount";
  static constexpr auto fields =
      std::make_tuple(field("steamId", &T::steam_id), field("personaName", &T::persona_name));
};
