// Operations on a disk that fails as a real one does: a loop device over a
// file whose server answers EIO to reads at 8 to 9 MiB and at 40 to 40.5
// MiB, and to writes at 20 to 21 MiB, through the system's own raw
// devices. Each stops at the first transfer it cannot make and names it.
// Needs root, /dev/fuse and loop devices; skips itself otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "FailingDisk.h"
#include "LoopDisk.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"

using namespace EngineTest;

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kBytes = 64 * kMiB;
constexpr uint64_t kBlock = 512;
constexpr uint32_t kPerTransfer = 32;

template <typename Pattern>
Operation* pattern() {
  auto* operation = new Pattern("id:loop");
  operation->setBlocksPerOperation(kPerTransfer);
  return operation;
}

}  // namespace

TEST(FailingDiskLoop, EachOperationStopsAtTheFirstTransferItCannotMakeAndNamesIt) {
  const std::string missing = LoopTest::FailingDisk::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder folder;
  LoopTest::FailingDisk disk;
  ASSERT_EQ(disk.create(folder, kBytes, '\x5a', {{8 * kMiB, 9 * kMiB}, {40 * kMiB, 40 * kMiB + kMiB / 2}},
                        {{20 * kMiB, 21 * kMiB}}),
            "");
  const std::string image = folder.path("image");
  const std::string restored = RepairTest::randomBytes(kBytes, 7);

  FakeDeviceManager devices;
  QivLogicalDevice view(devices.addLogical({"id:loop", disk.path, kBlock, kBytes / kBlock}));
  LoopTest::Lookup lookup;
  lookup.views = {&view};
  const uint64_t readFirst = 8 * kMiB / kBlock, writeFirst = 20 * kMiB / kBlock;
  // The first transfer in the order that touches a failing range: for the
  // random order, any in either read range.
  const uint64_t any = ~0ull;
  const struct Case {
    const char* name;
    std::function<Operation*()> make;
    EFailedTransfer way;
    uint64_t first;
    uint64_t count;
    uint64_t before;
  } cases[] = {
      {"sequential read", pattern<OperationDiagnosticSequentialRead>, ftRead, readFirst, kPerTransfer, readFirst},
      {"random read", pattern<OperationDiagnosticRandomRead>, ftRead, any, kPerTransfer, any},
      // From both ends alternately: 8 MiB from the start comes before 23.5
      // MiB from the end, as the 1025th transfer.
      {"butterfly read", pattern<OperationDiagnosticButterflyRead>, ftRead, readFirst, kPerTransfer,
       1024 * kPerTransfer},
      {"backup",
       [&] {
         auto* backup = new OperationBackup("id:loop");
         backup->setFileName(image);
         return backup;
       },
       ftRead, readFirst, 1024, readFirst},
      {"sequential write", pattern<OperationDiagnosticSequentialWrite>, ftWrite, writeFirst, kPerTransfer,
       writeFirst},
      {"wipe", [] { return new OperationWipe("id:loop"); }, ftWrite, writeFirst, 1024, writeFirst},
      {"restore",
       [&] {
         auto* restore = new OperationRestore("id:loop");
         restore->setFileName(image);
         return restore;
       },
       ftWrite, writeFirst, 1024, writeFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    if (name == "restore") writeWholeFile(image, restored);
    Platform::RecordingDiskTool tool;
    Platform::LinuxRawDevices raw;
    OperationManager manager(&tool, &raw);
    Operation* operation = c.make();
    manager.addOperation(operation);
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus status = operation->getStatus();

    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resIOError);
    EXPECT_FALSE(status.imageFileFailed);
    EXPECT_EQ(status.failedTransfer, c.way);
    EXPECT_EQ(status.failedBlockCount, c.count);
    if (c.first == any) {
      const uint64_t first = status.failedFirstBlock;
      EXPECT_EQ(first % kPerTransfer, 0u);
      EXPECT_TRUE((first >= readFirst && first < 9 * kMiB / kBlock) ||
                  (first >= 40 * kMiB / kBlock && first < (40 * kMiB + kMiB / 2) / kBlock))
          << first;
      EXPECT_EQ(status.currentSector % kPerTransfer, 0u);
    } else {
      EXPECT_EQ(status.failedFirstBlock, c.first);
      EXPECT_EQ(status.currentSector, c.before);
    }
    EXPECT_EQ(status.ioByteCount, status.currentSector * kBlock);

    // What a sequential write had written before the error is there, and
    // where it stopped the disk is as it was.
    if (name == "wipe" || name == "restore") {
      const std::string before = LoopTest::readAt(disk.backing, 0, 20 * kMiB);
      EXPECT_TRUE(before == (name == "wipe" ? std::string(20 * kMiB, '\0') : restored.substr(0, 20 * kMiB)));
      EXPECT_TRUE(LoopTest::readAt(disk.backing, 20 * kMiB, kMiB) == std::string(kMiB, '\x5a'));
    }
    if (name == "backup") {
      EXPECT_FALSE(std::filesystem::exists(image));
    }
  }
}
