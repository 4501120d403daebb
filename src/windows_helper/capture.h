#ifndef NOXAR_HELPER_CAPTURE_H
#define NOXAR_HELPER_CAPTURE_H

#include <windows.h>

/* Attaches to the game as its debugger and passes every exception on; at an unhandled one it
   reports "crash ...", the modules ("module <base> <size> <path>", then "crash-end"), writes the
   minidump into `report_folder` and reports "dump ...", then ends the game with the exception's
   code, so that no crash dialog keeps it alive. Returns when the game has ended, with its exit
   code in `exit_code`; FALSE (after "capture-failed <why>") when it could not attach. */
BOOL capture_game(HANDLE game, DWORD pid, const WCHAR *report_folder, DWORD *exit_code);

#endif
