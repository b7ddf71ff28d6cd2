// Prints the process id (_NET_WM_PID) of every top-level window shown on the
// display of DISPLAY, one a line. Without a window manager the program's
// windows are children of the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

int main() {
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
          data != nullptr && format == 32 && items == 1)
        std::printf("%lu\n", *reinterpret_cast<unsigned long*>(data));
      if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return 0;
}
