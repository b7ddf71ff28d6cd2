#pragma once

// A FUSE server of the tests' own (libfuse3, tests/support), mounted on a
// folder until the object goes: then it is stopped and the folder
// unmounted. Needs root and /dev/fuse.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace LoopTest {

class FuseServer {
 public:
  FuseServer() = default;
  FuseServer(const FuseServer&) = delete;
  FuseServer& operator=(const FuseServer&) = delete;
  // Its mount is taken off first, while it is still the one that stands at
  // the folder; then the server is killed outright, which aborts whatever
  // it was asked and not yet answered. Ended gently, the server would take
  // off whatever stands at the folder by then itself, by the folder's
  // path: once its own mount is gone, the one beneath (a volume it
  // covered).
  ~FuseServer() {
    if (FMountId != 0 && mountIdAt(FMountPoint) == FMountId) umount2(FMountPoint.c_str(), MNT_DETACH);
    if (FServer > 0) {
      kill(FServer, SIGKILL);
      waitpid(FServer, nullptr, 0);
    }
  }

  // Why this machine cannot run one, "" when it can.
  static std::string missing() {
    if (geteuid() != 0) return "needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "needs /dev/fuse";
    return "";
  }

  // Starts the program with its arguments, which mount it on mountPoint,
  // and waits until served() says it serves there; "" on success, else
  // what failed. A server that ended has said why on its error output.
  std::string start(std::vector<std::string> arguments, const std::string& mountPoint,
                    const std::function<bool()>& served) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    // Nothing of the test's open but its output: a server the test leaves
    // behind would otherwise keep a lock the test run holds (the root
    // tests' own) for as long as it lives.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = posix_spawn(&FServer, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      FServer = -1;
      return "server";
    }
    FMountPoint = mountPoint;
    // The bound only keeps a server that never serves from hanging the test.
    for (int i = 0; i < 30000; ++i) {
      if (served()) {
        FMountId = mountIdAt(mountPoint);
        return "";
      }
      if (waitpid(FServer, nullptr, WNOHANG) == FServer) {
        FServer = -1;
        return "the server ended";
      }
      usleep(1000);
    }
    return "the server does not serve";
  }
  // As start, for a server of a folder: served once mountPoint is another
  // file system than it was.
  std::string startFolder(std::vector<std::string> arguments, const std::string& mountPoint) {
    struct stat before;
    if (stat(mountPoint.c_str(), &before) != 0) return "mount point";
    return start(std::move(arguments), mountPoint, [&] {
      struct stat status;
      return stat(mountPoint.c_str(), &status) == 0 && status.st_dev != before.st_dev;
    });
  }

 private:
  // The kernel's number of the mount that stands at the folder, 0 when
  // that cannot be told; the server is not asked.
  static uint64_t mountIdAt(const std::string& folder) {
    struct statx status;
    if (statx(AT_FDCWD, folder.c_str(), AT_STATX_DONT_SYNC | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
      return 0;
    }
    return status.stx_mnt_id;
  }

  std::string FMountPoint;
  uint64_t FMountId = 0;
  pid_t FServer = -1;
};

}  // namespace LoopTest
