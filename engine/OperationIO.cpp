/*
 * Moves whole blocks between a raw device and one page-aligned buffer, and keeps account of what
 * was written but not yet flushed and of which blocks failed. setGeometry and resizeBuffer must
 * come before any transfer, since fitsBuffer and the offsets depend on them. doWrite widens one
 * unflushed span, then either flushes at once or, for a restore or a wipe, waits until isFlushDue.
 * flushWrites and endTransfers turn a failed sync into failed blocks in the status. Geometry is
 * read and written under the operation's lock, while the buffer and flush state belong to the
 * worker alone.
 */
#include "OperationIO.h"

#include <unistd.h>

#include <cerrno>

#include "Log.h"

// Only a restore or a wipe defers its flushes; every other type flushes after each write.
OperationIO::OperationIO(EOperationType type, const std::string& deviceIdentifier)
    : Operation(type, deviceIdentifier),
      FFlushAtIntervals(type == RepairRestore || type == RepairWipe) {}

void OperationIO::setGeometry(uint64_t blockCount, uint32_t blockSize) {
  Threads::MutexLocker lock(&getLock());
  FBlockCount = blockCount;
  FBlockSize = blockSize;
}

void OperationIO::resizeBuffer(uint32_t bytes) { FBuffer.resize(bytes); }

float OperationIO::getBlockProgress(uint64_t blocksDone) const {
  if (FBlockCount == 0) return 0.0f;
  // Both counts become long double and only the ratio is narrowed, so 750 of 1000 blocks gives
  // 0.75.
  return static_cast<float>(static_cast<long double>(blocksDone) /
                            static_cast<long double>(FBlockCount));
}

bool OperationIO::fitsBuffer(int blockCount) const {
  // Every transfer goes through the one buffer; a larger one would run past it.
  if (blockCount >= 0 && static_cast<uint64_t>(blockCount) * FBlockSize <= FBuffer.size()) {
    return true;
  }
  LOG_THIS(Log::llWarning) << "Transfer of " << blockCount << " blocks exceeds the buffer of "
                           << FBuffer.size() << " bytes";
  return false;
}

EResultCode OperationIO::doRead(int fd, uint64_t firstBlock, int blockCount) {
  if (isCancelRequested()) return resCancelled;
  if (!fitsBuffer(blockCount)) return resInvalidParameter;
  const uint64_t offset = firstBlock * FBlockSize;
  // fitsBuffer has bounded this by the buffer's size, which resizeBuffer takes as a uint32_t, so
  // the cast loses nothing.
  const uint32_t size = static_cast<uint32_t>(blockCount) * FBlockSize;
  // A short transfer leaves errno alone; clear it so one reads as 0.
  errno = 0;
  const ssize_t count = readDevice(fd, FBuffer.data(), size, offset);
  // A short count fails the transfer just as -1 does; errno is then the 0 set above.
  if (count != static_cast<ssize_t>(size)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Read " << offset << "," << size << ": " << error;
    FFailedFirst = firstBlock;
    FFailedCount = static_cast<uint64_t>(blockCount);
    FFailedTransfer = ftRead;
    return resultFromErrno(error);
  }
  return resOK;
}

EResultCode OperationIO::doWrite(int fd, uint64_t firstBlock, int blockCount) {
  if (isCancelRequested()) return resCancelled;
  if (!fitsBuffer(blockCount)) return resInvalidParameter;
  const uint64_t offset = firstBlock * FBlockSize;
  const uint32_t size = static_cast<uint32_t>(blockCount) * FBlockSize;
  errno = 0;
  const ssize_t count = writeDevice(fd, FBuffer.data(), size, offset);
  if (count != static_cast<ssize_t>(size)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Write " << offset << "," << size << ": " << error;
    FFailedFirst = firstBlock;
    FFailedCount = static_cast<uint64_t>(blockCount);
    FFailedTransfer = ftWrite;
    return resultFromErrno(error);
  }
  const uint64_t endBlock = firstBlock + static_cast<uint64_t>(blockCount);
  // The first write after a flush starts the span and its clock. Later writes only widen it:
  // writes of blocks 100 to 108 and then 50 to 58 leave the span 50 to 108, gap included.
  if (FUnflushedBytes == 0) {
    FUnflushedFirst = firstBlock;
    FUnflushedEnd = endBlock;
    FUnflushedSince = std::chrono::steady_clock::now();
  } else {
    if (firstBlock < FUnflushedFirst) FUnflushedFirst = firstBlock;
    if (endBlock > FUnflushedEnd) FUnflushedEnd = endBlock;
  }
  FUnflushedBytes += size;
  // Types that flush every write reach flushWrites each time; interval types reach it only when a
  // limit is met.
  return FFlushAtIntervals && !isFlushDue() ? resOK : flushWrites(fd);
}

