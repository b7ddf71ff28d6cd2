#pragma once

#include <cstdint>
#include <string>

#include "OperationIO.h"
#include "RandomPermutation.h"

// Reads or writes a device in transfers of a fixed number of blocks, in an
// order given by the pattern classes below. Diagnostics cover the whole
// device; benchmarks cover a region bounded by a data limit and a start
// position, and may stop at a time limit. Only the transfers are timed.
// A writing benchmark never writes before its start position: its region
// ends at the device's end when the data limit reaches past it. A reading
// one moves its start back instead, and the random read starts at block 0.
class OperationPatternIO : public OperationIO {
 public:
  // The largest buffer one transfer may use.
  static constexpr uint64_t kMaxBufferBytes = 64ull * 1024 * 1024;

  OperationPatternIO(EOperationType type, const std::string& deviceIdentifier);

  void setBlocksPerOperation(uint32_t blocks) { FBlocksPerOperation = blocks; }
  uint32_t getBlocksPerOperation() const { return FBlocksPerOperation; }
  // Data limit in MiB; 0 for none.
  void setMaxMB(int32_t maxMB) { FMaxMB = maxMB; }
  int32_t getMaxMB() const { return FMaxMB; }
  // Time limit in seconds of transfer time; 0 for none.
  void setMaxTime(int32_t seconds) { FMaxTime = seconds; }
  int32_t getMaxTime() const { return FMaxTime; }
  // Start of a benchmark region, as a percentage of the device.
  void setStartPositionPercent(int percent);
  int getStartPositionPercent() const;

  // The region the operation works on over a device of deviceBlocks blocks
  // of blockSize bytes, as prepare finds it: its first block and its length
  // in blocks (0 when the configuration leaves nothing to do), and whether
  // a read's start had to move back before the chosen one. Known before the
  // operation runs, so the user can be told what a write goes over.
  void findRegion(uint64_t deviceBlocks, uint32_t blockSize, uint64_t& start, uint64_t& region,
                  bool* moved = nullptr) const;
  // The region worked on, known after prepare.
  uint64_t getStartBlock() const { return FStartBlock; }
  uint64_t getRegionBlocks() const { return FRegionBlocks; }
  uint64_t getOperationCount() const { return FOperationCount; }
  uint64_t getOperationsDone() const { return FOperationsDone; }
  int32_t getOperationsPerTick() const { return FOperationsPerTick; }

  // Beside the settings, where a read benchmark whose start moved back
  // measured: OperationStartMovedBack "true" (else ""), and the region's
  // ends as bytes of the device (OperationMeasuredFromByte, ...ToByte) and
  // as whole percents of it (...FromPercent rounded down, ...ToPercent
  // rounded up); empty until prepare has placed the region.
  void getProperties(Translation::VariableSet& vars) const override;

  // Fails with resInvalidParameter, before any transfer, when the
  // configuration or the device's geometry leaves nothing sensible to do:
  // no device, a block size or blocks per operation of 0, a transfer larger
  // than kMaxBufferBytes, or a region holding less than one transfer.
  EResultCode prepare(QivDevice* device) override;
  bool tick(int fd) override;
  void finalize() override;

  // Starts the order of operation indexes 0 .. operationCount-1 afresh.
  virtual void resetPattern(uint64_t operationCount) = 0;
  virtual uint64_t nextIndex() = 0;

 private:
  // The first block a write benchmark may write: the first transfer
  // boundary at or after the start position's share of the device.
  uint64_t writeStartBlock(uint64_t deviceBlocks, uint64_t perOperation) const;
  bool isTimeLimitReached(uint64_t elapsedUS) const;
  float getTimeProgress(uint64_t elapsedUS) const;

  uint32_t FBlocksPerOperation = 1;
  float FStartPosition = 0.0f;
  int32_t FMaxMB = 0;
  int32_t FMaxTime = 0;
  uint64_t FStartBlock = 0;
  uint64_t FRegionBlocks = 0;
  uint64_t FOperationCount = 0;
  uint64_t FOperationsDone = 0;
  int32_t FOperationsPerTick = 1;
  // Set by prepare on the worker, read by getProperties under the lock.
  uint64_t FUsableBlocks = 0;
  bool FStartMovedBack = false;
  QivDevice* FDevice = nullptr;
  bool FWrite;
};

