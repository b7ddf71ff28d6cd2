#include "VolumeProbe.h"
#include "SwapAreas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "../src/FileTestSupport.h"
#include "FixtureVolumeProbe.h"
#include "MountInfo.h"
#include "MountTree.h"

namespace {

// Some block device node of this machine, only looked at, never opened.
bool anyBlockNode(std::string& path, dev_t& number) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end;
       it.increment(error)) {
    struct stat status;
    if (lstat(it->path().c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
      path = it->path().string();
      number = status.st_rdev;
      return true;
    }
  }
  return false;
}

dev_t deviceOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

}  // namespace

// A swap partition counts by its own number, a swap file by the number of
// the file system holding it; the path is only a way to the number. Where
// the mount table does not list the file system that holds the folder (a
// chroot whose root is no mount point), no swap file there can be placed:
// that is a case of its own, below.
TEST(SwapDevices, AreReadByDeviceNumber) {
  TempFolder folder;
  std::vector<Platform::MountInfoEntry> mounts;
  ASSERT_TRUE(Platform::MountInfoTable().readEntries(mounts));
  size_t holder = 0;
  if (Platform::MountTree(mounts).walk(folder.path(), holder) != Platform::MountTree::peListed) {
    GTEST_SKIP() << "the mount table lists no file system that holds " << folder.path()
                 << " (a chroot whose root is no mount point): which device a swap file there lies on cannot be told";
  }
  std::string node;
  dev_t nodeNumber = 0;
  const bool haveNode = anyBlockNode(node, nodeNumber);
  writeWholeFile(folder.path("swap file"), "");
  std::string table = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
  if (haveNode) table += node + "                               partition\t1048572\t\t0\t\t-2\n";
  // Blanks in a path are escaped as in the mount table.
  table += folder.path("swap\\040file") + "\tfile\t\t1024\t\t0\t\t-3\n";
  table += folder.path("gone\\040(deleted)") + "\tfile\t\t1024\t\t0\t\t-4\n";
  table += "relative\tfile\t\t1024\t\t0\t\t-5";
  writeWholeFile(folder.path("swaps"), table);

  std::vector<dev_t> devices;
  bool unplaced = true;
  ASSERT_TRUE(Platform::readSwapDevices(folder.path("swaps"), devices, unplaced));
  std::vector<dev_t> expected;
  if (haveNode) expected.push_back(nodeNumber);
  expected.push_back(deviceOf(folder.path("swap file")));
  // A file deleted since it was switched on is swapped to all the same,
  // on the file system that held it.
  expected.push_back(deviceOf(folder.path("swap file")));
  EXPECT_EQ(devices, expected);
  EXPECT_FALSE(unplaced);

  Platform::LinuxVolumeProbe probe(folder.path("swaps"));
  EXPECT_TRUE(probe.isSwapInUse(deviceOf(folder.path("swap file"))));
  EXPECT_FALSE(probe.isSwapInUse(makedev(4095, 4095)));
  EXPECT_TRUE(probe.areSwapAreasPlaced());

  EXPECT_FALSE(Platform::readSwapDevices(folder.path("missing"), devices, unplaced));
  EXPECT_TRUE(devices.empty());
  // Swap areas that could not be read are not known to be none.
  Platform::LinuxVolumeProbe unread(folder.path("missing"));
  EXPECT_FALSE(unread.areSwapAreasPlaced());
}

