/*
 * Tests the sequential, random and butterfly pattern operations, both diagnostic and benchmark,
 * reading and writing. A test builds an operation, usually through makePattern over a fake volume,
 * and sets its blocks per operation, data limit and start percent. prepare then derives the
 * region, start block, operation count and buffer. The test either drives tick with a file
 * descriptor it opened itself, or hands the operation to an OperationManager with recording disk
 * and raw-device tools. The checks cover transfer order, region placement, per-tick status, the
 * time limit, failure results and their log records, and the buffer's alignment.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "../src/LogCapture.h"
#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "OperationManager.h"
#include "OperationPatternIO.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"

using namespace EngineTest;

namespace {

std::unique_ptr<OperationPatternIO> makePattern(EOperationType type) {
  const std::string id = "id:v";
  // Each of the twelve pattern types maps to its own class on device "id:v". Any other type gives
  // null, and the tests pass only pattern types.
  switch (type) {
    case DiagnosticSequentialRead:
      return std::make_unique<OperationDiagnosticSequentialRead>(id);
    case DiagnosticRandomRead:
      return std::make_unique<OperationDiagnosticRandomRead>(id);
    case DiagnosticButterflyRead:
      return std::make_unique<OperationDiagnosticButterflyRead>(id);
    case DiagnosticSequentialWrite:
      return std::make_unique<OperationDiagnosticSequentialWrite>(id);
    case DiagnosticRandomWrite:
      return std::make_unique<OperationDiagnosticRandomWrite>(id);
    case DiagnosticButterflyWrite:
      return std::make_unique<OperationDiagnosticButterflyWrite>(id);
    case BenchmarkSequentialRead:
      return std::make_unique<OperationBenchmarkSequentialRead>(id);
    case BenchmarkRandomRead:
      return std::make_unique<OperationBenchmarkRandomRead>(id);
    case BenchmarkButterflyRead:
      return std::make_unique<OperationBenchmarkButterflyRead>(id);
    case BenchmarkSequentialWrite:
      return std::make_unique<OperationBenchmarkSequentialWrite>(id);
    case BenchmarkRandomWrite:
      return std::make_unique<OperationBenchmarkRandomWrite>(id);
    case BenchmarkButterflyWrite:
      return std::make_unique<OperationBenchmarkButterflyWrite>(id);
    default:
      return nullptr;
  }
}

// A volume of the given geometry with its view model; its node is a regular
// file only where a test moves data.
struct TestVolume {
  TestVolume(uint32_t blockSize, uint64_t blockCount, const std::string& path = "")
      : device(manager.addLogical({"id:v", path, blockSize, blockCount})), view(device) {}

  FakeDeviceManager manager;
  FakeLogicalDevice* device;
  QivLogicalDevice view;
};

// 8-byte blocks, each holding its own block number.
std::string numberedBlocks(uint64_t blockCount) {
  std::string content(blockCount * 8, '\0');
  // Block i holds i as 8 bytes in host byte order. For example, with 3 blocks the 24-byte string
  // has 1 in bytes 8 to 15.
  for (uint64_t i = 0; i < blockCount; ++i) std::memcpy(&content[i * 8], &i, 8);
  return content;
}

uint64_t blockNumberAt(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, 8);
  return value;
}

// What the worker does before the first tick.
void prepareRunning(OperationPatternIO& operation, QivDevice* device) {
  ASSERT_EQ(operation.prepare(device), resOK);
  // setStatus replaces the whole record, so the current one is read, changed and written back.
  OperationStatus status = operation.getStatus();
  status.state = Running;
  operation.setStatus(status);
}

// With 1024 blocks per operation a tick does one operation, so the order of
// the transfers shows tick by tick: in the buffer after a read, in the file
// after a write. Every block of the device file holds its own number.
TEST(PatternIOTest, IndexStreamsAsObservedOnTheDevice) {
  struct Case {
    EOperationType type;
    uint64_t operations;
    std::vector<uint64_t> order;  // empty: any order that visits each index once
  };
  // Butterfly alternates from the two ends toward the middle: 5 operations give 0, 4, 1, 3, 2 and
  // 6 give 0, 5, 1, 4, 2, 3. Random runs are checked only as a permutation.
  const Case cases[] = {
      {DiagnosticSequentialRead, 5, {0, 1, 2, 3, 4}},
      {DiagnosticButterflyRead, 5, {0, 4, 1, 3, 2}},
      {DiagnosticButterflyRead, 4, {0, 3, 1, 2}},
      {DiagnosticButterflyRead, 1, {0}},
      {DiagnosticRandomRead, 1, {0}},
      {DiagnosticRandomRead, 13, {}},
      {DiagnosticRandomRead, 64, {}},
      {DiagnosticSequentialWrite, 3, {0, 1, 2}},
      {DiagnosticButterflyWrite, 6, {0, 5, 1, 4, 2, 3}},
      {DiagnosticButterflyWrite, 5, {0, 4, 1, 3, 2}},
      {DiagnosticRandomWrite, 7, {}},
  };
  const uint64_t perOperation = 1024;
  // 1024 blocks of 8 bytes make 8192 bytes per operation.
  const size_t operationBytes = perOperation * 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(getOperationTypeName(c.type)) + " of " + std::to_string(c.operations));
    TempFolder folder;
    const std::string node = folder.path("node");
    // A few blocks beyond the last whole operation, which no run may touch.
    const uint64_t blocks = c.operations * perOperation + 5;
    writeWholeFile(node, numberedBlocks(blocks));
    TestVolume volume(8, blocks, node);
    std::unique_ptr<OperationPatternIO> operation = makePattern(c.type);
    ASSERT_EQ(operation->getType(), c.type);
    operation->setBlocksPerOperation(perOperation);
    prepareRunning(*operation, &volume.view);
    const bool write = isWriteOperation(c.type);
    // The descriptor is opened read-write only for the write types.
    Descriptor fd(node, write ? O_RDWR : O_RDONLY);

    std::vector<uint64_t> order;
    std::string before = readWholeFile(node);
    bool more = true;
    // The bound on order ends a run that never stops; one tick too many shows as a size mismatch
    // below.
    while (more && order.size() <= c.operations) {
      more = operation->tick(fd.get());
      const uint8_t* buffer = operation->getBuffer();
      if (!write) {
        // After a read, the first block number in the buffer names the operation just read. It
        // must fall on an operation boundary, and the last 8 bytes must hold the block 1023
        // further on, which proves one whole contiguous operation.
        const uint64_t first = blockNumberAt(buffer);
        EXPECT_EQ(first % perOperation, 0u);
        EXPECT_EQ(blockNumberAt(buffer + operationBytes - 8), first + perOperation - 1);
        order.push_back(first / perOperation);
        continue;
      }
      // The operation this tick wrote is the one that now holds the buffer.
      const std::string after = readWholeFile(node);
      const std::string written(reinterpret_cast<const char*>(buffer), operationBytes);
      for (uint64_t i = 0; i < c.operations; ++i) {
        // A write is credited where the file now holds the buffer but did not before this tick.
        // Operations written on earlier ticks already matched before, so they are not counted
        // twice.
        if (after.compare(i * operationBytes, operationBytes, written) == 0 &&
            before.compare(i * operationBytes, operationBytes, written) != 0) {
          order.push_back(i);
        }
      }
      before = after;
    }
    // The last tick returns false and leaves the state at Finalizing; Completed is not set here.
    EXPECT_FALSE(more);
    EXPECT_EQ(operation->getStatus().state, Finalizing);
    ASSERT_EQ(order.size(), c.operations);
    if (!c.order.empty()) {
      EXPECT_EQ(order, c.order);
    } else {
      std::vector<uint64_t> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      std::vector<uint64_t> all(c.operations);
      std::iota(all.begin(), all.end(), 0u);
      EXPECT_EQ(sorted, all);
    }
    const std::string tail = readWholeFile(node).substr(c.operations * operationBytes);
    // The five blocks past the last whole operation must be unchanged, so no run reaches beyond
    // its region.
    EXPECT_EQ(tail, numberedBlocks(blocks).substr(c.operations * operationBytes));
    operation->finalize();
  }
}

TEST(PatternIOTest, RegionAndStartFromTheConfiguration) {
  struct Case {
    const char* name;
    EOperationType type;
    uint32_t blockSize;
    uint64_t deviceBlocks;
    uint32_t perOperation;
    int32_t maxMB;
    int startPercent;
    uint64_t start;
    uint64_t region;
    // A read's start moved back from the one chosen.
    bool moved = false;
  };
  // 200 MiB of 512-byte blocks is 409600 blocks. At 99 % of a million blocks, 990000 + 409600
  // overruns the end, so the read start moves back to 1000000 - 409600 = 590400. At 50 % with
  // 1024-block operations, 500000 rounds down to 488 × 1024 = 499712. A 1 MiB limit of 4096-byte
  // blocks is 256 blocks, which round down to 200 at 100 per operation.
  const Case cases[] = {
      {"DiagnosticIgnoresLimitAndStart", DiagnosticSequentialRead, 512, 1000003, 8, 200, 50, 0,
       1000000},
      {"ReadStartMovedBackSoTheRegionFits", BenchmarkSequentialRead, 512, 1000000, 1, 200, 99,
       590400, 409600, true},
      {"ReadStartRoundedDownToAnOperation", BenchmarkButterflyRead, 512, 1000000, 1024, 200, 50,
       499712, 409600},
      {"ReadStartAtTheVeryEnd", BenchmarkSequentialRead, 512, 1000000, 8, 1, 100, 997952, 2048, true},
      {"ReadLimitLargerThanTheDevice", BenchmarkSequentialRead, 512, 1000000, 8, 1000, 50, 0,
       1000000, true},
      {"NoLimit", BenchmarkButterflyRead, 512, 1000000, 8, 0, 30, 0, 1000000, true},
      {"NegativeLimitIsNoLimit", BenchmarkSequentialRead, 512, 1000000, 8, -5, 0, 0, 1000000},
      {"RegionRoundedDownToAnOperation", BenchmarkSequentialRead, 4096, 1000, 100, 1, 0, 0, 200},
      {"RandomReadStartsAtZero", BenchmarkRandomRead, 512, 1000000, 8, 200, 50, 0, 409600, true},
      // A write never moves its start back: it shortens the region.
      {"WriteStartRoundedUpToAnOperation", BenchmarkButterflyWrite, 512, 1000000, 1024, 200, 50,
       500736, 409600},
      {"WriteRegionEndsAtTheDevicesEnd", BenchmarkSequentialWrite, 512, 1000000, 1, 200, 99,
       990000, 10000},
      {"WriteLimitLargerThanTheDevice", BenchmarkSequentialWrite, 512, 1000000, 8, 1000, 50,
       500000, 500000},
      {"WriteStartsAtTheMarkOfTheWholeDevice", BenchmarkSequentialWrite, 512, 1000007, 8, 0, 50,
       500008, 499992},
      {"RandomWriteStartsAtTheChosenStart", BenchmarkRandomWrite, 512, 1000000, 8, 200, 99,
       990000, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestVolume volume(c.blockSize, c.deviceBlocks);
    std::unique_ptr<OperationPatternIO> operation = makePattern(c.type);
    operation->setBlocksPerOperation(c.perOperation);
    operation->setMaxMB(c.maxMB);
    operation->setStartPositionPercent(c.startPercent);
    ASSERT_EQ(operation->prepare(&volume.view), resOK);
    EXPECT_EQ(operation->getStartBlock(), c.start);
    EXPECT_EQ(operation->getRegionBlocks(), c.region);
    // Every expected region is a whole number of operations, so the count divides exactly.
    EXPECT_EQ(operation->getOperationCount(), c.region / c.perOperation);
    EXPECT_EQ(operation->getBlockCount(), c.region);
    Translation::VariableSet vars;
    operation->getProperties(vars);
    EXPECT_EQ(vars.get("OperationBlockCount"), std::to_string(c.region));
    EXPECT_EQ(vars.get("OperationStartPositionPercent"), std::to_string(c.startPercent));
    // Where it measured, for the texts that say so when the start moved.
    EXPECT_EQ(vars.get("OperationStartMovedBack"), c.moved ? "true" : "");
    // The measured range in bytes is the start and the region's end, each times the block size.
    EXPECT_EQ(vars.get("OperationMeasuredFromByte"), std::to_string(c.start * c.blockSize));
    EXPECT_EQ(vars.get("OperationMeasuredToByte"), std::to_string((c.start + c.region) * c.blockSize));
    operation->finalize();
  }
}

// A read benchmark whose start had to move back says where it measured, in
// whole percents of the device: the start rounded down, the end up.
TEST(PatternIOTest, AStartMovedBackSaysWhereTheMeasurementBeganAndEnded) {
  const struct {
    uint64_t deviceBlocks;
    int32_t maxMB;
    const char* from;
    const char* to;
    const char* fromPercent;
    const char* toPercent;
  } cases[] = {
      // 192 MiB read with a limit of 200 MiB from 99 %: the whole device.
      {393216, 200, "0", "201326592", "0", "100"},
      {1000000, 200, "302284800", "512000000", "59", "100"},
  };
  for (const auto& c : cases) {
    TestVolume volume(512, c.deviceBlocks);
    OperationBenchmarkSequentialRead operation("id:v");
    operation.setBlocksPerOperation(1);
    operation.setMaxMB(c.maxMB);
    operation.setStartPositionPercent(99);
    Translation::VariableSet before;
    operation.getProperties(before);
    // Before prepare there is no measurement yet, so the moved flag and the byte range are empty.
    EXPECT_EQ(before.get("OperationStartMovedBack"), "");
    EXPECT_EQ(before.get("OperationMeasuredFromByte"), "");
    ASSERT_EQ(operation.prepare(&volume.view), resOK);
    Translation::VariableSet vars;
    operation.getProperties(vars);
    EXPECT_EQ(vars.get("OperationStartMovedBack"), "true");
    EXPECT_EQ(vars.get("OperationMeasuredFromByte"), c.from);
    EXPECT_EQ(vars.get("OperationMeasuredToByte"), c.to);
    EXPECT_EQ(vars.get("OperationMeasuredFromPercent"), c.fromPercent);
    EXPECT_EQ(vars.get("OperationMeasuredToPercent"), c.toPercent);
    operation.finalize();
  }
}

TEST(PatternIOTest, StartPositionPercentRoundTrips) {
  OperationBenchmarkSequentialRead operation("id:v");
  // Every whole percent from 0 to 100 must come back unchanged from the getter.
  for (int percent = 0; percent <= 100; ++percent) {
    operation.setStartPositionPercent(percent);
    EXPECT_EQ(operation.getStartPositionPercent(), percent);
  }
}

TEST(PatternIOTest, PropertiesOfEveryPatternOperation) {
  TestVolume volume(512, 1000000);
  OperationBenchmarkButterflyWrite operation("id:v");
  operation.setBlocksPerOperation(8);
  operation.setStartPositionPercent(37);
  operation.setMaxMB(200);
  operation.setMaxTime(30);
  Translation::VariableSet before;
  operation.getProperties(before);
  const std::pair<const char*, const char*> expected[] = {
      {"OperationName", "BenchmarkButterflyWrite"},
      {"OperationIOType", "Write"},
      {"OperationCategory", "Benchmark"},
      {"OperationPassCount", "1"},
      {"OperationBlockCount", "0"},
      {"OperationBlocksPerOperation", "8"},
      {"OperationStartPositionPercent", "37"},
      {"OperationMaxMB", "200"},
      {"OperationMaxTime", "30"},
  };
  // Before prepare the block count is "0", while the settings come back as they were set.
  for (const auto& pair : expected) EXPECT_EQ(before.get(pair.first), pair.second) << pair.first;

  ASSERT_EQ(operation.prepare(&volume.view), resOK);
  Translation::VariableSet after;
  operation.getProperties(after);
  // At 37 % the start is 370000, and 370000 + 409600 fits on the device, so the full 200 MiB
  // region stays.
  EXPECT_EQ(after.get("OperationBlockCount"), "409600");
  operation.finalize();

  // Diagnostics report the benchmark settings too, though they ignore them.
  OperationDiagnosticRandomRead diagnostic("id:v");
  Translation::VariableSet vars;
  diagnostic.getProperties(vars);
  for (const char* name : {"OperationBlocksPerOperation", "OperationStartPositionPercent",
                           "OperationMaxMB", "OperationMaxTime"}) {
    EXPECT_TRUE(vars.has(name)) << name;
  }
  EXPECT_EQ(vars.get("OperationIOType"), "Read");
}

TEST(PatternIOTest, OperationsPerTickMoveAboutATickOfBlocks) {
  // Operations per tick is 1024 blocks divided by the blocks per operation, rounded down but never
  // below one. So 3 gives 341, 1000 gives 1, and 2048 also gives 1.
  const uint32_t cases[][2] = {{1, 1024}, {3, 341}, {8, 128}, {1000, 1}, {1024, 1}, {2048, 1}};
  for (const auto& c : cases) {
    TestVolume volume(512, 100000);
    OperationDiagnosticSequentialRead operation("id:v");
    operation.setBlocksPerOperation(c[0]);
    ASSERT_EQ(operation.prepare(&volume.view), resOK);
    EXPECT_EQ(operation.getOperationsPerTick(), static_cast<int32_t>(c[1])) << c[0];
    operation.finalize();
  }
}

// 3000 blocks at 8 per operation: two ticks of 128 operations, then 119.
TEST(PatternIOTest, StatusAfterEachTick) {
  TempFolder folder;
  const std::string node = folder.path("node");
  writeWholeFile(node, std::string(3000 * 512, 'x'));
  TestVolume volume(512, 3000, node);
  OperationDiagnosticSequentialRead operation("id:v");
  operation.setBlocksPerOperation(8);
  prepareRunning(operation, &volume.view);
  Descriptor fd(node, O_RDONLY);

  const struct {
    bool more;
    uint64_t blocks;
    EOperationState state;
  } ticks[] = {{true, 1024, Running}, {true, 2048, Running}, {false, 3000, Finalizing}};
  uint64_t lastElapsed = 0;
  for (const auto& t : ticks) {
    EXPECT_EQ(operation.tick(fd.get()), t.more);
    const OperationStatus status = operation.getStatus();
    EXPECT_EQ(status.currentSector, t.blocks);
    EXPECT_EQ(status.ioByteCount, t.blocks * 512);
    // Progress is blocks done over the region's 3000 blocks.
    EXPECT_FLOAT_EQ(status.progress, static_cast<float>(t.blocks) / 3000.0f);
    EXPECT_EQ(status.state, t.state);
    EXPECT_EQ(status.result, resOK);
    EXPECT_EQ(status.passIndex, 0);
    // The status carries the stopwatch's own reading, which never decreases from tick to tick.
    EXPECT_EQ(status.elapsedUS, operation.getElapsedUS());
    EXPECT_GE(status.elapsedUS, lastElapsed);
    lastElapsed = status.elapsedUS;
  }
  EXPECT_EQ(operation.getOperationsDone(), 375u);
  operation.finalize();
}

// The region is far too large to finish within the limit, so the run ends
// on the limit, having counted only its transfer time.
TEST(PatternIOTest, TimeLimitEndsTheRunWithoutFailure) {
  TempFolder folder;
  const std::string node = folder.path("node");
  // 256 GiB in 512-byte blocks; the sparse file reads back as zeros without real storage behind
  // it.
  const uint64_t blocks = (256ull << 30) / 512;
  {
    Descriptor create(node, O_RDWR | O_CREAT);
    if (ftruncate(create.get(), static_cast<off_t>(blocks * 512)) != 0) {
      GTEST_SKIP() << "no sparse file of 256 GiB here: " << strerror(errno);
    }
  }
  TestVolume volume(512, blocks, node);
  OperationBenchmarkSequentialRead operation("id:v");
  operation.setBlocksPerOperation(1024);
  operation.setMaxTime(1);
  prepareRunning(operation, &volume.view);
  Descriptor fd(node, O_RDONLY);
  while (operation.tick(fd.get())) {
  }
  const OperationStatus status = operation.getStatus();
  EXPECT_EQ(status.state, Finalizing);
  EXPECT_EQ(status.result, resOK);
  EXPECT_GE(status.elapsedUS, 1000000u);
  // When the time limit ends the run, progress reports at least 1 even though currentSector stops
  // short of the end.
  EXPECT_GE(status.progress, 1.0f);
  EXPECT_GT(status.currentSector, 0u);
  EXPECT_LT(status.currentSector, blocks);
  operation.finalize();
}

// What holds less than one transfer fails, and says whether the device or
// the region a benchmark was to measure is too small, and how large a
// transfer is.
TEST(PatternIOTest, UnusableConfigurationFailsPrepare) {
  struct Case {
    const char* name;
    EOperationType type;
    uint32_t blockSize;
    uint64_t deviceBlocks;
    uint32_t perOperation;
    int32_t maxMB;
    int startPercent;
    EResultCode result;
    const char* tooSmall;  // "Device", "Region" or ""
  };
  // The buffer cap is 131072 blocks of 512 bytes, 64 MiB, so one block more fails. A 1 MiB limit
  // is 2048 blocks, less than one 4096-block operation. At 99 % of 1000 blocks only 10 remain,
  // fewer than 64.
  const Case cases[] = {
      {"NoBlocksPerOperation", DiagnosticSequentialRead, 512, 1000, 0, 0, 0, resInvalidParameter, ""},
      {"NoBlockSize", DiagnosticRandomWrite, 0, 1000, 8, 0, 0, resInvalidParameter, ""},
      {"BufferOverTheCap", BenchmarkSequentialRead, 512, 1000000, 131073, 0, 0,
       resInvalidParameter, ""},
      {"BufferAtTheCap", BenchmarkSequentialRead, 512, 1000000, 131072, 0, 0, resOK, ""},
      {"DeviceSmallerThanAnOperation", DiagnosticButterflyRead, 512, 7, 8, 0, 0,
       resInvalidParameter, "Device"},
      {"EmptyDevice", DiagnosticRandomRead, 512, 0, 1, 0, 0, resInvalidParameter, "Device"},
      {"OneBlockDevice", BenchmarkSequentialRead, 512, 1, 32, 0, 0, resInvalidParameter, "Device"},
      {"RegionSmallerThanAnOperation", BenchmarkButterflyWrite, 512, 1000000, 4096, 1, 0,
       resInvalidParameter, "Region"},
      // Less than one transfer from the start to the end.
      {"WriteStartAtTheVeryEnd", BenchmarkSequentialWrite, 512, 1000000, 8, 1, 100,
       resInvalidParameter, "Region"},
      {"WriteStartInTheLastTransfer", BenchmarkRandomWrite, 512, 1000, 64, 1, 99,
       resInvalidParameter, "Region"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestVolume volume(c.blockSize, c.deviceBlocks);
    std::unique_ptr<OperationPatternIO> operation = makePattern(c.type);
    operation->setBlocksPerOperation(c.perOperation);
    operation->setMaxMB(c.maxMB);
    operation->setStartPositionPercent(c.startPercent);
    EXPECT_EQ(operation->prepare(&volume.view), c.result);
    const OperationStatus status = operation->getStatus();
    // transferBytes is zero when no size message applies; otherwise regionTooSmall picks Region
    // over Device.
    const std::string tooSmall = status.transferBytes == 0 ? "" : status.regionTooSmall ? "Region" : "Device";
    EXPECT_EQ(tooSmall, c.tooSmall);
    // Where a size message applies, the transfer size is blocks per operation times block size,
    // for example 8 × 512 = 4096 for the 7-block device.
    EXPECT_EQ(status.transferBytes, tooSmall.empty() ? 0u : uint64_t{c.perOperation} * c.blockSize);
    operation->finalize();
  }
  OperationDiagnosticSequentialRead withoutDevice("id:v");
  // A null device is rejected, not dereferenced.
  EXPECT_EQ(withoutDevice.prepare(nullptr), resInvalidParameter);
  withoutDevice.finalize();
}

// Through the worker: the failed operation never gets its device opened.
TEST(PatternIOTest, UnusableConfigurationOpensNothing) {
  DeviceFixture devices;
  devices.addVolume("v", 7);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  const std::string before = readWholeFile(devices.path("v"));
  {
    OperationManager manager(&disk, &raw);
    auto* operation = new OperationDiagnosticSequentialWrite("id:v");
    operation->setBlocksPerOperation(8);
    manager.addOperation(operation);
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resInvalidParameter);
    EXPECT_EQ(status.ioByteCount, 0u);
  }
  // No call on the raw devices means prepare failed before any open, and the file's bytes confirm
  // nothing was written.
  EXPECT_TRUE(raw.getCalls().empty());
  EXPECT_EQ(readWholeFile(devices.path("v")), before);
}

// Each write benchmark rewrites exactly its region, the first single-block
// write included, and not one byte elsewhere: nothing before the start the
// user chose, also where the data limit reaches past the device's end (the
// region is then cut short, and so is the amount the run reports).
TEST(PatternIOTest, WriteBenchmarkTouchesOnlyItsRegion) {
  struct Case {
    EOperationType type;
    int startPercent;
    int32_t maxMB;
    uint32_t perOperation;
    uint64_t start;
    uint64_t region;
  };
  // 4 MiB of 512-byte blocks; the wizard's largest data limit is 5000 MiB.
  const uint64_t blocks = 8192;
  // 50 % of 8192 blocks is 4096, and 1 MiB is 2048 blocks. With 3 MiB the 6144 blocks are cut to
  // the 4096 left. At 99 %, 8110.08 rounds up to 8112, leaving 80 blocks of the 5000 MiB limit.
  const Case cases[] = {{BenchmarkSequentialWrite, 50, 1, 256, 4096, 2048},
                        {BenchmarkButterflyWrite, 25, 1, 256, 2048, 2048},
                        {BenchmarkSequentialWrite, 50, 3, 256, 4096, 4096},
                        {BenchmarkButterflyWrite, 99, 5000, 8, 8112, 80},
                        {BenchmarkRandomWrite, 50, 1, 256, 4096, 2048},
                        {BenchmarkRandomWrite, 99, 5000, 8, 8112, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(getOperationTypeName(c.type)) + " at " +
                 std::to_string(c.startPercent) + " % with " + std::to_string(c.maxMB) + " MiB");
    // For example 8112 × 100 = 811200 is at least 8192 × 99 = 811008, so that case starts at or
    // after the user's mark.
    ASSERT_GE(c.start * 100, blocks * c.startPercent) << "the case starts before its mark";
    DeviceFixture devices;
    devices.addVolume("v", blocks);
    std::string original(blocks * 512, '\0');
    // A byte ramp with period 251, not a divisor of 512, so neighbouring blocks differ and a
    // rewrite shows in the comparisons.
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i % 251);
    writeWholeFile(devices.path("v"), original);

    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    OperationManager manager(&disk, &raw);
    std::unique_ptr<OperationPatternIO> owned = makePattern(c.type);
    OperationPatternIO* operation = owned.get();
    operation->setBlocksPerOperation(c.perOperation);
    operation->setMaxMB(c.maxMB);
    operation->setStartPositionPercent(c.startPercent);
    // The manager receives the operation; the test keeps the plain pointer to read its status
    // after the run.
    manager.addOperation(owned.release());
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus status = operation->getStatus();
    ASSERT_EQ(status.state, Completed);
    // The reported amount is the cut region, for example 80 × 512 bytes in the 99 % cases.
    EXPECT_EQ(status.ioByteCount, c.region * 512);

    const std::string after = readWholeFile(devices.path("v"));
    ASSERT_EQ(after.size(), original.size());
    const size_t first = c.start * 512, end = (c.start + c.region) * 512;
    EXPECT_TRUE(after.compare(0, first, original, 0, first) == 0) << "changed before the region";
    EXPECT_TRUE(after.compare(end, std::string::npos, original, end, std::string::npos) == 0)
        << "changed after the region";
    // Every transfer writes the one buffer, which stays as prepare filled it.
    const std::string written = after.substr(first, c.perOperation * 512);
    for (size_t offset = first; offset < end; offset += written.size()) {
      EXPECT_EQ(after.compare(offset, written.size(), written), 0) << "not written at " << offset;
      EXPECT_NE(original.compare(offset, written.size(), written), 0) << "not written at " << offset;
    }
  }
}

// The system's raw open asks for direct transfers, which the kernel refuses
// from a buffer that is not aligned to the block size.
TEST(PatternIOTest, DirectTransfersThroughTheSystemsRawOpen) {
  TempFolder folder;
  const std::string node = folder.path("node");
  const uint64_t blocks = 4096;
  std::string original(blocks * 512, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i % 253);
  writeWholeFile(node, original);
  TestVolume volume(512, blocks, node);
  Platform::LinuxRawDevices raw;
  for (EOperationType type : {BenchmarkSequentialWrite, BenchmarkRandomRead}) {
    SCOPED_TRACE(getOperationTypeName(type));
    std::unique_ptr<OperationPatternIO> operation = makePattern(type);
    operation->setBlocksPerOperation(8);
    operation->setMaxMB(1);
    operation->setStartPositionPercent(50);
    prepareRunning(*operation, &volume.view);
    // The second argument asks for write access only for the write benchmark.
    const int fd = raw.open(node, isWriteOperation(type));
    ASSERT_NE(fd, -1) << strerror(errno);
    while (operation->tick(fd)) {
    }
    raw.close(fd);
    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, Finalizing);
    EXPECT_EQ(status.result, resOK);
    // 1 MiB is 2048 blocks, exactly the half from the 50 % start to the end of the 4096-block
    // file, for both the write and the read.
    EXPECT_EQ(status.ioByteCount, 1u << 20);
    operation->finalize();
  }
  const std::string after = readWholeFile(node);
  // The first half stays as it was, and the written half differs from the original.
  EXPECT_EQ(after.compare(0, 2048 * 512, original, 0, 2048 * 512), 0);
  EXPECT_NE(after.compare(2048 * 512, 2048 * 512, original, 2048 * 512, 2048 * 512), 0);
}

// A read error on the 10th operation of a tick: nine were done.
TEST(PatternIOTest, ReadErrorMidTickKeepsTheCompletedOperations) {
  TempFolder folder;
  const std::string node = folder.path("node");
  // The file has 72 blocks while the volume claims 2048. Nine 8-block operations read to byte
  // 36864, and the tenth read of 4096 bytes there returns nothing.
  writeWholeFile(node, std::string(72 * 512, 'x'));
  TestVolume volume(512, 2048, node);
  OperationDiagnosticSequentialRead operation("id:v");
  operation.setBlocksPerOperation(8);
  prepareRunning(operation, &volume.view);
  Descriptor fd(node, O_RDONLY);
  LogTest::ScopedLogCapture capture;
  EXPECT_FALSE(operation.tick(fd.get()));
  const OperationStatus status = operation.getStatus();
  EXPECT_EQ(operation.getOperationsDone(), 9u);
  EXPECT_EQ(status.currentSector, 72u);
  EXPECT_EQ(status.ioByteCount, 72u * 512);
  EXPECT_EQ(status.state, Failed);
  // The file ends there: a short read with no system error.
  EXPECT_EQ(status.result, resUnhandledOSError);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  // The message gives the byte offset and byte length, then the system error, which is 0 here
  // because the read was simply short.
  EXPECT_EQ(records[0].message, "Read 36864,4096: 0");
  operation.finalize();
}

TEST(PatternIOTest, FailedTransfersAreReportedAndLogged) {
  TempFolder folder;
  const std::string node = folder.path("node");
  writeWholeFile(node, std::string(8 * 512, 'x'));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Descriptor readOnly(node, O_RDONLY);
  // Accepts every write but cannot be flushed.
  Descriptor null("/dev/null", O_WRONLY);
  struct Case {
    const char* name;
    bool write;
    int fd;
    uint64_t block;
    int blocks;
    EResultCode result;
    std::string message;
    const char* function;
    // How the failure is told: which way the transfer went; none for one
    // that was never tried.
    EFailedTransfer way;
  };
  // A pipe gives ESPIPE on a positioned read. Block 8 of the 8-block file reads short. The
  // read-only descriptor refuses a write with EBADF. Three blocks (1536 bytes) and a negative
  // count both fail the buffer check before any transfer, so way is ftNone.
  const Case cases[] = {
      {"ReadAtAPositionOfAPipe", false, pipeFds[0], 1, 2, resSeekError,
       "Read 512,1024: " + std::to_string(ESPIPE), "doRead", ftRead},
      {"ReadPastTheEnd", false, readOnly.get(), 8, 2, resUnhandledOSError, "Read 4096,1024: 0",
       "doRead", ftRead},
      {"WriteRefused", true, readOnly.get(), 2, 2, resUnhandledOSError,
       "Write 1024,1024: " + std::to_string(EBADF), "doWrite", ftWrite},
      {"FlushFails", true, null.get(), 0, 2, resInvalidParameter,
       "Sync 0,1024: " + std::to_string(EINVAL), "flushWrites", ftFlush},
      {"ReadLargerThanTheBuffer", false, readOnly.get(), 0, 3, resInvalidParameter,
       "Transfer of 3 blocks exceeds the buffer of 1024 bytes", "fitsBuffer", ftNone},
      {"WriteOfNegativeCount", true, readOnly.get(), 0, -1, resInvalidParameter,
       "Transfer of -1 blocks exceeds the buffer of 1024 bytes", "fitsBuffer", ftNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperationDiagnosticSequentialWrite operation("id:v");
    // Sixteen blocks of 512 bytes with a 1024-byte buffer, so a transfer fits only up to two
    // blocks.
    operation.setGeometry(16, 512);
    operation.resizeBuffer(1024);
    LogTest::ScopedLogCapture capture;
    const EResultCode result = c.write ? operation.doWrite(c.fd, c.block, c.blocks)
                                       : operation.doRead(c.fd, c.block, c.blocks);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(operation.getFailedTransfer(), c.way);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Log::llWarning);
    EXPECT_EQ(records[0].message, c.message);
    EXPECT_EQ(records[0].function, c.function);
    EXPECT_EQ(records[0].file, "engine/OperationIO");
    // Every warning carries the device geometry in its prefix, whichever step failed.
    EXPECT_NE(records[0].prefix.find("BlockCount=16 BlockSize=512"), std::string::npos)
        << records[0].prefix;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// The first single-block write fails at its flush: nothing else is tried.
TEST(PatternIOTest, FailedFirstWriteEndsTheRunBeforeAnyPatternTransfer) {
  // Both the volume's node and the descriptor are /dev/null, which accepts the single-block write
  // and then fails its flush with EINVAL.
  TestVolume volume(512, 64, "/dev/null");
  OperationDiagnosticSequentialWrite operation("id:v");
  operation.setBlocksPerOperation(8);
  prepareRunning(operation, &volume.view);
  Descriptor null("/dev/null", O_WRONLY);
  LogTest::ScopedLogCapture capture;
  EXPECT_FALSE(operation.tick(null.get()));
  const OperationStatus status = operation.getStatus();
  EXPECT_EQ(status.state, Failed);
  EXPECT_EQ(status.result, resInvalidParameter);
  // No block counts as done, since the failure comes before the first pattern operation.
  EXPECT_EQ(status.currentSector, 0u);
  EXPECT_EQ(operation.getOperationsDone(), 0u);
  EXPECT_EQ(capture.records().size(), 1u);
  operation.finalize();
}

TEST(PatternIOTest, BufferGrowsWithZerosAndIsPageAligned) {
  OperationDiagnosticSequentialRead operation("id:v");
  operation.resizeBuffer(512);
  std::memset(operation.getBuffer(), 0xAB, 512);
  // Growing the buffer keeps the old bytes, fills the new part with zeros, and leaves it page
  // aligned.
  operation.resizeBuffer(4096);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(operation.getBuffer()) % 4096, 0u);
  EXPECT_EQ(operation.getBuffer()[511], 0xAB);
  for (size_t i = 512; i < 4096; ++i) ASSERT_EQ(operation.getBuffer()[i], 0) << i;
}

TEST(PatternIOTest, BlockProgress) {
  OperationDiagnosticSequentialRead operation("id:v");
  // Before the geometry is set the block count is zero, and progress is 0 rather than a division
  // by zero.
  EXPECT_EQ(operation.getBlockProgress(5), 0.0f);
  operation.setGeometry(1000000, 512);
  // Block progress is blocks over the block count: 250000 / 1000000 = 0.25.
  EXPECT_FLOAT_EQ(operation.getBlockProgress(250000), 0.25f);
  EXPECT_FLOAT_EQ(operation.getBlockProgress(1000000), 1.0f);
}

}  // namespace
