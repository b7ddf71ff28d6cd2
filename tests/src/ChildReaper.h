#pragma once

// A test leaves no child for the next, which would find it with
// waitid(P_ALL, ...) or still be held by what the test made; and the
// children a test's objects leave behind when they go. What asks a
// device from a child process (a volume probe, an operation manager's check
// of a medium) leaves a child it gives up on to finish, kills one it finds
// between its last answer and its end, and leaves either to its own next
// look to reap: nothing in the program waits for a child that a disk may
// hold. An object
// of a test goes before that look, and its child would stay a zombie for
// the rest of the test program, where a later test that looks for children
// of the program (the desktop opener's, the process tests') would find it.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

// Whether this process has no child, running or ended and not reaped.
inline bool noChildLeft() {
  siginfo_t info;
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Waits, a minute at most, until every child of this process has ended,
// reaping each, without killing any; true once none is left.
inline bool reapEveryChild() {
  for (int i = 0; i < 6000; ++i) {
    const pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended == -1) return errno == ECHILD;
    if (ended == 0) usleep(10000);
  }
  return noChildLeft();
}

// The children of this process, ended or not, by process id.
inline std::set<pid_t> childrenOfThisProcess() {
  std::set<pid_t> children;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return children;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // Read at once, with no stream: a process reaped meanwhile fails the
    // read (ESRCH), and is no child left to reap.
    const int stat = ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (stat == -1) continue;
    char buffer[1024];
    const ssize_t got = read(stat, buffer, sizeof(buffer));
    close(stat);
    if (got <= 0) continue;
    const std::string line(buffer, static_cast<size_t>(got));
    // The command name in parentheses may hold blanks and parentheses
    // itself: the state and the parent come after the last ')'.
    const size_t name = line.rfind(')');
    if (name == std::string::npos) continue;
    std::istringstream rest(line.substr(name + 1));
    std::string state, parent;
    if (rest >> state >> parent && parent == self) children.insert(static_cast<pid_t>(std::atol(entry->d_name)));
  }
  closedir(processes);
  return children;
}

// When it goes, kills and reaps every child of this process that was not
// there when it was made. Made before the objects that may leave a child,
// it goes after them.
class ChildReaper {
 public:
  ChildReaper() : FBefore(childrenOfThisProcess()) {}
  ~ChildReaper() {
    for (const pid_t child : childrenOfThisProcess()) {
      if (FBefore.count(child) != 0) continue;
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

 private:
  std::set<pid_t> FBefore;
};
