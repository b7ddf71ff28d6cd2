#include "OperationPatternIO.h"

#include <cstdlib>

#include "Log.h"
#include "QivDevice.h"
#include "Threads.h"
#include "Time.h"

OperationPatternIO::OperationPatternIO(EOperationType type, const std::string& deviceIdentifier)
    : OperationIO(type, deviceIdentifier), FWrite(isWriteOperation(type)) {}

void OperationPatternIO::setStartPositionPercent(int percent) {
  FStartPosition = static_cast<float>(percent) / 100.0f;
}

int OperationPatternIO::getStartPositionPercent() const {
  // The small bias undoes the rounding of the division on the way in.
  return static_cast<int>(static_cast<double>(FStartPosition * 100.0f) + 0.1);
}

void OperationPatternIO::getProperties(Translation::VariableSet& vars) const {
  OperationIO::getProperties(vars);
  vars.set("OperationBlocksPerOperation", FBlocksPerOperation);
  vars.set("OperationStartPositionPercent", getStartPositionPercent());
  vars.set("OperationMaxMB", FMaxMB);
  vars.set("OperationMaxTime", FMaxTime);
  uint64_t usable, start, region, blockSize;
  bool moved;
  {
    Threads::MutexLocker lock(&getLock());
    usable = FUsableBlocks;
    start = FStartBlock;
    region = FRegionBlocks;
    blockSize = getBlockSize();
    moved = FStartMovedBack;
  }
  vars.set("OperationStartMovedBack", std::string(moved ? "true" : ""));
  if (usable == 0) {
    for (const char* name : {"OperationMeasuredFromByte", "OperationMeasuredToByte",
                             "OperationMeasuredFromPercent", "OperationMeasuredToPercent"})
      vars.set(name, std::string());
    return;
  }
  const uint64_t end = start + region;
  vars.set("OperationMeasuredFromByte", start * blockSize);
  vars.set("OperationMeasuredToByte", end * blockSize);
  // Whole blocks of a device stay far below 2^64 / 100.
  vars.set("OperationMeasuredFromPercent", start * 100 / usable);
  vars.set("OperationMeasuredToPercent", (end * 100 + usable - 1) / usable);
}

void OperationPatternIO::findRegion(uint64_t deviceBlocks, uint32_t blockSize, uint64_t& start,
                                    uint64_t& region, bool* moved) const {
  start = 0;
  region = 0;
  if (moved != nullptr) *moved = false;
  const uint64_t perOperation = FBlocksPerOperation;
  if (blockSize == 0 || perOperation == 0) return;
  const uint64_t usable = deviceBlocks - deviceBlocks % perOperation;
  region = usable;
  if (!isBenchmarkOperation(getType())) return;
  if (FMaxMB != 0) {
    // A negative limit wraps to a huge one, which the device size caps.
    region = static_cast<uint64_t>(static_cast<int64_t>(FMaxMB)) * 1048576u / blockSize;
  }
  if (region > usable) region = usable;
  region -= region % perOperation;
  if (FWrite) {
    // The user gave up the data from the start on and nothing before it:
    // the region begins at the first transfer at or after the start and
    // is cut short at the device's end.
    start = writeStartBlock(deviceBlocks, perOperation);
    if (start > usable) start = usable;
    if (region > usable - start) region = usable - start;
  } else {
    // Positions outside 0 to 1 clamp to the ends of the device.
    uint64_t chosen = 0;
    if (FStartPosition > 0.0f) {
      const float product = FStartPosition * static_cast<float>(usable);
      chosen = product >= static_cast<float>(usable) ? usable : static_cast<uint64_t>(product);
    }
    chosen -= chosen % perOperation;
    // The random read spreads over a region from block 0. Reading changes
    // nothing: a start moved back keeps the whole amount.
    start = getType() == BenchmarkRandomRead ? 0 : chosen;
    if (start + region > usable) start = usable - region;
    if (moved != nullptr) *moved = start < chosen;
  }
}