// The orders of operation indexes; each starts afresh with reset(n).

// 0, 1, 2, ...
class SequentialOrder {
 public:
  void reset(uint64_t) { FCounter = 0; }
  uint64_t next() { return FCounter++; }

 private:
  uint64_t FCounter = 0;
};

// Alternately from both ends towards the middle: 0, n-1, 1, n-2, ...
class ButterflyOrder {
 public:
  void reset(uint64_t n) {
    FLength = n;
    FCounter = 0;
  }
  uint64_t next() {
    const uint64_t i = FCounter++;
    return i % 2 == 0 ? i / 2 : FLength - 1 - i / 2;
  }

 private:
  uint64_t FLength = 0;
  uint64_t FCounter = 0;
};

// Reads or writes (by its type) in the order Order gives; RandomPermutation
// is the random order: every index once, differing from run to run.
template <typename Order>
class OperationOrderedIO : public OperationPatternIO {
 public:
  using OperationPatternIO::OperationPatternIO;
  void resetPattern(uint64_t operationCount) override { FOrder.reset(operationCount); }
  uint64_t nextIndex() override { return FOrder.next(); }

 private:
  Order FOrder;
};

#define QIV_PATTERN_CLASS(Name, Order)                      \
  class Name : public OperationOrderedIO<Order> {           \
   public:                                                  \
    using OperationOrderedIO<Order>::OperationOrderedIO;    \
  };

QIV_PATTERN_CLASS(OperationSequentialRead, SequentialOrder)
QIV_PATTERN_CLASS(OperationSequentialWrite, SequentialOrder)
QIV_PATTERN_CLASS(OperationButterflyRead, ButterflyOrder)
QIV_PATTERN_CLASS(OperationButterflyWrite, ButterflyOrder)
QIV_PATTERN_CLASS(OperationRandomRead, RandomPermutation)
QIV_PATTERN_CLASS(OperationRandomWrite, RandomPermutation)

#undef QIV_PATTERN_CLASS

// The diagnostics and benchmarks the wizards create; each only fixes its type.
#define QIV_PATTERN_LEAF(Leaf, Base, Type)                                               \
  class Leaf : public Base {                                                             \
   public:                                                                               \
    explicit Leaf(const std::string& deviceIdentifier) : Base(Type, deviceIdentifier) {} \
  };

QIV_PATTERN_LEAF(OperationDiagnosticSequentialRead, OperationSequentialRead,
                 DiagnosticSequentialRead)
QIV_PATTERN_LEAF(OperationDiagnosticRandomRead, OperationRandomRead, DiagnosticRandomRead)
QIV_PATTERN_LEAF(OperationDiagnosticButterflyRead, OperationButterflyRead, DiagnosticButterflyRead)
QIV_PATTERN_LEAF(OperationDiagnosticSequentialWrite, OperationSequentialWrite,
                 DiagnosticSequentialWrite)
QIV_PATTERN_LEAF(OperationDiagnosticRandomWrite, OperationRandomWrite, DiagnosticRandomWrite)
QIV_PATTERN_LEAF(OperationDiagnosticButterflyWrite, OperationButterflyWrite,
                 DiagnosticButterflyWrite)
QIV_PATTERN_LEAF(OperationBenchmarkSequentialRead, OperationSequentialRead, BenchmarkSequentialRead)
QIV_PATTERN_LEAF(OperationBenchmarkRandomRead, OperationRandomRead, BenchmarkRandomRead)
QIV_PATTERN_LEAF(OperationBenchmarkButterflyRead, OperationButterflyRead, BenchmarkButterflyRead)
QIV_PATTERN_LEAF(OperationBenchmarkSequentialWrite, OperationSequentialWrite,
                 BenchmarkSequentialWrite)
QIV_PATTERN_LEAF(OperationBenchmarkRandomWrite, OperationRandomWrite, BenchmarkRandomWrite)
QIV_PATTERN_LEAF(OperationBenchmarkButterflyWrite, OperationButterflyWrite, BenchmarkButterflyWrite)

#undef QIV_PATTERN_LEAF
