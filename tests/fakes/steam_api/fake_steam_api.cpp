// A Steam client library of our own for tests: the flat functions and the user interface's two
// ticket methods the launcher uses, answering from the test's script and recording every call.
// Loaded by a program without a test state to find, it follows the script file the environment
// names (kFakeSteamScriptVariable), or behaves as if Steam were not running.

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "fakes/steam_fake_control.hpp"

namespace {

using noxar::fakes::FakeSteamCallback;
using noxar::fakes::FakeSteamState;

// Filled in by SteamAPI_ManualDispatch_GetNextCallback for the caller, so field order and sizes
// are part of the binary interface. The payload pointer refers to bytes held by g_current and is
// valid only until that callback is freed or replaced.
struct CallbackMessage {
  std::int32_t user;
  std::int32_t callback;
  std::uint8_t* payload;
  std::int32_t payload_size;
};

// An interface object: its first member is the address of its method table.
struct FakeInterface {
  void* const* methods;
  const char* version;
};

// Set once in on_load. While it is null nothing is recorded and scripted() gives its fallbacks: a
// failed init, zero handles, no interfaces.
FakeSteamState* g_state = nullptr;
int g_frames = 0;
// A copy of the script's callbacks taken by SteamAPI_Init, so callbacks scripted later are not
// seen until the next init or an endless refill.
std::deque<FakeSteamCallback> g_pending;
std::optional<FakeSteamCallback> g_current;  // handed out, not yet freed
// Owns the characters behind the pointer SteamAPI_ISteamFriends_GetPersonaName returns; the next
// call that finds a name overwrites them.
std::string g_persona;

// The hook is copied under the lock but run after its release, because it may block or may itself
// read the calls, which takes the same mutex. For the same reason no caller may hold the mutex
// here.
void record(const std::string& call) {
  if (g_state == nullptr) return;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_state->mutex);
    g_state->calls.push_back(call);
    hook = g_state->script.on_call;
  }
  if (hook) hook(call);
}

// Copies one script field, chosen by member pointer, under the lock, so a test can replace the
// script between calls.
template <class T>
T scripted(T noxar::fakes::FakeSteamScript::*member, T fallback) {
  if (g_state == nullptr) return fallback;
  std::lock_guard lock(g_state->mutex);
  return g_state->script.*member;
}

std::uint32_t request_ticket(void* self, const char* identity);
void cancel_ticket(void* self, std::uint32_t ticket);

// Each slot gets its own instantiation, so a call through a wrong index names that index: slot 3
// records "unexpected method 3".
template <int N>
void unexpected_method(void*) {
  record("unexpected method " + std::to_string(N));
}

template <int... N>
constexpr auto method_table(std::integer_sequence<int, N...>) {
  return std::array<void*, sizeof...(N)>{reinterpret_cast<void*>(&unexpected_method<N>)...};
}

// Slots count from zero and must match the indices the caller uses: 14 requests a ticket, 17
// cancels one. The other 22 keep their recording stubs.
std::array<void*, 24> make_user_methods() {
  auto methods = method_table(std::make_integer_sequence<int, 24>{});
  methods[14] = reinterpret_cast<void*>(&request_ticket);
  methods[17] = reinterpret_cast<void*>(&cancel_ticket);
  return methods;
}

std::array<void*, 24> g_user_methods = make_user_methods();
std::array<void*, 24> g_other_methods = method_table(std::make_integer_sequence<int, 24>{});
FakeInterface g_user{g_user_methods.data(), "SteamUser023"};
FakeInterface g_utils{g_other_methods.data(), "SteamUtils010"};
FakeInterface g_friends017{g_other_methods.data(), "SteamFriends017"};
FakeInterface g_friends015{g_other_methods.data(), "SteamFriends015"};

// Compares addresses only and never reads through self, so a wrong pointer ends up in the record
// instead of crashing.
std::string interface_name(void* self) {
  for (FakeInterface* known : {&g_user, &g_utils, &g_friends017, &g_friends015}) {
    if (self == known) return known->version;
  }
  return "<unknown interface>";
}

