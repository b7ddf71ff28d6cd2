// Operations on a disk that fails as a real one does: a loop device over a
// file whose server answers EIO to reads at 8 to 9 MiB and at 40 to 40.5
// MiB, and to writes at 20 to 21 MiB, through the system's own raw
// devices. Each stops at the first transfer it cannot make and names it.
// And on one that stops answering for a while: the time each states counts
// the wait. Needs root, /dev/fuse and loop devices; skips itself otherwise.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "DiskTool.h"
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

// A disk that stops answering for a while before an operation's first
// transfer holds the operation up wherever it first needs the disk: a backup
// at its first read, a wipe of a mounted volume already while it takes the
// volume off. Either states at least the time it was seen running, the
// stall included, through the system's own disk tool and raw devices.
TEST(FailingDiskLoop, AnOperationStatesAtLeastTheTimeItRanAStallOfItsDiskIncluded) {
  const std::string missing = LoopTest::FailingDisk::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  constexpr uint64_t kDiskBytes = 16 * kMiB;
  // Long enough to stand out from the operation's own work.
  constexpr std::chrono::milliseconds kStall(500);
  const struct Case {
    const char* name;
    // Its volume is mounted, with a file written there that its unmount
    // writes out.
    bool mounted;
    std::function<Operation*(const std::string& image)> make;
  } cases[] = {
      {"backup", false,
       [](const std::string& image) {
         auto* backup = new OperationBackup("id:loop");
         backup->setFileName(image);
         return backup;
       }},
      {"wipe of a mounted volume", true, [](const std::string&) { return new OperationWipe("id:loop"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    LoopTest::FailingDisk disk;
    ASSERT_EQ(disk.create(folder, kDiskBytes, '\0', {}, {}), "");
    const std::string mounted = folder.path("mnt");
    // Taken off however the test ends, before the disk goes.
    std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        &mounted, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });
    if (c.mounted) {
      ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", "-E", "nodiscard,lazy_itable_init=0,lazy_journal_init=0",
                              disk.path}));
      ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
      ASSERT_EQ(mount(disk.path.c_str(), mounted.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr), 0)
          << strerror(errno);
      writeWholeFile(mounted + "/unwritten", std::string(kMiB, 'u'));
    }
    FakeDeviceManager devices;
    QivLogicalDevice view(devices.addLogical({"id:loop", disk.path, kBlock, kDiskBytes / kBlock}));
    LoopTest::Lookup lookup;
    lookup.views = {&view};
    Platform::LinuxDiskTool tool;
    Platform::LinuxRawDevices raw;
    OperationManager manager(&tool, &raw);
    Operation* operation = c.make(folder.path("image"));
    manager.addOperation(operation);

    disk.stall();
    manager.start();
    // The disk answers again a while after the run was first seen waiting
    // on it, as one does once the kernel's retries succeed.
    bool waited = false;
    bool resumed = false;
    std::chrono::steady_clock::time_point waitedSince;
    const uint64_t seenUS = pollWatching(manager, *operation, [&] {
      if (resumed) return;
      const auto now = std::chrono::steady_clock::now();
      if (!waited) {
        waited = LoopTest::FailingDisk::isWaitedOn();
        waitedSince = now;
      } else if (now - waitedSince >= kStall) {
        disk.resume();
        resumed = true;
      }
    });
    // A run that never ended must not leave its worker waiting for good.
    disk.resume();
    EXPECT_TRUE(waited);
    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, Completed);
    EXPECT_GE(status.elapsedUS, seenUS);
  }
}
