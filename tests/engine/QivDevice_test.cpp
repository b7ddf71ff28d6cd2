/*
 * Tests the views QivLogicalDevice and QivPhysicalDevice build over fake devices held by a
 * FakeDeviceManager. getInfo fills a Translation::VariableSet with named properties, and
 * getIdentityInfo adds texts naming the disk, its volumes and what the running system uses.
 * Accessors give partitions and mount points, and setDevice repoints a view. Each test sets fields
 * on the fakes, wraps them in a view and compares what comes out. The views read the fakes when
 * called, not when built, so changing a fake after wrapping it changes the next result.
 */
#include "QivDevice.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace EngineTest;

namespace {

// Keeps only the listed names that getInfo actually set. A name getInfo leaves unset is missing
// from the map, so a test can check that a property is absent by listing it in names but leaving
// it out of expected.
std::map<std::string, std::string> infoOf(const QivDevice& device,
                                          const std::vector<std::string>& names) {
  Translation::VariableSet vars;
  device.getInfo(vars);
  std::map<std::string, std::string> found;
  for (const std::string& name : names) {
    if (vars.has(name)) found[name] = vars.get(name);
  }
  return found;
}

}  // namespace

TEST(QivLogicalDevice, PropertyMapWithMountPoints) {
  FakeDeviceManager devices;
  // The braces give identifier, node path, block size and block count, in that order: here "id:v",
  // 4096 and 100 come back as Identifier, BlockSize and BlockCount.
  FakeLogicalDevice* volume = devices.addLogical({"id:v", "/dev/v", 4096, 100});
  volume->formatted = true;
  volume->freeBlocks = 10;
  volume->usedBlocks = 90;
  volume->reservedBlocks = 5;
  volume->volumeLabel = "DATA";
  volume->volumeSerial = "1234-ABCD";
  volume->fileSystemType = "vfat";
  QivLogicalDevice view(volume);
  // BusType, HardwareModel and MountPoint1 are listed but not expected, so a logical view with no
  // mount points must leave them unset.
  const std::vector<std::string> names{"BlockCount",
                                       "BlockSize",
                                       "Identifier",
                                       "DeviceName",
                                       "DeviceClass",
                                       "Ready",
                                       "ReadAccess",
                                       "WriteAccess",
                                       "LogicalDeviceType",
                                       "Formatted",
                                       "FileSystemType",
                                       "FreeBlockCount",
                                       "FreeReservedBlockCount",
                                       "MountCount",
                                       "MountPoint0",
                                       "MountPoint1",
                                       "UsedBlockCount",
                                       "VolumeLabel",
                                       "VolumeSerial",
                                       "BusType",
                                       "HardwareModel"};

  // With no mount points, MountCount is "0" yet MountPoint0 is still set, to an empty text.
  std::map<std::string, std::string> expected{{"BlockCount", "100"},
                                              {"BlockSize", "4096"},
                                              {"Identifier", "id:v"},
                                              // The kernel's name, from the node's path.
                                              {"DeviceName", "v"},
                                              {"DeviceClass", "dcLogical"},
                                              {"Ready", "true"},
                                              {"ReadAccess", "true"},
                                              {"WriteAccess", "true"},
                                              {"LogicalDeviceType", "ldtFixedDisk"},
                                              {"Formatted", "true"},
                                              {"FileSystemType", "vfat"},
                                              {"FreeBlockCount", "10"},
                                              {"FreeReservedBlockCount", "5"},
                                              {"MountCount", "0"},
                                              {"MountPoint0", ""},
                                              {"UsedBlockCount", "90"},
                                              {"VolumeLabel", "DATA"},
                                              {"VolumeSerial", "1234-ABCD"}};
  EXPECT_EQ(infoOf(view, names), expected);

  // The fake is changed after the view was built, and the next getInfo sees it. The space in
  // "/media/a b" is kept as it is.
  volume->mountPoints = {"/media/a b", "/m"};
  expected["MountCount"] = "2";
  expected["MountPoint0"] = "/media/a b";
  expected["MountPoint1"] = "/m";
  EXPECT_EQ(infoOf(view, names), expected);
}

