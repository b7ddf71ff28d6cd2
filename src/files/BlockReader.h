#pragma once

#include <cstdint>

#include "ResultCode.h"
#include "Stream.h"

namespace Utils {

// Reads a device, or a window of a file, in whole blocks addressed by number.
class BlockReader {
 public:
  virtual ~BlockReader() = default;
  virtual uint64_t getBlockCount() = 0;
  virtual uint32_t getBlockSize() = 0;
  // The number of blocks per request the source prefers; not enforced.
  virtual uint32_t getOptimalBlockCount() = 0;
  // buffer must hold blockCount x block size bytes. A request reaching past
  // the last block gives resOutOfBounds; one of 4 GiB or more
  // resInvalidParameter. A failure may leave the buffer partly written.
  virtual EResultCode readBlocks(uint64_t firstBlock, uint32_t blockCount, void* buffer) = 0;
};

// Reads an open descriptor (a raw device), which it owns and closes. A short
// read is reported as resIncompleteIO, not retried.
class HandleBlockReader : public BlockReader {
 public:
  HandleBlockReader(int descriptor, uint32_t blockSize, uint64_t blockCount,
                    uint32_t optimalBlockCount);
  ~HandleBlockReader() override;

  HandleBlockReader(const HandleBlockReader&) = delete;
  HandleBlockReader& operator=(const HandleBlockReader&) = delete;

  uint64_t getBlockCount() override { return FBlockCount; }
  uint32_t getBlockSize() override { return FBlockSize; }
  uint32_t getOptimalBlockCount() override { return FOptimalBlockCount; }
  EResultCode readBlocks(uint64_t firstBlock, uint32_t blockCount, void* buffer) override;

 private:
  int FDescriptor;
  uint32_t FBlockSize;
  uint64_t FBlockCount;
  uint32_t FOptimalBlockCount;
};

// Reads the byte window [beginOffset, endOffset) of a borrowed stream, which
// must outlive the reader. The last, partial block is padded with zeros.
class RandomAccessStreamBlockReader : public BlockReader {
 public:
  // An endOffset of 0 stands for the stream's size, taken once here. A block
  // size of 0, or an end before the begin, gives an empty window.
  RandomAccessStreamBlockReader(RandomAccessStream* stream, uint32_t blockSize,
                                uint32_t optimalBlockCount, uint64_t beginOffset,
                                uint64_t endOffset);

  uint64_t getBlockCount() override { return FBlockCount; }
  uint32_t getBlockSize() override { return FBlockSize; }
  uint32_t getOptimalBlockCount() override { return FOptimalBlockCount; }
  EResultCode readBlocks(uint64_t firstBlock, uint32_t blockCount, void* buffer) override;

 private:
  RandomAccessStream* FStream;
  uint32_t FOptimalBlockCount;
  uint32_t FBlockSize;
  uint64_t FBlockCount = 0;
  uint64_t FBeginOffset;
  uint64_t FEndOffset;
  uint64_t FWindowLength = 0;
};

}  // namespace Utils
