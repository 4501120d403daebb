/* Stand-in for the game under Wine. Lives until "game.release" appears in its working folder (at
   most two minutes), then does what "game.conf" there says:
     exit <code>   ends with that 32-bit code (decimal or 0x hex)
     crash         waits for a debugger (at most a minute), then writes to address 0
   First it writes "game.seen" there: the Windows user it runs as, then the load order it reads
   where the game does, in its local application data folder. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static BOOL exists(const WCHAR *name) {
  return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

/* What the game reads of its Windows world. */
static void write_seen(void) {
  FILE *seen = fopen("game.seen", "wb");
  if (!seen) return;
  char user[256] = "";
  char local[MAX_PATH] = "";
  GetEnvironmentVariableA("USERNAME", user, sizeof user);
  GetEnvironmentVariableA("LOCALAPPDATA", local, sizeof local);
  fprintf(seen, "user %s\n", user);
  char path[MAX_PATH + 64];
  snprintf(path, sizeof path, "%s\\Skyrim Special Edition\\plugins.txt", local);
  FILE *plugins = fopen(path, "rb");
  if (plugins) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, plugins)) > 0) fwrite(buffer, 1, got, seen);
    fclose(plugins);
  }
  fclose(seen);
}

int main(void) {
  write_seen();
  char action[32] = "exit";
  char value[32] = "0";
  FILE *conf = fopen("game.conf", "r");
  if (conf) {
    if (fscanf(conf, "%31s %31s", action, value) < 1) action[0] = 0;
    fclose(conf);
  }
  if (strcmp(action, "crash") == 0) {
    for (int i = 0; i < 6000 && !IsDebuggerPresent(); ++i) Sleep(10);
    *(volatile int *)0 = 1;
    return 0;
  }
  for (int i = 0; i < 12000 && !exists(L"game.release"); ++i) Sleep(10);
  ExitProcess((UINT)strtoul(value, NULL, 0));
}