// HardwareModel, HardwareVendor, HardwareRevision and HardwareSerial lose their leading and
// trailing spaces and tabs, but MediaSerial keeps " M 1 " untouched. LogicalDeviceCount "2" is the
// length of the partitions list. A physical view leaves MountPoint0 and LogicalDeviceType unset.
TEST(QivPhysicalDevice, PropertyMapTrimsHardwareTexts) {
  FakeDeviceManager devices;
  FakePhysicalDevice* disk = devices.addPhysical({"id:d", "/dev/d", 512, 2048});
  disk->model = "  Fast Disk \t";
  disk->vendor = "\tACME ";
  disk->revision = " 1.0";
  disk->serial = "S1 ";
  disk->mediaSerial = " M 1 ";
  disk->bus = Devices::btUSB;
  disk->type = Devices::pdtRemovableDisk;
  disk->partitions = {"id:d1", "id:d2"};
  QivPhysicalDevice view(disk);
  const std::vector<std::string> names{"BlockCount",         "DeviceClass",        "BusType",
                                       "DevicePresent",      "PhysicalDeviceType", "HardwareModel",
                                       "HardwareRevision",   "HardwareSerial",     "HardwareVendor",
                                       "LogicalDeviceCount", "MediaPresent",       "MediaSerial",
                                       "MountPoint0",        "LogicalDeviceType"};
  const std::map<std::string, std::string> expected{{"BlockCount", "2048"},
                                                    {"DeviceClass", "dcPhysical"},
                                                    {"BusType", "btUSB"},
                                                    {"DevicePresent", "true"},
                                                    {"PhysicalDeviceType", "pdtRemovableDisk"},
                                                    {"HardwareModel", "Fast Disk"},
                                                    {"HardwareRevision", "1.0"},
                                                    {"HardwareSerial", "S1"},
                                                    {"HardwareVendor", "ACME"},
                                                    {"LogicalDeviceCount", "2"},
                                                    {"MediaPresent", "true"},
                                                    {"MediaSerial", " M 1 "}};
  EXPECT_EQ(infoOf(view, names), expected);
}

// getInfo does not overwrite a variable already in the set: "earlier" survives, though the
// device's identifier is "id:v".
TEST(QivDevice, ExistingValuesAreKept) {
  FakeDeviceManager devices;
  QivLogicalDevice view(devices.addLogical({"id:v", "/dev/v", 512, 1}));
  Translation::VariableSet vars;
  vars.set("Identifier", std::string("earlier"));
  view.getInfo(vars);
  EXPECT_EQ(vars.get("Identifier"), "earlier");
}

// The count is that of listed partition identifiers, including "id:gone", which the manager does
// not know. getLogicalDevice looks each one up through the manager and gives nullptr for an
// unknown identifier or an index outside 0 .. count-1. A disk view has no mount points of its own,
// and a volume view has no partitions.
TEST(QivDevice, PartitionsOfADisk) {
  FakeDeviceManager devices;
  FakePhysicalDevice* disk = devices.addPhysical({"id:d", "/dev/d", 512, 100});
  FakeLogicalDevice* first = devices.addLogical({"id:d1", "/dev/d1", 512, 50});
  disk->partitions = {"id:d1", "id:gone"};
  QivPhysicalDevice view(disk);
  EXPECT_EQ(view.getLogicalDeviceCount(), 2);
  EXPECT_EQ(view.getLogicalDevice(0), first);
  // A partition the manager does not know resolves to nothing.
  EXPECT_EQ(view.getLogicalDevice(1), nullptr);
  EXPECT_EQ(view.getLogicalDevice(-1), nullptr);
  EXPECT_EQ(view.getLogicalDevice(2), nullptr);
  EXPECT_EQ(view.getMountPointCount(), 0);
  EXPECT_EQ(view.getShortestMountPoint(), "");

  QivLogicalDevice volume(first);
  EXPECT_EQ(volume.getLogicalDeviceCount(), 0);
  EXPECT_EQ(volume.getLogicalDevice(0), nullptr);
}

