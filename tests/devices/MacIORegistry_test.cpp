/*
 * Checks the MacIO registry walks against small in-memory registry trees and against a loaded
 * sysfs fixture. Helpers build device, driver, medium and BSD-client entries with the property
 * sets the walks read, so each test controls which flags are present. getLogicalDevicePaths and
 * getPhysicalDevicePaths list volumes and disks and log their decisions, which ScopedLogCapture
 * records for comparison. MacIOObject snapshots a subtree starting from one entry, and the tests
 * check its child links, its searches and its USB id lookup through ancestors.
 */
#include "MacIORegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "../src/LogCapture.h"
#include "BlockRegistry.h"

using MacIO::MacIOObject;
using Platform::Registry;
using Platform::RegistryEntry;
using Platform::RegistryValue;

namespace {

// The IOMatchCategory text marks an entry as a BSD client, where the walks start; a client added
// at the top level, with no medium above it, yields no path.
RegistryValue clientProperties() {
  return RegistryValue().set("IOMatchCategory", RegistryValue::text("IOMediaBSDClient"));
}

// In these trees a Leaf medium is listed as a volume, and a Whole medium counts as a disk only
// when its device carries Device Characteristics.
RegistryValue mediaProperties(const char* name, bool whole, bool leaf) {
  return RegistryValue()
      .set("BSD Name", RegistryValue::text(name))
      .set("Whole", RegistryValue::boolean(whole))
      .set("Leaf", RegistryValue::boolean(leaf));
}

// Without this dictionary a device still yields volumes but is not counted as a disk, as the
// "/bare" entry shows.
RegistryValue deviceProperties() {
  return RegistryValue().set("Device Characteristics",
                             RegistryValue().set("Product Name", RegistryValue::text("Disk")));
}

// device -> driver -> media (+ client), optionally partitions below it.
struct Disk {
  // Handles of the three upper entries, so tests can hang extra entries below them or start a
  // snapshot or an ancestor search from them.
  RegistryEntry device, driver, media;
};

// Each path extends its parent's. For example, addDisk(registry, 0, "/d", 2) yields
// "/d/driver/media" and partition media "/d/driver/media/partitions/p1" and
// "/d/driver/media/partitions/p2", each with its own "/client" entry. The whole medium is a Leaf
// only when partitions is 0; otherwise a PartitionScheme entry sits between the whole medium and
// the partition media.
Disk addDisk(Registry& registry, RegistryEntry parent, const std::string& path, int partitions,
             const RegistryValue& device = deviceProperties()) {
  Disk disk;
  disk.device = registry.addEntry(parent, "BlockStorageDevice", "disk", path, device);
  disk.driver = registry.addEntry(disk.device, "BlockStorageDriver", "driver", path + "/driver",
                                  RegistryValue());
  std::string media = path + "/driver/media";
  disk.media = registry.addEntry(disk.driver, "Media", "whole", media,
                                 mediaProperties("d", true, partitions == 0));
  registry.addEntry(disk.media, "IOMediaBSDClient", "client", media + "/client", clientProperties());
  if (partitions == 0) return disk;
  RegistryEntry scheme =
      registry.addEntry(disk.media, "PartitionScheme", "partitions", media + "/partitions", RegistryValue());
  for (int i = 1; i <= partitions; ++i) {
    std::string partition = media + "/partitions/p" + std::to_string(i);
    RegistryEntry entry = registry.addEntry(scheme, "Media", "p" + std::to_string(i), partition,
                                            mediaProperties("p", false, true));
    registry.addEntry(entry, "IOMediaBSDClient", "client", partition + "/client", clientProperties());
  }
  return disk;
}

// Keeps only the message text, in the order the capture recorded it, so whole logs can be compared
// as lists.
std::vector<std::string> messages(const LogTest::ScopedLogCapture& capture) {
  std::vector<std::string> result;
  for (const auto& record : capture.records()) result.push_back(record.message);
  return result;
}

}  // namespace

