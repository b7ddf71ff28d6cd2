#include "OperationWipe.h"

#include <cstdlib>

#include "Log.h"
#include "QivDevice.h"
#include "Time.h"
#include "VariableSet.h"

namespace {

constexpr uint64_t kMaxChunkBytes = 64ull * 1024 * 1024;

// The method's name as the translations know it: "Zero", "Random",
// "TwoPassRandom"; empty for a value outside the enumeration.
const char* getWipeMethodName(EWipeMethod method) {
  switch (method) {
    case Zero:
      return "Zero";
    case Random:
      return "Random";
    case TwoPassRandom:
      return "TwoPassRandom";
  }
  return "";
}

}  // namespace

OperationWipe::OperationWipe(const std::string& deviceIdentifier)
    : OperationIO(RepairWipe, deviceIdentifier) {}

void OperationWipe::getProperties(Translation::VariableSet& vars) const {
  OperationIO::getProperties(vars);
  vars.set("OperationWipeMethod", std::string(getWipeMethodName(FMethod)));
}

EResultCode OperationWipe::prepare(QivDevice* device) {
  FDevice = device;
  FPosition = 0;
  FPassIndex = 0;
  if (device == nullptr) return resInvalidParameter;
  const uint32_t blockSize = device->getBlockSize();
  setGeometry(device->getBlockCount(), blockSize);
  // A block size of 0 would write nothing and report the device wiped.
  if (blockSize == 0 || uint64_t{blockSize} * kChunkBlocks > kMaxChunkBytes) {
    LOG_THIS(Log::llWarning) << "Unusable block size " << blockSize;
    return resInvalidParameter;
  }
  resizeBuffer(blockSize * kChunkBlocks);
  if (FMethod == TwoPassRandom) setPassCount(2);
  srand(static_cast<unsigned>(Utils::Time::getCurrentUnixTimeUS() / 1000));
  FRandom.reset();
  return resOK;
}

bool OperationWipe::tick(int fd) {
  const uint64_t left = getBlockCount() - FPosition;
  const uint32_t blocks = left < kChunkBlocks ? static_cast<uint32_t>(left) : kChunkBlocks;
  if (FMethod == Random || FMethod == TwoPassRandom) {
    FRandom.fill(getBuffer(), size_t{blocks} * getBlockSize());
  }
  EResultCode result = doWrite(fd, FPosition, static_cast<int>(blocks));
  // A refused chunk was not written; one whose flush failed was, in doubt.
  if (result == resOK || getFailedTransfer() == ftFlush) FPosition += blocks;
  // Each pass is on the device's storage before the next one starts or the
  // wipe counts as done.
  if (result == resOK && FPosition == getBlockCount()) result = flushWrites(fd);

  OperationStatus status = getStatus();
  const int32_t passCount = getPassCount();
  // Each pass covers an equal share; the last write of the last pass reaches 1.
  status.progress = static_cast<float>(
      static_cast<double>(getBlockProgress(FPosition) / static_cast<float>(passCount)) +
      FPassIndex * (1.0 / passCount));
  status.elapsedUS = getElapsedUS();
  status.currentSector = FPosition;
  status.ioByteCount = FPosition * getBlockSize() +
                       static_cast<uint64_t>(FPassIndex) * getBlockCount() * getBlockSize();
  status.result = result;
  if (result != resOK) describeFailedBlocks(status);
  setStatus(status);
  if (result != resOK) return false;

  if (FPosition == getBlockCount()) {
    if (FPassIndex + 1 >= passCount) return false;
    FPassIndex += 1;
    FPosition = 0;
    status.passIndex = FPassIndex;
    status.currentSector = 0;
    setStatus(status);
  }
  return true;
}

void OperationWipe::finalize() {
  FDevice = nullptr;
  OperationIO::finalize();
}
