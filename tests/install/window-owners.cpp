// Prints the process id (_NET_WM_PID) of every top-level window shown on the
// display of DISPLAY, one a line. Without a window manager the program's
// windows are children of the root window.
//
// With "--close PID" it asks each top-level window of that process to close,
// as a window manager's close box does (WM_DELETE_WINDOW), and prints
// nothing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void askToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
  const bool close = argc == 3 && std::strcmp(argv[1], "--close") == 0;
  if (argc != 1 && !close) {
    std::fprintf(stderr, "usage: window-owners [--close PID]\n");
    return 2;
  }
  const unsigned long closed = close ? std::strtoul(argv[2], nullptr, 10) : 0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window-owners: cannot open the display\n");
    return 2;
  }
  // A window may go between the listing and the questions about it.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (pidAtom != None &&
      XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable)
        continue;
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data != nullptr && format == 32 && items == 1) {
        const unsigned long owner = *reinterpret_cast<unsigned long*>(data);
        if (!close) {
          std::printf("%lu\n", owner);
        } else if (owner == closed) {
          askToClose(display, children[i]);
        }
      }
      if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return 0;
}
