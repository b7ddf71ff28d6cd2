/*
 * Fills a mount point from the system's record, cutting its texts to fixed lengths and working out
 * block figures from the raw counts, and prints it on one line.
 */
#include "MacMountPoint.h"

namespace Devices {
namespace OSX {

void MacMountPoint::setFromStatfs(const FileSystemStatus& status) {
  FFromName = status.fromName.substr(0, 1023);
  FMountPath = status.mountPath.substr(0, 1023);
  FFileSystemType = status.typeName.substr(0, 14);
  FMountId = status.mountId;
  FDeviceNumber = status.deviceNumber;
  setFigures(status.figures);
}

void MacMountPoint::setFigures(const FileSystemFigures& figures) {
  FFiguresUnknown = figures.unknown;
  // An error number is kept only while the figures are unknown.
  FFiguresError = figures.unknown != 0 ? figures.error : 0;
  // Figures not known are none: never another file system's, nor those of
  // an earlier look.
  const FileSystemFigures known = figures.unknown == 0 ? figures : FileSystemFigures();
  FBlockSize = known.blockSize;
  // ioSize 1048576 with blockSize 4096 gives 256. A zero block size, or a transfer size smaller
  // than a block, gives 0, which becomes 32.
  FOptimalBlockCount = known.blockSize != 0 ? known.ioSize / known.blockSize : 0;
  if (FOptimalBlockCount == 0) FOptimalBlockCount = 32;
  FBlockCount = known.blocks;
  FFreeBlockCount = known.availableBlocks;
  // 1000 free with 900 available gives 100 reserved. When available is not below free, the answer
  // is 0, so the subtraction never wraps.
  FFreeReservedBlockCount = known.freeBlocks > known.availableBlocks ? known.freeBlocks - known.availableBlocks : 0;
}

std::ostream& operator<<(std::ostream& out, const MacMountPoint& mountPoint) {
  return out << mountPoint.getFromName() << " on " << mountPoint.getMountPath() << " fs "
             << mountPoint.getFileSystemType();
}

}  // namespace OSX
}  // namespace Devices
