#include "OperationIO.h"

#include <unistd.h>

#include <cerrno>

#include "Log.h"

OperationIO::OperationIO(EOperationType type, const std::string& deviceIdentifier)
    : Operation(type, deviceIdentifier) {}

void OperationIO::setGeometry(uint64_t blockCount, uint32_t blockSize) {
  Threads::MutexLocker lock(&getLock());
  FBlockCount = blockCount;
  FBlockSize = blockSize;
}

void OperationIO::resizeBuffer(uint32_t bytes) { FBuffer.resize(bytes); }

float OperationIO::getBlockProgress(uint64_t blocksDone) const {
  if (FBlockCount == 0) return 0.0f;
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
  if (!fitsBuffer(blockCount)) return resInvalidParameter;
  const uint64_t offset = firstBlock * FBlockSize;
  const uint32_t size = static_cast<uint32_t>(blockCount) * FBlockSize;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Seek " << offset << ": " << error;
    return resultFromErrno(error);
  }
  // A short transfer leaves errno alone; clear it so one reads as 0.
  errno = 0;
  const ssize_t count = read(fd, FBuffer.data(), size);
  if (count != static_cast<ssize_t>(size)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Read " << offset << "," << size << ": " << error;
    return resultFromErrno(error);
  }
  return resOK;
}

EResultCode OperationIO::doWrite(int fd, uint64_t firstBlock, int blockCount) {
  if (!fitsBuffer(blockCount)) return resInvalidParameter;
  const uint64_t offset = firstBlock * FBlockSize;
  const uint32_t size = static_cast<uint32_t>(blockCount) * FBlockSize;
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Seek " << offset << ": " << error;
    return resultFromErrno(error);
  }
  errno = 0;
  const ssize_t count = write(fd, FBuffer.data(), size);
  if (count != static_cast<ssize_t>(size)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Write " << offset << "," << size << ": " << error;
    return resultFromErrno(error);
  }
  // A device reports many write errors only when the data is flushed.
  if (fsync(fd) != 0) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Sync " << offset << "," << size << ": " << error;
    return resultFromErrno(error);
  }
  return resOK;
}

void OperationIO::getProperties(Translation::VariableSet& vars) const {
  Operation::getProperties(vars);
  uint64_t blockCount;
  {
    Threads::MutexLocker lock(&getLock());
    blockCount = FBlockCount;
  }
  vars.set("OperationBlockCount", blockCount);
}

void OperationIO::finalize() {
  // clear() would keep the capacity.
  Buffer().swap(FBuffer);
}

void OperationIO::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FBlockCount", FBlockCount);
  Log::writeField(writer, "FBlockSize", FBlockSize);
}
