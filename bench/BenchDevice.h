/*
 * Provides a logical volume object for the benchmark programs that reports a given path as all of
 * its identifiers and a given block size and count. Every other query gets a fixed answer: ready,
 * readable and writable, unmounted, unformatted, with no device manager, volumes or physical
 * disks. It offers no block reader or writer; both calls return resNotSupported. getGeometry
 * supplies the size figures from the path itself, querying a block device with ioctl and falling
 * back to the file length for anything else.
 */
#pragma once

// A stand-in volume over a path, for the benchmark programs: operations take
// their geometry and path from it.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Devices.h"

class BenchDevice : public Devices::LogicalDevice {
 public:
  BenchDevice(const std::string& path, uint32_t blockSize, uint64_t blockCount)
      : FPath(path), FBlockSize(blockSize), FBlockCount(blockCount) {}

  Devices::DeviceManager* getDeviceManager() const override { return nullptr; }
  Devices::EDeviceClass getDeviceClass() const override { return Devices::dcLogical; }
  // The path serves as identifier, unique path and property identifier alike.
  const char* getIdentifier() const override { return FPath.c_str(); }
  const char* getUniquePath() const override { return FPath.c_str(); }
  const char* getPropertyIdentifier() const override { return FPath.c_str(); }
  bool getReadAccess() const override { return true; }
  bool getWriteAccess() const override { return true; }
  bool isReadOnly() const override { return false; }
  bool isReady() const override { return true; }
  uint32_t getBlockSize() const override { return FBlockSize; }
  uint64_t getBlockCount() const override { return FBlockCount; }
  uint32_t getOptimalBlockCount() const override { return 0; }
  void refresh() override {}
  EResultCode createBlockReader(Utils::BlockReader**) override { return resNotSupported; }
  EResultCode createBlockWriter(Devices::BlockWriter**) override { return resNotSupported; }
  int32_t isOSDevice() const override { return 0; }
  bool isFileOnDevice(const char*) const override { return false; }
  Devices::ELogicalDeviceType getDeviceType() const override { return Devices::ldtFixedDisk; }
  int getVolumeNameCount() const override { return 0; }
  const char* getVolumeName(int) const override { return nullptr; }
  int getMountCount() const override { return 0; }
  const char* getMountPoint(int) const override { return nullptr; }
  int getPhysicalDeviceCount() const override { return 0; }
  const char* getPhysicalDeviceIdentifier(int) const override { return nullptr; }
  const char* getVolumeLabel() const override { return ""; }
  const char* getVolumeSerial() const override { return ""; }
  bool isFormatted() const override { return false; }
  uint64_t getFreeBlockCount() const override { return 0; }
  uint64_t getUsedBlockCount() const override { return 0; }
  uint64_t getFreeReservedBlockCount() const override { return 0; }

 private:
  std::string FPath;
  uint32_t FBlockSize;
  uint64_t FBlockCount;
};

// Logical block size and byte size: the device's own for a block device,
// 512-byte blocks over the length of a regular file.
inline bool getGeometry(const std::string& path, uint32_t& blockSize, uint64_t& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // False when the path cannot be opened; blockSize and bytes are then left as they were.
  if (fd == -1) return false;
  struct stat status;
  bool ok = fstat(fd, &status) == 0;
  // BLKSSZGET gives the logical sector size and BLKGETSIZE64 the size in bytes; both must succeed
  // for a true result.
  if (ok && S_ISBLK(status.st_mode)) {
    int logical = 0;
    ok = ioctl(fd, BLKSSZGET, &logical) == 0 && ioctl(fd, BLKGETSIZE64, &bytes) == 0;
    blockSize = static_cast<uint32_t>(logical);
  } else if (ok) {
    // Any file that is not a block device: e.g. a 1 MiB file gives 512 and 1048576 bytes, that is
    // 2048 blocks.
    blockSize = 512;
    bytes = static_cast<uint64_t>(status.st_size);
  }
  ::close(fd);
  return ok;
}
