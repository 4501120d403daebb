/*
 * Runs the launcher's "game" mode with two threads that share two manual-reset events and one
 * folder buffer. The reader thread turns input lines into those events, while the calling thread
 * starts the loader, polls the process list for the game and then waits on the game and both
 * events at once. A capture request hands the game to capture_game, which blocks until the game
 * ends or refuses at once, and then the plain wait goes on. Results go out through say, so
 * lines_init has to run first.
 */
#include "follow.h"

#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>
#include <wchar.h>

#include "capture.h"
#include "lines.h"

#define PROBE_MS 100

/* Both events are manual-reset and stay set once signalled, so either thread can test them
   repeatedly without using them up. */
static HANDLE capture_wanted, input_closed;
static WCHAR capture_folder[32768];

static DWORD WINAPI read_requests(LPVOID unused) {
  char line[40000];
  (void)unused;
  while (read_request(line, sizeof line)) {
    /* The first accepted request wins: once capture_wanted is set, later ones are skipped. That
       keeps capture_folder unchanged after the event, so the other thread can read it without a
       lock. */
    if (strncmp(line, "capture ", 8) == 0 &&
        WaitForSingleObject(capture_wanted, 0) != WAIT_OBJECT_0) {
      WCHAR *folder = from_utf8(line + 8);
      if (folder && wcslen(folder) < 32768) {
        /* The folder has to be complete before the event is set, because the waiting thread reads
           it as soon as it wakes. */
        wcscpy(capture_folder, folder);
        SetEvent(capture_wanted);
      }
      free(folder);
    }
  }
  SetEvent(input_closed);
  return 0;
}

static DWORD find_game(void) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  /* Process32FirstW fails unless dwSize holds the structure's size. */
  entry.dwSize = sizeof entry;
  DWORD pid = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && pid == 0;
       more = Process32NextW(snapshot, &entry)) {
    /* Stops at the first match, ignoring case. A result of 0 means not found, and also covers a
       failed snapshot. */
    if (_wcsicmp(entry.szExeFile, L"SkyrimSE.exe") == 0) pid = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return pid;
}

static HANDLE start_loader(const WCHAR *game_folder, DWORD *pid) {
  static WCHAR loader[32768 + 32];
  if (wcslen(game_folder) > 32768) return NULL;
  wcscpy(loader, game_folder);
  size_t n = wcslen(loader);
  if (n > 0 && loader[n - 1] != L'\\') wcscat(loader, L"\\");
  wcscat(loader, L"skse64_loader.exe");
  /* The 3 extra units hold the two quotes and the terminator. The quotes keep a path with spaces
     together as one argument. */
  WCHAR *command = (WCHAR *)calloc(wcslen(loader) + 3, sizeof(WCHAR));
  if (!command) return NULL;
  wcscpy(command, L"\"");
  wcscat(command, loader);
  wcscat(command, L"\"");

  /* The child gets NUL for its three standard streams. The handle must be inheritable and
     CreateProcessW must be told to inherit, or the child could not use it. */
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, NULL);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
  PROCESS_INFORMATION started;
  BOOL ok = CreateProcessW(loader, command, NULL, NULL, TRUE,
                           CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, NULL, game_folder, &startup,
                           &started);
  /* Read before free and CloseHandle, which may overwrite the thread's last error. */
  DWORD error = GetLastError();
  free(command);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!ok) {
    WCHAR text[512];
    char utf8[1024];
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0,
                        text, 512, NULL)) {
      swprintf(text, 512, L"Windows error %lu", error);
    }
    to_utf8(text, utf8, sizeof utf8);
    /* System messages end in a line break, which would split the event into two lines. */
    for (char *c = utf8; *c; ++c) {
      if (*c == '\r' || *c == '\n') *c = ' ';
    }
    say("loader-failed %lu %s", error, utf8);
    return NULL;
  }
  CloseHandle(started.hThread);
  *pid = started.dwProcessId;
  /* The caller owns this process handle and closes it. */
  return started.hProcess;
}

int follow_game(const WCHAR *game_folder) {
  capture_wanted = CreateEventW(NULL, TRUE, FALSE, NULL);
  input_closed = CreateEventW(NULL, TRUE, FALSE, NULL);
  HANDLE reader = CreateThread(NULL, 0, read_requests, NULL, 0, NULL);
  if (!reader) return 3;

  DWORD loader_pid = 0;
  HANDLE loader = start_loader(game_folder, &loader_pid);
  if (!loader) return 1;
  say("loader-started %lu", loader_pid);

  BOOL loader_told = FALSE;
  DWORD pid = 0;
  while ((pid = find_game()) == 0) {
    /* A finished process stays signalled, so loader_told keeps the exit from being reported on
       each round. The search goes on after the loader has ended. */
    if (!loader_told && WaitForSingleObject(loader, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(loader, &code);
      say("loader-exit %lu", code);
      loader_told = TRUE;
    }
    /* This wait also paces the search: one process scan about every 100 ms, cut short when the
       input closes. */
    if (WaitForSingleObject(input_closed, PROBE_MS) == WAIT_OBJECT_0) return 0;
  }
  say("game %lu", pid);

  HANDLE game = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ |
                                PROCESS_TERMINATE,
                            FALSE, pid);
  /* With fewer rights the game's end and exit code can still be followed, though its memory cannot
     be read through this handle. */
  if (!game) game = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!game) {
    say("game-untracked %lu", GetLastError());
    return 0;
  }
  /* When several are signalled, the lowest index is returned, so the game's end comes before a
     capture request, and that before closed input. */
  HANDLE waits[3] = {game, capture_wanted, input_closed};
  DWORD count = 3;
  for (;;) {
    DWORD which = WaitForMultipleObjects(count, waits, FALSE, INFINITE) - WAIT_OBJECT_0;
    /* WAIT_FAILED is the largest DWORD, so it lands here as well. */
    if (which >= count) break;
    if (waits[which] == game) {
      DWORD code = 0;
      if (GetExitCodeProcess(game, &code)) {
        say("exit %lu", code);
      } else {
        say("exit-unknown %lu", GetLastError());
      }
      break;
    }
    if (waits[which] == capture_wanted) {
      DWORD code = 0;
      if (capture_game(game, pid, capture_folder, &code)) {
        say("exit %lu", code);
        break;
      }
      /* Not attached: follow without capture. */
      waits[1] = input_closed;
      /* capture_wanted stays set; left in the array it would wake the wait at once, round after
         round. Its slot now holds input_closed, and two handles remain. */
      count = 2;
      continue;
    }
    break; /* the launcher is gone or the wait failed: leave the game alone */
  }
  CloseHandle(game);
  CloseHandle(loader);
  return 0;
}
