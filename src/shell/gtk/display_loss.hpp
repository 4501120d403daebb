#pragma once
// The loss of the X display (the session ends, the server goes away). Kept apart because the X
// headers define names (Status, Bool, None) that the rest of the shell uses.

namespace noxar::shell {

// From now on `on_lost` runs on the thread that finds the display gone; it must end the process.
// Nothing happens on other display kinds. A second loss ends the process at once.
void watch_x11_display_loss(void (*on_lost)());

// Stops calling `on_lost`; the toolkit's own handling applies again.
void forget_x11_display_loss();

}  // namespace noxar::shell
