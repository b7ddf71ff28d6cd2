#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Devices.h"

namespace MacIO {
class MacIOObject;
}

namespace Devices {
namespace OSX {

class DeviceManagerImpl;

// A volume or partition: one leaf medium of the registry with a device node.
// Identity and geometry come from the medium's properties; what file system
// it holds from the volume's own signature (read by the manager's probe);
// mount points and file-system figures from the manager's mount table.
class LogicalDeviceImpl : public LogicalDevice {
 public:
  // Takes ownership of object.
  LogicalDeviceImpl(DeviceManagerImpl* manager, MacIO::MacIOObject* object);
  ~LogicalDeviceImpl() override;
  LogicalDeviceImpl(const LogicalDeviceImpl&) = delete;
  LogicalDeviceImpl& operator=(const LogicalDeviceImpl&) = delete;

  // resInternalError when a required property is missing.
  int initialize();
  // The node of the medium a registry entry describes (a volume's, or a
  // disk's whole medium) and the block device's number it must have; false
  // when the entry names no node or no number (such a node cannot be
  // checked, so it is never read).
  static bool findNode(const DeviceManagerImpl& manager, const MacIO::MacIOObject& object, std::string& path,
                       dev_t& number);
  // Takes a new snapshot of the same registry entry (ownership too) and
  // reads everything from it as initialize does.
  int update(MacIO::MacIOObject* object);
  void linkPhysicalDevices();

  DeviceManager* getDeviceManager() const override;
  EDeviceClass getDeviceClass() const override { return dcLogical; }
  const char* getIdentifier() const override { return FIdentifier.c_str(); }
  const char* getUniquePath() const override { return FUniquePath.c_str(); }
  const char* getPropertyIdentifier() const override { return FIdentifier.c_str(); }
  bool getReadAccess() const override { return FReadAccess; }
  bool getWriteAccess() const override { return FWriteAccess; }
  bool isReadOnly() const override { return FReadOnly; }
  bool isReady() const override { return FReady; }
  uint32_t getBlockSize() const override { return FBlockSize; }
  uint64_t getBlockCount() const override { return FBlockCount; }
  uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }
  void refresh() override;
  EResultCode createBlockReader(Utils::BlockReader** reader) override;
  EResultCode createBlockWriter(BlockWriter** writer) override;
  int32_t isOSDevice() const override { return 1; }
  bool isFileOnDevice(const char* path) const override;
  uint64_t getDiskSequence() const override { return FDiskSequence; }
  uint64_t getStartOnDisk() const override { return FStartOnDisk; }
  uint64_t getDeviceNumber() const override { return FHasDeviceNumber ? FDeviceNumber : 0; }

  ELogicalDeviceType getDeviceType() const override { return FDeviceType; }
  int getVolumeNameCount() const override { return 0; }
  const char* getVolumeName(int) const override { return nullptr; }
  int getMountCount() const override { return static_cast<int>(FMountPoints.size()); }
  const char* getMountPoint(int index) const override;
  int getPhysicalDeviceCount() const override {
    return static_cast<int>(FPhysicalDeviceIdentifiers.size());
  }
  const char* getPhysicalDeviceIdentifier(int index) const override;
  const char* getVolumeLabel() const override { return FVolumeLabel.c_str(); }
  const char* getVolumeSerial() const override { return FVolumeSerial.c_str(); }
  // A file system was found on the volume, mounted or not.
  bool isFormatted() const override { return FFormatted; }
  EContentsUnknown getContentsUnknown() const override { return FContentsUnknown; }
  int32_t getContentsError() const override { return FContentsError; }
  const char* getPartitionTableType() const override { return FPartitionTable.c_str(); }
  const char* getFileSystemType() const override { return FFileSystemType.c_str(); }
  bool isSwapInUse() const override { return FSwapInUse; }
  bool isSwapPerhapsInUse() const override { return FSwapPerhapsInUse; }
  int32_t getMountedElsewhereProcess() const override { return FMountedElsewhereProcess; }
  const char* getMountedElsewhereName() const override { return FMountedElsewhereName.c_str(); }
  uint64_t getFreeBlockCount() const override { return FFreeBlockCount; }
  uint64_t getUsedBlockCount() const override { return FUsedBlockCount; }
  uint64_t getFreeReservedBlockCount() const override { return FFreeReservedBlockCount; }
  EFiguresUnknown getFiguresUnknown() const override { return FFiguresUnknown; }
  int32_t getFiguresError() const override { return FFiguresError; }

 private:
  void reset();

  DeviceManagerImpl* FManager;
  MacIO::MacIOObject* FIOObject;
  std::string FIdentifier;
  ELogicalDeviceType FDeviceType;
  std::vector<std::string> FMountPoints;
  std::vector<std::string> FPhysicalDeviceIdentifiers;
  std::string FRegistryName;
  // The partition's name in its table, else its kernel name; empty for a
  // volume that is a whole disk, whose registry name is the disk's model.
  std::string FPartitionName;
  std::string FFileSystemType;
  dev_t FDeviceNumber;
  bool FHasDeviceNumber;
  bool FSwapInUse;
  bool FSwapPerhapsInUse;
  int32_t FMountedElsewhereProcess;
  std::string FMountedElsewhereName;
  std::string FVolumeLabel;
  std::string FVolumeSerial;
  bool FFormatted;
  EContentsUnknown FContentsUnknown = cuKnown;
  int32_t FContentsError = 0;
  std::string FPartitionTable;
  uint64_t FFreeBlockCount;
  uint64_t FUsedBlockCount;
  uint64_t FFreeReservedBlockCount;
  EFiguresUnknown FFiguresUnknown = fuKnown;
  int32_t FFiguresError = 0;
  bool FReadAccess;
  bool FWriteAccess;
  bool FReadOnly;
  bool FReady;
  uint32_t FBlockSize;
  uint32_t FOptimalBlockCount;
  uint64_t FBlockCount;
  std::string FBSDName;
  std::string FUniquePath;
  uint64_t FDiskSequence;
  uint64_t FStartOnDisk;
  bool FRemovable;
};

}  // namespace OSX
}  // namespace Devices
