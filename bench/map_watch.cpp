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
// With --idle-memory it waits on after the map until the program is idle,
// and prints its resident size instead of the time:
//   <label> <kibibytes> <window title>
// Idle: the main window is the only window mapped on the display (the
// splash has gone; the display is the run's own), and over the last second
// (ten looks 100 ms apart) the program's resident size has not changed and
// it has used at most 20 ms of processor time. Exits 1 when that does not
// come within the time limit either.
//
//   map_watch [--idle-memory] <label> <seconds> <program> [arguments...]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The resident size in kibibytes (VmRSS) and the processor time in clock
// ticks (user and system) of a process; false once it is gone.
bool processFigures(pid_t process, long& residentKB, long& ticks) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  residentKB = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) residentKB = std::atol(line.c_str() + 6);
  }
  std::ifstream statFile("/proc/" + std::to_string(process) + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  // The fields after the command name, which may hold spaces: state is the
  // third field, utime and stime the 14th and 15th.
  const size_t end = stat.rfind(')');
  if (residentKB < 0 || end == std::string::npos) return false;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::atol(field.c_str());
    if (i == 15) system = std::atol(field.c_str());
  }
  ticks = user + system;
  return true;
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
  const bool idleMemory = argc > 1 && std::strcmp(argv[1], "--idle-memory") == 0;
  if (idleMemory) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--idle-memory] <label> <seconds> <program> [arguments...]\n",
                 argv[0]);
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
  // The top-level windows mapped now, and the program's main window once
  // it is mapped.
  std::set<Window> shown;
  Window main = None;
  std::string title;
  // For --idle-memory: the figures of the last looks, newest last.
  const size_t looks = 11;
  std::vector<long> resident, ticks;
  double nextLook = 0;
  while (nowMS() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == UnmapNotify && event.xunmap.event == root) shown.erase(event.xunmap.window);
      if (event.type == DestroyNotify && event.xdestroywindow.event == root) {
        shown.erase(event.xdestroywindow.window);
      }
      if (event.type != MapNotify || event.xmap.event != root) continue;
      shown.insert(event.xmap.window);
      if (main != None || event.xmap.override_redirect) continue;
      const double mapped = nowMS();
      if (windowPid(display, event.xmap.window, pidAtom) != child) continue;
      main = event.xmap.window;
      title = windowTitle(display, main);
      if (idleMemory) continue;
      std::printf("%s %.1f %s\n", argv[1], mapped - start, title.c_str());
      std::fflush(stdout);
      endProgram(child);
      return 0;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "%s ended before it %s\n", argv[3],
                   main == None ? "mapped a window" : "was idle");
      return 1;
    }
    if (main != None && nowMS() >= nextLook) {
      nextLook = nowMS() + 100;
      long kb = 0, used = 0;
      if (processFigures(child, kb, used)) {
        resident.push_back(kb);
        ticks.push_back(used);
      }
      if (resident.size() > looks) {
        resident.erase(resident.begin());
        ticks.erase(ticks.begin());
      }
      const long tick = sysconf(_SC_CLK_TCK);
      const bool alone = shown.size() == 1 && shown.count(main) == 1;
      const bool steady = resident.size() == looks &&
                          std::all_of(resident.begin(), resident.end(),
                                      [&](long kb) { return kb == resident.back(); });
      if (alone && steady && (ticks.back() - ticks.front()) * 1000 <= 20 * tick) {
        std::printf("%s %ld %s\n", argv[1], resident.back(), title.c_str());
        std::fflush(stdout);
        endProgram(child);
        return 0;
      }
    }
    poll(&watch, 1, main == None ? 50 : 20);
  }
  std::fprintf(stderr, "%s %s within %s s\n", argv[3],
               main == None ? "mapped no window" : "was not idle", argv[2]);
  endProgram(child);
  return 1;
}
