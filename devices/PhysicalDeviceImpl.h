#pragma once

#include <string>
#include <vector>

#include "Devices.h"

namespace MacIO {
class MacIOObject;
}

namespace Devices {
namespace OSX {

class DeviceManagerImpl;

// A whole disk: the device entry of the registry above a whole medium.
// Everything it reports is read in initialize, from its snapshot, and again
// from each new snapshot a rescan gives it.
class PhysicalDeviceImpl : public PhysicalDevice {
 public:
  // Takes ownership of object.
  PhysicalDeviceImpl(DeviceManagerImpl* manager, MacIO::MacIOObject* object);
  ~PhysicalDeviceImpl() override;
  PhysicalDeviceImpl(const PhysicalDeviceImpl&) = delete;
  PhysicalDeviceImpl& operator=(const PhysicalDeviceImpl&) = delete;

  // resInternalError when a required property is missing or wrong.
  int initialize();
  // Takes a new snapshot of the same registry entry (ownership too) and
  // reads everything from it as initialize does.
  int update(MacIO::MacIOObject* object);
  void linkLogicalDevices();

  DeviceManager* getDeviceManager() const override;
  EDeviceClass getDeviceClass() const override { return dcPhysical; }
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
  uint64_t getDeviceNumber() const override { return FDeviceNumber; }

  EPhysicalDeviceType getDeviceType() const override { return FDeviceType; }
  const char* getHardwareVendor() const override { return FVendor.c_str(); }
  const char* getHardwareModel() const override { return FModel.c_str(); }
  const char* getHardwareSerial() const override { return FHardwareSerial.c_str(); }
  const char* getHardwareRevision() const override { return FRevision.c_str(); }
  const char* getMediaSerial() const override { return FMediaSerial.c_str(); }
  bool isDevicePresent() const override { return true; }
  bool isMediaPresent() const override { return FReady; }
  EBusType getBusType() const override { return FBusType; }
  int getLogicalDeviceCount() const override {
    return static_cast<int>(FLogicalDeviceIdentifiers.size());
  }
  const char* getLogicalDeviceIdentifier(int index) const override;
  int getPortNumber() const override { return 0; }
  uint16_t getUSBVID() const override;
  uint16_t getUSBPID() const override;

 private:
  void reset();

  DeviceManagerImpl* FManager;
  MacIO::MacIOObject* FIOObject;
  std::string FIdentifier;
  EPhysicalDeviceType FDeviceType;
  std::string FVendor;
  std::string FModel;
  std::string FHardwareSerial;
  std::string FRevision;
  std::string FMediaSerial;
  EBusType FBusType;
  std::vector<std::string> FLogicalDeviceIdentifiers;
  bool FReadAccess;
  bool FWriteAccess;
  bool FReadOnly;
  bool FReady;
  uint32_t FBlockSize;
  uint32_t FOptimalBlockCount;
  uint64_t FBlockCount;
  std::string FBSDName;
  std::string FUniquePath;
  // The block device's number its node must have; 0 when the medium was
  // listed without one.
  uint64_t FDeviceNumber;
  uint64_t FDiskSequence;
};

}  // namespace OSX
}  // namespace Devices
