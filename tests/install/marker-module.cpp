// A shared library that records every process it is loaded into: when
// loaded, it appends "<process id> <effective user id>" to the file named
// after itself with ".loaded" added. The install tests hand it to the
// program as a toolkit module, a display driver or a GIO module.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

__attribute__((constructor)) void recordLoading() {
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&recordLoading), &self) == 0 || self.dli_fname == nullptr)
    return;
  char path[4096];
  std::snprintf(path, sizeof(path), "%s.loaded", self.dli_fname);
  const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file == -1) return;
  char line[64];
  const int length = std::snprintf(line, sizeof(line), "%d %d\n", int(getpid()), int(geteuid()));
  if (length > 0 && write(file, line, size_t(length)) != length) {
    // Nothing to do: the test then finds no marker.
  }
  close(file);
}

}  // namespace
