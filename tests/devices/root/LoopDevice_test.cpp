// Attaches loop devices of its own to temporary images, gives one two
// partitions, and looks at them through a full rescan of this machine's
// sysfs. Device nodes are opened only below a temporary folder that holds
// links to, or nodes of, the loop devices' own nodes, so no other disk is
// touched. Needs root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"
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
  uint64_t size = 0, sequence = 0, start = 0;
  if (!raw.getIdentity(descriptor, size, sequence, start)) sequence = 0;
  raw.close(descriptor);
  return sequence;
}

const uint32_t kSectors = 16384;  // 8 MiB
const uint32_t kFirstStart = 2048, kFirstSize = 4096;
const uint32_t kSecondStart = 6144, kSecondSize = 8192;

// Attaches the image to a free loop device, tells the kernel about its two
// partitions (what partx -a does; the kernel does not scan a loop device's
// table by itself), and removes both again on the way out, after whatever
// is mounted from it: detaching alone would leave them behind.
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
        FBinding = LoopTest::loopBindingOf(FName);
      } else {
        close(descriptor);
      }
    }
    if (file >= 0) close(file);
    if (control >= 0) close(control);
  }
  ~LoopDevice() {
    if (FDescriptor >= 0) LoopTest::detachLoop(FDescriptor, "/dev/" + FName, FBinding, FPartitions);
  }

  bool addPartition(int number, uint32_t startSector, uint32_t sectors) {
    if (!partition(BLKPG_ADD_PARTITION, number, startSector, sectors)) return false;
    FPartitions.push_back(number);
    return true;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Takes the size its file has now, as losetup -c does.
  bool setCapacity() { return ioctl(FDescriptor, LOOP_SET_CAPACITY, 0) == 0; }

  // Detaches the image and attaches another to the same device, as losetup
  // -d and then losetup on the same node do: the kernel numbers the disk
  // anew. The detach ends once the last opener (a probe the system set
  // off) has closed the device; until then the attach is refused.
  bool attachAnew(const std::string& image) {
    for (int number : FPartitions) partition(BLKPG_DEL_PARTITION, number, 0, 0);
    FPartitions.clear();
    if (ioctl(FDescriptor, LOOP_CLR_FD, 0) != 0) return false;
    close(FDescriptor);
    FDescriptor = -1;
    const int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
    for (int attempt = 0; attempt < 10000 && file >= 0 && FDescriptor < 0; ++attempt) {
      const int descriptor = open(("/dev/" + FName).c_str(), O_RDWR | O_CLOEXEC);
      if (descriptor >= 0 && ioctl(descriptor, LOOP_SET_FD, file) == 0) {
        FDescriptor = descriptor;
        FBinding = LoopTest::loopBindingOf(FName);
        break;
      }
      if (descriptor >= 0) close(descriptor);
      usleep(1000);
    }
    if (file >= 0) close(file);
    return FDescriptor >= 0;
  }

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
  std::string FBinding;
  std::string FName;
  std::vector<int> FPartitions;
};

// The device number of a node, once the system has made it.
dev_t nodeNumber(const std::string& path) {
  struct stat status;
  for (int i = 0; i < 2000 && stat(path.c_str(), &status) != 0; ++i) usleep(1000);
  return stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode) ? status.st_rdev : 0;
}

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

