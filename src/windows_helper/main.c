/* The launcher's helper inside the game's Windows world (Proton or Wine). Started by the launcher
   with its standard streams as the only channel:
     noxar-windows-helper.exe game <game folder>          starts the folder's script extender
                                                           loader and follows the game it starts
     noxar-windows-helper.exe steam <app id> <game folder> the folder's Steam client library
   Only Windows' own calls in that world see the game's full exit code, its exceptions and Steam. */

#include <stdlib.h>
#include <string.h>

#include "follow.h"
#include "lines.h"
#include "steam.h"

int wmain(int argc, WCHAR **argv) {
  lines_init();
  if (argc == 3 && wcscmp(argv[1], L"game") == 0) return follow_game(argv[2]);
  if (argc == 4 && wcscmp(argv[1], L"steam") == 0) {
    WCHAR *end = NULL;
    unsigned long app_id = wcstoul(argv[2], &end, 10);
    if (end == argv[2] || *end != 0 || app_id == 0) return 2;
    return run_steam((unsigned)app_id, argv[3]);
  }
  say("usage");
  return 2;
}
