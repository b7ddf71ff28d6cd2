/*
 * Reads numbered blocks from either an owned descriptor or a byte window of a borrowed stream.
 * Both check each request with one shared helper before touching the source. The helper refuses
 * ranges past the block count and byte lengths over 32 bits. The descriptor reader then seeks and
 * reads once. The stream reader clamps the read to the window and pads the rest of the last block
 * with zeros.
 */
#include "BlockReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Utils {

namespace {

// Checks a request against the block count and works out its byte length,
// all in 64 bits so that nothing wraps.
EResultCode checkRequest(uint64_t firstBlock, uint32_t blockCount, uint64_t availableBlocks,
                         uint32_t blockSize, uint32_t& length) {
  // A subtraction, not a sum, so nothing wraps. With 10 blocks, first 8 and count 3 fails because
  // 3 > 2, while first 10 and count 0 passes.
  if (firstBlock > availableBlocks || blockCount > availableBlocks - firstBlock)
    return resOutOfBounds;
  const uint64_t bytes = static_cast<uint64_t>(blockCount) * blockSize;
  // Example: 8192 blocks of 524288 bytes is exactly 4 GiB, one past UINT32_MAX, and is refused
  // although it is in range.
  if (bytes > UINT32_MAX) return resInvalidParameter;
  length = static_cast<uint32_t>(bytes);
  return resOK;
}

}  // namespace

HandleBlockReader::HandleBlockReader(int descriptor, uint32_t blockSize, uint64_t blockCount,
                                     uint32_t optimalBlockCount)
    : FDescriptor(descriptor),
      FBlockSize(blockSize),
      FBlockCount(blockCount),
      FOptimalBlockCount(optimalBlockCount) {}

HandleBlockReader::~HandleBlockReader() {
  if (FDescriptor >= 0) ::close(FDescriptor);
  FDescriptor = -1;
}

EResultCode HandleBlockReader::readBlocks(uint64_t firstBlock, uint32_t blockCount,
                                          void* buffer) {
  uint32_t length = 0;
  const EResultCode checked = checkRequest(firstBlock, blockCount, FBlockCount, FBlockSize, length);
  if (checked != resOK) return checked;
  const uint64_t offset = firstBlock * FBlockSize;
  errno = 0;
  if (lseek(FDescriptor, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
    return resultFromErrno(errno);
  const ssize_t done = ::read(FDescriptor, buffer, length);
  if (done < 0) return resultFromErrno(errno);
  if (static_cast<uint64_t>(done) < length) return resIncompleteIO;
  return resOK;
}

RandomAccessStreamBlockReader::RandomAccessStreamBlockReader(RandomAccessStream* stream,
                                                             uint32_t blockSize,
                                                             uint32_t optimalBlockCount,
                                                             uint64_t beginOffset,
                                                             uint64_t endOffset)
    : FStream(stream),
      FOptimalBlockCount(optimalBlockCount),
      FBlockSize(blockSize),
      FBeginOffset(beginOffset),
      FEndOffset(endOffset) {
  if (FEndOffset == 0) {
    const int64_t size = FStream->getSize();
    FEndOffset = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  // Leaves FBlockCount at 0, so any request for a block fails with resOutOfBounds.
  if (FBlockSize == 0 || FEndOffset < FBeginOffset) return;
  FWindowLength = FEndOffset - FBeginOffset;
  // Rounds up: a 1000-byte window with 512-byte blocks gives 2 blocks, the second holding 488
  // bytes and 24 zeros.
  FBlockCount = FWindowLength / FBlockSize + (FWindowLength % FBlockSize != 0 ? 1 : 0);
}

EResultCode RandomAccessStreamBlockReader::readBlocks(uint64_t firstBlock, uint32_t blockCount,
                                                      void* buffer) {
  uint32_t length = 0;
  const EResultCode checked = checkRequest(firstBlock, blockCount, FBlockCount, FBlockSize, length);
  if (checked != resOK) return checked;
  const uint64_t offset = firstBlock * FBlockSize;
  if (offset >= FWindowLength) {
    if (length > 0) memset(buffer, 0, length);
    return resOK;
  }
  const uint64_t position = FBeginOffset + offset;
  if (FStream->seek(static_cast<int64_t>(position), soBegin) != static_cast<int64_t>(position))
    return resultFromErrno(FStream->getLastError());
  const uint64_t available = FWindowLength - offset;
  // Example: blocks 0 and 1 of that window ask for 1024 bytes, but only 1000 are available, so
  // 1000 are read and 24 are zeroed below.
  const uint32_t wanted = available < length ? static_cast<uint32_t>(available) : length;
  if (FStream->read(buffer, wanted) < wanted) return resultFromErrno(FStream->getLastError());
  if (wanted < length) memset(static_cast<char*>(buffer) + wanted, 0, length - wanted);
  return resOK;
}

}  // namespace Utils
