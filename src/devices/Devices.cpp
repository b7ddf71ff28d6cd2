/*
 * Gives default answers for the optional Device and LogicalDevice queries, and writes each device
 * kind's answers to a log as named fields. The defaults mean nothing extra is known: zero numbers,
 * empty texts, no swap, and cuKnown and fuKnown, so a derived device that overrides none of them
 * reads as fully known. Each of the three derived writeToLog methods first calls
 * Device::writeToLog, so the common fields come before the kind's own, in the order of the calls
 * here.
 */
#include "Devices.h"

#include "Log.h"

namespace Devices {

// A manager logs nothing unless a derived manager overrides this.
void DeviceManager::writeToLog(Log::ValueWriter&) const {}

uint64_t Device::getDiskSequence() const { return 0; }

uint64_t Device::getStartOnDisk() const { return 0; }

uint64_t Device::getDeviceNumber() const { return 0; }

const char* LogicalDevice::getFileSystemType() const { return ""; }

bool LogicalDevice::isSwapInUse() const { return false; }

bool LogicalDevice::isSwapPerhapsInUse() const { return false; }

// With this default and isFormatted false, a volume reads as read and found empty; a device that
// could not read its volume has to override this to say so.
EContentsUnknown LogicalDevice::getContentsUnknown() const { return cuKnown; }

int32_t LogicalDevice::getContentsError() const { return 0; }

EFiguresUnknown LogicalDevice::getFiguresUnknown() const { return fuKnown; }

int32_t LogicalDevice::getFiguresError() const { return 0; }

const char* LogicalDevice::getPartitionTableType() const { return ""; }

int32_t LogicalDevice::getMountedElsewhereProcess() const { return 0; }

const char* LogicalDevice::getMountedElsewhereName() const { return ""; }

void Device::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "DeviceClass", getDeviceClass());
  Log::writeField(writer, "Identifier", getIdentifier());
  Log::writeField(writer, "UniquePath", getUniquePath());
  Log::writeField(writer, "PropertyIdentifier", getPropertyIdentifier());
  Log::writeField(writer, "ReadAccess", getReadAccess());
  Log::writeField(writer, "WriteAccess", getWriteAccess());
  Log::writeField(writer, "ReadOnly", isReadOnly());
  Log::writeField(writer, "Ready", isReady());
  Log::writeField(writer, "BlockSize", getBlockSize());
  Log::writeField(writer, "BlockCount", getBlockCount());
  Log::writeField(writer, "OptimalBlockCount", getOptimalBlockCount());
}

// Only the pure virtual getters are written. The contents and figures reasons, the file system and
// partition table types, and the swap and mounted-elsewhere answers are not logged.
void LogicalDevice::writeToLog(Log::ValueWriter& writer) const {
  Device::writeToLog(writer);
  Log::writeField(writer, "DeviceType", getDeviceType());
  Log::writeField(writer, "VolumeLabel", getVolumeLabel());
  Log::writeField(writer, "VolumeSerial", getVolumeSerial());
  Log::writeField(writer, "Formatted", isFormatted());
  Log::writeField(writer, "FreeBlockCount", getFreeBlockCount());
  Log::writeField(writer, "UsedBlockCount", getUsedBlockCount());
  Log::writeField(writer, "FreeReservedBlockCount", getFreeReservedBlockCount());
}

// The logical device identifiers and their count are not logged, only the disk's own answers.
void PhysicalDevice::writeToLog(Log::ValueWriter& writer) const {
  Device::writeToLog(writer);
  Log::writeField(writer, "DeviceType", getDeviceType());
  Log::writeField(writer, "HardwareVendor", getHardwareVendor());
  Log::writeField(writer, "HardwareModel", getHardwareModel());
  Log::writeField(writer, "HardwareSerial", getHardwareSerial());
  Log::writeField(writer, "HardwareRevision", getHardwareRevision());
  Log::writeField(writer, "MediaSerial", getMediaSerial());
  Log::writeField(writer, "DevicePresent", isDevicePresent());
  Log::writeField(writer, "MediaPresent", isMediaPresent());
  Log::writeField(writer, "BusType", getBusType());
  Log::writeField(writer, "PortNumber", getPortNumber());
  Log::writeField(writer, "USBVID", getUSBVID());
  Log::writeField(writer, "USBPID", getUSBPID());
}

// The window is logged as the begin and end offsets the device reports, next to its file name.
void VirtualDevice::writeToLog(Log::ValueWriter& writer) const {
  Device::writeToLog(writer);
  Log::writeField(writer, "FileName", getFileName());
  Log::writeField(writer, "BeginOffset", getBeginOffset());
  Log::writeField(writer, "EndOffset", getEndOffset());
}

}  // namespace Devices