EResultCode OperationPatternIO::prepare(QivDevice* device) {
  const uint32_t blockSize = device != nullptr ? device->getBlockSize() : 0;
  const uint64_t perOperation = FBlocksPerOperation;
  // A zero size or count would divide by zero or loop without moving a byte;
  // an oversized transfer would ask for more memory than any device needs.
  if (blockSize == 0 || perOperation == 0 || perOperation * blockSize > kMaxBufferBytes) {
    LOG_THIS(Log::llWarning) << "Unusable transfer size" << Log::Separator()
                             << Log::Key("BlockSize") << blockSize << Log::Separator()
                             << Log::Key("BlocksPerOperation") << perOperation;
    return resInvalidParameter;
  }
  const uint64_t deviceBlocks = device->getBlockCount();
  const uint64_t usable = deviceBlocks - deviceBlocks % perOperation;
  uint64_t start = 0;
  uint64_t region = 0;
  bool moved = false;
  findRegion(deviceBlocks, blockSize, start, region, &moved);
  const uint64_t operationCount = region / perOperation;
  if (operationCount == 0) {
    LOG_THIS(Log::llWarning) << "Region smaller than one transfer" << Log::Separator()
                             << Log::Key("DeviceBlocks") << deviceBlocks << Log::Separator()
                             << Log::Key("RegionBlocks") << region;
    // The texts say which is too small: the device itself, or only the
    // region the settings leave of it.
    OperationStatus status = getStatus();
    status.transferBytes = perOperation * blockSize;
    status.regionTooSmall = usable != 0;
    setStatus(status);
    return resInvalidParameter;
  }

  Utils::sleep(100);
  srand(static_cast<unsigned>(Utils::Time::getCurrentUnixTimeUS() / 1000));
  FDevice = device;
  setGeometry(usable, blockSize);
  resizeBuffer(static_cast<uint32_t>(perOperation * blockSize));
  {
    Threads::MutexLocker lock(&getLock());
    FUsableBlocks = usable;
    FStartBlock = start;
    FRegionBlocks = region;
    FStartMovedBack = moved;
  }
  FOperationCount = operationCount;
  // From here on the operation's block count is the region's length.
  setGeometry(region, blockSize);
  resetPattern(operationCount);
  if (FWrite) {
    uint8_t* buffer = getBuffer();
    for (size_t i = 0; i < getBufferSize(); ++i) buffer[i] = static_cast<uint8_t>(rand() >> 8);
  }
  FOperationsDone = 0;
  FOperationsPerTick = static_cast<int32_t>(1024 / perOperation);
  if (FOperationsPerTick == 0) FOperationsPerTick = 1;
  return resOK;
}

bool OperationPatternIO::tick(int fd) {
  OperationStatus status = getStatus();
  const int perOperation = static_cast<int>(FBlocksPerOperation);

  // The first write of a run touches a single block, at the start of the
  // region: never anything the user did not choose to overwrite.
  if (FWrite && FOperationsDone == 0) {
    const EResultCode result = doWrite(fd, FStartBlock, 1);
    if (result != resOK) {
      status.result = result;
      status.state = Failed;
      describeFailedBlocks(status);
      setStatus(status);
      return false;
    }
  }

  EResultCode result = resOK;
  // A benchmark's stopwatch runs around its transfers only; a diagnostic's
  // runs from its start to its end.
  if (timesTransfersOnly()) startTimer();
  for (int32_t i = 0; i < FOperationsPerTick && FOperationsDone < FOperationCount; ++i) {
    const uint64_t block = nextIndex() * FBlocksPerOperation + FStartBlock;
    result = FWrite ? doWrite(fd, block, perOperation) : doRead(fd, block, perOperation);
    if (result != resOK) break;
    ++FOperationsDone;
  }
  if (timesTransfersOnly()) stopTimer();
  const uint64_t elapsed = getElapsedUS();

  const uint64_t blocksDone = FOperationsDone * FBlocksPerOperation;
  const float timeProgress = getTimeProgress(elapsed);
  const float blockProgress = getBlockProgress(blocksDone);
  status.progress = blockProgress > timeProgress ? blockProgress : timeProgress;
  status.elapsedUS = elapsed;
  status.currentSector = blocksDone;
  // The lone first block of a write is written once this tick gets here,
  // though no transfer of the pattern counts yet: what a write wrote over
  // is never said to be nothing.
  status.ioByteCount = (FWrite && blocksDone == 0 ? 1 : blocksDone) * getBlockSize();
  status.result = result;
  const bool finished = isTimeLimitReached(elapsed) || FOperationsDone >= FOperationCount;
  if (finished) status.state = Finalizing;
  if (result != resOK) {
    status.state = Failed;
    describeFailedBlocks(status);
  }
  setStatus(status);
  return !finished && result == resOK;
}

void OperationPatternIO::finalize() {
  FDevice = nullptr;
  OperationIO::finalize();
  Utils::sleep(100);
}

uint64_t OperationPatternIO::writeStartBlock(uint64_t deviceBlocks, uint64_t perOperation) const {
  int percent = getStartPositionPercent();
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // In whole numbers, rounded up: a float product may land blocks short of
  // the mark on a large device.
  const uint64_t p = static_cast<uint64_t>(percent);
  const uint64_t mark = deviceBlocks / 100 * p + (deviceBlocks % 100 * p + 99) / 100;
  const uint64_t rest = mark % perOperation;
  return rest == 0 ? mark : mark + (perOperation - rest);
}

bool OperationPatternIO::isTimeLimitReached(uint64_t elapsedUS) const {
  return FMaxTime != 0 &&
         elapsedUS >= static_cast<uint64_t>(static_cast<int64_t>(FMaxTime)) * 1000000u;
}

float OperationPatternIO::getTimeProgress(uint64_t elapsedUS) const {
  if (FMaxTime == 0) return 0.0f;
  // Not clamped: a tick that overshoots the limit reports slightly above 1.
  return static_cast<float>(static_cast<long double>(elapsedUS / 1000) /
                            (static_cast<long double>(FMaxTime) * 1000));
}