// What a volume holds is read from the volume, mounted or not, through the
// node the registry found: a partitioned disk with a mounted ext4 "Data"
// and a FAT "USB", and a disk without partitions holding a FAT over its
// whole. A link planted in the node's place, or a node of another device,
// is not read.
TEST(LoopDevice, VolumesGoByTheNamesTheirFileSystemsGiveThem) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/loop-control";
  if (access("/sbin/mkfs.ext4", X_OK) != 0 || access("/sbin/mkfs.vfat", X_OK) != 0)
    GTEST_SKIP() << "needs mkfs.ext4 and mkfs.vfat";

  TempFolder folder;
  const uint32_t sectors = 65536, dataStart = 2048, dataSize = 32768, usbStart = 34816,
                 usbSize = 28672;
  writeWholeFile(folder.path("disk"), "");
  std::filesystem::resize_file(folder.path("disk"), uint64_t(sectors) * 512);
  writeWholeFile(folder.path("whole"), "");
  std::filesystem::resize_file(folder.path("whole"), 16u << 20);
  LoopDevice disk(folder.path("disk"));
  LoopDevice whole(folder.path("whole"));
  ASSERT_TRUE(disk.attached() && whole.attached()) << "no free loop device";
  ASSERT_TRUE(disk.addPartition(1, dataStart, dataSize)) << strerror(errno);
  ASSERT_TRUE(disk.addPartition(2, usbStart, usbSize)) << strerror(errno);
  const std::string data = disk.name() + "p1", usb = disk.name() + "p2";
  std::map<std::string, dev_t> numbers;
  for (const std::string& name : {disk.name(), data, usb, whole.name()}) {
    numbers[name] = nodeNumber("/dev/" + name);
    ASSERT_NE(numbers[name], 0u) << name;
  }
  ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", "-L", "Data", "/dev/" + data}));
  ASSERT_TRUE(runProgram({"/sbin/mkfs.vfat", "-n", "USB", "/dev/" + usb}));
  ASSERT_TRUE(runProgram({"/sbin/mkfs.vfat", "/dev/" + whole.name()}));
  std::filesystem::create_directory(folder.path("mnt"));
  ASSERT_EQ(mount(("/dev/" + data).c_str(), folder.path("mnt").c_str(), "ext4", 0, nullptr), 0)
      << strerror(errno);

  // Nodes of these devices only, made here.
  const std::string dev = folder.path("dev");
  std::filesystem::create_directory(dev);
  for (const auto& node : numbers)
    ASSERT_EQ(mknod((dev + "/" + node.first).c_str(), S_IFBLK | 0600, node.second), 0);

  Devices::OSX::DeviceManagerImpl manager(
      "/sys", dev, std::make_unique<Platform::MountedFileSystems>("/proc/self/mountinfo", "/sys"));
  ASSERT_EQ(manager.rescanDevices(), resOK);
  auto volume = [&](const std::string& name) -> Devices::LogicalDevice* {
    for (int i = 0; i < manager.getLogicalDeviceCount(); ++i)
      if (dev + "/" + name == manager.getLogicalDevice(i)->getUniquePath())
        return manager.getLogicalDevice(i);
    return nullptr;
  };
  struct Case {
    std::string name, label, type;
    bool mounted;
  };
  const Case cases[] = {
      {data, "Data", "ext4", true},
      {usb, "USB", "vfat", false},
      // No label: the node's name, not the disk's model.
      {whole.name(), whole.name(), "vfat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Devices::LogicalDevice* device = volume(c.name);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isFormatted());
    EXPECT_STREQ(device->getVolumeLabel(), c.label.c_str());
    EXPECT_STREQ(device->getFileSystemType(), c.type.c_str());
    EXPECT_STRNE(device->getVolumeSerial(), "");
    EXPECT_EQ(device->getMountCount(), c.mounted ? 1 : 0);
    EXPECT_FALSE(device->isSwapInUse());
  }
  // The file system's own figures: a fresh ext4 already uses some blocks.
  struct statvfs figures;
  ASSERT_EQ(statvfs(folder.path("mnt").c_str(), &figures), 0);
  Devices::LogicalDevice* dataVolume = volume(data);
  EXPECT_EQ(dataVolume->getUsedBlockCount(),
            (figures.f_blocks - figures.f_bfree) * figures.f_frsize / 512);
  EXPECT_GT(dataVolume->getUsedBlockCount(), 0u);

  // A link planted where the node was, and a node of another device, are
  // not read: the volumes hold nothing that can be shown.
  std::filesystem::remove(dev + "/" + usb);
  std::filesystem::create_symlink("/dev/" + usb, dev + "/" + usb);
  std::filesystem::remove(dev + "/" + whole.name());
  ASSERT_EQ(mknod((dev + "/" + whole.name()).c_str(), S_IFBLK | 0600, numbers[data]), 0);
  ASSERT_EQ(manager.rescanDevices(), resOK);
  for (const std::string& name : {usb, whole.name()}) {
    SCOPED_TRACE(name);
    ASSERT_NE(volume(name), nullptr);
    EXPECT_FALSE(volume(name)->isFormatted());
    EXPECT_STREQ(volume(name)->getVolumeLabel(), name.c_str());
    EXPECT_STREQ(volume(name)->getFileSystemType(), "");
  }
}

