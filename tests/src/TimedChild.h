#pragma once

// Runs a piece of a test in a child process with a time limit, for faults
// that would crash or hang the test program: the child hands back a text,
// the parent sees how it ended.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace TimedChild {

struct Outcome {
  // The exit code, 100 + the signal that ended the child (SIGALRM: it ran
  // out of time), or -1 when no child could be made.
  int status = -1;
  std::string text;
};

inline Outcome run(unsigned seconds, const std::function<std::string()>& body) {
  Outcome outcome;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return outcome;
  fflush(nullptr);
  const pid_t child = fork();
  if (child == -1) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return outcome;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    signal(SIGALRM, SIG_DFL);
    alarm(seconds);
    const std::string text = body();
    for (size_t done = 0; done < text.size();) {
      const ssize_t written = write(pipeEnds[1], text.data() + done, text.size() - done);
      if (written <= 0) _exit(98);
      done += size_t(written);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    outcome.text.append(buffer, size_t(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child)
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  return outcome;
}

}  // namespace TimedChild
