#include "FileSystems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "../src/FileTestSupport.h"
#include "DeviceEnums.h"
#include "MountInfo.h"

namespace {

const std::string kSys = QIV_FIXTURES "/sysfs";
const std::string kMounts = QIV_FIXTURES "/mountinfo/devices";

}  // namespace

// The table is read without asking any file system: the figures of the
// file systems of devices are left to be asked (not read yet), except where
// another mount covers the folder, or a folder on the way to it, that the
// file system is not itself mounted within: its path leads into that other
// mount, which may be anyone's and may never answer.
TEST(MountedFileSystems, NamesSourcesByDeviceNumberAndLeavesTheFiguresOfDevicesToAskUnlessCovered) {
  // Beside the system's, mounts whose sources their mounters chose, and
  // mounts over the folders of others.
  TempFolder folder;
  writeWholeFile(folder.path("mountinfo"),
                 readWholeFile(kMounts) +
                     "28 21 0:40 / /home/user/t rw - tmpfs /dev/sdb1 rw\n"
                     "29 21 0:41 / /home/user/f rw,nosuid - fuse.sh /dev/sdb1 rw,user_id=1000\n"
                     "30 21 8:17 / /media/user/stick rw - vfat stick rw\n"
                     "31 30 0:42 / /media/user/stick rw,nosuid - fuse.cover cover rw,user_id=1000\n"
                     "32 21 8:18 / /media/user/photos/card rw - vfat /dev/sdb2 rw\n"
                     "33 21 0:43 / /media/user/photos rw,nosuid - fuse.cover cover rw,user_id=1000\n"
                     "34 24 8:18 / /home/user/inside rw - vfat /dev/sdb2 rw\n");
  Platform::MountedFileSystems table(folder.path("mountinfo"), kSys);
  std::vector<Devices::OSX::FileSystemStatus> list;
  ASSERT_TRUE(table.list(list));

  struct Expected {
    const char* from;
    const char* path;
    const char* type;
    uint32_t mountId;
    uint64_t device;
    Devices::EFiguresUnknown figures;
  };
  const Expected expected[] = {
      {"/dev/vda", "/", "ext4", 21, makedev(254, 0), Devices::fuNotRead},  // "/dev/root" is the disk with that number
      {"proc", "/proc", "proc", 22, 0, Devices::fuKnown},
      {"/dev/sdb1", "/media/usb stick", "vfat", 23, makedev(8, 17), Devices::fuNotRead},
      {"/dev/dm-0", "/home", "ext4", 24, makedev(253, 0), Devices::fuNotRead},  // a mapper name is its dm node
      {"/dev/dm-0", "/srv", "ext4", 25, makedev(253, 0), Devices::fuNotRead},
      {"tmpfs", "/run", "tmpfs", 26, 0, Devices::fuKnown},
      {"ext4", "/mnt/gone", "ext4", 27, 0, Devices::fuKnown},  // unknown number: no device, no figures
      // Sources the mounter chose: only the device number names a device.
      {"tmpfs", "/home/user/t", "tmpfs", 28, 0, Devices::fuKnown},
      {"fuse.sh", "/home/user/f", "fuse.sh", 29, 0, Devices::fuKnown},
      // Covered at its own folder, and at a folder on the way.
      {"/dev/sdb1", "/media/user/stick", "vfat", 30, makedev(8, 17), Devices::fuCovered},
      {"fuse.cover", "/media/user/stick", "fuse.cover", 31, 0, Devices::fuKnown},
      {"/dev/sdb2", "/media/user/photos/card", "vfat", 32, makedev(8, 18), Devices::fuCovered},
      {"fuse.cover", "/media/user/photos", "fuse.cover", 33, 0, Devices::fuKnown},
      // Mounted within /home, which stands on the folder before it: not covered.
      {"/dev/sdb2", "/home/user/inside", "vfat", 34, makedev(8, 18), Devices::fuNotRead},
  };
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(list[i].fromName, expected[i].from);
    EXPECT_EQ(list[i].mountPath, expected[i].path);
    EXPECT_EQ(list[i].typeName, expected[i].type);
    EXPECT_EQ(list[i].mountId, expected[i].mountId);
    EXPECT_EQ(list[i].deviceNumber, expected[i].device);
    EXPECT_EQ(list[i].figures.unknown, expected[i].figures);
    EXPECT_EQ(list[i].figures.blocks, 0u);
  }
}

