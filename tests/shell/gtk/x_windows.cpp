/*
 * Finds another process's top-level windows over a separate X connection, then either asks them to
 * close or types keys into one of them. Both functions go through the same walk over the root's
 * children, which matches _NET_WM_PID and passes each hit to a callback. The connection is opened
 * and closed within each call, so no state is kept between calls.
 */
#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace noxar::shell::testing {
namespace {

// Calls `visit` with each top-level window whose _NET_WM_PID is `pid`.
void for_each_window_of(Display* display, pid_t pid, const std::function<void(Window)>& visit) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (pid_atom == None || XQueryTree(display, root, &root, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success ||
        data == nullptr) {
      continue;
    }
    // Format 32 data comes from Xlib as longs, whatever their size, so the pid is compared as an
    // unsigned long.
    const bool ours = items == 1 && format == 32 &&
                      *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    XFree(data);
    if (ours) visit(children[i]);
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

bool request_window_close(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
  bool sent = false;
  for_each_window_of(display, pid, [&](Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(close);
    event.xclient.data.l[1] = CurrentTime;
    sent |= XSendEvent(display, window, False, NoEventMask, &event) != 0;
  });
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

bool press_keys(pid_t pid, const std::vector<std::string>& keys) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window target = None;
  for_each_window_of(display, pid, [&](Window window) {
    // Windows that are not viewable are passed over, since the server refuses to give them the
    // focus. The first match is kept, and as XQueryTree lists windows from the bottom up, that is
    // the lowest in the stack.
    XWindowAttributes attributes{};
    if (target == None && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable)
      target = window;
  });
  std::vector<KeyCode> codes;
  for (const std::string& key : keys) {
    const KeySym sym = XStringToKeysym(key.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    // One unknown name clears the target, so that nothing is typed instead of a part of the
    // sequence.
    if (code == 0) target = None;
    codes.push_back(code);
  }
  int event = 0, error = 0, major = 0, minor = 0;
  const bool ok = target != None && XTestQueryExtension(display, &event, &error, &major, &minor);
  if (ok) {
    XGrabServer(display);
    XRaiseWindow(display, target);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
    // No modifier is pressed, so a name stands for its key alone: "R" types the same as "r".
    for (KeyCode code : codes) {
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XUngrabServer(display);
  }
  // Waits until the server has processed the requests, where a flush would only send them.
  XSync(display, False);
  XCloseDisplay(display);
  return ok;
}

}  // namespace noxar::shell::testing
