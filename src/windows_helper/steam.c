/*
 * Runs the "steam" mode: loads the game folder's Steam library at run time, signs on to its
 * interfaces, reports the account and then serves ticket requests from the input. One Session
 * structure carries the library, the user interface and the ticket from step to step, and
 * tear_down undoes whatever part of it was reached. Outcomes travel as event lines, so run_steam
 * returns 0 for failures too. Everything runs on one thread, which polls the library for callbacks
 * while it waits for a ticket.
 */
#include "steam.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "lines.h"

#define TICKET_CALLBACK 168
#define TICKET_REQUEST_ENTRY 14
#define TICKET_CANCEL_ENTRY 17
#define MIN_PAYLOAD 12
#define MAX_PAYLOAD 4096
#define TICKET_WAIT_MS 15000
#define POLL_MS 20

typedef void (*ShutdownFn)(void);
typedef BOOLEAN (*InitFn)(void);
typedef int32_t (*GetUserFn)(void);
typedef void *(*FindInterfaceFn)(int32_t, const char *);
typedef BOOLEAN (*LoggedOnFn)(void *);
typedef uint64_t (*GetIdFn)(void *);
typedef uint32_t (*GetAppIdFn)(void *);
typedef const char *(*GetPersonaFn)(void *);
typedef void (*DispatchInitFn)(void);
typedef int32_t (*GetPipeFn)(void);
typedef void (*RunFrameFn)(int32_t);
/* The library fills this structure, so the order and width of the fields must stay as the library
   lays them out. */
typedef struct {
  int32_t user;
  int32_t callback;
  uint8_t *payload;
  int32_t payload_size;
} CallbackMessage;
typedef BOOLEAN (*NextCallbackFn)(int32_t, CallbackMessage *);
typedef void (*FreeCallbackFn)(int32_t);
typedef uint32_t (*RequestTicketFn)(void *, const char *);
typedef void (*CancelTicketFn)(void *, uint32_t);

/* Starts zeroed. A field that is still zero tells tear_down that its step was not reached. */
struct Session {
  HMODULE library;
  ShutdownFn shutdown;
  BOOL initialised;
  void *user;
  CancelTicketFn cancel;
  uint32_t ticket;
};

/* Needs a variable `s` with a loaded library in scope. A missing export gives NULL, so each result
   is checked before it is called. */
#define LOOK_UP(type, name) ((type)(void (*)(void))GetProcAddress(s->library, name))

/* Order matters: cancelling needs a running library, and both calls need its code still mapped, so
   FreeLibrary comes last. */
static void tear_down(struct Session *s) {
  if (s->ticket != 0 && s->cancel) s->cancel(s->user, s->ticket);
  if (s->initialised) s->shutdown();
  if (s->library) FreeLibrary(s->library);
}

/* Returns NULL on success, otherwise the word to follow "steam-fail". It leaves a failed session
   partly filled, and the caller must still pass it to tear_down. */
static const char *open_session(struct Session *s, unsigned app_id, const WCHAR *game_folder,
                                uint64_t *steam_id) {
  WCHAR app_text[16];
  swprintf(app_text, 16, L"%u", app_id);
  /* Set before the library starts, because SteamAPI_Init takes the app id from the environment. */
  SetEnvironmentVariableW(L"SteamAppId", app_text);
  SetEnvironmentVariableW(L"SteamGameId", app_text);

  /* The name takes 15 units, the backslash and the terminator one each: 17 of the 32 extra. */
  WCHAR *path = (WCHAR *)calloc(wcslen(game_folder) + 32, sizeof(WCHAR));
  if (!path) return "not-loaded";
  wcscpy(path, game_folder);
  size_t n = wcslen(path);
  if (n > 0 && path[n - 1] != L'\\') wcscat(path, L"\\");
  wcscat(path, L"steam_api64.dll");
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    free(path);
    return "missing";
  }
  /* The library's own dependencies are looked up in its folder and the default directories. This
     search flag needs a full path, so game_folder has to be absolute. */
  s->library = LoadLibraryExW(path, NULL,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  free(path);
  if (!s->library) return "not-loaded";

  s->shutdown = LOOK_UP(ShutdownFn, "SteamAPI_Shutdown");
  InitFn init = LOOK_UP(InitFn, "SteamAPI_Init");
  /* Shutdown is looked up before init is called, so a library that has started can also be
     stopped. */
  if (!s->shutdown || !init) return "function-missing";
  if (!init()) return "not-started";
  /* From here on, each early return leads to a shutdown in tear_down. */
  s->initialised = TRUE;

  GetUserFn get_user = LOOK_UP(GetUserFn, "SteamAPI_GetHSteamUser");
  FindInterfaceFn find = LOOK_UP(FindInterfaceFn, "SteamInternal_FindOrCreateUserInterface");
  if (!get_user || !find) return "function-missing";
  s->user = find(get_user(), "SteamUser023");
  if (!s->user) return "user-missing";
  LoggedOnFn logged_on = LOOK_UP(LoggedOnFn, "SteamAPI_ISteamUser_BLoggedOn");
  GetIdFn get_id = LOOK_UP(GetIdFn, "SteamAPI_ISteamUser_GetSteamID");
  if (!logged_on || !get_id) return "function-missing";
  if (!logged_on(s->user)) return "not-signed-in";
  *steam_id = get_id(s->user);
  void *utils = find(get_user(), "SteamUtils010");
  if (!utils) return "utils-missing";
  GetAppIdFn get_app_id = LOOK_UP(GetAppIdFn, "SteamAPI_ISteamUtils_GetAppID");
  if (!get_app_id) return "function-missing";
  /* Steam may be running the session under another app id than the one asked for; such a session
     is refused. */
  if (get_app_id(utils) != app_id) return "app-mismatch";
  return NULL;
}

