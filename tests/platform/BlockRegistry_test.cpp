/*
 * Tests that load a block-device registry from a sysfs fixture tree and check what it builds:
 * storage devices with their characteristics, media with sizes and flags, the parent chain from a
 * USB device down to partition clients, unique entry paths, and name lookup by device number. The
 * fixture loads the tree in SetUp before each test. The helpers read texts, numbers and flags from
 * property dictionaries and return a marker ("<absent>" or -1) for a missing key, so a missing key
 * is checked like any other expected value. The last test checks RegistryValue's integer
 * conversion on its own.
 */
#include "BlockRegistry.h"

#include <gtest/gtest.h>

#include <set>

using Platform::Registry;
using Platform::RegistryEntry;
using Platform::RegistryValue;

namespace {

// Only the fixture root carries the QIV_FIXTURES prefix; entries are looked up by paths under it,
// such as kUSB, without it.
const std::string kSys = QIV_FIXTURES "/sysfs";
const std::string kUSB = "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
const std::string kSdb = kUSB + "/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const std::string kSda = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";

class BlockRegistryTest : public ::testing::Test {
 protected:
  // ASSERT here ends the test when loading fails, so no test body runs against an empty registry.
  void SetUp() override { ASSERT_TRUE(Platform::loadBlockRegistry(kSys, registry)); }

  std::string path(RegistryEntry entry) const {
    std::string result;
    // The result stays empty if getPath writes nothing.
    registry.getPath(entry, result);
    return result;
  }

  const RegistryValue& properties(const std::string& entryPath) const {
    RegistryEntry entry = registry.findByPath(entryPath);
    // An entry of 0 means not found; EXPECT records the failure but lets the test go on.
    EXPECT_NE(entry, 0u) << entryPath;
    // The static empty dictionary gives the caller a reference even for an unknown path, so its
    // later lookups report absent values instead of dereferencing a missing entry.
    static const RegistryValue none;
    return entry ? *registry.getProperties(entry) : none;
  }

  Registry registry;
};

std::string text(const RegistryValue& dictionary, const std::string& key) {
  const RegistryValue* value = dictionary.find(key);
  // "<absent>" keeps a missing key apart from an empty text: mmcblk0's interconnect is "" while
  // its serial is "<absent>".
  return value ? value->getText() : "<absent>";
}

int64_t number(const RegistryValue& dictionary, const std::string& key) {
  const RegistryValue* value = dictionary.find(key);
  // getInteger leaves its output untouched when it does not convert (see the last test), so -1
  // marks both a missing key and a value that is not a whole number.
  int64_t result = -1;
  if (value) value->getInteger(result);
  return result;
}

// -1 when absent, else 0 or 1.
int flag(const RegistryValue& dictionary, const std::string& key) {
  const RegistryValue* value = dictionary.find(key);
  // The boolean converts to 0 or 1, so -1 cannot collide with a present flag.
  return value ? value->getBoolean() : -1;
}

}  // namespace

TEST_F(BlockRegistryTest, DisksWithAMediumBecomeDevicesWithTheirCharacteristics) {
  struct Case {
    std::string name, vendor, product, revision, interconnect, serial;
  };
  // Serial numbers: an NVMe controller's and a virtio disk's own attribute,
  // a SCSI disk's unit serial number page, a USB device's.
  const Case cases[] = {
      {"dm-0", "<absent>", "vg-root", "<absent>", "Virtual Interface", "<absent>"},
      {"loop1", "<absent>", "loop1", "<absent>", "Virtual Interface", "<absent>"},
      {"loop10", "<absent>", "loop10", "<absent>", "Virtual Interface", "<absent>"},
      {"mmcblk0", "<absent>", "SD32G", "<absent>", "", "<absent>"},
      {"nvme0n1", "<absent>", "Samsung SSD 970 EVO Plus 1TB", "2B2QEXM7", "PCI-Express",
       "S4EWNX0R123456"},
      {"sda", "ATA", "WDC WD10EZEX-08W", "1A01", "SATA", "WD-WCC6Y1234567"},
      {"sdb", "SanDisk", "Cruzer Blade", "1.00", "USB", "4C530001230101116543"},
      {"sdc", "ATA", "Broken", "<absent>", "SATA", "<absent>"},
      // Texts that are not plain ASCII are left out; the name never is.
      {"sdd", "<absent>", "sdd", "<absent>", "USB", "<absent>"},
      {"sr0", "HL-DT-ST", "DVDRAM GH24NSD1", "LG00", "SATA", "<absent>"},
      {"vda", "0x1af4", "vda", "<absent>", "", "virtio-disk-01"},
  };
  // Devices are compared with cases by index, so the registry must return them in the order the
  // cases are listed.
  std::vector<RegistryEntry> devices = registry.getMatchingEntries("BlockStorageDevice");
  ASSERT_EQ(devices.size(), std::size(cases));  // loop2 has no medium
  for (size_t i = 0; i < devices.size(); ++i) {
    const Case& expected = cases[i];
    SCOPED_TRACE(expected.name);
    std::string name;
    registry.getName(devices[i], name);
    EXPECT_EQ(name, expected.name);
    const RegistryValue& props = *registry.getProperties(devices[i]);
    const RegistryValue* characteristics = props.find("Device Characteristics");
    ASSERT_NE(characteristics, nullptr);
    EXPECT_EQ(text(*characteristics, "Vendor Name"), expected.vendor);
    EXPECT_EQ(text(*characteristics, "Product Name"), expected.product);
    EXPECT_EQ(text(*characteristics, "Product Revision Level"), expected.revision);
    EXPECT_EQ(text(*characteristics, "Serial Number"), expected.serial);
    // Only the optical drive, sr0, carries CD Features.
    EXPECT_EQ(characteristics->find("CD Features") != nullptr, expected.name == "sr0");
    ASSERT_NE(props.find("Protocol Characteristics"), nullptr);
    EXPECT_EQ(text(*props.find("Protocol Characteristics"), "Physical Interconnect"),
              expected.interconnect);
  }
}

