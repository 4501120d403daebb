#ifndef NOXAR_HELPER_FOLLOW_H
#define NOXAR_HELPER_FOLLOW_H

#include <windows.h>

/* Starts <game folder>\skse64_loader.exe, finds SkyrimSE.exe by its image name and follows it to
   its end. Events: "loader-started <pid>", "loader-failed <error> <text>", "loader-exit <code>",
   "game <pid>", "game-untracked <error>", "exit <code>". The request "capture <report folder>"
   makes the helper the game's debugger (capture.h). Ends when the game has ended or the
   launcher closes the input. */
int follow_game(const WCHAR *game_folder);

#endif
