#pragma once

#include <functional>
#include <string>
#include <sys/statvfs.h>
#include <vector>

#include "MacMountPoint.h"

namespace Platform {

// The mounted file systems with their figures, in the system's order.
class FileSystemList {
 public:
  virtual ~FileSystemList() {}
  // False, with errno set, when the table cannot be read.
  virtual bool list(std::vector<Devices::OSX::FileSystemStatus>& fileSystems) = 0;
};

// The process's mount table (a mountinfo file) with the figures of statvfs.
// A file system whose device number is a block device's is named after the
// kernel's name for it, so "/dev/root" and "/dev/mapper/<name>" read as the
// node the device registry shows ("/dev/vda", "/dev/dm-0"), and only those
// are asked for figures. Any other (proc, tmpfs, FUSE, network mounts) is
// named by its type, whatever its source says, gets no figures and is never
// touched.
class MountedFileSystems : public FileSystemList {
 public:
  typedef std::function<int(const std::string& path, struct statvfs& figures)> StatusFunction;

  MountedFileSystems(const std::string& mountInfoPath = "/proc/self/mountinfo",
                     const std::string& sysRoot = "/sys", StatusFunction status = StatusFunction());

  bool list(std::vector<Devices::OSX::FileSystemStatus>& fileSystems) override;

 private:
  std::string FMountInfoPath;
  std::string FSysRoot;
  StatusFunction FStatus;
};

}  // namespace Platform
