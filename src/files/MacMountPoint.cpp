#include "MacMountPoint.h"

namespace Devices {
namespace OSX {

void MacMountPoint::setFromStatfs(const FileSystemStatus& status) {
  FFromName = status.fromName.substr(0, 1023);
  FMountPath = status.mountPath.substr(0, 1023);
  FBlockSize = status.blockSize;
  FOptimalBlockCount = status.blockSize != 0 ? status.ioSize / status.blockSize : 0;
  if (FOptimalBlockCount == 0) FOptimalBlockCount = 32;
  FBlockCount = status.blocks;
  FFreeBlockCount = status.availableBlocks;
  FFreeReservedBlockCount =
      status.freeBlocks > status.availableBlocks ? status.freeBlocks - status.availableBlocks : 0;
  FFileSystemType = status.typeName.substr(0, 14);
}

std::ostream& operator<<(std::ostream& out, const MacMountPoint& mountPoint) {
  return out << mountPoint.getFromName() << " on " << mountPoint.getMountPath() << " fs "
             << mountPoint.getFileSystemType();
}

}  // namespace OSX
}  // namespace Devices
