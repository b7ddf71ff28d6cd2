// Times a program from its start to the X server's MapNotify of its first
// top-level window: watches the root window's children on the display,
// starts the program (fork and exec with the arguments given), and once a
// window of the program's process (by _NET_WM_PID) that is not
// override-redirect (a splash or menu would be) is mapped, prints
//   <label> <milliseconds> <window title>
// and ends the program. Exits 1 when the program ends first or maps nothing
// within the time limit. Without a window manager on the display, top-level
// windows are the root window's own children.
//
//   map_watch <label> <seconds> <program> [arguments...]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double nowMS() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long windowPid(Display* display, Window window, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

std::string windowTitle(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name != nullptr) title = name;
  if (name != nullptr) XFree(name);
  return title;
}

void endProgram(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <label> <seconds> <program> [arguments...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = nowMS();
  const double deadline = start + std::atof(argv[2]) * 1e3;
  const pid_t child = fork();
  if (child == -1) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    _exit(127);
  }
  pollfd watch{ConnectionNumber(display), POLLIN, 0};
  while (nowMS() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect) {
        continue;
      }
      const double mapped = nowMS();
      if (windowPid(display, event.xmap.window, pidAtom) != child) continue;
      std::printf("%s %.1f %s\n", argv[1], mapped - start,
                  windowTitle(display, event.xmap.window).c_str());
      std::fflush(stdout);
      endProgram(child);
      return 0;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "%s ended before it mapped a window\n", argv[3]);
      return 1;
    }
    poll(&watch, 1, 50);
  }
  std::fprintf(stderr, "%s mapped no window within %s s\n", argv[3], argv[2]);
  endProgram(child);
  return 1;
}
