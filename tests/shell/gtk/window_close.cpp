/*
 * Asks another process to close its windows, over an X connection of its own: it walks the
 * children of the root window, sends WM_DELETE_WINDOW to those whose _NET_WM_PID matches, and
 * returns whether at least one send worked. Only direct children of the root are looked at, which
 * is where top-level windows sit when no window manager puts them into frames.
 */
#include "window_close.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace noxar::shell::testing {

bool request_window_close(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // With True the atom is only looked up: None means that no client has named this property yet,
  // so no window can match.
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool sent = false;
  if (pid_atom != None && XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) != Success ||
          data == nullptr) {
        continue;
      }
      // Xlib hands out format 32 data as longs, even where a long has 64 bits, hence the cast.
      const bool ours = items == 1 && format == 32 &&
                        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
      XFree(data);
      if (!ours) continue;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(close);
      event.xclient.data.l[1] = CurrentTime;
      sent |= XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
    }
    if (children != nullptr) XFree(children);
  }
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

}  // namespace noxar::shell::testing
