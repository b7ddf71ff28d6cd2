/*
 * Presents a byte range of a file as a read-only block device. The constructor opens the file,
 * settles the end offset and block count, and takes every identifier from the file's name. Readers
 * created later read through the device's own open file within that range, and writes are always
 * refused.
 */
#include "VirtualDeviceImpl.h"

#include "BlockReader.h"
#include "DeviceManagerImpl.h"
#include "File.h"
#include "Paths.h"
#include "TextConversion.h"

namespace Devices {
namespace OSX {

VirtualDeviceImpl::VirtualDeviceImpl(DeviceManagerImpl* manager, const char* fileName,
                                     uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize)
    : FManager(manager),
      FDeviceClass(dcVirtual),
      FReadOnly(true),
      FReady(false),
      FBlockSize(blockSize),
      FOptimalBlockCount(512),
      FBlockCount(0),
      FReadAccess(true),
      FWriteAccess(false),
      FFile(new Files::File(std::string(fileName))),
      FBeginOffset(beginOffset),
      FEndOffset(endOffset) {
  FFile->open(false);
  // An empty range means the whole file from the begin offset on.
  if (FEndOffset == FBeginOffset) FEndOffset = static_cast<uint64_t>(FFile->getSize());
  // Rounds up so that a partial last block counts: a 1000-byte range with 512-byte blocks gives
  // (1000 + 511) / 512 = 2 blocks. A block size of 0 leaves the count at 0.
  if (FBlockSize != 0) FBlockCount = ((FEndOffset - FBeginOffset) + FBlockSize - 1) / FBlockSize;
  FFileName = FFile->getFileName();
  FPropertyIdentifier = FFileName;
  FUniquePath = FPropertyIdentifier;
  FIdentifier = FUniquePath;
  FReady = FFile->isOpen();
}

VirtualDeviceImpl::~VirtualDeviceImpl() {}

DeviceManager* VirtualDeviceImpl::getDeviceManager() const { return FManager; }

EResultCode VirtualDeviceImpl::createBlockReader(Utils::BlockReader** reader) {
  // Checked on each call, so a device whose file never opened gives no reader.
  if (!FFile->isOpen()) return resNotReady;
  *reader = new Utils::RandomAccessStreamBlockReader(FFile.get(), FBlockSize, FOptimalBlockCount,
                                                     FBeginOffset, FEndOffset);
  return resOK;
}

EResultCode VirtualDeviceImpl::createBlockWriter(BlockWriter**) { return resAccessDenied; }

bool VirtualDeviceImpl::isFileOnDevice(const char* path) const {
  if (path == nullptr) return false;
  std::string asked = path;
  std::string own = FFileName;
  Files::normalizePath(asked);
  Files::normalizePath(own);
  // Both paths are normalised and lower-cased before comparing.
  return Utils::toLowerCase(asked) == Utils::toLowerCase(own);
}

}  // namespace OSX
}  // namespace Devices
