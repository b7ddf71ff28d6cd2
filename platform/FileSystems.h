#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MacMountPoint.h"

namespace Platform {

// The mounted file systems, in the system's order.
class FileSystemList {
 public:
  virtual ~FileSystemList() {}
  // False, with errno set, when the table cannot be read.
  virtual bool list(std::vector<Devices::OSX::FileSystemStatus>& fileSystems) = 0;
};

// The process's mount table (a mountinfo file), read without asking any
// file system: the figures of each are asked apart, of the file system
// itself, where waiting does no harm (readFigures, through the asking
// program). A file system whose device number is a block device's is named
// after the kernel's name for it, so "/dev/root" and "/dev/mapper/<name>"
// read as the node the device registry shows ("/dev/vda", "/dev/dm-0"), and
// only those have figures to ask: not yet read (Devices::fuNotRead), or not
// to be asked through their folder, which another mount covers
// (Devices::fuCovered). Any other (proc, tmpfs, FUSE, network mounts) is
// named by its type, whatever its source says, has no figures and is never
// touched.
class MountedFileSystems : public FileSystemList {
 public:
  MountedFileSystems(const std::string& mountInfoPath = "/proc/self/mountinfo",
                     const std::string& sysRoot = "/sys");

  bool list(std::vector<Devices::OSX::FileSystemStatus>& fileSystems) override;

 private:
  std::string FMountInfoPath;
  std::string FSysRoot;
};

// The figures of the file system mounted at path, as its statfs tells them,
// asked only of the mount listed with that number and from that block
// device: its folder is reached without following a link, and one that
// leads to another mount by now (covered since the table was read, or
// moved) is not asked (Devices::fuCovered). May wait on the file system for
// as long as it does not answer: for the asking program only.
Devices::OSX::FileSystemFigures readFigures(const std::string& path, uint32_t mountId, dev_t device);

// The asking program's answer to a question of the kind "figures" (a mount
// point, the mount's number and its device's), and back: false for bytes
// that are not one.
std::string answerFigures(const std::vector<std::string>& words);
bool decodeFigures(const std::string& bytes, Devices::OSX::FileSystemFigures& figures);

}  // namespace Platform
