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
// the file system holding it; the path is only a way to the number.
TEST(SwapDevices, AreReadByDeviceNumber) {
  TempFolder folder;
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
  ASSERT_TRUE(Platform::readSwapDevices(folder.path("swaps"), devices));
  std::vector<dev_t> expected;
  if (haveNode) expected.push_back(nodeNumber);
  expected.push_back(deviceOf(folder.path("swap file")));
  // A file deleted since it was switched on is swapped to all the same,
  // on the file system that held it.
  expected.push_back(deviceOf(folder.path("swap file")));
  EXPECT_EQ(devices, expected);

  Platform::LinuxVolumeProbe probe(folder.path("swaps"));
  EXPECT_TRUE(probe.isSwapInUse(deviceOf(folder.path("swap file"))));
  EXPECT_FALSE(probe.isSwapInUse(makedev(4095, 4095)));

  EXPECT_FALSE(Platform::readSwapDevices(folder.path("missing"), devices));
  EXPECT_TRUE(devices.empty());
}

// A swap file is known by the file system mounted on the deepest folder of
// its path, as the mount table lists it, and nothing on its way is asked:
// a folder there may be covered by a file system that never answers. The
// first file system mounted on a folder counts, and one of no block device
// (btrfs numbers itself) counts as itself, never as the one beneath.
TEST(SwapDevices, AFileIsKnownByTheMountTableWithoutAskingItsFileSystem) {
  TempFolder folder;
  writeWholeFile(folder.path("mountinfo"),
                 "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
                 "22 21 253:0 / /home rw - ext4 /dev/dm-0 rw\n"
                 "23 21 0:45 / /srv rw - btrfs /dev/vdb rw\n"
                 "24 22 0:77 / /home/user/cover rw,nosuid - fuse.cover cover rw,user_id=1000\n"
                 "25 23 8:17 / /srv rw - ext4 /dev/sdb1 rw\n");
  writeWholeFile(folder.path("swaps"),
                 "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                 "/home/user/data/swapfile\tfile\t\t1024\t\t0\t\t-2\n"
                 "/srv/swap\\040file\tfile\t\t1024\t\t0\t\t-3\n"
                 "/homework/swapfile\tfile\t\t1024\t\t0\t\t-4\n");
  std::vector<dev_t> devices;
  ASSERT_TRUE(Platform::readSwapDevices(folder.path("swaps"), devices, folder.path("mountinfo"), folder.path("dev")));
  EXPECT_EQ(devices, (std::vector<dev_t>{makedev(253, 0), makedev(0, 45), makedev(254, 0)}));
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