std::uint32_t request_ticket(void* self, const char* identity) {
  record("GetAuthTicketForWebApi " + interface_name(self) + " " + identity);
  return scripted(&noxar::fakes::FakeSteamScript::ticket_handle, 0u);
}

void cancel_ticket(void* self, std::uint32_t ticket) {
  record("CancelAuthTicket " + interface_name(self) + " " + std::to_string(ticket));
}

// Turns the handle into a fixed word, so recorded lines do not depend on the scripted number: with
// the default handle 5, 5 gives "pipe" and 4 gives "<wrong pipe>".
std::string pipe_text(std::int32_t pipe) {
  return pipe == scripted(&noxar::fakes::FakeSteamScript::pipe_handle, 0) ? "pipe" : "<wrong pipe>";
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The state when the host has none: the library's own, scripted from the environment.
FakeSteamState* state_from_environment() {
  const auto file = env(noxar::fakes::kFakeSteamScriptVariable);
  if (!file) return nullptr;
  auto script = noxar::fakes::read_fake_steam_script(*file);
  if (!script) return nullptr;
  // Static, since g_state keeps its address after this returns. Only the script is moved in,
  // because the state holds a mutex and cannot be assigned as a whole.
  static FakeSteamState own;
  own.script = std::move(*script);
  return &own;
}

// Runs while the library is being loaded, before the loader returns to the caller. The lookup
// finds the state function only if the host program exports it dynamically. "load" is recorded
// last, so a hook that runs on it already finds loaded_from set.
__attribute__((constructor)) void on_load() {
  using Get = FakeSteamState* (*)();
  auto get = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "noxar_fake_steam_state"));
  g_state = get == nullptr ? state_from_environment() : get();
  if (g_state != nullptr) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&on_load), &info) != 0 && info.dli_fname != nullptr) {
      std::lock_guard lock(g_state->mutex);
      g_state->loaded_from = info.dli_fname;
    }
  }
  record("load");
}

__attribute__((destructor)) void on_unload() {
  record("unload");
}

}  // namespace

