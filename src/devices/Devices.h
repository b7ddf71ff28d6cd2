#pragma once

#include <cstdint>

#include "DeviceEnums.h"
#include "ResultCode.h"

namespace Log {
class ValueWriter;
}

namespace Utils {
class BlockReader;
}

namespace Devices {

class PhysicalDevice;
class LogicalDevice;
class VirtualDevice;

// What a device would hand out for writing; no device makes one.
class BlockWriter {
 public:
  virtual ~BlockWriter() {}
};

// Finds the storage devices and owns them. Positions in the three lists are
// not stable across rescans; identifiers are.
class DeviceManager {
 public:
  virtual ~DeviceManager() {}

  virtual void setOption1(bool value) = 0;
  virtual void setOption2(bool value) = 0;
  virtual void setContext(uintptr_t context) = 0;
  // Begins a rescan: reads now what the system lists of its devices,
  // reading none of them, and asks the devices for what only they tell
  // (what a volume holds) off the calling thread, which a device that does
  // not answer would otherwise hold. The default reads everything in
  // rescanDevices.
  virtual void beginRescan() {}
  // Whether what the rescan begun asked of the devices has come in, each
  // answer or its time run out, waiting at most milliseconds for it (0:
  // not at all). True when none was begun.
  virtual bool isRescanReady(int) { return true; }
  // Brings the lists up to date from the rescan begun, waiting for what it
  // still waits for; without one, makes a whole rescan.
  virtual int rescanDevices() = 0;
  // Whether something the last rescan read has changed since, as far as
  // the manager keeps watch (the mounts of other mount namespaces, watched
  // off the caller's thread): a rescan would show it.
  virtual bool isOutOfDate() const { return false; }

  virtual int getPhysicalDeviceCount() const = 0;
  // Null when the index, taken as unsigned, is not below the count.
  virtual PhysicalDevice* getPhysicalDevice(int index) const = 0;
  // Null for a null text or when no device has that identifier.
  virtual PhysicalDevice* findPhysicalDevice(const char* identifier) const = 0;
  virtual int getLogicalDeviceCount() const = 0;
  virtual LogicalDevice* getLogicalDevice(int index) const = 0;
  virtual LogicalDevice* findLogicalDevice(const char* identifier) const = 0;
  virtual int getVirtualDeviceCount() const = 0;
  virtual VirtualDevice* getVirtualDevice(int index) const = 0;
  virtual VirtualDevice* findVirtualDevice(const char* identifier) const = 0;

  virtual EResultCode addVirtualDevice(const char* fileName, uint64_t beginOffset,
                                       uint64_t endOffset, uint32_t blockSize) = 0;
  virtual EResultCode removeVirtualDevice(const char* fileName) = 0;
  virtual void destroyBlockReader(Utils::BlockReader* reader) = 0;
  virtual void destroyBlockWriter(BlockWriter* writer) = 0;

  // Writes no fields.
  virtual void writeToLog(Log::ValueWriter& writer) const;
};

// What every device answers. Texts point into the device's own members and
// stay valid while the device exists and the member is unchanged.
class Device {
 public:
  virtual ~Device() {}

  virtual DeviceManager* getDeviceManager() const = 0;
  virtual EDeviceClass getDeviceClass() const = 0;
  virtual const char* getIdentifier() const = 0;
  virtual const char* getUniquePath() const = 0;
  virtual const char* getPropertyIdentifier() const = 0;
  virtual bool getReadAccess() const = 0;
  virtual bool getWriteAccess() const = 0;
  virtual bool isReadOnly() const = 0;
  virtual bool isReady() const = 0;
  virtual uint32_t getBlockSize() const = 0;
  virtual uint64_t getBlockCount() const = 0;
  virtual uint32_t getOptimalBlockCount() const = 0;
  virtual void refresh() = 0;
  // On resOK *reader holds a new reader the caller releases with
  // DeviceManager::destroyBlockReader; otherwise *reader is not written.
  virtual EResultCode createBlockReader(Utils::BlockReader** reader) = 0;
  virtual EResultCode createBlockWriter(BlockWriter** writer) = 0;
  virtual int32_t isOSDevice() const = 0;
  virtual bool isFileOnDevice(const char* path) const = 0;
  // The number the system gave the disk holding the device when it was
  // listed; a node that answers with another number is another disk now.
  // 0 when the system numbers no disks and for devices that are no disk.
  virtual uint64_t getDiskSequence() const;
  // Where the device started on its disk when it was listed, in bytes: a
  // partition table written anew may move a partition, and keep its size
  // and its disk's number. 0 for a whole disk and what is no partition.
  virtual uint64_t getStartOnDisk() const;
  // The number of the block device the node at getUniquePath must be, as
  // the system listed it (the major and minor as the C library joins
  // them): a node that is anything else is not the device. 0 when it was
  // listed with none, and for what is no block device.
  virtual uint64_t getDeviceNumber() const;

