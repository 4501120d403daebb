#pragma once
// Another process's windows as the X server sees them: the close request of the title bar, and
// keys typed as a player's keyboard types them. Kept apart because the X headers define names
// (Status, Bool, None) that the tests use.

#include <sys/types.h>

#include <string>
#include <vector>

namespace noxar::shell::testing {

// Sends the window manager's close request (WM_DELETE_WINDOW) to every top-level window of
// `pid` on the display of DISPLAY; false when none was found.
bool request_window_close(pid_t pid);

// Gives the keyboard focus to the first visible top-level window of `pid` and presses and
// releases each key in turn (X key names: "Tab", "Down", "Return", "r", "space"), through the
// XTEST extension as real keys; false when there is no such window or a name is unknown. The
// display is held meanwhile, so that no other client moves the focus between the keys.
bool press_keys(pid_t pid, const std::vector<std::string>& keys);

}  // namespace noxar::shell::testing
