#include "FileSystems.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "AskingProgram.h"
#include "BlockRegistry.h"
#include "Descriptor.h"
#include "DeviceEnums.h"
#include "MountInfo.h"
#include "MountTree.h"

namespace Platform {

MountedFileSystems::MountedFileSystems(const std::string& mountInfoPath, const std::string& sysRoot)
    : FMountInfoPath(mountInfoPath), FSysRoot(sysRoot) {}

bool MountedFileSystems::list(std::vector<Devices::OSX::FileSystemStatus>& fileSystems) {
  errno = 0;
  const std::vector<MountInfoEntry> entries = MountInfoTable(FMountInfoPath).getEntries();
  if (entries.empty()) return false;
  const std::vector<bool> covered = findCovered(entries);
  for (size_t index = 0; index < entries.size(); ++index) {
    const MountInfoEntry& entry = entries[index];
    Devices::OSX::FileSystemStatus status;
    status.mountPath = entry.mountPoint.getMountPath();
    status.typeName = entry.mountPoint.getFileSystemType();
    status.mountId = entry.mountId;
    // The source text is whatever the mounter wrote (a FUSE fsname, a
    // tmpfs's name): only the device number tells which device a file
    // system is on. Any other is named by its type, never like a device.
    const std::string name = entry.major == 0 ? std::string()
                                              : getBlockDeviceName(FSysRoot, entry.major, entry.minor);
    if (name.empty()) {
      status.fromName = status.typeName;
    } else {
      status.fromName = "/dev/" + name;
      status.deviceNumber = makedev(entry.major, entry.minor);
      status.figures.unknown = covered[index] ? Devices::fuCovered : Devices::fuNotRead;
    }
    fileSystems.push_back(status);
  }
  return true;
}

Devices::OSX::FileSystemFigures readFigures(const std::string& path, uint32_t mountId, dev_t device) {
  Devices::OSX::FileSystemFigures figures;
  const auto unreadable = [&figures](int error) {
    figures = Devices::OSX::FileSystemFigures();
    figures.unknown = Devices::fuUnreadable;
    figures.error = error != 0 ? error : EIO;
    return figures;
  };
  const Files::Descriptor folder(openMountPoint(path));
  if (!folder.isOpen()) return unreadable(errno);
  unsigned id = 0;
  struct stat status;
  if (!mountRootIdOf(folder.get(), id) || id != mountId) {
    // Another mount is on top there now, or it moved: whatever the folder
    // leads to is not the file system asked for, and may not answer.
    figures.unknown = Devices::fuCovered;
    return figures;
  }
  if (fstat(folder.get(), &status) != 0) return unreadable(errno);
  if (status.st_dev != device) {
    figures.unknown = Devices::fuCovered;
    return figures;
  }
  struct statvfs told;
  if (fstatvfs(folder.get(), &told) != 0) return unreadable(errno);
  // statvfs counts in fragments of f_frsize; f_bsize is the size it
  // prefers for transfers.
  figures.blockSize = static_cast<uint32_t>(told.f_frsize ? told.f_frsize : told.f_bsize);
  figures.ioSize = static_cast<uint32_t>(told.f_bsize);
  figures.blocks = told.f_blocks;
  figures.freeBlocks = told.f_bfree;
  figures.availableBlocks = told.f_bavail;
  return figures;
}

std::string answerFigures(const std::vector<std::string>& words) {
  if (words.size() != 4) throw std::invalid_argument("figures: mount point, mount, device");
  const uint64_t mountId = Asking::readNumber(words[2]);
  if (mountId > UINT32_MAX) throw std::invalid_argument("figures: mount");
  const Devices::OSX::FileSystemFigures figures =
      readFigures(words[1], static_cast<uint32_t>(mountId), static_cast<dev_t>(Asking::readNumber(words[3])));
  return std::string(reinterpret_cast<const char*>(&figures), sizeof(figures));
}

bool decodeFigures(const std::string& bytes, Devices::OSX::FileSystemFigures& figures) {
  Devices::OSX::FileSystemFigures told;
  if (bytes.size() != sizeof(told)) return false;
  memcpy(&told, bytes.data(), sizeof(told));
  if (told.unknown < Devices::fuKnown || told.unknown > Devices::fuNotRead) return false;
  figures = told;
  return true;
}

}  // namespace Platform
