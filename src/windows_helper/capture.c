/*
 * Attaches to a running game as its debugger and reports what happens through say. capture_game
 * pumps debug events until the game ends; exceptions go to the game's own handlers first, and one
 * that comes back unhandled is described by report_crash, with its modules and a minidump, before
 * the game is terminated. FALSE means that capturing never began; after TRUE the game has ended or
 * its exit event has been seen.
 */
#include "capture.h"

#include <dbghelp.h>
#include <stdio.h>
#include <tlhelp32.h>
#include <wchar.h>

#include "lines.h"

/* Limits each wait so that the loop can also notice an ended game or the session limit. */
#define EVENT_WAIT_MS 1000
#define MAX_MODULES 256
#define DUMP_LIMIT 134217728ULL
#define SESSION_LIMIT_MS (86400ULL * 1000ULL)

static void report_modules(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
  if (snapshot != INVALID_HANDLE_VALUE) {
    MODULEENTRY32W entry;
    /* Module32FirstW fails unless the size is set beforehand. */
    entry.dwSize = sizeof entry;
    int listed = 0;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && listed < MAX_MODULES;
         more = Module32NextW(snapshot, &entry), ++listed) {
      char path[4 * MAX_PATH];
      to_utf8(entry.szExePath, path, sizeof path);
      say("module %llx %lx %s", (unsigned long long)(ULONG_PTR)entry.modBaseAddr,
          (unsigned long)entry.modBaseSize, path);
    }
    CloseHandle(snapshot);
  }
  /* Sent even when the snapshot fails, so the module list has an end in either case. */
  say("crash-end");
}

static void join_path(WCHAR *out, const WCHAR *folder, const WCHAR *name) {
  /* The size is fixed here, so out must have room for 32800 units. A separator is added unless the
     folder already ends in a backslash. */
  swprintf(out, 32800, L"%ls%ls%ls", folder,
           (folder[0] && folder[wcslen(folder) - 1] == L'\\') ? L"" : L"\\", name);
}

/* The dump of one unhandled exception, and its outcome as "dump ..." */
static void write_dump(HANDLE game, DWORD pid, const DEBUG_EVENT *event, const WCHAR *folder) {
  /* Static because the two take 65,600 bytes each, a lot for a stack; calls share them, so this
     must not run on two threads at once. */
  static WCHAR pending[32800], final_path[32800];
  join_path(pending, folder, L"crash.pending.dmp");
  join_path(final_path, folder, L"crash.dmp");

  HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                             event->dwThreadId);
  CONTEXT context;
  ZeroMemory(&context, sizeof context);
  context.ContextFlags = CONTEXT_ALL;
  if (!thread || !GetThreadContext(thread, &context)) {
    say("dump 0 context %lu", GetLastError());
    if (thread) CloseHandle(thread);
    return;
  }
  /* CREATE_NEW fails if a pending file already exists, which is reported as a create failure. */
  HANDLE file = CreateFileW(pending, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    say("dump 0 create");
    CloseHandle(thread);
    return;
  }
  EXCEPTION_RECORD record = event->u.Exception.ExceptionRecord;
  EXCEPTION_POINTERS pointers = {&record, &context};
  /* The final FALSE says that the pointers refer to this process's memory, where record and
     context live, not to the game's. */
  MINIDUMP_EXCEPTION_INFORMATION exception = {event->dwThreadId, &pointers, FALSE};
  BOOL written = MiniDumpWriteDump(game, pid, file, MiniDumpNormal, &exception, NULL, NULL);
  /* Taken at once, since the calls that follow can replace the last error. */
  DWORD error = GetLastError();
  LARGE_INTEGER size;
  BOOL sized = GetFileSizeEx(file, &size);
  CloseHandle(file);
  CloseHandle(thread);
  /* A size that cannot be read counts as over the limit, and that outcome is reported ahead of a
     write error. */
  BOOL within = sized && (unsigned long long)size.QuadPart <= DUMP_LIMIT;
  if (written && within) {
    /* The final name appears only after a complete write, and the move replaces an earlier dump. */
    say("dump %d", MoveFileExW(pending, final_path, MOVEFILE_REPLACE_EXISTING) ? 1 : 0);
  } else if (!within) {
    DeleteFileW(pending);
    say("dump 0 limit");
  } else {
    DeleteFileW(pending);
    say("dump 0 write %lu", error);
  }
}

