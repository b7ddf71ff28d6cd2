#include "DeviceManagerImpl.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <sstream>

#include "../src/ChildReaper.h"
#include "../src/FileTestSupport.h"
#include "../src/LogCapture.h"
#include "BlockReader.h"
#include "FileSystems.h"
#include "FixtureVolumeProbe.h"
#include "Log.h"
#include "Paths.h"
#include "VolumeProbe.h"

using namespace Devices;
using Devices::OSX::DeviceManagerImpl;

namespace {

const std::string kSys = QIV_FIXTURES "/sysfs";
const std::string kMounts = QIV_FIXTURES "/mountinfo/devices";
const std::string kSdb =
    "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";

// What every device file system tells of its figures: 1000 blocks of 4096
// bytes, 300 free, 200 of them free to users.
Devices::OSX::FileSystemFigures fixtureFigures() {
  Devices::OSX::FileSystemFigures figures;
  figures.blockSize = 4096;
  figures.ioSize = 4096;
  figures.blocks = 1000;
  figures.freeBlocks = 300;
  figures.availableBlocks = 200;
  return figures;
}

template <typename T>
std::string dump(const T& device) {
  std::stringstream stream;
  {
    Log::ValueWriter writer(stream);
    Log::LogValue<T>(device).write(writer);
  }
  return stream.str();
}

std::string nameOf(const char* uniquePath) {
  std::string path = uniquePath;
  return path.substr(path.rfind('/') + 1);
}

class DeviceLayer : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(folder.path("dev")); }

  // Over a probe of the test's own, else one whose volumes hold nothing;
  // either tells the figures of every file system asked as fixtureFigures.
  void scan(const std::string& sysRoot = kSys, const std::string& mounts = kMounts,
            Platform::VolumeProbe* probe = nullptr) {
    Platform::VolumeProbe* reads = probe != nullptr ? probe : &ownProbe;
    if (auto* fixture = dynamic_cast<Platform::FixtureVolumeProbe*>(reads)) fixture->setFigures(fixtureFigures());
    manager = std::make_unique<DeviceManagerImpl>(sysRoot, folder.path("dev"),
                                                  std::make_unique<Platform::MountedFileSystems>(mounts, sysRoot),
                                                  reads);
    EXPECT_EQ(manager->rescanDevices(), resOK);
  }
  Platform::FixtureVolumeProbe ownProbe;

  PhysicalDevice* disk(const std::string& name) const {
    for (int i = 0; i < manager->getPhysicalDeviceCount(); ++i)
      if (nameOf(manager->getPhysicalDevice(i)->getUniquePath()) == name)
        return manager->getPhysicalDevice(i);
    return nullptr;
  }

  LogicalDevice* volume(const std::string& name) const {
    for (int i = 0; i < manager->getLogicalDeviceCount(); ++i)
      if (nameOf(manager->getLogicalDevice(i)->getUniquePath()) == name)
        return manager->getLogicalDevice(i);
    return nullptr;
  }

  // The kernel names of a disk's volumes, or of a volume's disks.
  std::string volumesOf(const PhysicalDevice* device) const {
    std::string names;
    for (int i = 0; i < device->getLogicalDeviceCount(); ++i) {
      LogicalDevice* linked = manager->findLogicalDevice(device->getLogicalDeviceIdentifier(i));
      names += (names.empty() ? "" : " ") + (linked ? nameOf(linked->getUniquePath()) : "?");
    }
    return names;
  }

  std::string disksOf(const LogicalDevice* device) const {
    std::string names;
    for (int i = 0; i < device->getPhysicalDeviceCount(); ++i) {
      PhysicalDevice* linked = manager->findPhysicalDevice(device->getPhysicalDeviceIdentifier(i));
      names += (names.empty() ? "" : " ") + (linked ? nameOf(linked->getUniquePath()) : "?");
    }
    return names;
  }

  // The number the fixture's kernel gives the node of a disk or a volume
  // (its uevent's MAJOR and MINOR): the one a reader must find at the path.
  static dev_t numberOf(const std::string& name) {
    static const std::map<std::string, dev_t> numbers = {
        {"dm-0", makedev(253, 0)},    {"loop1", makedev(7, 1)},       {"loop10", makedev(7, 10)},
        {"loop10p1", makedev(259, 5)}, {"mmcblk0", makedev(179, 0)},  {"mmcblk0p1", makedev(179, 1)},
        {"nvme0n1", makedev(259, 0)}, {"nvme0n1p1", makedev(259, 1)}, {"nvme0n1p2", makedev(259, 2)},
        {"sda", makedev(8, 0)},       {"sda1", makedev(8, 1)},        {"sdb", makedev(8, 16)},
        {"sdb1", makedev(8, 17)},     {"sdb2", makedev(8, 18)},       {"sdd", makedev(8, 48)},
        {"sr0", makedev(11, 0)},      {"vda", makedev(254, 0)}};
    return numbers.at(name);
  }

  std::vector<std::string> names(bool physical) const {
    std::vector<std::string> result;
    int count = physical ? manager->getPhysicalDeviceCount() : manager->getLogicalDeviceCount();
    for (int i = 0; i < count; ++i)
      result.push_back(nameOf(physical ? manager->getPhysicalDevice(i)->getUniquePath()
                                       : manager->getLogicalDevice(i)->getUniquePath()));
    return result;
  }

  // Made first, gone last: the children that the manager's volume probe
  // gave up on go with the test.
  ChildReaper reaper;
  TempFolder folder;
  std::unique_ptr<DeviceManagerImpl> manager;
};

}  // namespace

