#include "DesktopOpener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {

bool DesktopOpener::open(const std::string& file, const std::string& directory) {
  // Prepared before forking: the children of a program with several threads
  // may only make async-signal-safe calls.
  char* const argv[] = {const_cast<char*>(FProgram.c_str()), const_cast<char*>(file.c_str()),
                        nullptr};
  const char* workDir = directory.empty() ? nullptr : directory.c_str();

  const pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) {
    const pid_t opener = fork();
    if (opener == -1) _exit(1);
    if (opener == 0) {
      if (workDir != nullptr && chdir(workDir) != 0) _exit(errno);
      execv(argv[0], argv);
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  pid_t result;
  do {
    result = waitpid(child, &status, 0);
  } while (result == -1 && errno == EINTR);
  // Reaped elsewhere (SIGCHLD ignored): the fork itself succeeded.
  if (result == -1) return true;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Platform
