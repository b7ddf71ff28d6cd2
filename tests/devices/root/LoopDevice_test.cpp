// Attaches a loop device of its own to a temporary image, gives it two
// partitions, and looks at it through a full rescan of this machine's sysfs.
// Device nodes are opened only below a temporary folder that links to the
// loop device's own nodes, so no other disk is touched. Needs root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "DeviceManagerImpl.h"
#include "FileSystems.h"
#include "RawDevices.h"

namespace {

// The disk number the kernel answers for the open node: what a writer checks
// the listed one against.
uint64_t nodeSequence(const char* path) {
  Platform::LinuxRawDevices raw;
  const int descriptor = raw.open(path, false);
  if (descriptor == -1) return 0;
  uint64_t size = 0, sequence = 0;
  if (!raw.getIdentity(descriptor, size, sequence)) sequence = 0;
  raw.close(descriptor);
  return sequence;
}

const uint32_t kSectors = 16384;  // 8 MiB
const uint32_t kFirstStart = 2048, kFirstSize = 4096;
const uint32_t kSecondStart = 6144, kSecondSize = 8192;

// Attaches the image to a free loop device, tells the kernel about its two
// partitions (what partx -a does; the kernel does not scan a loop device's
// table by itself), and removes both again on the way out: detaching alone
// would leave them behind.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
    // Another program may take the free device first; ask again then.
    for (int attempt = 0; attempt < 10 && control >= 0 && file >= 0 && FDescriptor < 0; ++attempt) {
      int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      std::string node = "/dev/loop" + std::to_string(number);
      int descriptor = open(node.c_str(), O_RDWR | O_CLOEXEC);
      if (descriptor < 0) continue;
      if (ioctl(descriptor, LOOP_SET_FD, file) == 0) {
        FDescriptor = descriptor;
        FName = "loop" + std::to_string(number);
      } else {
        close(descriptor);
      }
    }
    if (file >= 0) close(file);
    if (control >= 0) close(control);
  }
  ~LoopDevice() {
    if (FDescriptor < 0) return;
    for (int number : FPartitions) partition(BLKPG_DEL_PARTITION, number, 0, 0);
    ioctl(FDescriptor, LOOP_CLR_FD, 0);
    close(FDescriptor);
  }

  bool addPartition(int number, uint32_t startSector, uint32_t sectors) {
    if (!partition(BLKPG_ADD_PARTITION, number, startSector, sectors)) return false;
    FPartitions.push_back(number);
    return true;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool attached() const { return FDescriptor >= 0; }
  const std::string& name() const { return FName; }

 private:
  bool partition(int operation, int number, uint32_t startSector, uint32_t sectors) {
    struct blkpg_partition part = {};
    part.start = static_cast<long long>(startSector) * 512;
    part.length = static_cast<long long>(sectors) * 512;
    part.pno = number;
    struct blkpg_ioctl_arg request = {};
    request.op = operation;
    request.datalen = sizeof(part);
    request.data = &part;
    return ioctl(FDescriptor, BLKPG, &request) == 0;
  }

  int FDescriptor = -1;
  std::string FName;
  std::vector<int> FPartitions;
};

}  // namespace

TEST(LoopDevice, PartitionsOfAnAttachedImageAreLinkedToTheirDisk) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/loop-control";

  TempFolder folder;
  writeWholeFile(folder.path("image"), std::string(static_cast<size_t>(kSectors) * 512, '\0'));
  LoopDevice loop(folder.path("image"));
  ASSERT_TRUE(loop.attached()) << "no free loop device";

  ASSERT_TRUE(loop.addPartition(1, kFirstStart, kFirstSize)) << strerror(errno);
  ASSERT_TRUE(loop.addPartition(2, kSecondStart, kSecondSize)) << strerror(errno);

  // Only the loop device's nodes can be opened from here.
  std::string dev = folder.path("dev");
  std::filesystem::create_directory(dev);
  for (const char* suffix : {"", "p1", "p2"})
    std::filesystem::create_symlink("/dev/" + loop.name() + suffix, dev + "/" + loop.name() + suffix);
  writeWholeFile(folder.path("mountinfo"), "22 21 0:21 / /proc rw - proc proc rw\n");

  Devices::OSX::DeviceManagerImpl manager(
      "/sys", dev, std::make_unique<Platform::MountedFileSystems>(folder.path("mountinfo"), "/sys"));
  ASSERT_EQ(manager.rescanDevices(), resOK);

  Devices::PhysicalDevice* disk = nullptr;
  for (int i = 0; i < manager.getPhysicalDeviceCount(); ++i)
    if (dev + "/" + loop.name() == manager.getPhysicalDevice(i)->getUniquePath())
      disk = manager.getPhysicalDevice(i);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->getBusType(), Devices::btLoopback);
  EXPECT_EQ(disk->getBlockSize(), 512u);
  EXPECT_EQ(disk->getBlockCount(), kSectors);
  EXPECT_EQ(disk->getDiskSequence(), nodeSequence(disk->getUniquePath()));
  ASSERT_EQ(disk->getLogicalDeviceCount(), 2);

  const uint32_t sizes[] = {kFirstSize, kSecondSize};
  for (int i = 0; i < 2; ++i) {
    Devices::LogicalDevice* partition = manager.findLogicalDevice(disk->getLogicalDeviceIdentifier(i));
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->getUniquePath(), dev + "/" + loop.name() + "p" + std::to_string(i + 1));
    EXPECT_EQ(partition->getBlockCount(), sizes[i]);
    ASSERT_EQ(partition->getPhysicalDeviceCount(), 1);
    EXPECT_STREQ(partition->getPhysicalDeviceIdentifier(0), disk->getIdentifier());
    EXPECT_TRUE(partition->isReady());
    EXPECT_EQ(partition->getDiskSequence(), disk->getDiskSequence());
  }
}
