#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Devices {
namespace OSX {

// The figures of a mounted file system, as its statfs tells them, and why
// they are not known where they are not.
struct FileSystemFigures {
  // Why they are not known (a Devices::EFiguresUnknown, which lives above
  // this layer); 0 when they are.
  int32_t unknown = 0;
  // For one whose file system could not be asked, the errno of what failed.
  int32_t error = 0;
  // Bytes per block of the counts below, and the transfer size it prefers.
  uint32_t blockSize = 0;
  uint32_t ioSize = 0;
  uint64_t blocks = 0;
  // Free blocks in all, and those free to unprivileged users.
  uint64_t freeBlocks = 0;
  uint64_t availableBlocks = 0;
};

// What the system reports of one mounted file system: where it comes from,
// where it is mounted, its type and its block figures.
struct FileSystemStatus {
  std::string fromName;
  std::string mountPath;
  std::string typeName;
  // The kernel's number of the mount; 0 when it has none that reads.
  uint32_t mountId = 0;
  // The block device it is mounted from (major and minor as the C library
  // joins them); 0 for a file system of no block device.
  uint64_t deviceNumber = 0;
  FileSystemFigures figures;
};

// One mounted file system of the mount table. It lives below the device
// layer because the platform's table reader fills it and the framework's
// mount-point lookup reads it; the device layer builds on the same record.
class MacMountPoint {
 public:
  MacMountPoint() = default;
  MacMountPoint(const std::string& fromName, const std::string& mountPath,
                const std::string& fileSystemType)
      : FFromName(fromName), FMountPath(mountPath), FFileSystemType(fileSystemType) {}

  // Sets every member from the system's record. The texts are cut as the
  // system's fixed fields would hold them: 1023 characters for the names,
  // 14 for the type.
  void setFromStatfs(const FileSystemStatus& status);

  // The mounted source, for a disk volume its device path.
  const std::string& getFromName() const { return FFromName; }
  // The directory the file system is mounted on.
  const std::string& getMountPath() const { return FMountPath; }
  uint32_t getBlockSize() const { return FBlockSize; }
  // Blocks per preferred transfer; 32 when the system names none.
  uint32_t getOptimalBlockCount() const { return FOptimalBlockCount; }
  uint64_t getBlockCount() const { return FBlockCount; }
  // Free blocks available to unprivileged users.
  uint64_t getFreeBlockCount() const { return FFreeBlockCount; }
  // Free blocks only the superuser may use.
  uint64_t getFreeReservedBlockCount() const { return FFreeReservedBlockCount; }
  const std::string& getFileSystemType() const { return FFileSystemType; }
  // The kernel's number of the mount, and the block device it is mounted
  // from (0 for none).
  uint32_t getMountId() const { return FMountId; }
  uint64_t getDeviceNumber() const { return FDeviceNumber; }
  // Why the figures above are not known (a Devices::EFiguresUnknown; they
  // are 0 then), and for one whose file system could not be asked, the
  // errno of what failed.
  int32_t getFiguresUnknown() const { return FFiguresUnknown; }
  int32_t getFiguresError() const { return FFiguresError; }
  // Sets the figures alone, as they were asked of the file system after
  // the table was read.
  void setFigures(const FileSystemFigures& figures);
  // "<from name>|<mount path>": identifies the entry across refreshes.
  std::string getKey() const { return FFromName + "|" + FMountPath; }

 private:
  std::string FFromName;
  std::string FMountPath;
  uint32_t FBlockSize = 0;
  uint32_t FOptimalBlockCount = 0;
  uint64_t FBlockCount = 0;
  uint64_t FFreeBlockCount = 0;
  uint64_t FFreeReservedBlockCount = 0;
  std::string FFileSystemType;
  uint32_t FMountId = 0;
  uint64_t FDeviceNumber = 0;
  int32_t FFiguresUnknown = 0;
  int32_t FFiguresError = 0;
};

// "<from name> on <mount path> fs <type>", unescaped, no line end.
std::ostream& operator<<(std::ostream& out, const MacMountPoint& mountPoint);

}  // namespace OSX
}  // namespace Devices
