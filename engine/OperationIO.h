#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Operation.h"

namespace Log {
class ValueWriter;
}

// Raw devices are opened for direct transfers, which need buffers aligned to
// the device's block size; a page boundary suits every block size in use.
template <typename T>
class PageAlignedAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t alignment = 4096;

  PageAlignedAllocator() = default;
  template <typename U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) {}

  T* allocate(std::size_t count) {
    void* memory = ::operator new(count * sizeof(T), std::align_val_t(alignment));
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) {
    ::operator delete(memory, std::align_val_t(alignment));
  }

  template <typename U>
  bool operator==(const PageAlignedAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const PageAlignedAllocator<U>&) const {
    return false;
  }
};

// The base of every operation that moves whole blocks between the raw device
// and one buffer: the geometry it works with, the buffer, and the two
// transfer primitives.
//
// A device may hold written data in its cache, and report a write error only
// when it is flushed. Diagnostics flush every write, so that an error names
// its own transfer, and so do the benchmarks, whose figure is defined with
// it. A restore or a wipe flushes once per kFlushBytes written or
// kFlushIntervalUS after the first write not yet flushed, whichever comes
// first (setFlushInterval sets other amounts), at the end of each pass, and
// when it ends early: a flush per transfer would make it several times
// slower, and the device holds the same data when the operation ends. A flush
// can cost tens of milliseconds (a loop device flushes its backing file), so
// flushes come a few times a second at the most.
class OperationIO : public Operation {
 public:
  using Buffer = std::vector<uint8_t, PageAlignedAllocator<uint8_t>>;

  static constexpr uint64_t kFlushBytes = 256ull * 1024 * 1024;
  static constexpr uint64_t kFlushIntervalUS = 1000000;

  OperationIO(EOperationType type, const std::string& deviceIdentifier);

  uint64_t getBlockCount() const { return FBlockCount; }
  uint32_t getBlockSize() const { return FBlockSize; }
  uint8_t* getBuffer() { return FBuffer.data(); }
  const uint8_t* getBuffer() const { return FBuffer.data(); }
  size_t getBufferSize() const { return FBuffer.size(); }

  void setGeometry(uint64_t blockCount, uint32_t blockSize);
  // How much a restore or a wipe writes, and for how long after its first
  // write not yet flushed, before it flushes (0 for no limit); the others
  // flush every write.
  void setFlushInterval(uint64_t bytes, uint64_t microseconds) {
    FFlushBytes = bytes;
    FFlushIntervalUS = microseconds;
  }
  // Bytes that did not exist before are zero.
  void resizeBuffer(uint32_t bytes);
  // blocksDone / block count; 0 while the block count is 0.
  float getBlockProgress(uint64_t blocksDone) const;

  // Moves blockCount blocks from firstBlock between the device and the start
  // of the buffer; resInvalidParameter when the buffer cannot hold them. A
  // transfer is done whole or failed:
  // nothing is retried or continued. A write is flushed as the class
  // comment says; its result includes that of a flush it made. A transfer
  // the device refuses leaves its blocks as the failed ones, with its way.
  // Once the batch has been asked to stop (isCancelRequested) neither
  // moves anything: resCancelled, and no blocks failed.
  EResultCode doRead(int fd, uint64_t firstBlock, int blockCount);
  EResultCode doWrite(int fd, uint64_t firstBlock, int blockCount);
  // Flushes what was written since the last flush, if anything. A failure
  // leaves those blocks as the failed ones or, after a refused transfer, as
  // the ones that failed too.
  EResultCode flushWrites(int fd);
  // How the first failure of a transfer came: a refused read or write
  // (its blocks were not moved), a failed flush (the blocks were written,
  // in doubt), or ftNone while nothing failed.
  EFailedTransfer getFailedTransfer() const { return FFailedTransfer; }

  // Adds OperationBlockCount and OperationBlockSize, the device's geometry
  // as prepare read it (0 before).
  void getProperties(Translation::VariableSet& vars) const override;
  void endTransfers(int fd) override;
  // Gives the buffer back: queues hold finished operations for their rows
  // and the report, which need none of it. Every subclass's finalize calls
  // it.
  void finalize() override;

  void writeToLog(Log::ValueWriter& writer) const;

 protected:
  // Copies the blocks the failed write or flush left in doubt into the
  // status, with those of a flush that failed after a refused transfer;
  // none when nothing failed.
  void describeFailedBlocks(OperationStatus& status) const;
  // The system's transfers, as pread and pwrite: the bytes moved, or -1
  // with errno set.
  virtual ssize_t readDevice(int fd, void* buffer, size_t bytes, uint64_t offset);
  virtual ssize_t writeDevice(int fd, const void* buffer, size_t bytes, uint64_t offset);
  // Waits until the device has everything written through the descriptor
  // on its storage; 0, or the system's error number.
  virtual int syncDevice(int fd);

 private:
  bool fitsBuffer(int blockCount) const;
  bool isFlushDue() const;

  uint64_t FBlockCount = 0;
  uint32_t FBlockSize = 0;
  Buffer FBuffer;
  const bool FFlushAtIntervals;
  uint64_t FFlushBytes = kFlushBytes;
  uint64_t FFlushIntervalUS = kFlushIntervalUS;
  // The blocks written since the last flush, as one span, and when the
  // first of them was written.
  uint64_t FUnflushedFirst = 0;
  uint64_t FUnflushedEnd = 0;
  uint64_t FUnflushedBytes = 0;
  std::chrono::steady_clock::time_point FUnflushedSince;
  uint64_t FFailedFirst = 0;
  uint64_t FFailedCount = 0;
  EFailedTransfer FFailedTransfer = ftNone;
  uint64_t FAlsoFailedFirst = 0;
  uint64_t FAlsoFailedCount = 0;
};