TEST_F(DeviceLayer, DisksShowTheirKindBusIdentityGeometryAndVolumes) {
  scan();
  struct Case {
    const char* name;
    EPhysicalDeviceType type;
    EBusType bus;
    const char* vendor;
    const char* model;
    const char* revision;
    const char* serial;
    uint16_t vid, pid;
    uint32_t blockSize;
    uint64_t blockCount;
    bool readOnly;
    const char* volumes;
    uint64_t sequence;
  };
  const Case cases[] = {
      {"dm-0", pdtFixedDisk, btLoopback, "", "vg-root", "", "", 0, 0, 512, 16777216, false, "dm-0",
       30},
      {"loop1", pdtFixedDisk, btLoopback, "", "loop1", "", "", 0, 0, 512, 2048, false, "loop1", 21},
      {"loop10", pdtFixedDisk, btLoopback, "", "loop10", "", "", 0, 0, 512, 8192, false,
       "loop10p1", 22},
      {"mmcblk0", pdtFixedDisk, btUnknown, "", "SD32G", "", "", 0, 0, 512, 62333952, false,
       "mmcblk0p1", 0},
      {"nvme0n1", pdtFixedDisk, btUnknown, "", "Samsung SSD 970 EVO Plus 1TB", "2B2QEXM7",
       "S4EWNX0R123456", 0, 0, 512, 1953525168, false, "nvme0n1p1 nvme0n1p2", 4},
      // 512-byte sectors counted in the disk's own 4096-byte blocks.
      {"sda", pdtFixedDisk, btSATA, "ATA", "WDC WD10EZEX-08W", "1A01", "WD-WCC6Y1234567", 0, 0,
       4096, 244190646, false, "sda1", 3},
      {"sdb", pdtRemovableDisk, btUSB, "SanDisk", "Cruzer Blade", "1.00", "4C530001230101116543",
       0x0781, 0x5567, 512, 31266816, false, "sdb1 sdb2", 12},
      {"sdd", pdtRemovableDisk, btUSB, "", "sdd", "", "", 0, 0x1234, 512, 4096, false, "sdd", 0},
      {"sr0", pdtCDDVD, btSATA, "HL-DT-ST", "DVDRAM GH24NSD1", "LG00", "", 0, 0, 2048, 344064,
       true, "sr0", 0},
      {"vda", pdtFixedDisk, btUnknown, "0x1af4", "vda", "", "virtio-disk-01", 0, 0, 512, 41943040,
       false, "vda", 9},
  };
  // sdc's size is not a number: it is not listed.
  ASSERT_EQ(manager->getPhysicalDeviceCount(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < manager->getPhysicalDeviceCount(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    PhysicalDevice* device = manager->getPhysicalDevice(i);
    EXPECT_EQ(device->getUniquePath(), folder.path("dev/") + c.name);
    EXPECT_EQ(device->getDeviceType(), c.type);
    EXPECT_EQ(device->getBusType(), c.bus);
    EXPECT_STREQ(device->getHardwareVendor(), c.vendor);
    EXPECT_STREQ(device->getHardwareModel(), c.model);
    EXPECT_STREQ(device->getHardwareRevision(), c.revision);
    EXPECT_STREQ(device->getHardwareSerial(), c.serial);
    EXPECT_EQ(device->getUSBVID(), c.vid);
    EXPECT_EQ(device->getUSBPID(), c.pid);
    EXPECT_EQ(device->getBlockSize(), c.blockSize);
    EXPECT_EQ(device->getBlockCount(), c.blockCount);
    EXPECT_EQ(device->isReadOnly(), c.readOnly);
    EXPECT_TRUE(device->isReady());
    EXPECT_EQ(volumesOf(device), c.volumes);
    // The kernel's disk number, 0 where it gives none.
    EXPECT_EQ(device->getDiskSequence(), c.sequence);
    // The number its node must have, as the kernel lists it.
    EXPECT_EQ(device->getDeviceNumber(), numberOf(c.name));
  }
}

TEST_F(DeviceLayer, VolumesShowTheirKindLabelMountsAndTheMediumsGeometry) {
  scan();
  struct Case {
    const char* name;
    ELogicalDeviceType type;
    const char* label;
    const char* mounts;
    uint32_t blockSize;
    uint64_t blockCount;
    uint64_t free, reserved;
    const char* disks;
    uint64_t sequence;
  };
  // A mounted volume keeps its medium's geometry; the file system's free
  // figures (200 and 100 blocks of 4096 bytes) and its preferred transfer
  // (one block of 4096 bytes) are counted in the medium's blocks, and so
  // are the 700 blocks not free to anyone, which are used. Without a
  // file-system label a volume goes by its partition's name, else by its
  // node's name; a volume that is a whole disk never by the disk's model.
  const Case cases[] = {
      {"dm-0", ldtFixedDisk, "dm-0", "/home /srv", 512, 16777216, 1600, 800, "dm-0", 30},
      {"loop1", ldtFixedDisk, "loop1", "", 512, 2048, 0, 0, "loop1", 21},
      {"loop10p1", ldtFixedDisk, "loop10p1", "", 512, 6144, 0, 0, "loop10", 22},
      {"mmcblk0p1", ldtFixedDisk, "mmcblk0p1", "", 512, 62325760, 0, 0, "mmcblk0", 0},
      {"nvme0n1p1", ldtFixedDisk, "EFI System Partition", "", 512, 1048576, 0, 0, "nvme0n1", 4},
      {"nvme0n1p2", ldtFixedDisk, "system", "", 512, 1952474112, 0, 0, "nvme0n1", 4},
      {"sda1", ldtFixedDisk, "sda1", "", 4096, 244190208, 0, 0, "sda", 3},
      {"sdb1", ldtRemovableDisk, "sdb1", "/media/usb stick", 512, 2097152, 1600, 800, "sdb", 12},
      {"sdb2", ldtRemovableDisk, "sdb2", "", 512, 29167616, 0, 0, "sdb", 12},
      {"sdd", ldtRemovableDisk, "sdd", "", 512, 4096, 0, 0, "sdd", 0},
      {"sr0", ldtCDDVD, "sr0", "", 2048, 344064, 0, 0, "sr0", 0},
      {"vda", ldtFixedDisk, "vda", "/", 512, 41943040, 1600, 800, "vda", 9},
  };
  ASSERT_EQ(manager->getLogicalDeviceCount(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < manager->getLogicalDeviceCount(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    LogicalDevice* device = manager->getLogicalDevice(i);
    EXPECT_EQ(nameOf(device->getUniquePath()), c.name);
    EXPECT_EQ(device->getDeviceType(), c.type);
    EXPECT_STREQ(device->getVolumeLabel(), c.label);
    std::string mounts;
    for (int m = 0; m < device->getMountCount(); ++m)
      mounts += (m ? " " : "") + std::string(device->getMountPoint(m));
    EXPECT_EQ(mounts, c.mounts);
    EXPECT_EQ(device->isFormatted(), *c.mounts != '\0');
    EXPECT_EQ(device->getBlockSize(), c.blockSize);
    EXPECT_EQ(device->getBlockCount(), c.blockCount);
    EXPECT_EQ(device->getOptimalBlockCount(), *c.mounts != '\0' ? 4096u / c.blockSize : 0u);
    EXPECT_EQ(device->getFreeBlockCount(), c.free);
    EXPECT_EQ(device->getFreeReservedBlockCount(), c.reserved);
    EXPECT_EQ(device->getUsedBlockCount(), *c.mounts != '\0' ? 5600u : 0u);
    // Nothing here carries a signature: the mounted type is all there is.
    EXPECT_STREQ(device->getFileSystemType(),
                 *c.mounts == '\0' ? "" : std::string(c.name) == "sdb1" ? "vfat" : "ext4");
    EXPECT_EQ(disksOf(device), c.disks);
    // A partition carries its disk's number.
    EXPECT_EQ(device->getDiskSequence(), c.sequence);
    EXPECT_EQ(device->getDeviceNumber(), numberOf(c.name));
    // A volume is never the same registry entry as its disk.
    PhysicalDevice* holder = manager->findPhysicalDevice(device->getPhysicalDeviceIdentifier(0));
    ASSERT_NE(holder, nullptr);
    EXPECT_STRNE(device->getIdentifier(), holder->getIdentifier());
  }
}

// What a volume holds comes from its own signature, mounted or not; the
// probe reads the node the registry found, by the registry's device number.
TEST_F(DeviceLayer, VolumesGoByTheirFileSystemsLabelAndSayWhatTheyHold) {
  const std::string dev = folder.path("dev");
  Platform::FixtureVolumeProbe probe;
  probe.setVolume(dev + "/sdb2", {"ext4", "Data", "0b7e4c21-5d1a-4f3b-9c55-2f1d8e6a7b90"});
  probe.setVolume(dev + "/sdb1", {"vfat", "USB", "4A2C-19F0"});
  probe.setVolume(dev + "/nvme0n1p1", {"vfat", "", "1234-5678"});
  // Labels that are no one-line text, or would turn the text around them,
  // give way to the next name.
  probe.setVolume(dev + "/sdd", {"exfat", "Camera\nRoll", ""});
  probe.setVolume(dev + "/sr0", {"iso9660", "\x9A\xE2\x80\xAE" "atad", ""});
  // Labels that are not UTF-8 are the volume's all the same, byte for byte
  // (the windows show U+FFFD for such a byte): "MÜLL" written by DOS (code
  // page 850), and one in Latin-1.
  probe.setVolume(dev + "/mmcblk0p1", {"vfat", "M\x9ALL", "1A2B-3C4D"});
  probe.setVolume(dev + "/sda1", {"ntfs", "Dat\xE9n", "bad\x01uuid"});
  probe.setSwapInUse(makedev(259, 5));  // loop10p1
  scan(kSys, kMounts, &probe);
  struct Case {
    const char* name;
    bool formatted;
    const char* type;
    const char* label;
    const char* serial;
    uint64_t used;
  };
  const Case cases[] = {
      {"sdb2", true, "ext4", "Data", "0b7e4c21-5d1a-4f3b-9c55-2f1d8e6a7b90", 0},
      {"sdb1", true, "vfat", "USB", "4A2C-19F0", 5600},
      {"nvme0n1p1", true, "vfat", "EFI System Partition", "1234-5678", 0},
      {"sdd", true, "exfat", "sdd", "", 0},
      {"sr0", true, "iso9660", "sr0", "", 0},
      {"mmcblk0p1", true, "vfat", "M\x9ALL", "1A2B-3C4D", 0},
      {"sda1", true, "ntfs", "Dat\xE9n", "", 0},
      // Mounted, but its node tells nothing: the mount table's type.
      {"vda", true, "ext4", "vda", "", 5600},
      {"loop1", false, "", "loop1", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogicalDevice* device = volume(c.name);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->isSwapInUse());
    EXPECT_FALSE(device->isSwapPerhapsInUse());
    EXPECT_EQ(device->isFormatted(), c.formatted);
    EXPECT_STREQ(device->getFileSystemType(), c.type);
    EXPECT_STREQ(device->getVolumeLabel(), c.label);
    EXPECT_STREQ(device->getVolumeSerial(), c.serial);
    EXPECT_EQ(device->getUsedBlockCount(), c.used);
  }
  const std::vector<std::string>& calls = probe.getCalls();
  for (const std::string& call : {dev + "/sdb2 8:18", dev + "/vda 254:0", dev + "/sr0 11:0"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  // The system swaps to the volume with that number.
  EXPECT_TRUE(volume("loop10p1")->isSwapInUse());

  // A rescan reads each volume again: one formatted since says what it holds
  // now, one wiped holds nothing any more.
  LogicalDevice* loop1 = volume("loop1");
  probe.setVolume(dev + "/loop1", {"vfat", "NEW", "0000-0001"});
  probe.removeVolume(dev + "/sdb2");
  EXPECT_EQ(manager->rescanDevices(), resOK);
  EXPECT_EQ(volume("loop1"), loop1);
  EXPECT_TRUE(loop1->isFormatted());
  EXPECT_STREQ(loop1->getFileSystemType(), "vfat");
  EXPECT_STREQ(loop1->getVolumeLabel(), "NEW");
  EXPECT_FALSE(volume("sdb2")->isFormatted());
  EXPECT_STREQ(volume("sdb2")->getFileSystemType(), "");
  EXPECT_STREQ(volume("sdb2")->getVolumeLabel(), "sdb2");

  // Where the system swaps to an area whose device is not known, every
  // volume not known to hold swap may be one it swaps to.
  probe.setSwapUnplaced();
  EXPECT_EQ(manager->rescanDevices(), resOK);
  EXPECT_TRUE(volume("loop10p1")->isSwapInUse());
  EXPECT_FALSE(volume("loop10p1")->isSwapPerhapsInUse());
  for (const char* name : {"sdb2", "loop1", "vda"}) {
    EXPECT_FALSE(volume(name)->isSwapInUse()) << name;
    EXPECT_TRUE(volume(name)->isSwapPerhapsInUse()) << name;
  }
}

TEST_F(DeviceLayer, DumpsShowEveryField) {
  scan();
  const std::string dev = folder.path("dev");
  EXPECT_EQ(dump(*disk("sdb")),
            "[PhysicalDeviceImpl: DeviceClass=dcPhysical Identifier=" + kSdb + " UniquePath=" + dev +
                "/sdb PropertyIdentifier=" + kSdb +
                " ReadAccess=1 WriteAccess=1 ReadOnly=0 Ready=1 BlockSize=512 BlockCount=31266816 "
                "OptimalBlockCount=0 DeviceType=pdtRemovableDisk HardwareVendor=SanDisk "
                "HardwareModel='Cruzer Blade' HardwareSerial=4C530001230101116543 "
                "HardwareRevision=1.00 MediaSerial= "
                "DevicePresent=1 MediaPresent=1 BusType=btUSB PortNumber=0 USBVID=1921 USBPID=21863]");
  const std::string sdb1 = kSdb + "/driver/media/partitions/sdb1";
  EXPECT_EQ(dump(*volume("sdb1")),
            "[LogicalDeviceImpl: DeviceClass=dcLogical Identifier=" + sdb1 + " UniquePath=" + dev +
                "/sdb1 PropertyIdentifier=" + sdb1 +
                " ReadAccess=1 WriteAccess=1 ReadOnly=0 Ready=1 BlockSize=512 BlockCount=2097152 "
                "OptimalBlockCount=8 DeviceType=ldtRemovableDisk VolumeLabel=sdb1 VolumeSerial= "
                "Formatted=1 FreeBlockCount=1600 UsedBlockCount=5600 FreeReservedBlockCount=800]");
}

TEST_F(DeviceLayer, RescanLogsTheScanAndWhyADiskIsLeftOut) {
  LogTest::ScopedLogCapture capture;
  scan();
  std::vector<std::string> scanLines, sizeLines;
  for (const auto& record : capture.records()) {
    if (record.file == "devices/DeviceManagerImpl" && record.message.find("Scan") == 0)
      scanLines.push_back(record.message);
    if (record.file == "devices/PhysicalDeviceImpl" &&
        record.message.find("Can't find a Size property. ") == 0) {
      sizeLines.push_back(record.message);
      EXPECT_NE(record.message.find("FIOObject=[MacIOObject: Name=sdc"), std::string::npos);
      EXPECT_NE(record.message.find("BSDClient=[MacIOObject:"), std::string::npos);
    }
  }
  EXPECT_EQ(scanLines,
            (std::vector<std::string>{"Scanning devices", "Scanned devices, have 10 physical and 12 logical"}));
  EXPECT_EQ(sizeLines.size(), 1u);
}

TEST_F(DeviceLayer, LookupsAnswerNullOutOfRange) {
  scan();
  EXPECT_EQ(manager->getPhysicalDevice(-1), nullptr);
  EXPECT_EQ(manager->getPhysicalDevice(manager->getPhysicalDeviceCount()), nullptr);
  EXPECT_EQ(manager->getLogicalDevice(manager->getLogicalDeviceCount()), nullptr);
  EXPECT_EQ(manager->getVirtualDevice(0), nullptr);
  EXPECT_EQ(manager->findPhysicalDevice(nullptr), nullptr);
  EXPECT_EQ(manager->findLogicalDevice(nullptr), nullptr);
  EXPECT_NE(manager->findPhysicalDevice(kSdb.c_str()), nullptr);
  std::string upper = kSdb;
  upper.back() = 'B';
  EXPECT_EQ(manager->findPhysicalDevice(upper.c_str()), nullptr);
  PhysicalDevice* sdb = disk("sdb");
  EXPECT_EQ(sdb->getLogicalDeviceIdentifier(-1), nullptr);
  EXPECT_EQ(sdb->getLogicalDeviceIdentifier(2), nullptr);
  LogicalDevice* sdb1 = volume("sdb1");
  EXPECT_EQ(sdb1->getMountPoint(1), nullptr);
  EXPECT_EQ(sdb1->getPhysicalDeviceIdentifier(-1), nullptr);
  EXPECT_EQ(sdb1->getVolumeNameCount(), 0);
  EXPECT_EQ(sdb1->getVolumeName(0), nullptr);
  BlockWriter* writer = nullptr;
  EXPECT_EQ(sdb->createBlockWriter(&writer), resNotSupported);
  EXPECT_EQ(sdb1->createBlockWriter(&writer), resNotSupported);
  EXPECT_EQ(writer, nullptr);
  EXPECT_EQ(sdb->isOSDevice(), 1);
}

TEST_F(DeviceLayer, ReadersOpenTheNodeBelowTheDeviceRoot) {
  writeWholeFile(folder.path("dev/sdb1"), std::string(512, 'a') + std::string(512, 'b'));
  scan();
  Utils::BlockReader* reader = nullptr;
  ASSERT_EQ(volume("sdb1")->createBlockReader(&reader), resOK);
  EXPECT_EQ(reader->getBlockSize(), 512u);
  EXPECT_EQ(reader->getBlockCount(), 2097152u);
  EXPECT_EQ(reader->getOptimalBlockCount(), 8u);
  char block[512];
  ASSERT_EQ(reader->readBlocks(1, 1, block), resOK);
  EXPECT_EQ(block[0], 'b');
  manager->destroyBlockReader(reader);

  // A node that is missing still counts as accessible; opening it says why.
  reader = nullptr;
  EXPECT_TRUE(volume("sdb2")->getReadAccess());
  EXPECT_EQ(volume("sdb2")->createBlockReader(&reader), resNotFound);
  EXPECT_EQ(disk("sdb")->createBlockReader(&reader), resNotFound);
  EXPECT_EQ(reader, nullptr);
  manager->destroyBlockReader(nullptr);
}

TEST_F(DeviceLayer, ProbesAndFailedOpensLogWhatOpenAnswered) {
  writeWholeFile(folder.path("dev/sdb1"), std::string(512, 'a'));
  LogTest::ScopedLogCapture capture;
  scan();
  Utils::BlockReader* reader = nullptr;
  EXPECT_EQ(volume("sdb2")->createBlockReader(&reader), resNotFound);
  EXPECT_EQ(disk("sdb")->createBlockReader(&reader), resNotFound);
  const std::string dev = folder.path("dev");
  // A failed open shows the errno number and its text after the colon.
  struct Line {
    const char* type;
    const char* function;
    std::string message;
    bool failed;
  };
  const Line expected[] = {
      {"PhysicalDeviceImpl", "refresh", "access(" + dev + "/sdb, R_OK): 2 ", true},
      {"PhysicalDeviceImpl", "refresh", "access(" + dev + "/sdb, W_OK): 2 ", true},
      {"LogicalDeviceImpl", "refresh", "access(" + dev + "/sdb1, R_OK): ok", false},
      {"LogicalDeviceImpl", "refresh", "access(" + dev + "/sdb1, W_OK): ok", false},
      {"LogicalDeviceImpl", "createBlockReader", "open(" + dev + "/sdb2, O_RDONLY): 2 ", true},
      {"PhysicalDeviceImpl", "createBlockReader", "open(" + dev + "/sdb, O_RDONLY): 2 ", true},
  };
  for (const Line& line : expected) {
    SCOPED_TRACE(line.message);
    int found = 0;
    for (const auto& record : capture.records()) {
      if (record.function != line.function || record.message.rfind(line.message, 0) != 0) continue;
      ++found;
      EXPECT_EQ(record.file, std::string("devices/") + line.type);
      EXPECT_EQ(record.level, Log::llDebug);
      EXPECT_EQ(record.prefix.rfind(std::string("this=[") + line.type + ":", 0), 0u);
      if (line.failed)
        EXPECT_NE(record.message.find(strerror(ENOENT)), std::string::npos) << record.message;
      else
        EXPECT_EQ(record.message, line.message);
    }
    EXPECT_EQ(found, 1);
  }
}

// Closing a disk node that was open for writing makes the system probe the
// disk again: a rescan only checks the permissions.
TEST_F(DeviceLayer, ARescanOpensNoNodeForWriting) {
  for (const char* name : {"sdb", "sdb1", "sdb2"}) writeWholeFile(folder.path("dev/") + name, "");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_NE(watch, -1);
  ASSERT_NE(inotify_add_watch(watch, folder.path("dev").c_str(), IN_CLOSE_WRITE | IN_MODIFY), -1);
  scan();
  EXPECT_TRUE(volume("sdb1")->getWriteAccess());
  EXPECT_TRUE(disk("sdb")->getWriteAccess());
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof(events)), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(watch);
}

TEST_F(DeviceLayer, FilesLieOnTheVolumeOfTheirNearestMountPoint) {
  scan();
  struct Case {
    const char* path;
    const char* holder;
  };
  const Case cases[] = {
      {"/media/usb stick/photos/a.jpg", "sdb1"},
      {"/media/usb stick", "sdb1"},
      {"//media\\usb stick/x", "sdb1"},
      {"/media/usb sticker/x", "vda"},  // not the stick: another folder on "/"
      {"/home/user/file", "dm-0"},
      {"/etc/passwd", "vda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* name : {"sdb1", "sdb2", "vda", "dm-0"})
      EXPECT_EQ(volume(name)->isFileOnDevice(c.path), std::string(name) == c.holder) << name;
    EXPECT_EQ(disk("sdb")->isFileOnDevice(c.path), std::string(c.holder) == "sdb1");
  }
  EXPECT_FALSE(volume("vda")->isFileOnDevice(""));
  EXPECT_FALSE(disk("sda")->isFileOnDevice("/media/usb stick/a"));
}

// Anyone may mount a FUSE file system or a tmpfs whose source names a
// device node; a volume's mounts are those with its device number only.
TEST_F(DeviceLayer, AMountThatOnlyNamesAVolumeIsNotItsOwn) {
  const std::string mounts = folder.path("mountinfo");
  writeWholeFile(mounts, readWholeFile(kMounts) +
                             "40 21 0:40 / /home/user/t rw - tmpfs /dev/sdb2 rw\n"
                             "41 21 0:41 / /home/user/f rw - fuse.sh /dev/sda1 rw,user_id=1000\n"
                             "42 21 8:17 / /media/user/stick rw - vfat stick rw\n");
  scan(kSys, mounts);
  const struct {
    const char* name;
    const char* mounts;
  } cases[] = {{"sdb1", "/media/usb stick /media/user/stick"}, {"sdb2", ""}, {"sda1", ""}};
  for (const auto& c : cases) {
    LogicalDevice* device = volume(c.name);
    ASSERT_NE(device, nullptr) << c.name;
    std::string found;
    for (int m = 0; m < device->getMountCount(); ++m)
      found += (m ? " " : "") + std::string(device->getMountPoint(m));
    EXPECT_EQ(found, c.mounts) << c.name;
    EXPECT_EQ(device->isFormatted(), *c.mounts != '\0') << c.name;
  }
}

TEST_F(DeviceLayer, RescanKeepsKnownDevicesAndRebuildsLinks) {
  // A tree of our own to change between scans.
  std::string sys = folder.path("sys");
  std::filesystem::copy(kSys, sys,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks);
  std::string mounts = folder.path("mountinfo");
  std::filesystem::copy_file(kMounts, mounts);
  scan(sys, mounts);
  const std::string loop1 = "/devices/virtual/block/loop1";
  PhysicalDevice* loop1Disk = disk("loop1");
  PhysicalDevice* sdaDisk = disk("sda");
  LogicalDevice* vdaVolume = volume("vda");
  LogicalDevice* sda1Volume = volume("sda1");
  std::string sdbIdentifier = disk("sdb")->getIdentifier();
  ASSERT_TRUE(vdaVolume->isFormatted());

  // The stick is pulled, loop1 gains a partition, sdc's size can be read
  // now, and nothing is mounted any more.
  std::filesystem::remove(sys + "/block/sdb");
  std::filesystem::create_directories(sys + loop1 + "/loop1p1");
  writeWholeFile(sys + loop1 + "/loop1p1/partition", "1\n");
  writeWholeFile(sys + loop1 + "/loop1p1/size", "1024\n");
  writeWholeFile(sys + loop1 + "/loop1p1/uevent", "DEVNAME=loop1p1\nDEVTYPE=partition\n");
  writeWholeFile(sys + "/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdc/size",
                 "1000\n");
  writeWholeFile(mounts, "22 21 0:21 / /proc rw - proc proc rw\n");
  EXPECT_EQ(manager->rescanDevices(), resOK);

  EXPECT_EQ(names(true), (std::vector<std::string>{"dm-0", "loop1", "loop10", "mmcblk0", "nvme0n1",
                                                   "sda", "sdd", "sr0", "vda", "sdc"}));
  EXPECT_EQ(names(false),
            (std::vector<std::string>{"dm-0", "loop10p1", "mmcblk0p1", "nvme0n1p1", "nvme0n1p2",
                                      "sda1", "sdd", "sr0", "vda", "loop1p1", "sdc"}));
  EXPECT_EQ(manager->findPhysicalDevice(sdbIdentifier.c_str()), nullptr);
  // The same objects; a volume shows the mount table as it is now.
  EXPECT_EQ(disk("loop1"), loop1Disk);
  EXPECT_EQ(disk("sda"), sdaDisk);
  EXPECT_EQ(volume("sda1"), sda1Volume);
  EXPECT_EQ(volume("vda"), vdaVolume);
  EXPECT_FALSE(vdaVolume->isFormatted());
  EXPECT_EQ(vdaVolume->getMountCount(), 0);
  EXPECT_EQ(vdaVolume->getUsedBlockCount(), 0u);
  // Links are rebuilt: loop1 now holds its partition instead of itself.
  EXPECT_EQ(volumesOf(loop1Disk), "loop1p1");
  EXPECT_EQ(disksOf(volume("loop1p1")), "loop1");
  EXPECT_EQ(volumesOf(disk("loop10")), "loop10p1");
  EXPECT_EQ(disksOf(volume("loop10p1")), "loop10");
}

// A device a rescan finds again is read again, since its node may stand
// for another medium now (another card in the reader, a loop device
// attached anew: a new disk sequence, its partitions made anew) or for the
// same one at another size (a loop device whose file grew). Every device
// keeps its object, so that rows and the selection still point at it; one
// that did not change reads as before.
TEST_F(DeviceLayer, ARescanShowsAKnownDeviceAsItIsNow) {
  const std::string sys = folder.path("sys");
  std::filesystem::copy(kSys, sys,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks);
  const std::string loop1 = sys + "/devices/virtual/block/loop1";
  const std::string card = sys + "/devices/platform/soc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0";
  writeWholeFile(card + "/diskseq", "40\n");
  const std::string dev = folder.path("dev");
  Platform::FixtureVolumeProbe probe;
  probe.setVolume(dev + "/mmcblk0p1", {"vfat", "HOLIDAY", "1111-2222"});
  scan(sys, kMounts, &probe);
  PhysicalDevice* loopDisk = disk("loop1");
  PhysicalDevice* cardDisk = disk("mmcblk0");
  LogicalDevice* loopVolume = volume("loop1");
  LogicalDevice* cardVolume = volume("mmcblk0p1");
  ASSERT_TRUE(loopDisk && cardDisk && loopVolume && cardVolume);
  ASSERT_EQ(cardDisk->getBlockCount(), 62333952u);
  ASSERT_STREQ(cardVolume->getVolumeLabel(), "HOLIDAY");
  // What did not change, by kernel name: the object and its dump.
  const auto device = [this](const std::string& name) -> Devices::Device* {
    if (PhysicalDevice* found = disk(name)) return found;
    return volume(name);
  };
  std::map<std::string, std::pair<Devices::Device*, std::string>> unchanged;
  for (const char* name : {"sda", "sda1", "sdb", "sdb1", "sdb2", "nvme0n1", "nvme0n1p2"})
    unchanged[name] = {device(name), dump(*device(name))};

  // losetup -c after the file grew to 40 MiB: the same medium, bigger.
  writeWholeFile(loop1 + "/size", "81920\n");
  // Another card: another number, size and partitions, with names of their own.
  writeWholeFile(card + "/diskseq", "41\n");
  writeWholeFile(card + "/size", "2097152\n");
  std::filesystem::remove_all(card + "/mmcblk0p1");
  const struct {
    const char* name;
    const char* minor;
    const char* sectors;
    const char* partitionName;
  } partitions[] = {{"mmcblk0p1", "1", "65536", "boot"}, {"mmcblk0p2", "2", "2029568", "rootfs"}};
  for (const auto& p : partitions) {
    const std::string folder = card + "/" + p.name;
    std::filesystem::create_directories(folder);
    writeWholeFile(folder + "/partition", std::string(p.minor) + "\n");
    writeWholeFile(folder + "/size", std::string(p.sectors) + "\n");
    writeWholeFile(folder + "/ro", "0\n");
    writeWholeFile(folder + "/uevent", std::string("MAJOR=179\nMINOR=") + p.minor + "\nDEVNAME=" +
                                           p.name + "\nDEVTYPE=partition\nPARTNAME=" +
                                           p.partitionName + "\n");
  }
  probe.setVolume(dev + "/mmcblk0p2", {"ext4", "", "0b7e4c21-5d1a-4f3b-9c55-2f1d8e6a7b90"});
  probe.removeVolume(dev + "/mmcblk0p1");
  ASSERT_EQ(manager->rescanDevices(), resOK);

  EXPECT_EQ(disk("loop1"), loopDisk);
  EXPECT_EQ(loopDisk->getBlockCount(), 81920u);
  EXPECT_EQ(loopDisk->getDiskSequence(), 21u);
  EXPECT_EQ(volume("loop1"), loopVolume);
  EXPECT_EQ(loopVolume->getBlockCount(), 81920u);

  EXPECT_EQ(disk("mmcblk0"), cardDisk);
  EXPECT_EQ(cardDisk->getBlockCount(), 2097152u);
  EXPECT_EQ(cardDisk->getDiskSequence(), 41u);
  EXPECT_EQ(volumesOf(cardDisk), "mmcblk0p1 mmcblk0p2");
  struct Case {
    const char* name;
    uint64_t blocks;
    bool formatted;
    const char* label;
    const char* type;
  };
  const Case cases[] = {{"mmcblk0p1", 65536, false, "boot", ""},
                        {"mmcblk0p2", 2029568, true, "rootfs", "ext4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogicalDevice* partition = volume(c.name);
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->getBlockCount(), c.blocks);
    EXPECT_EQ(partition->getDiskSequence(), 41u);
    EXPECT_EQ(partition->isFormatted(), c.formatted);
    EXPECT_STREQ(partition->getVolumeLabel(), c.label);
    EXPECT_STREQ(partition->getFileSystemType(), c.type);
    EXPECT_EQ(disksOf(partition), "mmcblk0");
  }
  EXPECT_EQ(volume("mmcblk0p1"), cardVolume);

  for (const auto& before : unchanged) {
    SCOPED_TRACE(before.first);
    ASSERT_EQ(device(before.first), before.second.first);
    EXPECT_EQ(dump(*before.second.first), before.second.second);
  }
}

// The mounts of other mount namespaces are read off the rescan's thread:
// a rescan does not wait for their tables, however long they take to read
// (here, one that gives nothing until the test writes it). Once the table
// is read, the manager says it is out of date, and the next rescan shows
// the volume mounted there.
TEST_F(DeviceLayer, ARescanDoesNotWaitForTheTablesOfOtherMountNamespaces) {
  const std::string proc = folder.path("proc");
  const auto process = [&](const std::string& name, const std::string& space, const std::string& command) {
    std::filesystem::create_directories(proc + "/" + name + "/ns");
    std::filesystem::create_symlink(space, proc + "/" + name + "/ns/mnt");
    writeWholeFile(proc + "/" + name + "/comm", command + "\n");
  };
  const std::string root = "21 1 254:0 / / rw - ext4 /dev/vda rw\n";
  process("self", "mnt:[1]", "qiv");
  writeWholeFile(proc + "/self/mountinfo", root);
  process("20", "mnt:[2]", "sleep");
  const std::string table = proc + "/20/mountinfo";
  ASSERT_EQ(mkfifo(table.c_str(), 0600), 0) << strerror(errno);
  // Held open for writing, the table reads as nothing until written.
  const int writer = open(table.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_NE(writer, -1) << strerror(errno);
  const std::string other = root + "40 21 8:18 / /srv/data rw - ext4 /dev/sdb2 rw\n";
  bool written = false;
  const auto write = [&] {
    if (written) return;
    written = true;
    // Later reads find the table as a file.
    writeWholeFile(folder.path("table"), other);
    std::filesystem::rename(folder.path("table"), table);
    EXPECT_EQ(::write(writer, other.data(), other.size()), static_cast<ssize_t>(other.size()));
    close(writer);
  };
  writeWholeFile(folder.path("swaps"), "Filename Type Size Used Priority\n");
  {
    Platform::LinuxVolumeProbe probe(folder.path("swaps"), proc);
    std::promise<void> scanned;
    std::future<void> done = scanned.get_future();
    std::thread scanning([&] {
      scan(kSys, kMounts, &probe);
      scanned.set_value();
    });
    // Generous: a scan of the fixture takes a fraction of that.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    write();
    scanning.join();
    EXPECT_EQ(volume("sdb2")->getMountedElsewhereProcess(), 0);

    for (int i = 0; i < 60000 && !manager->isOutOfDate(); ++i) usleep(1000);
    ASSERT_TRUE(manager->isOutOfDate());
    EXPECT_EQ(manager->rescanDevices(), resOK);
    EXPECT_FALSE(manager->isOutOfDate());
    EXPECT_EQ(volume("sdb2")->getMountedElsewhereProcess(), 20);
    EXPECT_STREQ(volume("sdb2")->getMountedElsewhereName(), "sleep");
    manager.reset();
  }
  write();
}

// Where a partition starts on its disk is part of what it is: a partition
// table written anew may move a partition and keep its size and its disk's
// number, and then only its start tells. A rescan shows the new one on the
// same object; the disk and its whole medium start at 0.
TEST_F(DeviceLayer, APartitionMovedOnItsDiskShowsItsNewStartAfterARescan) {
  const std::string sys = folder.path("sys");
  std::filesystem::copy(kSys, sys,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks);
  const std::string stick =
      sys + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
  scan(sys);
  LogicalDevice* first = volume("sdb1");
  LogicalDevice* second = volume("sdb2");
  ASSERT_TRUE(disk("sdb") && first && second && volume("loop1"));
  EXPECT_EQ(first->getStartOnDisk(), 2048u * 512);
  EXPECT_EQ(second->getStartOnDisk(), 2097152u * 512);
  EXPECT_EQ(disk("sdb")->getStartOnDisk(), 0u);
  EXPECT_EQ(volume("loop1")->getStartOnDisk(), 0u);
  const uint64_t blocks = second->getBlockCount();
  const uint64_t sequence = second->getDiskSequence();

  writeWholeFile(stick + "/sdb2/start", "4096\n");
  ASSERT_EQ(manager->rescanDevices(), resOK);
  ASSERT_EQ(volume("sdb2"), second);
  EXPECT_EQ(second->getStartOnDisk(), 4096u * 512);
  EXPECT_EQ(second->getBlockCount(), blocks);
  EXPECT_EQ(second->getDiskSequence(), sequence);
  EXPECT_EQ(first->getStartOnDisk(), 2048u * 512);
}

TEST_F(DeviceLayer, VirtualDevicesAreAddedAndRemovedByNormalisedPath) {
  manager = std::make_unique<DeviceManagerImpl>(
      kSys, folder.path("dev"), std::make_unique<Platform::MountedFileSystems>(kMounts, kSys));
  std::filesystem::create_directories(folder.path("img/disk"));
  writeWholeFile(folder.path("img/disk/a.img"), std::string(1000, 'x'));
  std::string base = folder.path("");
  EXPECT_EQ(manager->addVirtualDevice((base + "img\\disk//a.img").c_str(), 0, 0, 512), resOK);
  VirtualDevice* device = manager->getVirtualDevice(0);
  ASSERT_NE(device, nullptr);
  std::string normalised = base + "img/disk/a.img";
  Files::normalizePath(normalised);
  EXPECT_STREQ(device->getIdentifier(), normalised.c_str());
  EXPECT_EQ(device->getBlockCount(), 2u);
  EXPECT_EQ(device->getEndOffset(), 1000u);
  EXPECT_EQ(manager->addVirtualDevice(normalised.c_str(), 0, 0, 512), resInvalidParameter);
  EXPECT_EQ(manager->addVirtualDevice("x.img", 0, 0, 0), resInvalidParameter);
  EXPECT_EQ(manager->rescanDevices(), resOK);
  EXPECT_EQ(manager->getVirtualDevice(0), device);
  EXPECT_EQ(manager->removeVirtualDevice((base + "img\\disk\\a.img").c_str()), resOK);
  EXPECT_EQ(manager->removeVirtualDevice(normalised.c_str()), resNotFound);
  EXPECT_EQ(manager->getVirtualDeviceCount(), 0);
}
