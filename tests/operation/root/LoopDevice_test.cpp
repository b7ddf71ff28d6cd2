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
#include "OperationManager.h"
#include "QivDevice.h"

using namespace EngineTest;

namespace {

// 64 MiB image with its single partition starting at 1 MiB, so the partition spans 63 MiB.
const uint64_t kImageBytes = 64ull << 20;
const uint64_t kPartitionStart = 1ull << 20;
const uint64_t kMarkerOffset = 4096;  // in the gap before the first partition
const char kMarker[] = "written by the engine";

// Runs args[0] with no shell, sending its output to /dev/null; true only when it exits normally
// with status 0. A failed exec exits 127, which counts as failure.
bool runProgram(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The mount point of the first mount of a source, "" when none.
std::string mountPointOf(const std::string& source) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string field;
    while (fields >> field) parts.push_back(field);
    // mountinfo lines have optional fields from index 6 up to a lone "-", after which come the
    // filesystem type and then the source; index 4 holds the mount point.
    for (size_t i = 6; i + 2 < parts.size(); ++i) {
      if (parts[i] == "-" && parts[i + 2] == source) return parts[4];
    }
  }
  return "";
}

// Adds or deletes partition number 1 (disk + "p1") through BLKPG; start and length are in bytes.
bool setPartition(int disk, int operation, uint64_t start, uint64_t length) {
  struct blkpg_partition partition;
  std::memset(&partition, 0, sizeof(partition));
  partition.start = static_cast<long long>(start);
  partition.length = static_cast<long long>(length);
  partition.pno = 1;
  struct blkpg_ioctl_arg argument;
  std::memset(&argument, 0, sizeof(argument));
  argument.op = operation;
  argument.datalen = sizeof(partition);
  argument.data = &partition;
  return ioctl(disk, BLKPG, &argument) == 0;
}

// An image with one partition, on a loop device of its own, with ext4 on
// the partition mounted in the test's folder.
class LoopDisk {
 public:
  // Undoes create in reverse order: lazy unmount, drop the partition, detach the image, close.
  // Works after a partial create, since each step checks its own field.
  ~LoopDisk() {
    if (!mountPoint.empty()) umount2(mountPoint.c_str(), MNT_DETACH);
    if (FDisk != -1) {
      setPartition(FDisk, BLKPG_DEL_PARTITION, 0, 0);
      ioctl(FDisk, LOOP_CLR_FD, 0);
      close(FDisk);
    }
  }

  // "" on success, else what failed.
  std::string create(const TempFolder& folder) {
    const std::string image = folder.path("image");
    const int file = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file == -1) return "image";
    // The loop device keeps its own reference to the image.
    std::unique_ptr<int, void (*)(int*)> closeFile(new int(file), [](int* f) {
      close(*f);
      delete f;
    });
    if (ftruncate(file, kImageBytes) != 0) return "image size";
    unsigned char table[512] = {};
    // Start sector 1 MiB / 512 = 2048 and sector count (64 - 1) MiB / 512 = 129024, written into
    // the first entry of the table at byte 446.
    const uint32_t first = kPartitionStart / 512;
    const uint32_t count = (kImageBytes - kPartitionStart) / 512;
    table[446 + 4] = 0x83;
    std::memcpy(table + 446 + 8, &first, 4);
    std::memcpy(table + 446 + 12, &count, 4);
    table[510] = 0x55;
    table[511] = 0xaa;
    if (pwrite(file, table, sizeof(table), 0) != sizeof(table)) return "partition table";
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control == -1) return "loop-control";
    // Other tests may take the same free device at the same moment.
    for (int attempt = 0; attempt < 20 && FDisk == -1; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      disk = "/dev/loop" + std::to_string(number);
      const int device = open(disk.c_str(), O_RDWR | O_CLOEXEC);
      if (device == -1) continue;
      if (ioctl(device, LOOP_SET_FD, file) == 0) {
        FDisk = device;
      } else {
        close(device);
      }
    }
    close(control);
    if (FDisk == -1) return "loop device";
    struct loop_info64 info;
    std::memset(&info, 0, sizeof(info));
    // Autoclear makes the kernel detach the device once its last descriptor closes.
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(FDisk, LOOP_SET_STATUS64, &info);
    // A detached device may keep partitions of an earlier user.
    setPartition(FDisk, BLKPG_DEL_PARTITION, 0, 0);
    if (!setPartition(FDisk, BLKPG_ADD_PARTITION, kPartitionStart, kImageBytes - kPartitionStart)) {
      return "partition: " + std::string(strerror(errno));
    }
    partition = disk + "p1";
    struct stat status;
    // Waits up to about 2 seconds (2000 × 1 ms) for the partition's device node to appear.
    for (int i = 0; i < 2000 && stat(partition.c_str(), &status) != 0; ++i) usleep(1000);
    if (!runProgram({"/sbin/mkfs.ext4", "-q", "-F", partition})) return "mkfs.ext4";
    const std::string folderPath = folder.path("mnt");
    mkdir(folderPath.c_str(), 0700);
    if (mount(partition.c_str(), folderPath.c_str(), "ext4", 0, nullptr) != 0) return "mount";
    mountPoint = folderPath;
    return "";
  }

  std::string disk;
  std::string partition;
  std::string mountPoint;

 private:
  // Descriptor of the loop device, -1 until one is bound; the destructor cleans up only when it is
  // set.
  int FDisk = -1;
};

