#include "FileSystems.h"

#include <cerrno>

#include "BlockRegistry.h"
#include "MountInfo.h"

namespace Platform {

namespace {

int systemStatus(const std::string& path, struct statvfs& figures) {
  return statvfs(path.c_str(), &figures);
}

}  // namespace

MountedFileSystems::MountedFileSystems(const std::string& mountInfoPath, const std::string& sysRoot,
                                       StatusFunction status)
    : FMountInfoPath(mountInfoPath), FSysRoot(sysRoot), FStatus(status ? status : systemStatus) {}

bool MountedFileSystems::list(std::vector<Devices::OSX::FileSystemStatus>& fileSystems) {
  errno = 0;
  std::vector<MountInfoEntry> entries = MountInfoTable(FMountInfoPath).getEntries();
  if (entries.empty()) return false;
  for (const MountInfoEntry& entry : entries) {
    Devices::OSX::FileSystemStatus status;
    status.mountPath = entry.mountPoint.getMountPath();
    status.typeName = entry.mountPoint.getFileSystemType();
    // The source text is whatever the mounter wrote (a FUSE fsname, a
    // tmpfs's name): only the device number tells which device a file
    // system is on. Any other is named by its type, never like a device.
    const std::string name = entry.major == 0 ? std::string()
                                              : getBlockDeviceName(FSysRoot, entry.major, entry.minor);
    if (name.empty()) {
      status.fromName = status.typeName;
    } else {
      status.fromName = "/dev/" + name;
      struct statvfs figures;
      if (FStatus(status.mountPath, figures) == 0) {
        // statvfs counts in fragments of f_frsize; f_bsize is the size it
        // prefers for transfers.
        status.blockSize = static_cast<uint32_t>(figures.f_frsize ? figures.f_frsize : figures.f_bsize);
        status.ioSize = static_cast<uint32_t>(figures.f_bsize);
        status.blocks = figures.f_blocks;
        status.freeBlocks = figures.f_bfree;
        status.availableBlocks = figures.f_bavail;
      }
    }
    fileSystems.push_back(status);
  }
  return true;
}

}  // namespace Platform
