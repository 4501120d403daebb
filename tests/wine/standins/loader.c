/* Stand-in for the script extender's loader: starts SkyrimSE.exe of its folder and ends. */
#include <windows.h>

int main(void) {
  WCHAR command[] = L"SkyrimSE.exe";
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) {
    return 90;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}
