/* Stand-in for the game under Wine. Lives until "game.release" appears in its working folder (at
   most two minutes), then does what "game.conf" there says:
     exit <code>   ends with that 32-bit code (decimal or 0x hex)
     crash         waits for a debugger (at most a minute), then writes to address 0 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static BOOL exists(const WCHAR *name) {
  return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

int main(void) {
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
