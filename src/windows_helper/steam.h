#ifndef NOXAR_HELPER_STEAM_H
#define NOXAR_HELPER_STEAM_H

#include <windows.h>

/* Opens the game folder's steam_api64.dll for `app_id` and answers "steam-account <id> <persona
   hex or ->" or "steam-fail <why>"; then serves "ticket <identity>" ("steam-ticket-answer
   <payload hex>" or "steam-fail <why>") until "close" or the end of input, and tears down. */
int run_steam(unsigned app_id, const WCHAR *game_folder);

#endif
