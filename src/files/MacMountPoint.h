#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Devices {
namespace OSX {

// What the system reports of one mounted file system: where it comes from,
// where it is mounted, its type and its block figures.
struct FileSystemStatus {
  std::string fromName;
  std::string mountPath;
  std::string typeName;
  // Bytes per block of the counts below, and the transfer size it prefers.
  uint32_t blockSize = 0;
  uint32_t ioSize = 0;
  uint64_t blocks = 0;
  // Free blocks in all, and those free to unprivileged users.
  uint64_t freeBlocks = 0;
  uint64_t availableBlocks = 0;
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
};

// "<from name> on <mount path> fs <type>", unescaped, no line end.
std::ostream& operator<<(std::ostream& out, const MacMountPoint& mountPoint);

}  // namespace OSX
}  // namespace Devices
