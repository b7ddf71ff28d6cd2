// An XSETTINGS manager on the display in DISPLAY, as any client of the
// display may run one (on a desktop, the settings daemon serves the user's
// own settings so): it takes the manager selection of the first screen,
// announces the settings given, each NAME=VALUE (a string; a value given as
// NAME=int:NUMBER is an integer), prints "ready" once clients can read
// them, and keeps them until it is ended. A manager that was there already
// is replaced, as a newly started daemon replaces one.
//
// usage: xsettings-manager NAME=VALUE...
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void append32(std::string& data, uint32_t value) { data.append(reinterpret_cast<const char*>(&value), 4); }

void appendPadded(std::string& data, const std::string& text) {
  data += text;
  data.append((4 - text.size() % 4) % 4, '\0');
}

// The property's contents: the byte order of this machine, a serial, the
// count, then each setting (type, name, last change, value).
std::string settingsData(int count, char** settings) {
  std::string data;
  const uint16_t one = 1;
  data += *reinterpret_cast<const char*>(&one) == 1 ? char(LSBFirst) : char(MSBFirst);
  data.append(3, '\0');
  append32(data, 0);
  append32(data, uint32_t(count));
  for (int i = 0; i < count; ++i) {
    const char* equals = std::strchr(settings[i], '=');
    const std::string name(settings[i], size_t(equals - settings[i]));
    const std::string value(equals + 1);
    const bool integer = value.compare(0, 4, "int:") == 0;
    data += char(integer ? 0 : 1);
    data += '\0';
    const uint16_t length = uint16_t(name.size());
    data.append(reinterpret_cast<const char*>(&length), 2);
    appendPadded(data, name);
    append32(data, 0);
    if (integer) {
      append32(data, uint32_t(std::atoi(value.c_str() + 4)));
    } else {
      append32(data, uint32_t(value.size()));
      appendPadded(data, value);
    }
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], '=') == nullptr) {
      std::fprintf(stderr, "usage: xsettings-manager NAME=VALUE...\n");
      return 2;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xsettings-manager: cannot open the display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const std::string selectionName = "_XSETTINGS_S" + std::to_string(screen);
  const Atom selection = XInternAtom(display, selectionName.c_str(), False);
  const Atom settingsAtom = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);

  // A window of its own holds the settings; a property change on it gives
  // the time the selection is taken at.
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const std::string data = settingsData(argc - 1, argv + 1);
  XChangeProperty(display, window, settingsAtom, settingsAtom, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != PropertyNotify);
  const Time now = event.xproperty.time;

  XSetSelectionOwner(display, selection, window, now);
  if (XGetSelectionOwner(display, selection) != window) {
    std::fprintf(stderr, "xsettings-manager: could not take %s\n", selectionName.c_str());
    return 1;
  }
  // Tells the clients watching the root window that a manager is there.
  XClientMessageEvent message = {};
  message.type = ClientMessage;
  message.window = root;
  message.message_type = manager;
  message.format = 32;
  message.data.l[0] = long(now);
  message.data.l[1] = long(selection);
  message.data.l[2] = long(window);
  XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&message));
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  // Answers nothing else; ends when it is ended, or when another manager
  // takes the selection.
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == SelectionClear) return 0;
  }
}
