// A device that cannot read or write some of its blocks, as a failing disk:
// every operation stops at the first transfer that touches them, and its
// status names that transfer's blocks and which way it went, beside what it
// had moved before.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "../src/LogCapture.h"
#include "EngineTestSupport.h"
#include "FailingTransfers.h"
#include "OperationBackupRestore.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "RepairTestSupport.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

const uint64_t kBlock = 512;
const uint64_t kBlocks = 4096;
// The one block the device cannot read or write.
const uint64_t kBad = 2500;
const uint32_t kPerTransfer = 32;
// What the pattern operations moved before their transfer of the bad block
// (blocks 2496 to 2527, the 79th): the 78 before it in order; from both
// ends alternately, the 50th from the end came first, as the 100th.
const uint64_t kSequentialBefore = 2496;
const uint64_t kButterflyBefore = 99 * kPerTransfer;
// The random order may come to it at any point.
const uint64_t kAnyBefore = ~0ull;

template <typename Pattern>
Operation* pattern(bool write) {
  auto* operation = new FailingTransfers<Pattern>("id:v");
  operation->setBlocksPerOperation(kPerTransfer);
  if (write) {
    operation->failWrites(kBad, 1);
  } else {
    operation->failReads(kBad, 1);
  }
  return operation;
}

}  // namespace

TEST(TransferFailures, TheTransferTheDeviceRefusesIsNamedWithItsWayAndBlocks) {
  const struct Case {
    const char* name;
    std::function<Operation*(const std::string& image)> make;
    EFailedTransfer way;
    uint64_t first;
    uint64_t count;
    uint64_t before;
  } cases[] = {
      {"sequential read", [](const std::string&) { return pattern<OperationDiagnosticSequentialRead>(false); },
       ftRead, 2496, kPerTransfer, kSequentialBefore},
      {"random read", [](const std::string&) { return pattern<OperationDiagnosticRandomRead>(false); }, ftRead,
       2496, kPerTransfer, kAnyBefore},
      {"butterfly read", [](const std::string&) { return pattern<OperationDiagnosticButterflyRead>(false); },
       ftRead, 2496, kPerTransfer, kButterflyBefore},
      {"sequential read benchmark",
       [](const std::string&) { return pattern<OperationBenchmarkSequentialRead>(false); }, ftRead, 2496,
       kPerTransfer, kSequentialBefore},
      {"sequential write", [](const std::string&) { return pattern<OperationDiagnosticSequentialWrite>(true); },
       ftWrite, 2496, kPerTransfer, kSequentialBefore},
      {"random write", [](const std::string&) { return pattern<OperationDiagnosticRandomWrite>(true); }, ftWrite,
       2496, kPerTransfer, kAnyBefore},
      {"butterfly write", [](const std::string&) { return pattern<OperationDiagnosticButterflyWrite>(true); },
       ftWrite, 2496, kPerTransfer, kButterflyBefore},
      // A chunk of 1024 blocks at a time.
      {"backup",
       [](const std::string& image) {
         auto* backup = new FailingTransfers<OperationBackup>("id:v");
         backup->setFileName(image);
         backup->failReads(kBad, 1);
         return backup;
       },
       ftRead, 2048, 1024, 2048},
      {"wipe",
       [](const std::string&) {
         auto* wipe = new FailingTransfers<OperationWipe>("id:v");
         wipe->failWrites(kBad, 1);
         return wipe;
       },
       ftWrite, 2048, 1024, 2048},
      {"restore",
       [](const std::string& image) {
         auto* restore = new FailingTransfers<OperationRestore>("id:v");
         restore->setFileName(image);
         restore->failWrites(kBad, 1);
         return restore;
       },
       ftWrite, 2048, 1024, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture devices;
    devices.addVolume("v", kBlocks);
    const std::string node = devices.path("v");
    const std::string original = randomBytes(kBlocks * kBlock, 3);
    writeWholeFile(node, original);
    const std::string image = devices.path("image");
    const std::string restored = randomBytes(kBlocks * kBlock, 4);
    if (std::string(c.name) == "restore") writeWholeFile(image, restored);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    LogTest::ScopedLogCapture capture;
    const OperationStatus status = runThroughManager(c.make(image), disk, raw);

    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resIOError);
    EXPECT_FALSE(status.imageFileFailed);
    EXPECT_EQ(status.failedTransfer, c.way);
    EXPECT_EQ(status.failedFirstBlock, c.first);
    EXPECT_EQ(status.failedBlockCount, c.count);
    EXPECT_EQ(status.alsoFailedBlockCount, 0u);
    // Only what was moved counts, never the refused transfer.
    if (c.before == kAnyBefore) {
      EXPECT_EQ(status.currentSector % kPerTransfer, 0u);
      EXPECT_LT(status.currentSector, kBlocks);
    } else {
      EXPECT_EQ(status.currentSector, c.before);
    }
    // A write test writes the first block of the device alone before its
    // pattern: written over, though no transfer of the pattern counts it.
    const std::string name = c.name;
    const bool loneFirstBlock = name.size() > 6 && name.compare(name.size() - 6, 6, " write") == 0;
    EXPECT_EQ(status.ioByteCount,
              std::max<uint64_t>(status.currentSector, loneFirstBlock ? 1 : 0) * kBlock);
    const std::string line = std::string(c.way == ftRead ? "Read " : "Write ") +
                             std::to_string(c.first * kBlock) + "," + std::to_string(c.count * kBlock) + ": " +
                             std::to_string(EIO);
    bool logged = false;
    for (const auto& record : capture.records()) logged = logged || record.message == line;
    EXPECT_TRUE(logged) << line;

    // A sequential write stopped there: what came before is written, the
    // rest is as it was.
    const std::string after = readWholeFile(node);
    if (name == "wipe" || name == "restore") {
      const std::string written = name == "wipe" ? std::string(2048 * kBlock, '\0') : restored.substr(0, 2048 * kBlock);
      EXPECT_TRUE(after.substr(0, 2048 * kBlock) == written);
      EXPECT_TRUE(after.substr(2048 * kBlock) == original.substr(2048 * kBlock));
    }
    // A backup that could not read its device leaves no image.
    if (name == "backup") {
      EXPECT_FALSE(std::filesystem::exists(image));
    }
  }
}

// A write test whose first transfer of its pattern fails has written over
// the block it wrote alone before it: what it says it had written is that
// block, not nothing. One whose lone first block was refused wrote nothing.
TEST(TransferFailures, AWriteTestThatFailsAtItsFirstTransferHadWrittenItsFirstBlock) {
  for (const uint64_t bad : {uint64_t{1}, uint64_t{0}}) {
    SCOPED_TRACE(bad);
    DeviceFixture devices;
    devices.addVolume("v", kBlocks);
    const std::string node = devices.path("v");
    const std::string original = randomBytes(kBlocks * kBlock, 5);
    writeWholeFile(node, original);
    auto* test = new FailingTransfers<OperationDiagnosticSequentialWrite>("id:v");
    test->setBlocksPerOperation(kPerTransfer);
    test->failWrites(bad, 1);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(test, disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resIOError);
    EXPECT_EQ(status.currentSector, 0u);
    const bool written = bad != 0;
    EXPECT_EQ(status.ioByteCount, written ? kBlock : 0u);
    EXPECT_EQ(readWholeFile(node).substr(0, kBlock) != original.substr(0, kBlock), written);
    EXPECT_TRUE(readWholeFile(node).substr(kBlock) == original.substr(kBlock));
  }
}
