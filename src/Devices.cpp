/*
 * Writes each device kind's state into a log value as named fields, one field per getter, in a
 * fixed order. The writer of each logical, physical and virtual device calls Device::writeToLog
 * first, so its own fields always follow the shared ones. The device manager writes no field.
 */
#include "Devices.h"

#include "Log.h"

namespace Devices {

namespace {

// Writes one named field: opens it with beginField, lets the LogValue wrapper for the value's type
// write the value, then closes it. The second argument to beginField is false for every field
// here.
template <typename T>
void writeField(Log::ValueWriter& writer, const char* name, const T& value) {
  writer.beginField(name, false);
  Log::LogValue<T>(value).write(writer);
  writer.endField();
}

}  // namespace

// The manager adds nothing, so its log lines carry no fields.
void DeviceManager::writeToLog(Log::ValueWriter&) const {}

// The fields every device kind shares; subclasses append theirs after these.
void Device::writeToLog(Log::ValueWriter& writer) const {
  writeField(writer, "DeviceClass", getDeviceClass());
  writeField(writer, "Identifier", getIdentifier());
  writeField(writer, "UniquePath", getUniquePath());
  writeField(writer, "PropertyIdentifier", getPropertyIdentifier());
  writeField(writer, "ReadAccess", getReadAccess());
  writeField(writer, "WriteAccess", getWriteAccess());
  writeField(writer, "ReadOnly", isReadOnly());
  writeField(writer, "Ready", isReady());
  writeField(writer, "BlockSize", getBlockSize());
  writeField(writer, "BlockCount", getBlockCount());
  writeField(writer, "OptimalBlockCount", getOptimalBlockCount());
}

void LogicalDevice::writeToLog(Log::ValueWriter& writer) const {
  // Shared fields come first, so a logical device's entry begins like any other device's.
  Device::writeToLog(writer);
  writeField(writer, "DeviceType", getDeviceType());
  writeField(writer, "VolumeLabel", getVolumeLabel());
  writeField(writer, "VolumeSerial", getVolumeSerial());
  writeField(writer, "Formatted", isFormatted());
  writeField(writer, "FreeBlockCount", getFreeBlockCount());
  writeField(writer, "UsedBlockCount", getUsedBlockCount());
  writeField(writer, "FreeReservedBlockCount", getFreeReservedBlockCount());
}

void PhysicalDevice::writeToLog(Log::ValueWriter& writer) const {
  // As for logical devices, the shared fields lead, then the hardware and bus fields follow.
  Device::writeToLog(writer);
  writeField(writer, "DeviceType", getDeviceType());
  writeField(writer, "HardwareVendor", getHardwareVendor());
  writeField(writer, "HardwareModel", getHardwareModel());
  writeField(writer, "HardwareSerial", getHardwareSerial());
  writeField(writer, "HardwareRevision", getHardwareRevision());
  writeField(writer, "MediaSerial", getMediaSerial());
  writeField(writer, "DevicePresent", isDevicePresent());
  writeField(writer, "MediaPresent", isMediaPresent());
  writeField(writer, "BusType", getBusType());
  writeField(writer, "PortNumber", getPortNumber());
  writeField(writer, "USBVID", getUSBVID());
  writeField(writer, "USBPID", getUSBPID());
}

void VirtualDevice::writeToLog(Log::ValueWriter& writer) const {
  // A virtual device adds only its file name and two offsets after the shared fields.
  Device::writeToLog(writer);
  writeField(writer, "FileName", getFileName());
  writeField(writer, "BeginOffset", getBeginOffset());
  writeField(writer, "EndOffset", getEndOffset());
}

}  // namespace Devices