TEST_F(BlockRegistryTest, MediaCarryGeometryFlagsAndTheirKernelNames) {
  struct Case {
    std::string path, bsdName;
    int64_t size, blockSize;
    int writable, removable, whole, leaf;
    int64_t sequence;
    int64_t major, minor;  // the node's device number
  };
  const std::string sdbMedia = kSdb + "/driver/media";
  const std::string sdaMedia = kSda + "/driver/media";
  // Sizes are kernel sector counts times 512. For example, sdb is 31266816 × 512 = 16008609792
  // bytes. Its two partitions add up to 31264768 sectors, 2048 fewer than the disk. A sequence of
  // -1 means the key is absent.
  const Case cases[] = {
      {sdbMedia, "sdb", 31266816LL * 512, 512, 1, 1, 1, 0, 12, 8, 16},
      {sdbMedia + "/partitions/sdb1", "sdb1", 2097152LL * 512, 512, 1, 1, 0, 1, 12, 8, 17},
      {sdbMedia + "/partitions/sdb2", "sdb2", 29167616LL * 512, 512, 1, 1, 0, 1, 12, 8, 18},
      // The kernel counts 512-byte sectors even on a disk of 4096-byte blocks.
      {sdaMedia, "sda", 1953525168LL * 512, 4096, 1, 0, 1, 0, 3, 8, 0},
      {"/devices/virtual/block/loop10/driver/media/partitions/loop10p1", "loop10p1", 6144 * 512,
       512, 1, 0, 0, 1, 22, 259, 5},
      {"/devices/pci0000:00/0000:00:02.0/virtio1/block/vda/driver/media", "vda",
       41943040LL * 512, 512, 1, 0, 1, 1, 9, 254, 0},
      {"/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0/driver/media",
       "sr0", 1376256LL * 512, 2048, 0, 1, 1, 1, -1, 11, 0},
      // A size that is not a number is left out rather than guessed.
      {"/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdc/driver/media",
       "sdc", -1, 512, 1, 0, 1, 1, -1, 8, 32},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.path);
    // For an unknown path this is the empty dictionary, so every field below reports absent rather
    // than crashing.
    const RegistryValue& props = properties(expected.path);
    EXPECT_EQ(text(props, "BSD Name"), expected.bsdName);
    EXPECT_EQ(number(props, "Size"), expected.size);
    EXPECT_EQ(number(props, "Preferred Block Size"), expected.blockSize);
    EXPECT_EQ(flag(props, "Writable"), expected.writable);
    EXPECT_EQ(flag(props, "Removable"), expected.removable);
    EXPECT_EQ(flag(props, "Whole"), expected.whole);
    EXPECT_EQ(flag(props, "Leaf"), expected.leaf);
    EXPECT_EQ(number(props, "Disk Sequence"), expected.sequence);
    EXPECT_EQ(number(props, "BSD Major"), expected.major);
    EXPECT_EQ(number(props, "BSD Minor"), expected.minor);
  }
}

