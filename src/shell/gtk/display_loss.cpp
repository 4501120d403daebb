#include "shell/gtk/display_loss.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>

namespace noxar::shell {
namespace {

std::atomic<void (*)()> lost_handler{nullptr};
std::atomic<bool> lost{false};
// The toolkit's own handler, used again while no shell watches.
std::atomic<XIOErrorHandler> toolkit_handler{nullptr};

// Xlib ends the process itself if this returns; the handler given never does.
int on_io_error(Display* display) {
  void (*handler)() = lost_handler.load();
  if (handler == nullptr) {
    if (XIOErrorHandler previous = toolkit_handler.load()) return previous(display);
    ::_exit(1);
  }
  if (lost.exchange(true)) ::_exit(0);
  handler();
  ::_exit(0);
}

}  // namespace

void watch_x11_display_loss(void (*on_lost)()) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  lost_handler.store(on_lost);
  const XIOErrorHandler previous = XSetIOErrorHandler(on_io_error);
  if (previous != on_io_error) toolkit_handler.store(previous);
}

void forget_x11_display_loss() {
  lost_handler.store(nullptr);
}

}  // namespace noxar::shell
