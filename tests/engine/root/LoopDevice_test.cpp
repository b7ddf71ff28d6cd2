// Runs the engine over a loop device with a mounted ext4 partition, made on
// the test's own image file. Needs root and loop devices; skips itself
// otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "DeviceLookup.h"
#include "Devices.h"
#include "Operation.h"
#include "LoopDisk.h"
#include "OperationManager.h"
#include "QivDevice.h"

using namespace EngineTest;
using namespace LoopTest;

namespace {

const uint64_t kMarkerOffset = 4096;  // in the gap before the first partition
const char kMarker[] = "written by the engine";

// Writes the marker into the disk's gap before its partition, noting where
// the partition was mounted meanwhile and whether anything else could have
// claimed it (as a mount would). It passes for a write of the type given.
class MarkerWrite : public Operation {
 public:
  MarkerWrite(const std::string& partition, EOperationType type = RepairRestore)
      : Operation(type, "id:loop"), FPartition(partition) {}
  EResultCode prepare(QivDevice*) override { return resOK; }
  bool tick(int descriptor) override {
    ++ticks;
    mountedDuringTick = mountPointOf(FPartition);
    const int claim = open(FPartition.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    claimableDuringTick = claim != -1 || errno != EBUSY;
    if (claim != -1) close(claim);
    void* buffer = nullptr;
    OperationStatus status = getStatus();
    if (posix_memalign(&buffer, 4096, 4096) != 0) {
      status.result = resInternalError;
    } else {
      std::memset(buffer, 0, 4096);
      std::memcpy(buffer, kMarker, sizeof(kMarker));
      if (pwrite(descriptor, buffer, 4096, kMarkerOffset) != 4096) status.result = resIOError;
      free(buffer);
    }
    setStatus(status);
    return false;
  }
  void finalize() override {}

  int ticks = 0;
  std::string mountedDuringTick = "none";
  bool claimableDuringTick = true;

 private:
  std::string FPartition;
};

class LoopLookup : public DeviceLookup {
 public:
  explicit LoopLookup(QivDevice* disk) : FDisk(disk) { setDeviceLookup(this); }
  ~LoopLookup() override { setDeviceLookup(nullptr); }
  QivDevice* findDevice(const std::string& id) override {
    return id == FDisk->getIdentifier() ? FDisk : nullptr;
  }

 private:
  QivDevice* FDisk;
};

class LoopDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
      GTEST_SKIP() << "needs root and loop devices";
    }
    if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
    const std::string failed = loop.create(folder);
    ASSERT_EQ(failed, "") << "could not set up the loop device";
    FakePhysicalDevice* disk = devices.addPhysical({"id:loop", loop.disk, 512, kImageBytes / 512});
    disk->partitions = {"id:loop1"};
    devices.addLogical({"id:loop1", loop.partition, 512, (kImageBytes - kPartitionStart) / 512})
        ->start = kPartitionStart;
    view.reset(new QivPhysicalDevice(disk));
    lookup.reset(new LoopLookup(view.get()));
  }

  std::string readMarker() {
    char buffer[sizeof(kMarker)] = {};
    const int descriptor = open(loop.disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor == -1) return "";
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    const ssize_t done = pread(descriptor, buffer, sizeof(buffer) - 1, kMarkerOffset);
    close(descriptor);
    return done > 0 ? std::string(buffer) : "";
  }

  TempFolder folder;
  LoopDisk loop;
  FakeDeviceManager devices;
  std::unique_ptr<QivPhysicalDevice> view;
  std::unique_ptr<LoopLookup> lookup;
};

}  // namespace

// A restore that completed wrote a whole image: what it brought back is
// mounted where the partition was.
TEST_F(LoopDeviceTest, AWriteUnmountsWritesAndMountsAgainAtTheSamePlace) {
  OperationManager manager;
  MarkerWrite* write = new MarkerWrite(loop.partition);
  manager.addOperation(write);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(write->getStatus().state, Completed);
  EXPECT_EQ(write->getStatus().result, resOK);
  EXPECT_EQ(write->mountedDuringTick, "");
  // The disk is the engine's alone until the write ends.
  EXPECT_FALSE(write->claimableDuringTick);
  EXPECT_EQ(readMarker(), kMarker);
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
}

TEST_F(LoopDeviceTest, AFileHeldOpenOnThePartitionStopsTheWrite) {
  const std::string held = loop.mountPoint + "/held";
  const int file = open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(file, -1);
  OperationManager manager;
  MarkerWrite* write = new MarkerWrite(loop.partition);
  manager.addOperation(write);
  manager.start();
  pollUntilIdle(manager);
  close(file);
  EXPECT_EQ(write->getStatus().state, Failed);
  EXPECT_EQ(write->getStatus().result, resBusy);
  EXPECT_EQ(write->ticks, 0);
  EXPECT_EQ(readMarker(), "");
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
}