  virtual void writeToLog(Log::ValueWriter& writer) const;
};

// A volume or partition.
class LogicalDevice : public Device {
 public:
  virtual ELogicalDeviceType getDeviceType() const = 0;
  virtual int getVolumeNameCount() const = 0;
  virtual const char* getVolumeName(int index) const = 0;
  virtual int getMountCount() const = 0;
  virtual const char* getMountPoint(int index) const = 0;
  virtual int getPhysicalDeviceCount() const = 0;
  virtual const char* getPhysicalDeviceIdentifier(int index) const = 0;
  virtual const char* getVolumeLabel() const = 0;
  virtual const char* getVolumeSerial() const = 0;
  virtual bool isFormatted() const = 0;
  // Why what the volume held was not known when it was listed (it did not
  // answer in time, could not be read, ...): not formatted, then, means not
  // known to be. cuKnown when it was read.
  virtual EContentsUnknown getContentsUnknown() const;
  // For cuUnreadable, the errno of what failed; else 0.
  virtual int32_t getContentsError() const;
  // The partition table a volume that is a whole disk held when it was
  // listed, though the system lists no partitions for it ("dos", "gpt");
  // "" when it held none, or a file system.
  virtual const char* getPartitionTableType() const;
  // What the volume is formatted with ("ext4", "vfat"); "" when unknown.
  virtual const char* getFileSystemType() const;
  // Whether the system swaps to the volume, or to a file on it, now.
  virtual bool isSwapInUse() const;
  // Whether it may: the system swaps to an area whose device is not known
  // (a file on a file system the mount table does not list), so the volume
  // cannot be said to be free of swap. False where isSwapInUse is true.
  virtual bool isSwapPerhapsInUse() const;
  // When the volume is mounted in another mount namespace than this
  // program's and not in its own, which keeps it in use all the same: a
  // process of that namespace, by number and name; 0 and "" otherwise.
  virtual int32_t getMountedElsewhereProcess() const;
  virtual const char* getMountedElsewhereName() const;
  virtual uint64_t getFreeBlockCount() const = 0;
  virtual uint64_t getUsedBlockCount() const = 0;
  virtual uint64_t getFreeReservedBlockCount() const = 0;
  // Why the free and used figures of the volume's mounted file system were
  // not known when it was listed; the counts are 0 then, which is not to
  // say that nothing is used or free. fuKnown when they were read, and for
  // a volume not mounted here, which has none.
  virtual EFiguresUnknown getFiguresUnknown() const;
  // For fuUnreadable, the errno of what failed; else 0.
  virtual int32_t getFiguresError() const;

  void writeToLog(Log::ValueWriter& writer) const override;
};

// A whole disk.
class PhysicalDevice : public Device {
 public:
  virtual EPhysicalDeviceType getDeviceType() const = 0;
  virtual const char* getHardwareVendor() const = 0;
  virtual const char* getHardwareModel() const = 0;
  virtual const char* getHardwareSerial() const = 0;
  virtual const char* getHardwareRevision() const = 0;
  virtual const char* getMediaSerial() const = 0;
  virtual bool isDevicePresent() const = 0;
  virtual bool isMediaPresent() const = 0;
  virtual EBusType getBusType() const = 0;
  virtual int getLogicalDeviceCount() const = 0;
  virtual const char* getLogicalDeviceIdentifier(int index) const = 0;
  virtual int getPortNumber() const = 0;
  virtual uint16_t getUSBVID() const = 0;
  virtual uint16_t getUSBPID() const = 0;

  void writeToLog(Log::ValueWriter& writer) const override;
};

// A byte range of a file, seen as a read-only device.
class VirtualDevice : public Device {
 public:
  virtual const char* getFileName() const = 0;
  virtual uint64_t getBeginOffset() const = 0;
  virtual uint64_t getEndOffset() const = 0;

  void writeToLog(Log::ValueWriter& writer) const override;
};

// A new manager over this system's devices; nothing is scanned yet. The
// caller owns it and deletes it through the virtual destructor.
DeviceManager* createDeviceManager();
// Deletes the manager; null is ignored.
void destroyDeviceManager(DeviceManager* manager);

}  // namespace Devices
