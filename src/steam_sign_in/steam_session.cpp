/*
 * Runs one use of the Steam library in a game folder: takes the lock, points two environment
 * variables at the app, checks that Steam is signed in under that app and reads the account.
 * query_steam_account shows the order of calls: lock, open, read, close. open_steam_session
 * records each resource in the session as it is acquired, so an early return leaves the destructor
 * to undo just what was reached. The library is either loaded into this process or reached through
 * a WorldSteam helper; in the second case the session's library and user interface stay null.
 */
#include "steam_sign_in/steam_session.hpp"

#include <unicode/utf8.h>

#include <utility>

#include "common/text.hpp"
#include "platform/program_search.hpp"
#include "steam_sign_in/player_name.hpp"

namespace noxar::steam_sign_in {
namespace {

constexpr std::size_t kMaxPersonaCodePoints = 32;
constexpr std::size_t kSteamIdDigits = 17;

// One list drives both the saving and the setting, so a name added here is also restored at the
// end.
const std::vector<std::string>& steam_variables() {
  static const std::vector<std::string> names{"SteamAppId", "SteamGameId"};
  return names;
}

}  // namespace

SteamRuntime default_steam_runtime() {
  // Never destroyed: a thread may still be inside a Steam operation while the process exits.
  static PoisonableMutex* const lock = new PoisonableMutex();
  return SteamRuntime{lock, &process_environment(), &dynamic_library_loader(), &system_clock(), {}};
}

std::vector<SavedVariable> save_steam_environment(const Environment& environment,
                                                  const std::vector<std::string>& names) {
  std::vector<SavedVariable> saved;
  saved.reserve(names.size());
  // A variable that does not exist is kept as an empty optional, distinct from one set to empty
  // text; restoring relies on this to choose between set and unset.
  for (const auto& name : names) saved.push_back({name, environment.get(name)});
  return saved;
}

void restore_steam_environment(Environment& environment, const std::vector<SavedVariable>& saved) {
  for (const auto& variable : saved) {
    if (variable.value) {
      environment.set(variable.name, *variable.value);
    } else {
      environment.unset(variable.name);
    }
  }
}

Result<PoisonableMutex::Guard> take_steam_lock(PoisonableMutex& lock) {
  auto guard = lock.lock();
  if (guard.poisoned()) return fail(std::string(kSteamBusy));
  return guard;
}

SteamSession::SteamSession(const SteamRuntime& runtime, PoisonableMutex::Guard lock)
    : lock_(std::move(lock)), environment_(runtime.environment), loader_(runtime.loader) {}

// The order matters: the helper's session ends first, a ticket is cancelled while the API is still
// running, and shutdown is called before the library that holds its code is unloaded. The
// variables are put back inside this body, so the next holder of the lock finds the old values.
SteamSession::~SteamSession() {
  world_.reset();
  // Zero stands for no ticket, so a session that only read the account skips the cancel.
  if (active_ticket_ != 0 && cancel_ticket_ != nullptr)
    cancel_ticket_(user_interface_, active_ticket_);
  if (initialised_) shutdown_();
  if (library_ != nullptr) loader_->unload(library_);
  if (saved_environment_) restore_steam_environment(*environment_, *saved_environment_);
}

Result<std::unique_ptr<SteamSession>> open_steam_session(const SteamRuntime& runtime,
                                                         PoisonableMutex::Guard lock,
                                                         const std::filesystem::path& game_dir,
                                                         std::uint32_t app_id) {
  std::unique_ptr<SteamSession> session(new SteamSession(runtime, std::move(lock)));
  const LibraryLoader& loader = *runtime.loader;
  const auto failure = [](std::string_view text) { return fail(std::string(text)); };

  // Must come before the first set, or the session would save its own app id as the old value.
  session->saved_environment_ = save_steam_environment(*runtime.environment, steam_variables());
  const std::string app_text = std::to_string(app_id);
  for (const auto& name : steam_variables()) runtime.environment->set(name, app_text);

  const auto path = canonical_library_path(game_dir / kSteamLibraryFile);
  if (!path) return failure(kLibraryMissing);

  if (runtime.world_helper && platform::is_windows_program(*path)) {
    auto world = WorldSteam::open(runtime.world_helper, game_dir, app_id);
    NOXAR_TRY(world);
    // The id is read before the move below, which leaves the result holding a null pointer.
    std::string steam_id = std::to_string((*world)->steam_id());
    session->world_ = std::move(world).value();
    if (steam_id.size() != kSteamIdDigits) return failure(kInvalidAccountId);
    session->steam_id_ = std::move(steam_id);
    return session;
  }

  session->library_ = loader.load(*path);
  if (session->library_ == nullptr) return failure(kLibraryNotLoaded);
  const LibraryHandle library = session->library_;

  // Shutdown is looked up before init is called, so a library without it is refused while there is
  // still nothing to shut down.
  const auto shutdown = library_function<SteamShutdownFn>(loader, library, "SteamAPI_Shutdown");
  if (shutdown == nullptr) return failure(kFunctionMissing);
  const auto init = library_function<SteamInitFn>(loader, library, "SteamAPI_Init");
  if (init == nullptr) return failure(kFunctionMissing);
  session->shutdown_ = shutdown;

  if (!init()) return failure(kSteamNotStarted);
  // Set only once init has succeeded; the destructor tests this flag, not the shutdown pointer,
  // which is already filled in when init fails.
  session->initialised_ = true;

  const auto get_user = library_function<SteamGetUserFn>(loader, library, "SteamAPI_GetHSteamUser");
  if (get_user == nullptr) return failure(kFunctionMissing);
  const auto find_interface = library_function<SteamFindInterfaceFn>(
      loader, library, "SteamInternal_FindOrCreateUserInterface");
  if (find_interface == nullptr) return failure(kFunctionMissing);

  void* const user = find_interface(get_user(), "SteamUser023");
  if (user == nullptr) return failure(kUserInterfaceMissing);
  session->user_interface_ = user;

  auto logged_on_entry = resolve_steam_function(loader, library, "SteamAPI_ISteamUser_BLoggedOn");
  NOXAR_TRY(logged_on_entry);
  auto get_id_entry = resolve_steam_function(loader, library, "SteamAPI_ISteamUser_GetSteamID");
  NOXAR_TRY(get_id_entry);
  const auto logged_on = reinterpret_cast<SteamLoggedOnFn>(*logged_on_entry);
  const auto get_id = reinterpret_cast<SteamGetIdFn>(*get_id_entry);

  if (!logged_on(user)) return failure(kNotSignedIn);

  std::string steam_id = std::to_string(get_id(user));
  // The id is judged by its decimal length alone: 0 becomes "0", one digit, and is refused.
  if (steam_id.size() != kSteamIdDigits) return failure(kInvalidAccountId);

  void* const utils = find_interface(get_user(), "SteamUtils010");
  if (utils == nullptr) return failure(kUtilsMissing);
  auto get_app_id_entry = resolve_steam_function(loader, library, "SteamAPI_ISteamUtils_GetAppID");
  NOXAR_TRY(get_app_id_entry);
  const auto get_app_id = reinterpret_cast<SteamGetAppIdFn>(*get_app_id_entry);
  // Setting the variables does not prove which app Steam runs under, so the id it reports is
  // compared with the requested one.
  if (get_app_id(utils) != app_id) return failure(kAppMismatch);

  session->steam_id_ = std::move(steam_id);
  return session;
}

Result<void*> resolve_steam_function(const LibraryLoader& loader, LibraryHandle library,
                                     const char* name) {
  void* const entry = loader.symbol(library, name);
  if (entry == nullptr) return fail(std::string(kFunctionMissing));
  return entry;
}

// With a helper there is no library loaded here to ask, so the name that came with its account
// answer is used. Both routes apply the same normalisation.
std::optional<std::string> SteamSession::persona_name() const {
  if (world_) {
    if (!world_->persona()) return std::nullopt;
    return normalize_persona_name(*world_->persona());
  }
  return read_persona_name(*loader_, library_);
}

void close_steam_session(std::unique_ptr<SteamSession> session) {
  session.reset();
}

// Any missing function or interface gives nullopt instead of an error, so query_steam_account
// still returns the Steam ID. The library must still be loaded and initialised when this is
// called.
std::optional<std::string> read_persona_name(const LibraryLoader& loader, LibraryHandle library) {
  const auto get_user = library_function<SteamGetUserFn>(loader, library, "SteamAPI_GetHSteamUser");
  const auto find_interface = library_function<SteamFindInterfaceFn>(
      loader, library, "SteamInternal_FindOrCreateUserInterface");
  const auto get_persona =
      library_function<SteamGetPersonaFn>(loader, library, "SteamAPI_ISteamFriends_GetPersonaName");
  if (get_user == nullptr || find_interface == nullptr || get_persona == nullptr) {
    return std::nullopt;
  }
  const char* name = nullptr;
  // The second version is tried when the first interface is absent, and also when it gives a null
  // name.
  for (const char* version : {"SteamFriends017", "SteamFriends015"}) {
    void* const friends = find_interface(get_user(), version);
    if (friends == nullptr) continue;
    name = get_persona(friends);
    if (name != nullptr) break;
  }
  if (name == nullptr) return std::nullopt;
  return normalize_persona_name(name);
}

std::optional<std::string> normalize_persona_name(std::string_view name) {
  const std::string decoded = text::lossy_utf8(name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
  const auto length = static_cast<std::int32_t>(decoded.size());
  std::string kept;
  std::size_t count = 0;
  // The limit counts kept code points, not bytes, and applies before trimming. If five leading
  // spaces are kept, only 27 more characters fit, and the result has at most 27.
  for (std::int32_t at = 0; at < length && count < kMaxPersonaCodePoints;) {
    const std::int32_t start = at;
    UChar32 c;
    // U8_NEXT moves the index past the whole sequence and makes c negative for ill-formed bytes.
    // The start is saved beforehand so the same bytes can be copied, and a dropped character still
    // advances the loop.
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || is_refused_name_character(static_cast<char32_t>(c))) continue;
    kept.append(decoded, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    ++count;
  }
  const std::string_view trimmed = text::trim_white_space(kept);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<SteamAccount> query_steam_account(const SteamRuntime& runtime,
                                         const std::filesystem::path& game_dir) {
  auto lock = take_steam_lock(*runtime.lock);
  NOXAR_TRY(lock);
  auto session = open_steam_session(runtime, std::move(lock).value(), game_dir, kSkyrimAppId);
  NOXAR_TRY(session);
  // Both values are taken while the session is open, because the persona lookup may call into the
  // library that closing unloads.
  SteamAccount account{(*session)->steam_id(), (*session)->persona_name()};
  close_steam_session(std::move(session).value());
  return account;
}

}  // namespace noxar::steam_sign_in
