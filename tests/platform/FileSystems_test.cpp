#include "FileSystems.h"

#include <gtest/gtest.h>

#include <map>

#include "../src/FileTestSupport.h"

namespace {

const std::string kSys = QIV_FIXTURES "/sysfs";
const std::string kMounts = QIV_FIXTURES "/mountinfo/devices";

}  // namespace

TEST(MountedFileSystems, NamesSourcesByDeviceNumberAndAsksFiguresOfDevicesOnly) {
  std::vector<std::string> asked;
  auto status = [&asked](const std::string& path, struct statvfs& figures) {
    asked.push_back(path);
    if (path == "/mnt/gone") return -1;
    figures = {};
    figures.f_bsize = 65536;
    figures.f_frsize = path == "/" ? 4096 : 1024;
    figures.f_blocks = 1000;
    figures.f_bfree = 300;
    figures.f_bavail = 200;
    return 0;
  };
  // Beside the system's, mounts whose sources their mounters chose.
  TempFolder folder;
  writeWholeFile(folder.path("mountinfo"),
                 readWholeFile(kMounts) +
                     "28 21 0:40 / /home/user/t rw - tmpfs /dev/sdb1 rw\n"
                     "29 21 0:41 / /home/user/f rw,nosuid - fuse.sh /dev/sdb1 rw,user_id=1000\n"
                     "30 21 8:17 / /media/user/stick rw - vfat stick rw\n");
  Platform::MountedFileSystems table(folder.path("mountinfo"), kSys, status);
  std::vector<Devices::OSX::FileSystemStatus> list;
  ASSERT_TRUE(table.list(list));

  struct Expected {
    const char* from;
    const char* path;
    const char* type;
    uint32_t blockSize;
  };
  const Expected expected[] = {
      {"/dev/vda", "/", "ext4", 4096},  // "/dev/root" is the disk with that number
      {"proc", "/proc", "proc", 0},
      {"/dev/sdb1", "/media/usb stick", "vfat", 1024},
      {"/dev/dm-0", "/home", "ext4", 1024},  // a mapper name is its dm node
      {"/dev/dm-0", "/srv", "ext4", 1024},
      {"tmpfs", "/run", "tmpfs", 0},
      {"ext4", "/mnt/gone", "ext4", 0},  // unknown number: no device, no figures
      // Sources the mounter chose: only the device number names a device.
      {"tmpfs", "/home/user/t", "tmpfs", 0},
      {"fuse.sh", "/home/user/f", "fuse.sh", 0},
      {"/dev/sdb1", "/media/user/stick", "vfat", 1024},
  };
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(list[i].fromName, expected[i].from);
    EXPECT_EQ(list[i].mountPath, expected[i].path);
    EXPECT_EQ(list[i].typeName, expected[i].type);
    EXPECT_EQ(list[i].blockSize, expected[i].blockSize);
    if (expected[i].blockSize) {
      EXPECT_EQ(list[i].ioSize, 65536u);
      EXPECT_EQ(list[i].blocks, 1000u);
      EXPECT_EQ(list[i].freeBlocks, 300u);
      EXPECT_EQ(list[i].availableBlocks, 200u);
    }
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"/", "/media/usb stick", "/home", "/srv",
                                             "/media/user/stick"}));
}

TEST(MountedFileSystems, UnreadableTableFails) {
  Platform::MountedFileSystems table(kMounts + ".missing", kSys);
  std::vector<Devices::OSX::FileSystemStatus> list;
  EXPECT_FALSE(table.list(list));
  EXPECT_TRUE(list.empty());
}
