// The loop devices of the root tests take away what was made of them when
// they go, whatever the test did with them and whatever it expected: a test
// that fails leaves no mount and no loop device behind, and its folder goes
// with the image. Needs root and loop devices; skips itself otherwise.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"
#include "LoopDisk.h"

using namespace LoopTest;

namespace {

// Whether the loop device at the node is still bound to the file, once
// nothing else holds it: a probe the system set off after a change may
// hold it for a moment, and the kernel lets it go only after that.
bool stillBound(const std::string& node, const std::string& file) {
  const std::string backing = "/sys/block/" + node.substr(node.rfind('/') + 1) + "/loop/backing_file";
  for (int i = 0; i < 10000; ++i) {
    if (readWholeFile(backing).rfind(file, 0) != 0) return false;
    usleep(1000);
  }
  return true;
}

}  // namespace

// A test that took the partition for unmounted, when it was still mounted
// where the disk put it, under a tmpfs the test stacked over it, and again
// elsewhere in the test's folder.
TEST(LoopDiskFixture, ItTakesOffEveryMountOfItsDiskAndDetachesItWhateverTheTestLeft) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "needs root and loop devices";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  std::string folderPath, disk, partition, first;
  const std::string again = "again";
  {
    TempFolder folder;
    folderPath = folder.path();
    {
      LoopDisk loop;
      ASSERT_EQ(loop.create(folder), "") << "could not set up the loop disk";
      disk = loop.disk;
      partition = loop.partition;
      first = loop.mountPoint;
      ASSERT_EQ(mkdir(folder.path(again).c_str(), 0700), 0);
      ASSERT_EQ(mount(partition.c_str(), folder.path(again).c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
      ASSERT_EQ(mount("tmpfs", first.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
      loop.mountPoint.clear();
    }
    EXPECT_EQ(mountPointOf(partition), "");
    EXPECT_FALSE(isMountPoint(first));
    EXPECT_FALSE(isMountPoint(folder.path(again)));
    EXPECT_FALSE(stillBound(disk, folder.path("image")));
  }
  EXPECT_FALSE(std::filesystem::exists(folderPath));
}

// A loop device over a file, with its file system mounted and left so.
TEST(LoopDiskFixture, ALoopDeviceOverAFileTakesOffItsMountsBeforeItGoes) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "needs root and loop devices";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  std::string folderPath, node;
  {
    TempFolder folder;
    folderPath = folder.path();
    const std::string image = folder.path("image"), mounted = folder.path("mnt");
    writeWholeFile(image, "");
    ASSERT_EQ(truncate(image.c_str(), 8 << 20), 0);
    {
      LoopOver loop(image);
      ASSERT_TRUE(loop.isSetUp()) << "no free loop device";
      node = loop.name;
      ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", node}));
      ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
      ASSERT_EQ(mount(node.c_str(), mounted.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
    }
    EXPECT_EQ(mountPointOf(node), "");
    EXPECT_FALSE(isMountPoint(mounted));
    EXPECT_FALSE(stillBound(node, image));
  }
  EXPECT_FALSE(std::filesystem::exists(folderPath));
}