// What names a device to the user about to erase it: the disk's model and
// serial, the volumes' labels and mount points, and what the running system
// works from (whole mount points only), or may swap to: where it swaps to
// an area whose device is not known, a device not known to hold swap is
// never called free of it. A disk's empty medium is no volume it holds, in
// its count as in the labels.
TEST(QivDevice, IdentityNamesTheDiskItsVolumesAndWhatTheSystemRunsFrom) {
  FakeDeviceManager devices;
  FakePhysicalDevice* disk = devices.addPhysical({"id:d", "/dev/d", 512, 100});
  disk->model = " Fast Disk ";
  disk->serial = "S1 ";
  FakeLogicalDevice* data = devices.addLogical({"id:d1", "/dev/d1", 512, 50});
  data->volumeLabel = "Data";
  data->mountPoints = {"/home", "/srv"};
  data->disks = {"id:d"};
  data->swapPerhapsInUse = true;
  FakeLogicalDevice* swap = devices.addLogical({"id:d2", "/dev/d2", 512, 50});
  swap->volumeLabel = "d2";
  swap->swapInUse = true;
  swap->disks = {"id:d"};
  disk->partitions = {"id:d1", "id:d2", "id:gone"};
  FakePhysicalDevice* system = devices.addPhysical({"id:s", "/dev/s", 512, 100});
  system->model = "System Disk";
  FakeLogicalDevice* root = devices.addLogical({"id:s1", "/dev/s1", 512, 100});
  root->volumeLabel = "root";
  root->mountPoints = {"/usr", "/boot", "/"};
  root->disks = {"id:s"};
  system->partitions = {"id:s1"};
  FakeLogicalDevice* loose = devices.addLogical({"id:v", "/dev/v", 512, 10});
  loose->volumeLabel = "Stick";
  loose->mountPoints = {"/homework", "/mnt/boot"};
  // Disks without a partition table: the whole medium is their one volume,
  // named by its node when it has no label. An empty one holds nothing; one
  // with a file system holds that.
  FakePhysicalDevice* empty = devices.addPhysical({"id:e", "/dev/e", 512, 100});
  FakeLogicalDevice* emptyMedium = devices.addLogical({"id:e:medium", "/dev/e", 512, 100});
  emptyMedium->volumeLabel = "e";
  emptyMedium->disks = {"id:e"};
  empty->partitions = {"id:e:medium"};
  FakePhysicalDevice* whole = devices.addPhysical({"id:w", "/dev/w", 512, 100});
  FakeLogicalDevice* wholeMedium = devices.addLogical({"id:w:medium", "/dev/w", 512, 100});
  wholeMedium->volumeLabel = "w";
  wholeMedium->formatted = true;
  wholeMedium->disks = {"id:w"};
  whole->partitions = {"id:w:medium"};

  QivPhysicalDevice diskView(disk), systemView(system), emptyView(empty), wholeView(whole);
  QivLogicalDevice dataView(data), swapView(swap), rootView(root), looseView(loose);
  struct Case {
    const QivDevice* view;
    std::map<std::string, std::string> expected;
  };
  // Worked values: the disk's VolumeLabels "Data, d2" skips "id:gone". Its SystemUses takes
  // "/home" but not "/srv" from data, and "swap" from d2's swapInUse. root's MountPoints keep the
  // given order "/usr, /boot, /", while SystemUses lists them sorted. The loose volume's
  // "/homework" and "/mnt/boot" are not taken for "/home" and "/boot". The empty medium counts as
  // no volume, while the formatted one counts as one. Names left out of a case, such as
  // SwapPerhaps for systemView, are not checked.
  const Case cases[] = {
      {&diskView,
       {{"DiskModel", "Fast Disk"}, {"DiskSerial", "S1"}, {"VolumeLabels", "Data, d2"},
        {"MountPoints", "/home, /srv"}, {"SystemUses", "/home, swap"}, {"SwapPerhaps", ""}}},
      {&dataView,
       {{"DiskModel", "Fast Disk"}, {"DiskSerial", "S1"}, {"VolumeLabels", "Data"},
        {"MountPoints", "/home, /srv"}, {"SystemUses", "/home"}, {"SwapPerhaps", "true"}}},
      {&swapView,
       {{"DiskModel", "Fast Disk"}, {"DiskSerial", "S1"}, {"VolumeLabels", "d2"},
        {"MountPoints", ""}, {"SystemUses", "swap"}, {"SwapPerhaps", ""}}},
      {&systemView,
       {{"DiskModel", "System Disk"}, {"DiskSerial", ""}, {"VolumeLabels", "root"},
        {"MountPoints", "/usr, /boot, /"}, {"SystemUses", "/, /boot, /usr"}}},
      {&rootView,
       {{"DiskModel", "System Disk"}, {"DiskSerial", ""}, {"VolumeLabels", "root"},
        {"MountPoints", "/usr, /boot, /"}, {"SystemUses", "/, /boot, /usr"}}},
      {&looseView,
       {{"DiskModel", ""}, {"DiskSerial", ""}, {"VolumeLabels", "Stick"},
        {"MountPoints", "/homework, /mnt/boot"}, {"SystemUses", ""}, {"SwapPerhaps", ""}}},
      {&emptyView, {{"VolumeLabels", ""}, {"LogicalDeviceCount", "0"}}},
      {&wholeView, {{"VolumeLabels", "w"}, {"LogicalDeviceCount", "1"}}},
  };
  // Runs getInfo before getIdentityInfo on a fresh set for each view. Since existing values are
  // kept, this order decides which call's value a shared name shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view->getIdentifier());
    Translation::VariableSet vars;
    c.view->getInfo(vars);
    c.view->getIdentityInfo(vars);
    std::map<std::string, std::string> found;
    for (const auto& entry : c.expected)
      found[entry.first] = vars.has(entry.first) ? vars.get(entry.first) : "<unset>";
    EXPECT_EQ(found, c.expected);
  }
}