TEST_F(BlockRegistryTest, TreeRunsFromTheUSBDeviceDownToEachPartitionsClient) {
  RegistryEntry usb = registry.findByPath(kUSB);
  ASSERT_NE(usb, 0u);
  // The USB device is a root of the tree: its parent is 0.
  EXPECT_EQ(registry.getParent(usb), 0u);
  // The ids are stored as integers, so these compare parsed numbers, not text.
  EXPECT_EQ(number(*registry.getProperties(usb), "idVendor"), 0x0781);
  EXPECT_EQ(number(*registry.getProperties(usb), "idProduct"), 0x5567);

  struct Step {
    std::string path, className, name, parent;
  };
  const std::string media = kSdb + "/driver/media";
  // The whole medium is named after the device's product, and a partition after its kernel name
  // unless its table gives one.
  const Step steps[] = {
      {kSdb, "BlockStorageDevice", "sdb", kUSB},
      {kSdb + "/driver", "BlockStorageDriver", "driver", kSdb},
      {media, "Media", "Cruzer Blade", kSdb + "/driver"},
      {media + "/client", "IOMediaBSDClient", "client", media},
      {media + "/partitions", "PartitionScheme", "partitions", media},
      {media + "/partitions/sdb1", "Media", "sdb1", media + "/partitions"},
      {media + "/partitions/sdb1/client", "IOMediaBSDClient", "client", media + "/partitions/sdb1"},
      {media + "/partitions/sdb2/client", "IOMediaBSDClient", "client", media + "/partitions/sdb2"},
      // A partition named in its table shows that name.
      {"/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/driver/media/partitions/"
       "nvme0n1p1",
       "Media", "EFI System Partition",
       "/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/driver/media/partitions"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    RegistryEntry entry = registry.findByPath(step.path);
    ASSERT_NE(entry, 0u);
    std::string className, name;
    registry.getClassName(entry, className);
    registry.getName(entry, name);
    EXPECT_EQ(className, step.className);
    EXPECT_EQ(name, step.name);
    // Checking each parent's path ties every step to the one above it.
    EXPECT_EQ(path(registry.getParent(entry)), step.parent);
  }
  // The whole medium's client comes before the partition scheme, so a
  // breadth-first search from the disk meets it first.
  std::vector<RegistryEntry> children;
  registry.getChildren(registry.findByPath(media), children);
  // The medium has exactly two children: its client and the partition scheme.
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(path(children[0]), media + "/client");

  // A USB ancestor whose vendor id is not hex keeps only its product id.
  const RegistryValue& broken = properties("/devices/pci0000:00/0000:00:14.0/usb1/1-3");
  // The vendor id that does not parse is left out, so number() reports -1, while the product id
  // beside it is kept.
  EXPECT_EQ(number(broken, "idVendor"), -1);
  EXPECT_EQ(number(broken, "idProduct"), 0x1234);
}

TEST_F(BlockRegistryTest, EveryEntryHasItsOwnPath) {
  std::set<std::string> paths;
  // Entries are numbered from 1 to getEntryCount; insert().second is false on a repeated path.
  for (RegistryEntry entry = 1; entry <= registry.getEntryCount(); ++entry)
    EXPECT_TRUE(paths.insert(path(entry)).second) << path(entry);
  // loop2 has no medium, so it gets no entry at all.
  EXPECT_EQ(registry.findByPath("/devices/virtual/block/loop2"), 0u);
}

TEST(BlockRegistry, MissingTreeGivesNothing) {
  Registry registry;
  EXPECT_FALSE(Platform::loadBlockRegistry(kSys + "/no-such-folder", registry));
  // A failed load leaves the registry with no entries.
  EXPECT_EQ(registry.getEntryCount(), 0u);
}

TEST(BlockRegistry, DeviceNumbersResolveToKernelNames) {
  EXPECT_EQ(Platform::getBlockDeviceName(kSys, 253, 0), "dm-0");
  EXPECT_EQ(Platform::getBlockDeviceName(kSys, 8, 17), "sdb1");
  // No node in the fixture has 8:99, which gives an empty name.
  EXPECT_EQ(Platform::getBlockDeviceName(kSys, 8, 99), "");
}

TEST(RegistryValue, NumbersConvertOnlyWhenExactlyWhole) {
  struct Case {
    RegistryValue value;
    bool converts;
    int64_t expected;
  };
  // A real converts only when it is whole and fits in int64. 9223372036854775808.0 is one past
  // INT64_MAX, but its negative equals INT64_MIN exactly. Text is never parsed, even "4".
  const Case cases[] = {
      {RegistryValue::integer(-5), true, -5},
      {RegistryValue::real(4.0), true, 4},
      {RegistryValue::real(4.5), false, 0},
      {RegistryValue::real(9223372036854775808.0), false, 0},
      {RegistryValue::real(-9223372036854775808.0), true, INT64_MIN},
      {RegistryValue::text("4"), false, 0},
  };
  for (const Case& c : cases) {
    // The value starts at 0 and the failing cases expect 0, which checks that a failed conversion
    // leaves the output as it was.
    int64_t value = 0;
    EXPECT_EQ(c.value.getInteger(value), c.converts);
    EXPECT_EQ(value, c.expected);
  }
}
