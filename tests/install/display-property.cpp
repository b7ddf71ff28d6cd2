// Sets a text property of the root window of the display in DISPLAY, as any
// program of the display's user may; without a value it removes the
// property. The X server must keep it after the last client leaves
// (Xvfb -noreset).
//
// usage: display-property NAME [VALUE]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: display-property NAME [VALUE]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "display-property: cannot open the display\n");
    return 2;
  }
  const Atom name = XInternAtom(display, argv[1], False);
  if (argc == 3)
    XChangeProperty(display, DefaultRootWindow(display), name, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(argv[2]), int(std::strlen(argv[2])));
  else
    XDeleteProperty(display, DefaultRootWindow(display), name);
  XCloseDisplay(display);
  return 0;
}