// A label need not be UTF-8: DOS wrote a FAT label in its code page ("MÜLL"
// in code page 850, which no tool here writes: mkfs.vfat names the volume
// with a stand-in and its two copies, in the boot sector and the root
// folder, are then given the bytes), and an ext4 label may hold any byte.
// The volume goes by that label, byte for byte, not by its node's name.
TEST(LoopDevice, ALabelThatIsNotUTF8IsTheVolumesName) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/loop-control";
  if (access("/sbin/mkfs.ext4", X_OK) != 0 || access("/sbin/mkfs.vfat", X_OK) != 0 ||
      access("/sbin/e2label", X_OK) != 0)
    GTEST_SKIP() << "needs mkfs.ext4, mkfs.vfat and e2label";

  TempFolder folder;
  const std::string fat = folder.path("fat"), ext = folder.path("ext");
  for (const std::string& image : {fat, ext}) {
    writeWholeFile(image, "");
    std::filesystem::resize_file(image, 16u << 20);
  }
  ASSERT_TRUE(runProgram({"/sbin/mkfs.vfat", "-n", "M_LL", fat}));
  std::string content = readWholeFile(fat);
  const std::string standIn = "M_LL       ", label = "M\x9ALL       ";
  int copies = 0;
  for (size_t at = content.find(standIn); at != std::string::npos; at = content.find(standIn, at)) {
    content.replace(at, label.size(), label);
    ++copies;
  }
  ASSERT_EQ(copies, 2) << "the boot sector's and the root folder's";
  writeWholeFile(fat, content);
  ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", ext}));
  ASSERT_TRUE(runProgram({"/sbin/e2label", ext, "Caf\xE9"}));

  LoopDevice fatLoop(fat);
  LoopDevice extLoop(ext);
  ASSERT_TRUE(fatLoop.attached() && extLoop.attached()) << "no free loop device";
  const std::string dev = folder.path("dev");
  std::filesystem::create_directory(dev);
  for (const std::string& name : {fatLoop.name(), extLoop.name()}) {
    const dev_t number = nodeNumber("/dev/" + name);
    ASSERT_NE(number, 0u) << name;
    ASSERT_EQ(mknod((dev + "/" + name).c_str(), S_IFBLK | 0600, number), 0);
  }
  writeWholeFile(folder.path("mountinfo"), "22 21 0:21 / /proc rw - proc proc rw\n");

  Devices::OSX::DeviceManagerImpl manager(
      "/sys", dev, std::make_unique<Platform::MountedFileSystems>(folder.path("mountinfo"), "/sys"));
  ASSERT_EQ(manager.rescanDevices(), resOK);
  const struct {
    std::string name, label, type;
  } cases[] = {{fatLoop.name(), "M\x9ALL", "vfat"}, {extLoop.name(), "Caf\xE9", "ext4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Devices::LogicalDevice* volume = nullptr;
    for (int i = 0; i < manager.getLogicalDeviceCount(); ++i)
      if (dev + "/" + c.name == manager.getLogicalDevice(i)->getUniquePath()) volume = manager.getLogicalDevice(i);
    ASSERT_NE(volume, nullptr);
    EXPECT_STREQ(volume->getFileSystemType(), c.type.c_str());
    EXPECT_EQ(std::string(volume->getVolumeLabel()), c.label);
  }
}

