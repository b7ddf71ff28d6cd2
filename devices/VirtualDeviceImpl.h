#pragma once

#include <memory>
#include <string>

#include "Devices.h"

namespace Files {
class File;
}

namespace Devices {
namespace OSX {

class DeviceManagerImpl;

// A byte range of a file (a raw image, say) seen as a read-only device. The
// file is opened read-only by the constructor and stays open; a file that
// cannot be opened gives a device that is not ready.
class VirtualDeviceImpl : public VirtualDevice {
 public:
  // An end offset equal to the begin offset stands for the end of the file.
  // blockSize must not be 0.
  VirtualDeviceImpl(DeviceManagerImpl* manager, const char* fileName, uint64_t beginOffset,
                    uint64_t endOffset, uint32_t blockSize);
  ~VirtualDeviceImpl() override;
  VirtualDeviceImpl(const VirtualDeviceImpl&) = delete;
  VirtualDeviceImpl& operator=(const VirtualDeviceImpl&) = delete;

  DeviceManager* getDeviceManager() const override;
  EDeviceClass getDeviceClass() const override { return FDeviceClass; }
  const char* getIdentifier() const override { return FIdentifier.c_str(); }
  const char* getUniquePath() const override { return FUniquePath.c_str(); }
  const char* getPropertyIdentifier() const override { return FPropertyIdentifier.c_str(); }
  bool getReadAccess() const override { return FReadAccess; }
  bool getWriteAccess() const override { return FWriteAccess; }
  bool isReadOnly() const override { return FReadOnly; }
  bool isReady() const override { return FReady; }
  uint32_t getBlockSize() const override { return FBlockSize; }
  uint64_t getBlockCount() const override { return FBlockCount; }
  uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }
  void refresh() override {}
  // Readers share the device's file and its position; release them before
  // the device goes.
  EResultCode createBlockReader(Utils::BlockReader** reader) override;
  EResultCode createBlockWriter(BlockWriter** writer) override;
  int32_t isOSDevice() const override { return 0; }
  // Only the device's own file, whatever the letter case or the kind and
  // doubling of separators; no other resolution.
  bool isFileOnDevice(const char* path) const override;

  const char* getFileName() const override { return FFileName.c_str(); }
  uint64_t getBeginOffset() const override { return FBeginOffset; }
  uint64_t getEndOffset() const override { return FEndOffset; }

 private:
  DeviceManagerImpl* FManager;
  EDeviceClass FDeviceClass;
  std::string FIdentifier;
  std::string FUniquePath;
  std::string FPropertyIdentifier;
  bool FReadOnly;
  bool FReady;
  uint32_t FBlockSize;
  uint32_t FOptimalBlockCount;
  uint64_t FBlockCount;
  bool FReadAccess;
  bool FWriteAccess;
  std::unique_ptr<Files::File> FFile;
  std::string FFileName;
  uint64_t FBeginOffset;
  uint64_t FEndOffset;
};

}  // namespace OSX
}  // namespace Devices