static void report_crash(HANDLE game, DWORD pid, const DEBUG_EVENT *event, const WCHAR *folder) {
  const EXCEPTION_RECORD *record = &event->u.Exception.ExceptionRecord;
  char line[1024];
  int n = snprintf(line, sizeof line, "crash %lx %lx %llx %lu", record->ExceptionCode,
                   record->ExceptionFlags,
                   (unsigned long long)(ULONG_PTR)record->ExceptionAddress, event->dwThreadId);
  for (DWORD i = 0; i < record->NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
    /* At most 15 parameters of 17 characters follow a head of about 50, so n stays far below the
       1024 bytes of line. */
    n += snprintf(line + n, sizeof line - (size_t)n, " %llx",
                  (unsigned long long)record->ExceptionInformation[i]);
  }
  say("%s", line);
  report_modules(pid);
  write_dump(game, pid, event, folder);
}

BOOL capture_game(HANDLE game, DWORD pid, const WCHAR *report_folder, DWORD *exit_code) {
  /* Debug events go to the thread that attached, so the loop below must run on this same thread. */
  if (!DebugActiveProcess(pid)) {
    say("capture-failed attach");
    return FALSE;
  }
  /* By default the game would be killed when its debugger exits. */
  if (!DebugSetProcessKillOnExit(FALSE)) {
    DebugActiveProcessStop(pid);
    say("capture-failed kill-on-exit");
    return FALSE;
  }
  say("capturing");
  BOOL first_breakpoint = TRUE;
  ULONGLONG attached = GetTickCount64();
  for (;;) {
    DEBUG_EVENT event;
    ZeroMemory(&event, sizeof event);
    if (!WaitForDebugEvent(&event, EVENT_WAIT_MS)) {
      /* No event came: the game may have ended without its exit event being seen here, so its
         handle is asked directly. */
      if (WaitForSingleObject(game, 0) == WAIT_OBJECT_0) {
        GetExitCodeProcess(game, exit_code);
        break;
      }
      if (GetTickCount64() - attached > SESSION_LIMIT_MS) {
        say("capture-failed timeout");
        /* After a day the debugger lets go but still waits for the game, so the caller gets an
           exit code here too. */
        DebugActiveProcessStop(pid);
        WaitForSingleObject(game, INFINITE);
        GetExitCodeProcess(game, exit_code);
        return TRUE;
      }
      continue;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD *record = &event.u.Exception.ExceptionRecord;
        /* Lets the game's own handlers try first; DBG_CONTINUE would swallow the exception. */
        status = DBG_EXCEPTION_NOT_HANDLED;
        /* Attaching raises one breakpoint of its own, which the game does not expect; later ones
           are treated like other exceptions. */
        if (record->ExceptionCode == EXCEPTION_BREAKPOINT && first_breakpoint) {
          first_breakpoint = FALSE;
          status = DBG_CONTINUE;
        } else if (!event.u.Exception.dwFirstChance) {
          /* Must come before the termination: the game is halted during this event, so its
             modules, thread context and memory can still be read. */
          report_crash(game, pid, &event, report_folder);
          /* Wine would show its crash dialog next and keep the game alive behind it. */
          TerminateProcess(game, record->ExceptionCode);
        }
        break;
      }
      case LOAD_DLL_DEBUG_EVENT:
        /* The debugger owns this file handle, and leaving it open would leak one for each library
           loaded. */
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      default:
        break;
    }
    /* The game stays halted until this call, so even the exit event is continued before the loop
       ends. */
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      *exit_code = event.u.ExitProcess.dwExitCode;
      break;
    }
  }
  DebugActiveProcessStop(pid);
  say("capture-done");
  return TRUE;
}
