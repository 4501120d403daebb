/* Stand-in for the game folder's Steam client library as a Windows library: a Steam that runs
   signed in, with the flat functions and the user interface's ticket methods the launcher calls.
   "steam_standin.txt" beside it may say "not-started" (SteamAPI_Init fails) or "refuse-ticket"
   (the ticket's answer carries a refusal). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Answers Steam calls from fixed data and a little static state. Loading the library fills the
   user method table and reads the mode; a ticket request then queues two callbacks.
   GetNextCallback shows the front one without removing it, and FreeLastCallback moves on, so a
   caller has to free each callback before it can see the next. */
#define EXPORT __declspec(dllexport)

typedef struct {
  int32_t user;
  int32_t callback;
  uint8_t *payload;
  int32_t payload_size;
} CallbackMessage;

typedef struct {
  void **methods;
} Interface;

static char mode[32] = "signed-in";
static uint32_t issued;
static int queued; /* callbacks still to hand out: an unrelated one, then the ticket's */
/* Three 4-byte fields, then 32 ticket bytes: 44 in all. */
static uint8_t payload[12 + 32];
static uint8_t other_payload[16];

/* A null or empty identity gets 0 and queues nothing. Otherwise the handle is 7 and the queue
   starts again at 2. */
static uint32_t request_ticket(void *self, const char *identity) {
  (void)self;
  if (!identity || !*identity) return 0;
  issued = 7;
  queued = 2;
  return issued;
}
static void cancel_ticket(void *self, uint32_t ticket) {
  (void)self;
  if (ticket == issued) issued = 0;
}
static void *user_methods[24];
static void *other_methods[24];
/* Points to a method table as a C++ object with virtual methods does, so callers can reach a
   method by its slot. */
static Interface user = {user_methods};
static Interface utils = {other_methods};
/* Shares the empty table with utils but has its own address, which is how the flat functions tell
   the interfaces apart. */
static Interface friends = {other_methods};

static void read_mode(HMODULE self) {
  WCHAR path[MAX_PATH];
  /* The DLL's own handle gives the DLL's path; a null handle would give that of the program that
     loaded it, which may lie in another folder. */
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  while (n > 0 && path[n - 1] != L'\\') --n;
  path[n] = 0;
  wcscat(path, L"steam_standin.txt");
  FILE *file = _wfopen(path, L"r");
  if (file) {
    /* An empty file counts as signed in. The width 31 leaves room for the terminator in mode. */
    if (fscanf(file, "%31s", mode) != 1) strcpy(mode, "signed-in");
    fclose(file);
  }
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    /* The slot numbers are part of the interface: callers index the table, so a method moved to
       another slot would not be found. */
    user_methods[14] = (void *)request_ticket;
    user_methods[17] = (void *)cancel_ticket;
    read_mode(self);
  }
  return TRUE;
}

EXPORT BOOLEAN SteamAPI_Init(void) { return strcmp(mode, "not-started") != 0; }
EXPORT void SteamAPI_Shutdown(void) {}
EXPORT int32_t SteamAPI_GetHSteamUser(void) { return 1; }
EXPORT int32_t SteamAPI_GetHSteamPipe(void) { return 2; }
EXPORT void *SteamInternal_FindOrCreateUserInterface(int32_t user_handle, const char *version) {
  if (user_handle != 1) return NULL;
  if (strcmp(version, "SteamUser023") == 0) return &user;
  if (strcmp(version, "SteamUtils010") == 0) return &utils;
  if (strcmp(version, "SteamFriends017") == 0) return &friends;
  return NULL;
}
EXPORT BOOLEAN SteamAPI_ISteamUser_BLoggedOn(void *self) { return self == &user; }
EXPORT uint64_t SteamAPI_ISteamUser_GetSteamID(void *self) {
  return self == &user ? 76561197960287930ULL : 0;
}
EXPORT uint32_t SteamAPI_ISteamUtils_GetAppID(void *self) {
  char text[16];
  /* The app id comes from the process environment, so it shows whether the launch passed it on:
     SteamAppId=489830 gives 489830, an unset variable 0. */
  if (self != &utils || !GetEnvironmentVariableA("SteamAppId", text, sizeof text)) return 0;
  return (uint32_t)strtoul(text, NULL, 10);
}
EXPORT const char *SteamAPI_ISteamFriends_GetPersonaName(void *self) {
  return self == &friends ? "Wine Dragonborn" : NULL;
}
EXPORT void SteamAPI_ManualDispatch_Init(void) {}
EXPORT void SteamAPI_ManualDispatch_RunFrame(int32_t pipe) { (void)pipe; }
EXPORT BOOLEAN SteamAPI_ManualDispatch_GetNextCallback(int32_t pipe, CallbackMessage *message) {
  if (pipe != 2 || queued == 0) return FALSE;
  message->user = 1;
  /* The unrelated callback comes first, so a caller has to check the callback number and keep
     polling. */
  if (queued == 2) {
    message->callback = 304;
    message->payload = other_payload;
    message->payload_size = sizeof other_payload;
    return TRUE;
  }
  int32_t result = strcmp(mode, "refuse-ticket") == 0 ? 2 : 1;
  int32_t length = 32;
  /* Handle at offset 0, result at 4, length at 8, ticket bytes from 12. Handle 7 with a granted
     ticket gives 7, 1, 32, then 0xA0 to 0xBF. */
  memcpy(payload, &issued, 4);
  memcpy(payload + 4, &result, 4);
  memcpy(payload + 8, &length, 4);
  for (int i = 0; i < length; ++i) payload[12 + i] = (uint8_t)(0xA0 + i);
  message->callback = 168;
  message->payload = payload;
  message->payload_size = sizeof payload;
  return TRUE;
}
EXPORT void SteamAPI_ManualDispatch_FreeLastCallback(int32_t pipe) {
  if (pipe == 2 && queued > 0) --queued;
}
