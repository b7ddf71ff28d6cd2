#pragma once

// A failing disk of a test's own: a loop device with direct transfers over
// the one file of a FUSE server (tests/support/failing_disk_server) that
// answers EIO to reads, and to writes, touching the ranges given; a
// transfer of the loop device that touches one fails whole. The file's
// bytes are kept in a backing file, which a test reads or fills past the
// server. It can also stop answering for a while (stall), as a failing disk
// does while the kernel retries: every transfer of the loop device then
// waits until resume. Needs root, /dev/fuse and /dev/loop-control.
// Everything is undone when the object goes, a stall first.

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"
#include "FuseServer.h"

namespace LoopTest {

class FailingDisk {
 public:
  // Bytes from, to to (excluded).
  struct Range {
    uint64_t from;
    uint64_t to;
  };

  FailingDisk() = default;
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;
  // What a test mounted from the disk is taken off, then the loop device
  // over the server's file goes, then the server.
  ~FailingDisk() {
    resume();
    if (FLoop != -1) detachLoop(FLoop, path, FBinding);
  }

  // Why this machine cannot make one, "" when it can.
  static std::string missing() {
    if (geteuid() != 0) return "needs root";
    if (access("/dev/loop-control", F_OK) != 0) return "needs loop devices";
    return FuseServer::missing();
  }

  // A disk of bytes (its backing file filled with fill) in the folder,
  // failing where the ranges say; "" on success, else what failed.
  std::string create(const TempFolder& folder, uint64_t bytes, char fill, const std::vector<Range>& readErrors,
                     const std::vector<Range>& writeErrors) {
    backing = folder.path("backing");
    writeWholeFile(backing, std::string(bytes, fill));
    const std::string mountPoint = folder.path("served");
    if (mkdir(mountPoint.c_str(), 0700) != 0) return "folder";
    FStallFlag = folder.path("stall");
    std::vector<std::string> arguments{QIV_FAILING_DISK_SERVER, backing, mountPoint, "--stall-while", FStallFlag};
    for (const auto& [option, ranges] : {std::make_pair("--read-error", &readErrors),
                                         std::make_pair("--write-error", &writeErrors)}) {
      for (const Range& range : *ranges) {
        arguments.push_back(option);
        arguments.push_back(std::to_string(range.from) + ":" + std::to_string(range.to));
      }
    }
    // Served once the file shows with its size.
    const std::string file = mountPoint + "/disk";
    const std::string started = FServer.start(arguments, mountPoint, [&] {
      struct stat status;
      return stat(file.c_str(), &status) == 0 && static_cast<uint64_t>(status.st_size) == bytes;
    });
    if (!started.empty()) return started;
    const int served = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (served == -1) return "served file: " + std::string(strerror(errno));
    FLoop = attachLoop(served, path);
    close(served);
    if (FLoop == -1) return "loop device";
    struct loop_info64 info;
    std::memset(&info, 0, sizeof(info));
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(FLoop, LOOP_SET_STATUS64, &info);
    FBinding = loopBindingOf(path);
    if (ioctl(FLoop, LOOP_SET_DIRECT_IO, 1UL) != 0) return "direct transfers: " + std::string(strerror(errno));
    return "";
  }

  // From now on every read, write and flush of the disk waits until resume.
  void stall() const {
    const int flag = open(FStallFlag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (flag != -1) close(flag);
  }
  // The disk answers again, the transfers that waited first.
  void resume() const {
    if (!FStallFlag.empty()) unlink(FStallFlag.c_str());
  }
  bool stalled() const { return !FStallFlag.empty() && access(FStallFlag.c_str(), F_OK) == 0; }
  // Drops the blocks of the disk that the kernel keeps, which it does by
  // itself only once nothing holds the disk open, and this object does: the
  // next read asks the disk again. False when they could not be dropped.
  bool dropCache() const {
    const int node = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (node == -1) return false;
    const bool dropped = ioctl(node, BLKFLSBUF, 0) == 0;
    close(node);
    return dropped;
  }
  // The file whose presence stalls the disk.
  const std::string& stallFlag() const { return FStallFlag; }

  // The disk another process made with create, named by that process's
  // path and stallFlag(), to stall and resume from this one: the disk stays
  // its maker's, and this object undoes nothing when it goes but a stall.
  void adopt(const std::string& loopPath, const std::string& flag) {
    path = loopPath;
    FStallFlag = flag;
  }

  // Whether a thread of this process waits in the kernel and cannot be
  // woken (state D), as one that reads or writes the disk while it stalls
  // does.
  static bool isWaitedOn() {
    DIR* tasks = opendir("/proc/self/task");
    bool waits = false;
    while (tasks != nullptr && !waits) {
      const dirent* task = readdir(tasks);
      if (task == nullptr) break;
      if (task->d_name[0] == '.') continue;
      const std::string stat = readWholeFile(std::string("/proc/self/task/") + task->d_name + "/stat");
      // The state follows the command name, which may hold anything but
      // ends with the line's last ')'.
      const size_t name = stat.rfind(')');
      waits = name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'D';
    }
    if (tasks != nullptr) closedir(tasks);
    return waits;
  }

  // The loop device's node, and the file that holds its bytes.
  std::string path;
  std::string backing;

 private:
  FuseServer FServer;
  int FLoop = -1;
  std::string FBinding;
  std::string FStallFlag;
};

}  // namespace LoopTest
