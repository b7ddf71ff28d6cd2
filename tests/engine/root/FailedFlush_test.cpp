// A write error that shows only when written data is flushed: a loop device
// over a file on a tmpfs too small for it takes every write into the page
// cache and fails when the cache is written out. Needs root and loop
// devices; skips itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "DiskTool.h"
#include "LoopDisk.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"

using namespace EngineTest;

namespace {

// The system's raw devices, but opened through the page cache, as a disk
// with a write cache takes writes: the data waits there until it is
// flushed, and a write the storage cannot take fails only then.
class CachedRawDevices : public Platform::LinuxRawDevices {
 public:
  int open(const std::string& path, bool write) override {
    return ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  }
};

// A tmpfs of 1 MiB in the folder holding a sparse file of 8 MiB, on a loop
// device of its own; all undone when the object goes.
class FullLoopDevice {
 public:
  ~FullLoopDevice() {
    if (FDevice != -1) LoopTest::detachLoop(FDevice, path, FBinding);
    if (!FMountPoint.empty()) umount2(FMountPoint.c_str(), MNT_DETACH);
  }

  // "" on success, else what failed.
  std::string create(const TempFolder& folder, uint64_t bytes) {
    const std::string mountPoint = folder.path("small");
    if (mkdir(mountPoint.c_str(), 0700) != 0) return "folder";
    if (mount("qiv-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return "tmpfs: " + std::string(strerror(errno));
    }
    FMountPoint = mountPoint;
    const std::string backing = mountPoint + "/backing";
    const int file = open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file == -1) return "backing file";
    std::unique_ptr<int, void (*)(int*)> closeFile(new int(file), [](int* f) {
      close(*f);
      delete f;
    });
    if (ftruncate(file, static_cast<off_t>(bytes)) != 0) return "backing file size";
    FDevice = LoopTest::attachLoop(file, path);
    if (FDevice == -1) return "loop device";
    struct loop_info64 info;
    std::memset(&info, 0, sizeof(info));
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(FDevice, LOOP_SET_STATUS64, &info);
    FBinding = LoopTest::loopBindingOf(path);
    return "";
  }

  std::string path;

 private:
  std::string FMountPoint;
  int FDevice = -1;
  std::string FBinding;
};

}  // namespace

// The restore writes 8 MiB onto a device that can store 1 MiB at most. Every
// write succeeds; a flush fails, and the run fails with the blocks written
// since the last flush that succeeded: what came before it was stored, so
// it begins within the first MiB, and it ends where the run stopped.
TEST(FailedFlushLoop, ARestoreWhoseDataCannotBeStoredFailsWithTheBlocksInDoubt) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  const uint64_t bytes = 8ull << 20, blocks = bytes / 512;
  TempFolder folder;
  FullLoopDevice loop;
  ASSERT_EQ(loop.create(folder, bytes), "") << "could not set up the loop device";
  const std::string image = folder.path("image");
  writeWholeFile(image, RepairTest::randomBytes(bytes, 9));

  FakeDeviceManager devices;
  QivLogicalDevice view(devices.addLogical({"id:loop", loop.path, 512, blocks}));
  LoopTest::Lookup lookup;
  lookup.views = {&view};
  Platform::RecordingDiskTool disk;
  CachedRawDevices raw;
  OperationManager manager(&disk, &raw);
  auto* restore = new OperationRestore("id:loop");
  restore->setFileName(image);
  manager.addOperation(restore);
  manager.start();
  pollUntilIdle(manager);
  const OperationStatus status = restore->getStatus();

  EXPECT_EQ(status.state, Failed);
  EXPECT_NE(status.result, resOK);
  EXPECT_GT(status.failedBlockCount, 0u);
  EXPECT_LE(status.failedFirstBlock, (1u << 20) / 512);
  EXPECT_EQ(status.failedFirstBlock + status.failedBlockCount, status.currentSector);
  EXPECT_LE(status.currentSector, blocks);
}
