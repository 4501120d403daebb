#include "shell/gtk/display_loss.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>

namespace noxar::shell {
namespace {

std::atomic<void (*)()> lost_handler{nullptr};
std::atomic<bool> lost{false};

// Xlib ends the process itself if this returns; the handler given never does.
int on_io_error(Display*) {
  void (*handler)() = lost_handler.load();
  if (handler == nullptr || lost.exchange(true)) ::_exit(0);
  handler();
  ::_exit(0);
}

}  // namespace

void watch_x11_display_loss(void (*on_lost)()) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  lost_handler.store(on_lost);
  XSetIOErrorHandler(on_io_error);
}

void forget_x11_display_loss() {
  lost_handler.store(nullptr);
}

}  // namespace noxar::shell