/* The persona name's bytes as hex, or "-". */
static void persona_hex(struct Session *s, char *out, size_t size) {
  GetUserFn get_user = LOOK_UP(GetUserFn, "SteamAPI_GetHSteamUser");
  FindInterfaceFn find = LOOK_UP(FindInterfaceFn, "SteamInternal_FindOrCreateUserInterface");
  GetPersonaFn get_persona = LOOK_UP(GetPersonaFn, "SteamAPI_ISteamFriends_GetPersonaName");
  /* The answer stays "-" on each path that finds no name, an empty one, or one too long for `out`. */
  strcpy(out, "-");
  if (!get_user || !find || !get_persona) return;
  const char *name = NULL;
  const char *versions[] = {"SteamFriends017", "SteamFriends015"};
  /* The second interface version is tried only when the first gave no name. */
  for (int i = 0; i < 2 && !name; ++i) {
    void *friends = find(get_user(), versions[i]);
    if (friends) name = get_persona(friends);
  }
  if (!name) return;
  /* At most 4096 bytes are taken, so the hex needs up to 8193 with its terminator; the caller's
     buffer has 8194. As hex, a name with spaces or line breaks stays one word of the event. */
  size_t length = strnlen(name, (size_t)MAX_PAYLOAD);
  if (length > 0 && 2 * length + 1 <= size) to_hex((const unsigned char *)name, length, out);
}

/* Requests a ticket and answers with the payload of its callback. */
static void serve_ticket(struct Session *s, const char *identity) {
  /* The object's first word points to its method table. The two methods are taken by position, so
     the entry numbers hold only for the interface version that open_session asked for. The object
     is passed explicitly as first argument. */
  void **methods = *(void ***)s->user;
  RequestTicketFn request = (RequestTicketFn)methods[TICKET_REQUEST_ENTRY];
  s->cancel = (CancelTicketFn)methods[TICKET_CANCEL_ENTRY];
  DispatchInitFn dispatch_init = LOOK_UP(DispatchInitFn, "SteamAPI_ManualDispatch_Init");
  GetPipeFn get_pipe = LOOK_UP(GetPipeFn, "SteamAPI_GetHSteamPipe");
  RunFrameFn run_frame = LOOK_UP(RunFrameFn, "SteamAPI_ManualDispatch_RunFrame");
  NextCallbackFn next = LOOK_UP(NextCallbackFn, "SteamAPI_ManualDispatch_GetNextCallback");
  FreeCallbackFn free_last = LOOK_UP(FreeCallbackFn, "SteamAPI_ManualDispatch_FreeLastCallback");
  if (!dispatch_init || !get_pipe || !run_frame || !next || !free_last) {
    say("steam-fail function-missing");
    return;
  }
  /* Switches to manual dispatch before the request, so that the ticket's callback waits in the
     queue read below. */
  dispatch_init();
  uint32_t ticket = request(s->user, identity);
  if (ticket == 0) {
    say("steam-fail no-ticket");
    return;
  }
  /* Kept even when the wait below times out: tear_down cancels it, and run_steam ignores further
     ticket requests while it is set. */
  s->ticket = ticket;
  ULONGLONG deadline = GetTickCount64() + TICKET_WAIT_MS;
  static char hex[2 * MAX_PAYLOAD + 1];
  for (;;) {
    if (GetTickCount64() >= deadline) {
      say("steam-fail ticket-timeout");
      return;
    }
    run_frame(get_pipe());
    CallbackMessage message;
    ZeroMemory(&message, sizeof message);
    /* The deadline is tested here too, so a steady stream of other callbacks cannot stretch the
       wait. */
    while (GetTickCount64() < deadline && next(get_pipe(), &message)) {
      int32_t size = message.payload_size;
      /* The size is checked before the payload is read: the handle takes its first 4 bytes, and
         4096 bytes of payload just fill the hex buffer with 8192 digits and the terminator. */
      BOOL usable = message.callback == TICKET_CALLBACK && message.payload &&
                    size >= MIN_PAYLOAD && size <= MAX_PAYLOAD;
      uint32_t handle = 0;
      if (usable) memcpy(&handle, message.payload, sizeof handle);
      /* A callback for some other ticket fails this comparison and is released like the rest. */
      if (usable && handle == ticket) {
        /* Converted before free_last, after which the payload may no longer be read. */
        to_hex(message.payload, (size_t)size, hex);
        free_last(get_pipe());
        say("steam-ticket-answer %s", hex);
        return;
      }
      /* Each callback taken from the queue has to be released before the next one is fetched. */
      free_last(get_pipe());
    }
    Sleep(POLL_MS);
  }
}

int run_steam(unsigned app_id, const WCHAR *game_folder) {
  struct Session s;
  ZeroMemory(&s, sizeof s);
  uint64_t steam_id = 0;
  const char *failure = open_session(&s, app_id, game_folder, &steam_id);
  if (failure) {
    say("steam-fail %s", failure);
    tear_down(&s);
    return 0;
  }
  static char persona[2 * MAX_PAYLOAD + 2];
  persona_hex(&s, persona, sizeof persona);
  say("steam-account %llu %s", (unsigned long long)steam_id, persona);

  char line[1024];
  while (read_request(line, sizeof line)) {
    if (strcmp(line, "close") == 0) break;
    /* A request refused with "no-ticket" leaves s.ticket at 0, so the launcher can ask again;
       after a granted one, later requests get no answer. */
    if (strncmp(line, "ticket ", 7) == 0 && s.ticket == 0) serve_ticket(&s, line + 7);
  }
  tear_down(&s);
  say("steam-closed");
  return 0;
}