TEST(MountedFileSystems, UnreadableTableFails) {
  Platform::MountedFileSystems table(kMounts + ".missing", kSys);
  std::vector<Devices::OSX::FileSystemStatus> list;
  EXPECT_FALSE(table.list(list));
  EXPECT_TRUE(list.empty());
}

// The figures are read only of the root of the mount asked, on the device
// asked, reached without a link: the top folder, as the table lists it,
// tells its own; a folder that is no mount's root, a mount of another
// number or device, a link and a path that is not there are each refused,
// and say why, without a figure.
TEST(FileSystemFigures, AreReadOnlyOfTheMountAskedAndSayWhyNot) {
  unsigned rootId = 0;
  dev_t rootDevice = 0;
  for (const Platform::MountInfoEntry& entry : Platform::MountInfoTable().getEntries()) {
    if (entry.mountPoint.getMountPath() == "/") {
      rootId = entry.mountId;
      rootDevice = makedev(entry.major, entry.minor);
    }
  }
  struct stat top;
  ASSERT_EQ(stat("/", &top), 0);
  if (rootId == 0 || top.st_dev != rootDevice) GTEST_SKIP() << "the top folder is not listed as a mount of its own";
  TempFolder folder;
  std::filesystem::create_directory(folder.path("plain"));
  std::filesystem::create_directory_symlink("/", folder.path("link"));
  const struct {
    const char* what;
    std::string path;
    unsigned mountId;
    dev_t device;
    Devices::EFiguresUnknown unknown;
    int error;
  } cases[] = {
      {"the mount asked", "/", rootId, rootDevice, Devices::fuKnown, 0},
      {"another mount's number", "/", rootId + 100000, rootDevice, Devices::fuCovered, 0},
      {"another device", "/", rootId, makedev(4095, 4095), Devices::fuCovered, 0},
      {"a folder that is no mount's root", folder.path("plain"), rootId, rootDevice, Devices::fuCovered, 0},
      {"a link", folder.path("link"), rootId, rootDevice, Devices::fuUnreadable, ELOOP},
      {"nothing there", folder.path("gone"), rootId, rootDevice, Devices::fuUnreadable, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Devices::OSX::FileSystemFigures figures = Platform::readFigures(c.path, c.mountId, c.device);
    EXPECT_EQ(figures.unknown, c.unknown);
    EXPECT_EQ(figures.error, c.error);
    EXPECT_EQ(figures.blocks != 0, c.unknown == Devices::fuKnown);
  }
}

// What the asking program sends back is taken only when it is one of its
// answers: whole, and with a reason it knows.
TEST(FileSystemFigures, AnAnswerOfAnotherMakingIsRefused) {
  Devices::OSX::FileSystemFigures told;
  told.unknown = Devices::fuCovered;
  std::string bytes(reinterpret_cast<const char*>(&told), sizeof(told));
  Devices::OSX::FileSystemFigures figures;
  ASSERT_TRUE(Platform::decodeFigures(bytes, figures));
  EXPECT_EQ(figures.unknown, Devices::fuCovered);
  EXPECT_FALSE(Platform::decodeFigures(bytes.substr(1), figures));
  EXPECT_FALSE(Platform::decodeFigures(bytes + "x", figures));
  told.unknown = Devices::fuNotRead + 1;
  EXPECT_FALSE(Platform::decodeFigures(std::string(reinterpret_cast<const char*>(&told), sizeof(told)), figures));
  told.unknown = -1;
  EXPECT_FALSE(Platform::decodeFigures(std::string(reinterpret_cast<const char*>(&told), sizeof(told)), figures));
}