// A swap file is known by the file system its path leads into by the mount
// table, and nothing on its way is asked: a folder there may be covered by
// a file system that never answers. Where two are stacked on a folder, the
// path leads into the one on top, and a mount a later one hid is not where
// the path leads; one of no block device (btrfs numbers itself) counts as
// itself. A file on a file system the table does not list (in a chroot
// whose root is no mount point, any folder but those mounted within it), or
// a partition whose node is not there, lies on a device nobody can tell:
// the system may swap to any device.
TEST(SwapDevices, AFileIsKnownByTheMountTableWithoutAskingItsFileSystem) {
  TempFolder folder;
  const std::string system =
      "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "22 21 253:0 / /home rw - ext4 /dev/dm-0 rw\n"
      "23 21 0:45 / /srv rw - btrfs /dev/vdb rw\n"
      "24 22 0:77 / /home/user/cover rw,nosuid - fuse.cover cover rw,user_id=1000\n"
      "25 23 8:17 / /srv rw - ext4 /dev/sdb1 rw\n"
      "26 21 0:46 / /data rw - btrfs /dev/vdc rw\n"
      "27 21 8:33 / /media/x/y rw - vfat /dev/sdc1 rw\n"
      "28 21 0:50 / /media/x rw - tmpfs tmpfs rw\n";
  const std::string chroot =
      "30 19 0:20 / /proc rw - proc proc rw\n"
      "31 19 0:6 / /dev rw - devtmpfs udev rw\n";
  const std::string swaps =
      "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
      "/home/user/data/swapfile\tfile\t\t1024\t\t0\t\t-2\n"
      "/srv/swap\\040file\tfile\t\t1024\t\t0\t\t-3\n"
      "/homework/swapfile\tfile\t\t1024\t\t0\t\t-4\n"
      "/data/swapfile\tfile\t\t1024\t\t0\t\t-5\n"
      "/media/x/y/swapfile\tfile\t\t1024\t\t0\t\t-6\n";
  const struct {
    const char* name;
    std::string mountInfo;
    std::string swaps;
    std::vector<dev_t> devices;
    bool unplaced;
  } cases[] = {
      {"the system's table", system, swaps,
       {makedev(253, 0), makedev(8, 17), makedev(254, 0), makedev(0, 46), makedev(0, 50)}, false},
      {"a chroot's table", chroot, swaps, {}, true},
      {"a partition whose node is not there", system,
       "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
       "/dev/sdz2\tpartition\t\t1024\t\t0\t\t-2\n",
       {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(folder.path("mountinfo"), c.mountInfo);
    writeWholeFile(folder.path("swaps"), c.swaps);
    std::vector<dev_t> devices;
    bool unplaced = !c.unplaced;
    ASSERT_TRUE(Platform::readSwapDevices(folder.path("swaps"), devices, unplaced, folder.path("mountinfo"),
                                          folder.path("dev")));
    EXPECT_EQ(devices, c.devices);
    EXPECT_EQ(unplaced, c.unplaced);
  }
}

// Only a block device with the number the registry gave is read: a file
// system in a regular file, a link to it, or another kind of node is not
// the volume that was listed, whatever it holds. What was not read is never
// taken for a volume that holds nothing: each says why it was not read,
// a FIFO at once; and where no asking program may run, nothing is read,
// and each volume says that.
TEST(LinuxVolumeProbe, ReadsNothingButTheListedBlockDeviceAndSaysWhyItWasNotRead) {
  if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";
  TempFolder folder;
  const std::string image = folder.path("fat.img");
  ASSERT_TRUE(runProgram({"/sbin/mkfs.vfat", "-C", "-n", "USB", image, "1440"}));
  std::filesystem::create_symlink(image, folder.path("link"));
  ASSERT_EQ(mkfifo(folder.path("fifo").c_str(), 0600), 0);
  struct stat status;
  ASSERT_EQ(stat(image.c_str(), &status), 0);

  struct Case {
    std::string path;
    dev_t device;
    int error;
  };
  const Case cases[] = {
      {image, status.st_dev, ENXIO},
      {image, 0, ENXIO},
      {folder.path("link"), status.st_dev, ELOOP},
      {"/dev/null", makedev(1, 3), ENXIO},
      {folder.path("fifo"), 0, ENXIO},
      {folder.path("missing"), 0, ENOENT},
  };
  std::vector<Platform::VolumeQuestion> questions;
  for (const Case& c : cases) questions.push_back({c.path, c.device});
  const auto noAsker = Platform::AskingProgramFile::refuse(folder.path("libexec/qiv/qiv-ask"), Platform::arMissing,
                                                           folder.path("libexec/qiv/qiv-ask"));
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "no asker");
    Platform::LinuxVolumeProbe probe;
    // Long enough for any machine; the FIFO must not take it.
    probe.setAnswerTime(600000);
    if (!asked) probe.setAskingProgram(noAsker);
    probe.ask(questions);
    ASSERT_TRUE(probe.collect(-1));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      Platform::VolumeIdentity identity{"stale", "stale", "stale"};
      identity.partitionTable = "stale";
      EXPECT_FALSE(probe.probe(c.path, c.device, identity));
      EXPECT_EQ(identity.unknown, asked ? Devices::cuUnreadable : Devices::cuNotAsked);
      EXPECT_EQ(identity.error, asked ? c.error : 0);
      EXPECT_EQ(identity.type, "");
      EXPECT_EQ(identity.label, "");
      EXPECT_EQ(identity.uuid, "");
      EXPECT_EQ(identity.partitionTable, "");
    }
  }
  // One not asked for this look is not read either, nor called empty.
  Platform::LinuxVolumeProbe probe;
  Platform::VolumeIdentity identity;
  EXPECT_FALSE(probe.probe(image, status.st_dev, identity));
  EXPECT_EQ(identity.unknown, Devices::cuNotRead);
}

TEST(FixtureVolumeProbe, AnswersFromItsTableAndRecordsTheNumbersAsked) {
  Platform::FixtureVolumeProbe probe;
  probe.setVolume("/dev/sdb1", {"vfat", "USB", "4A2C-19F0"});
  probe.setSwapInUse(makedev(8, 18));
  Platform::VolumeIdentity identity;
  ASSERT_TRUE(probe.probe("/dev/sdb1", makedev(8, 17), identity));
  EXPECT_EQ(identity.label, "USB");
  EXPECT_FALSE(probe.probe("/dev/sdb2", makedev(8, 18), identity));
  EXPECT_EQ(identity.type, "");
  EXPECT_TRUE(probe.isSwapInUse(makedev(8, 18)));
  EXPECT_FALSE(probe.isSwapInUse(makedev(8, 17)));
  EXPECT_EQ(probe.getCalls(), (std::vector<std::string>{"/dev/sdb1 8:17", "/dev/sdb2 8:18"}));
}