bool OperationIO::isFlushDue() const {
  // Each limit counts only when it is nonzero, so setting both to 0 defers every flush to
  // endTransfers.
  return (FFlushBytes != 0 && FUnflushedBytes >= FFlushBytes) ||
         (FFlushIntervalUS != 0 && std::chrono::steady_clock::now() - FUnflushedSince >=
                                       std::chrono::microseconds(FFlushIntervalUS));
}

EResultCode OperationIO::flushWrites(int fd) {
  if (FUnflushedBytes == 0) return resOK;
  const uint64_t first = FUnflushedFirst, end = FUnflushedEnd;
  // The count is cleared before the sync, so a failed sync is not repeated by the next flush; the
  // span was copied first for the log.
  FUnflushedBytes = 0;
  const int error = syncDevice(fd);
  if (error == 0) return resOK;
  LOG_THIS(Log::llWarning) << "Sync " << first * FBlockSize << "," << (end - first) * FBlockSize
                           << ": " << error;
  // A transfer refused before: these blocks are in doubt as well.
  if (FFailedCount != 0) {
    FAlsoFailedFirst = first;
    FAlsoFailedCount = end - first;
  } else {
    FFailedFirst = first;
    FFailedCount = end - first;
    FFailedTransfer = ftFlush;
  }
  return resultFromErrno(error);
}

ssize_t OperationIO::readDevice(int fd, void* buffer, size_t bytes, uint64_t offset) {
  return pread(fd, buffer, bytes, static_cast<off_t>(offset));
}

ssize_t OperationIO::writeDevice(int fd, const void* buffer, size_t bytes, uint64_t offset) {
  return pwrite(fd, buffer, bytes, static_cast<off_t>(offset));
}

int OperationIO::syncDevice(int fd) { return fsync(fd) == 0 ? 0 : errno; }

void OperationIO::describeFailedBlocks(OperationStatus& status) const {
  status.failedFirstBlock = FFailedFirst;
  status.failedBlockCount = FFailedCount;
  status.failedTransfer = FFailedTransfer;
  status.alsoFailedFirstBlock = FAlsoFailedFirst;
  status.alsoFailedBlockCount = FAlsoFailedCount;
}

void OperationIO::endTransfers(int fd) {
  const EResultCode result = flushWrites(fd);
  // A final flush that succeeds, or has nothing to do, leaves the status as it is.
  if (result == resOK) return;
  OperationStatus status = getStatus();
  // A transfer a cancel kept from starting failed nothing: the flush says
  // which blocks are in doubt, as it does after a cancel between ticks.
  if (status.result == resOK || status.result == resCancelled) {
    status.result = result;
  } else if (FAlsoFailedCount == 0) {
    // An earlier failure of another kind (the image file) stays the whole
    // story; the log has the flush's.
    return;
  }
  // A refused transfer stays the result, beside the blocks of both.
  describeFailedBlocks(status);
  setStatus(status);
}

void OperationIO::getProperties(Translation::VariableSet& vars) const {
  Operation::getProperties(vars);
  uint64_t blockCount;
  uint32_t blockSize;
  {
    Threads::MutexLocker lock(&getLock());
    blockCount = FBlockCount;
    blockSize = FBlockSize;
  }
  vars.set("OperationBlockCount", blockCount);
  vars.set("OperationBlockSize", blockSize);
}

void OperationIO::finalize() {
  // clear() would keep the capacity.
  Buffer().swap(FBuffer);
}

void OperationIO::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FBlockCount", FBlockCount);
  Log::writeField(writer, "FBlockSize", FBlockSize);
}
