#pragma once
// Asking another process's window to close, as the title bar's close button does. Kept apart
// because the X headers define names (Status, Bool, None) that the tests use.

#include <sys/types.h>

namespace noxar::shell::testing {

// Sends the window manager's close request (WM_DELETE_WINDOW) to every top-level window of
// `pid` on the display of DISPLAY; false when none was found.
bool request_window_close(pid_t pid);

}  // namespace noxar::shell::testing