// "/mnt/a" and "/mnt/b" tie as shortest. The first in list order wins. getMountPoint gives an
// empty text for index 4, one past the end, and for -1.
TEST(QivDevice, MountPointsOfAVolume) {
  FakeDeviceManager devices;
  FakeLogicalDevice* volume = devices.addLogical({"id:v", "/dev/v", 512, 1});
  volume->mountPoints = {"/media/long", "/mnt/a", "/mnt/b", "/media/longer"};
  QivLogicalDevice view(volume);
  EXPECT_EQ(view.getMountPointCount(), 4);
  EXPECT_EQ(view.getMountPoint(1), "/mnt/a");
  EXPECT_EQ(view.getMountPoint(4), "");
  EXPECT_EQ(view.getMountPoint(-1), "");
  EXPECT_EQ(view.getShortestMountPoint(), "/mnt/a");
}

// The folder a volume is mounted on is named after whatever its maker
// chose (a desktop names it after the volume's label): a line feed would
// break the row that shows it, an escape reach a terminal that shows the
// log, a direction mark turn the sentence around it, a byte that is not
// UTF-8 join the text beside it. Wherever a text names the folder (the
// row, the details, the question before a write, the report), each shows
// as U+FFFD, a tab aside; the folder itself is kept as it is, for use.
TEST(QivDevice, AMountFoldersControlCharactersAreMarkedWhereverItIsNamed) {
  // The three bytes of U+FFFD, the mark each unsafe character is replaced with.
  const std::string mark = "\xEF\xBF\xBD";
  // Each control character becomes one mark, and so does each multi-byte sequence: the two-byte C1
  // control and the three-byte direction mark are each replaced by one mark, not one per byte. In
  // the escape case, ESC and BEL are each marked while the text between them stays.
  const struct {
    const char* what;
    std::string folder;
    std::string shown;
  } cases[] = {
      {"a line feed", "/tmp/m/h\nl", "/tmp/m/h" + mark + "l"},
      {"a carriage return", "/tmp/m/h\rl", "/tmp/m/h" + mark + "l"},
      {"an escape", "/tmp/m/\x1B]0;x\x07y", "/tmp/m/" + mark + "]0;x" + mark + "y"},
      {"a C1 control", "/tmp/m/\xC2\x9B" "2Jy", "/tmp/m/" + mark + "2Jy"},
      {"a delete", "/tmp/m/a\x7F", "/tmp/m/a" + mark},
      {"a direction mark", "/tmp/m/\xE2\x80\xAE" "gpj.exe", "/tmp/m/" + mark + "gpj.exe"},
      {"a byte that is not UTF-8", "/tmp/m/\xFF" "a", "/tmp/m/" + mark + "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceManager devices;
    FakePhysicalDevice* disk = devices.addPhysical({"id:d", "/dev/d", 512, 100});
    FakeLogicalDevice* volume = devices.addLogical({"id:d1", "/dev/d1", 512, 50});
    volume->mountPoints = {c.folder, "/mnt/a"};
    volume->disks = {"id:d"};
    disk->partitions = {"id:d1"};
    QivLogicalDevice volumeView(volume);
    QivPhysicalDevice diskView(disk);
    // The volume view and the disk holding it must both show the marked folder in MountPoints,
    // followed by the untouched "/mnt/a".
    for (const QivDevice* view : std::initializer_list<const QivDevice*>{&volumeView, &diskView}) {
      Translation::VariableSet vars;
      view->getInfo(vars);
      view->getIdentityInfo(vars);
      EXPECT_EQ(vars.get("MountPoints"), c.shown + ", /mnt/a") << view->getIdentifier();
    }
    Translation::VariableSet vars;
    volumeView.getInfo(vars);
    // getInfo's MountPoint0 is marked too, while getMountPoint gives the folder byte for byte, as
    // needed to open it.
    EXPECT_EQ(vars.get("MountPoint0"), c.shown);
    EXPECT_EQ(volumeView.getMountPoint(0), c.folder);
  }
}

// After setDevice, getIdentifier still gives the identifier the view was built with. Every other
// reading comes from the new device: block size 4096, count 20, path "/dev/w". getInfo's
// Identifier, "id:other", is read from the new device as well.
TEST(QivDevice, RepointingKeepsTheIdentifierAndReadsTheNewDevice) {
  FakeDeviceManager devices;
  FakeLogicalDevice* before = devices.addLogical({"id:v", "/dev/v", 512, 10});
  FakeLogicalDevice* after = devices.addLogical({"id:other", "/dev/w", 4096, 20});
  after->mountPoints = {"/mnt"};
  QivLogicalDevice view(before);
  view.setDevice(after);
  EXPECT_EQ(view.getIdentifier(), "id:v");
  EXPECT_EQ(view.getBlockSize(), 4096u);
  EXPECT_EQ(view.getBlockCount(), 20u);
  EXPECT_EQ(view.getUniquePath(), "/dev/w");
  EXPECT_EQ(view.getMountPoint(0), "/mnt");
  Translation::VariableSet vars;
  view.getInfo(vars);
  EXPECT_EQ(vars.get("Identifier"), "id:other");

  FakePhysicalDevice* disk = devices.addPhysical({"id:d", "/dev/d", 512, 1});
  FakePhysicalDevice* newDisk = devices.addPhysical({"id:e", "/dev/e", 512, 2});
  newDisk->partitions = {"id:v"};
  QivPhysicalDevice diskView(disk);
  diskView.setDevice(newDisk);
  EXPECT_EQ(diskView.getIdentifier(), "id:d");
  // The partition count comes from the new disk's one partition. The view stays a physical one
  // after repointing.
  EXPECT_EQ(diskView.getLogicalDeviceCount(), 1);
  EXPECT_EQ(diskView.getDeviceClass(), Devices::dcPhysical);
}
