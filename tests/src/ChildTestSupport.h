#pragma once

// A test leaves no child for the next: one that a later test would find
// with waitid(P_ALL, ...), or that still holds what the test made.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ChildTest {

// Whether this process has no child, running or ended and not reaped.
inline bool noChildLeft() {
  siginfo_t info;
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Waits, a minute at most, until every child of this process has ended,
// reaping each; true once none is left.
inline bool reapEveryChild() {
  for (int i = 0; i < 6000; ++i) {
    const pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended == -1) return errno == ECHILD;
    if (ended == 0) usleep(10000);
  }
  return noChildLeft();
}

}  // namespace ChildTest