// The whole medium of a partitioned disk has Leaf false, so only the two partitions are volumes,
// while the device itself is listed once as a disk.
TEST(MacIORegistry, PartitionedDiskGivesItsPartitionsAndTheDiskOnce) {
  Registry registry;
  addDisk(registry, 0, "/d", 2);
  {
    LogTest::ScopedLogCapture capture;
    std::vector<std::string> paths;
    // The result holds the medium's path, not the path of the client where the walk found it; the
    // log lines name the "/client" paths.
    MacIO::getLogicalDevicePaths(registry, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/d/driver/media/partitions/p1",
                                               "/d/driver/media/partitions/p2"}));
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{
                  "Leaf=false, Whole=true for /d/driver/media/client",
                  "Added /d/driver/media/partitions/p1/client to logical device list",
                  "Added /d/driver/media/partitions/p2/client to logical device list"}));
  }
  {
    LogTest::ScopedLogCapture capture;
    std::vector<std::string> paths;
    MacIO::getPhysicalDevicePaths(registry, paths);
    EXPECT_EQ(paths, std::vector<std::string>{"/d"});
    std::vector<std::string> logged = messages(capture);
    // The count of five is fixed, but only the first and third messages are compared word for
    // word.
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[0], "Examining /d/driver/media/client");
    EXPECT_EQ(logged[2],
              "Whole property is false for BSDClient '/d/driver/media/partitions/p1/client'");
  }
}

// Each entry added here exercises one reason the walks skip something, so the expected lists hold
// exactly the entries that remain.
TEST(MacIORegistry, WalksSkipWhatIsNotADeviceOrVolume) {
  Registry registry;
  // A disk without partitions is both a disk and a volume.
  Disk plain = addDisk(registry, 0, "/plain", 0);
  // A device entry without characteristics: a volume, but no disk.
  addDisk(registry, 0, "/bare", 0, RegistryValue());
  // A client straight at the top has no medium above it.
  registry.addEntry(0, "IOMediaBSDClient", "client", "/orphan", clientProperties());
  // A client without a readable path is not matched at all.
  registry.addEntry(plain.media, "IOMediaBSDClient", "client", "", clientProperties());

  std::vector<std::string> logical, physical;
  MacIO::getLogicalDevicePaths(registry, logical);
  MacIO::getPhysicalDevicePaths(registry, physical);
  // "/orphan" and the client with an empty path give nothing, and "/bare" lacks characteristics,
  // so it is a volume but not a disk.
  EXPECT_EQ(logical, (std::vector<std::string>{"/plain/driver/media", "/bare/driver/media"}));
  EXPECT_EQ(physical, std::vector<std::string>{"/plain"});

  // Whole without Leaf: a disk, but no volume.
  Registry onlyWhole;
  RegistryEntry device = onlyWhole.addEntry(0, "BlockStorageDevice", "d", "/w", deviceProperties());
  RegistryEntry driver = onlyWhole.addEntry(device, "BlockStorageDriver", "driver", "/w/driver",
                                            RegistryValue());
  // Only Whole is set: with Leaf absent the medium is no volume, but the device above it still
  // counts as a disk.
  RegistryEntry media = onlyWhole.addEntry(driver, "Media", "m", "/w/driver/media",
                                           RegistryValue().set("Whole", RegistryValue::boolean(true)));
  onlyWhole.addEntry(media, "IOMediaBSDClient", "client", "/w/driver/media/client", clientProperties());
  logical.clear();
  physical.clear();
  LogTest::ScopedLogCapture capture;
  MacIO::getLogicalDevicePaths(onlyWhole, logical);
  MacIO::getPhysicalDevicePaths(onlyWhole, physical);
  EXPECT_TRUE(logical.empty());
  EXPECT_EQ(physical, std::vector<std::string>{"/w"});
  // The missing flag is logged by name before any other message.
  EXPECT_EQ(messages(capture).front(), "'Leaf' not found for /w/driver/media/client");
}