extern "C" {

// Starts a fresh session: the environment is captured anew, the queue is refilled and frames count
// from zero again, so first_frame is relative to the latest init. The lock ends before record(),
// which takes it itself.
__attribute__((visibility("default"))) bool SteamAPI_Init() {
  if (g_state != nullptr) {
    std::lock_guard lock(g_state->mutex);
    g_state->app_id_at_init = env("SteamAppId");
    g_state->game_id_at_init = env("SteamGameId");
    g_pending.assign(g_state->script.callbacks.begin(), g_state->script.callbacks.end());
  }
  g_frames = 0;
  g_current.reset();
  record("SteamAPI_Init");
  return scripted(&noxar::fakes::FakeSteamScript::init_result, false);
}

__attribute__((visibility("default"))) void SteamAPI_Shutdown() {
  record("SteamAPI_Shutdown");
}

__attribute__((visibility("default"))) std::int32_t SteamAPI_GetHSteamUser() {
  record("SteamAPI_GetHSteamUser");
  return scripted(&noxar::fakes::FakeSteamScript::user_handle, 0);
}

__attribute__((visibility("default"))) void* SteamInternal_FindOrCreateUserInterface(
    std::int32_t user, const char* version) {
  // A wrong user handle is only marked in the record; the lookup goes on and can still succeed.
  const bool right_user = user == scripted(&noxar::fakes::FakeSteamScript::user_handle, 0);
  record(std::string("SteamInternal_FindOrCreateUserInterface ") + version +
         (right_user ? "" : " <wrong user>"));
  if (g_state == nullptr) return nullptr;
  {
    std::lock_guard lock(g_state->mutex);
    // A version has to be both offered by the script and among the four objects below; otherwise
    // the caller gets null.
    if (g_state->script.offered_interfaces.count(version) == 0) return nullptr;
  }
  for (FakeInterface* known : {&g_user, &g_utils, &g_friends017, &g_friends015}) {
    if (std::string(known->version) == version) return known;
  }
  return nullptr;
}

__attribute__((visibility("default"))) bool SteamAPI_ISteamUser_BLoggedOn(void* self) {
  record("SteamAPI_ISteamUser_BLoggedOn " + interface_name(self));
  return scripted(&noxar::fakes::FakeSteamScript::logged_on, false);
}

__attribute__((visibility("default"))) std::uint64_t SteamAPI_ISteamUser_GetSteamID(void* self) {
  record("SteamAPI_ISteamUser_GetSteamID " + interface_name(self));
  return scripted(&noxar::fakes::FakeSteamScript::steam_id, std::uint64_t{0});
}

__attribute__((visibility("default"))) std::uint32_t SteamAPI_ISteamUtils_GetAppID(void* self) {
  record("SteamAPI_ISteamUtils_GetAppID " + interface_name(self));
  return scripted(&noxar::fakes::FakeSteamScript::app_id, 0u);
}

__attribute__((visibility("default"))) const char* SteamAPI_ISteamFriends_GetPersonaName(
    void* self) {
  const std::string name = interface_name(self);
  record("SteamAPI_ISteamFriends_GetPersonaName " + name);
  // Stays empty for an absent scripted name and for any interface other than the two friends ones,
  // and both give null. An empty scripted name gives "" instead.
  std::optional<std::string> persona;
  if (g_state != nullptr) {
    std::lock_guard lock(g_state->mutex);
    if (self == &g_friends017) persona = g_state->script.persona_017;
    if (self == &g_friends015) persona = g_state->script.persona_015;
  }
  if (!persona) return nullptr;
  g_persona = *persona;
  return g_persona.c_str();
}

__attribute__((visibility("default"))) void SteamAPI_ManualDispatch_Init() {
  record("SteamAPI_ManualDispatch_Init");
}

// Leaves no entry in the record.
__attribute__((visibility("default"))) std::int32_t SteamAPI_GetHSteamPipe() {
  return scripted(&noxar::fakes::FakeSteamScript::pipe_handle, 0);
}

__attribute__((visibility("default"))) void SteamAPI_ManualDispatch_RunFrame(std::int32_t pipe) {
  // Counted before recording, so the first call makes it 1 and callbacks with the default
  // first_frame become due.
  ++g_frames;
  record("SteamAPI_ManualDispatch_RunFrame " + pipe_text(pipe));
}

__attribute__((visibility("default"))) bool SteamAPI_ManualDispatch_GetNextCallback(
    std::int32_t pipe, CallbackMessage* message) {
  // Only noted: if another callback is due it replaces the unfreed one, and the earlier payload
  // pointer goes stale.
  if (g_current) record("SteamAPI_ManualDispatch_GetNextCallback <previous not freed>");
  if (g_pending.empty() && g_state != nullptr) {
    std::lock_guard lock(g_state->mutex);
    if (g_state->script.endless_callbacks) {
      g_pending.assign(g_state->script.callbacks.begin(), g_state->script.callbacks.end());
    }
  }
  // Only the front is examined, so order is kept even when a later entry is due sooner. With
  // first_frame 3 followed by 1, nothing comes out in frames 1 and 2, and both can be fetched in
  // frame 3.
  if (g_pending.empty() || g_pending.front().first_frame > g_frames) return false;
  // Moved out of the queue before its payload address is taken, so the bytes stay put until the
  // callback is freed.
  g_current = std::move(g_pending.front());
  g_pending.pop_front();
  record("SteamAPI_ManualDispatch_GetNextCallback " + pipe_text(pipe) + " " +
         std::to_string(g_current->number));
  message->user = scripted(&noxar::fakes::FakeSteamScript::user_handle, 0);
  message->callback = g_current->number;
  message->payload = g_current->null_payload ? nullptr : g_current->payload.data();
  // The reported size may disagree with the real one: a 32-byte payload with reported_size 8 is
  // announced as 8. A null payload still announces a size.
  message->payload_size =
      g_current->reported_size.value_or(static_cast<std::int32_t>(g_current->payload.size()));
  return true;
}

__attribute__((visibility("default"))) void SteamAPI_ManualDispatch_FreeLastCallback(
    std::int32_t pipe) {
  // Recorded before the reset, since the text depends on whether a callback was outstanding.
  record("SteamAPI_ManualDispatch_FreeLastCallback " + pipe_text(pipe) +
         (g_current ? "" : " <nothing to free>"));
  g_current.reset();
}

}  // extern "C"
