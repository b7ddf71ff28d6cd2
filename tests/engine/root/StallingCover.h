#pragma once

// A file system of the test's own mounted over a folder, as an ordinary
// user may mount one over a folder of their own, which stops answering
// (tests/support/stalling_fs_server): while it stalls, its statfs and every
// lookup of a name in it wait, and whoever asks waits in the kernel; or
// the same as a block device's own file system. It stalls from the start;
// everything is undone when the object goes, the stall first. Needs root
// and /dev/fuse.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "FuseServer.h"

namespace LoopTest {

class StallingCover {
 public:
  StallingCover() = default;
  StallingCover(const StallingCover&) = delete;
  StallingCover& operator=(const StallingCover&) = delete;
  ~StallingCover() { resume(); }

  static std::string missing() { return FuseServer::missing(); }

  // Mounts it over the folder, stalled while the file flag exists, which
  // this makes; "" on success, else what failed.
  std::string cover(const std::string& folder, const std::string& flag) {
    FFlag = flag;
    if (!stall()) return "flag";
    return FServer.startFolder({QIV_STALLING_FS_SERVER, folder, flag}, folder);
  }
  // Mounts it on the folder as the file system of the block device at
  // device (fuseblk), as a FUSE driver of a disk's file system is mounted:
  // what lies on it has the device's number. Stalled as cover's.
  std::string serve(const std::string& device, const std::string& folder, const std::string& flag) {
    FFlag = flag;
    if (!stall()) return "flag";
    return FServer.startFolder({QIV_STALLING_FS_SERVER, folder, flag, device}, folder);
  }
  // It answers again, the requests that waited first.
  void resume() const {
    if (!FFlag.empty()) unlink(FFlag.c_str());
  }
  // It stops answering again; true once it does.
  bool stall() const {
    const int made = open(FFlag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made == -1) return false;
    close(made);
    return true;
  }

 private:
  FuseServer FServer;
  std::string FFlag;
};

}  // namespace LoopTest