// Writes the marker into the disk's gap before its partition, noting where
// the partition was mounted meanwhile.
class MarkerWrite : public Operation {
 public:
  MarkerWrite(const std::string& partition)
      : Operation(DiagnosticSequentialWrite, "id:loop"), FPartition(partition) {}
  EResultCode prepare(QivDevice*) override { return resOK; }
  // Notes whether the partition is mounted at the moment of the write, then writes one zero-padded
  // 4096-byte block holding the marker at the 4096-aligned offset, reporting allocation or
  // short-write failure in the status.
  bool tick(int descriptor) override {
    ++ticks;
    mountedDuringTick = mountPointOf(FPartition);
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
  // "none" until a tick runs; "" after a tick means the partition was unmounted during it.
  std::string mountedDuringTick = "none";

 private:
  std::string FPartition;
};

class LoopLookup : public DeviceLookup {
 public:
  // Registers itself as the global device lookup for its lifetime, answering only for the view's
  // identifier.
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
    // Sizes in sectors: 131072 for the whole image, 129024 for the partition.
    FakePhysicalDevice* disk = devices.addPhysical({"id:loop", loop.disk, 512, kImageBytes / 512});
    disk->partitions = {"id:loop1"};
    devices.addLogical({"id:loop1", loop.partition, 512, (kImageBytes - kPartitionStart) / 512});
    view.reset(new QivPhysicalDevice(disk));
    lookup.reset(new LoopLookup(view.get()));
  }

  std::string readMarker() {
    // One byte is left unread so the buffer always ends in a terminator.
    char buffer[sizeof(kMarker)] = {};
    const int descriptor = open(loop.disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor == -1) return "";
    // Drops cached pages so the read sees what reached the device.
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    const ssize_t done = pread(descriptor, buffer, sizeof(buffer) - 1, kMarkerOffset);
    close(descriptor);
    return done > 0 ? std::string(buffer) : "";
  }

  // Members are destroyed in reverse order: the lookup before the view it points to, and the loop
  // disk, with its unmount, before the folder that holds the image and mount point.
  TempFolder folder;
  LoopDisk loop;
  FakeDeviceManager devices;
  std::unique_ptr<QivPhysicalDevice> view;
  std::unique_ptr<LoopLookup> lookup;
};

}  // namespace

// The engine must unmount the partition for the write, so the tick sees no mount point, then mount
// it again where it was.
TEST_F(LoopDeviceTest, AWriteUnmountsWritesAndMountsAgainAtTheSamePlace) {
  OperationManager manager;
  MarkerWrite* write = new MarkerWrite(loop.partition);
  manager.addOperation(write);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(write->getStatus().state, Completed);
  EXPECT_EQ(write->getStatus().result, resOK);
  EXPECT_EQ(write->mountedDuringTick, "");
  EXPECT_EQ(readMarker(), kMarker);
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
}

// An open file keeps the partition busy, so the write must fail with resBusy before any tick,
// leaving the gap unwritten and the mount in place.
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