TEST(MacIORegistry, USBIdsComeFromTheNearestAncestorThatNamesOne) {
  struct Case {
    const char* what;
    std::vector<RegistryValue> ancestors;  // from the top down
    RegistryValue own;
    uint16_t vendor, product;
  };
  auto ids = [](int64_t vendor, int64_t product) {
    return RegistryValue()
        .set("idVendor", RegistryValue::integer(vendor))
        .set("idProduct", RegistryValue::integer(product));
  };
  // Traced cases: 65537 keeps its low 16 bits as 1; an ancestor with both ids 0 is passed over for
  // the one above it; an ancestor holding only idProduct 9 ends the search with vendor 0; ids on
  // the entry itself are ignored, giving 0 and 0.
  const Case cases[] = {
      {"parent", {ids(4660, 22136)}, RegistryValue(), 4660, 22136},
      {"low 16 bits", {ids(65537, 2)}, RegistryValue(), 1, 2},
      {"zeros do not stop the walk", {ids(7, 8), ids(0, 0)}, RegistryValue(), 7, 8},
      {"a product id alone stops it",
       {ids(7, 8), RegistryValue().set("idProduct", RegistryValue::integer(9))},
       RegistryValue(),
       0,
       9},
      {"the entry's own ids do not count", {RegistryValue()}, ids(5, 6), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Registry registry;
    RegistryEntry parent = 0;
    int level = 0;
    // Each new entry hangs below the previous one, so the last element of ancestors becomes the
    // direct parent of "/d".
    for (const RegistryValue& properties : c.ancestors)
      parent = registry.addEntry(parent, "USBDevice", "u", "/u" + std::to_string(level++), properties);
    RegistryEntry entry = registry.addEntry(parent, "BlockStorageDevice", "d", "/d", c.own);
    MacIOObject object(registry, entry);
    EXPECT_EQ(object.getUSBVID(), c.vendor);
    EXPECT_EQ(object.getUSBPID(), c.product);
  }
}

TEST(MacIORegistry, SnapshotHoldsTheSubtreeWithParentLinks) {
  Registry registry;
  Disk disk = addDisk(registry, 0, "/d", 1);
  MacIOObject object(registry, disk.device);
  EXPECT_TRUE(object.isRoot());  // although its entry may have a parent
  // The device's only child is the driver; getChild gives nullptr for an index past the end or
  // below zero, and each child links back to the object above it.
  ASSERT_EQ(object.getChildCount(), 1);
  MacIOObject* driver = object.getChild(0);
  EXPECT_EQ(driver->getParent(), &object);
  EXPECT_EQ(object.getChild(1), nullptr);
  EXPECT_EQ(object.getChild(-1), nullptr);

  // A limit of -1 reaches the medium two levels below, while a limit of 0 does not.
  MacIOObject* media = object.findChild("Media", -1, false);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->getPath(), "/d/driver/media");
  EXPECT_EQ(object.findChild("Media", 0, false), nullptr);
  // Children first: the partition's medium comes before the whole medium.
  EXPECT_EQ(media->findChild("Media", -1, true)->getPath(), "/d/driver/media/partitions/p1");
  EXPECT_EQ(media->findChild("Media", -1, false), media);

  // The distance counts the start entry: its own class gives 0, its parent driver gives 1, and no
  // match gives -1.
  EXPECT_EQ(MacIO::findAncestorOfClass(registry, disk.media, "Media"), 0);
  EXPECT_EQ(MacIO::findAncestorOfClass(registry, disk.media, "BlockStorageDriver"), 1);
  EXPECT_EQ(MacIO::findAncestorOfClass(registry, disk.media, "USBDevice"), -1);

  // A path with no entry gives an empty snapshot, with no path, no children and no properties.
  MacIOObject missing(registry, std::string("/nowhere"));
  EXPECT_EQ(missing.getPath(), "");
  EXPECT_EQ(missing.getChildCount(), 0);
  EXPECT_TRUE(missing.getProperties().empty());
}

TEST(MacIORegistry, SysfsTreeGivesDisksAndVolumes) {
  Registry registry;
  ASSERT_TRUE(Platform::loadBlockRegistry(QIV_FIXTURES "/sysfs", registry));
  std::vector<std::string> logical, physical;
  MacIO::getLogicalDevicePaths(registry, logical);
  MacIO::getPhysicalDevicePaths(registry, physical);
  // Every disk with a medium, and every partition or unpartitioned disk.
  EXPECT_EQ(physical.size(), 11u);
  EXPECT_EQ(logical.size(), 13u);
  // Disk paths are those of device entries and volume paths those of media, so no path is in both
  // lists.
  for (const std::string& path : physical)
    EXPECT_EQ(std::count(logical.begin(), logical.end(), path), 0) << path;
}