// A loop device the list knows is read again by every rescan: set to the
// new size of its grown file (losetup -c), it shows that size under the
// same disk sequence; attached anew to another file, it shows that file's
// size and volume under a new sequence, and its old partition is gone. The
// disk keeps its object throughout.
TEST(LoopDevice, ARescanShowsTheMediumAsItIsNow) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/loop-control";
  if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";

  TempFolder folder;
  const std::string first = folder.path("first"), second = folder.path("second");
  writeWholeFile(first, "");
  std::filesystem::resize_file(first, 32u << 20);
  writeWholeFile(second, "");
  std::filesystem::resize_file(second, 64u << 20);
  ASSERT_TRUE(runProgram({"/sbin/mkfs.vfat", "-n", "SECOND", second}));
  LoopDevice loop(first);
  ASSERT_TRUE(loop.attached()) << "no free loop device";
  ASSERT_TRUE(loop.addPartition(1, kFirstStart, kFirstSize)) << strerror(errno);
  const std::string partitionName = loop.name() + "p1";

  // Nodes of this device only, made here; the disk's number stays its own
  // when it is attached anew.
  const std::string dev = folder.path("dev");
  std::filesystem::create_directory(dev);
  for (const std::string& name : {loop.name(), partitionName}) {
    const dev_t number = nodeNumber("/dev/" + name);
    ASSERT_NE(number, 0u) << name;
    ASSERT_EQ(mknod((dev + "/" + name).c_str(), S_IFBLK | 0600, number), 0) << strerror(errno);
  }
  writeWholeFile(folder.path("mountinfo"), "22 21 0:21 / /proc rw - proc proc rw\n");
  Devices::OSX::DeviceManagerImpl manager(
      "/sys", dev, std::make_unique<Platform::MountedFileSystems>(folder.path("mountinfo"), "/sys"));
  const auto listed = [&]() -> Devices::PhysicalDevice* {
    for (int i = 0; i < manager.getPhysicalDeviceCount(); ++i)
      if (dev + "/" + loop.name() == manager.getPhysicalDevice(i)->getUniquePath())
        return manager.getPhysicalDevice(i);
    return nullptr;
  };
  const auto volumes = [&](Devices::PhysicalDevice* disk) {
    std::vector<std::string> names;
    for (int i = 0; i < disk->getLogicalDeviceCount(); ++i) {
      Devices::LogicalDevice* volume = manager.findLogicalDevice(disk->getLogicalDeviceIdentifier(i));
      names.push_back(volume == nullptr ? "?"
                                        : std::string(volume->getUniquePath()).substr(dev.size() + 1) +
                                              " " + volume->getVolumeLabel() + " " +
                                              std::to_string(volume->getBlockCount()));
    }
    return names;
  };
  ASSERT_EQ(manager.rescanDevices(), resOK);
  Devices::PhysicalDevice* disk = listed();
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->getBlockCount(), 65536u);
  const uint64_t sequence = disk->getDiskSequence();
  EXPECT_EQ(sequence, nodeSequence(disk->getUniquePath()));
  EXPECT_EQ(volumes(disk), (std::vector<std::string>{partitionName + " " + partitionName + " " +
                                                     std::to_string(kFirstSize)}));

  std::filesystem::resize_file(first, 40u << 20);
  ASSERT_TRUE(loop.setCapacity()) << strerror(errno);
  ASSERT_EQ(manager.rescanDevices(), resOK);
  ASSERT_EQ(listed(), disk);
  EXPECT_EQ(disk->getBlockCount(), 81920u);
  EXPECT_EQ(disk->getDiskSequence(), sequence);
  EXPECT_EQ(volumes(disk), (std::vector<std::string>{partitionName + " " + partitionName + " " +
                                                     std::to_string(kFirstSize)}));

  ASSERT_TRUE(loop.attachAnew(second)) << strerror(errno);
  ASSERT_EQ(manager.rescanDevices(), resOK);
  ASSERT_EQ(listed(), disk);
  EXPECT_EQ(disk->getBlockCount(), 131072u);
  EXPECT_EQ(disk->getDiskSequence(), nodeSequence(disk->getUniquePath()));
  if (sequence != 0) {
    EXPECT_NE(disk->getDiskSequence(), sequence);
  }
  EXPECT_EQ(volumes(disk), (std::vector<std::string>{loop.name() + " SECOND 131072"}));
}
