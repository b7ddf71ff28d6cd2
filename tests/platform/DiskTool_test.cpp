#include "DiskTool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "../src/FileTestSupport.h"

namespace {

// A mount table and stand-ins for the umount and mount programs that write
// their arguments into a log, one call a line, each argument followed by "|".
// The umount stand-in replaces the table by the one given as "after",
// unless the volume is set busy.
class LinuxDiskToolTest : public testing::Test {
 protected:
  LinuxDiskToolTest()
      : device(folder.path("disk")),
        tool(folder.path("table"), writeProgram("umount", true), writeProgram("mount", false)) {
    writeWholeFile(device, "");
  }

  std::string writeProgram(const std::string& name, bool replacesTable) {
    const std::string path = folder.path(name);
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" +
                         folder.path("log") + "'\necho >> '" + folder.path("log") + "'\n";
    if (replacesTable) {
      script += "[ -e '" + folder.path("busy") + "' ] || cp '" + folder.path("after") + "' '" +
                folder.path("table") + "'\n";
    }
    writeWholeFile(path, script);
    chmod(path.c_str(), 0755);
    return path;
  }
  void setTables(const std::string& before, const std::string& after) {
    writeWholeFile(folder.path("table"), before);
    writeWholeFile(folder.path("after"), after);
  }
  std::string log() const { return readWholeFile(folder.path("log")); }

  TempFolder folder;
  std::string device;
  Platform::LinuxDiskTool tool;
};

const char* const kRoot = "36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw,errors=remount-ro\n";

}  // namespace

TEST_F(LinuxDiskToolTest, UnmountsEveryMountAndMountsThemBackOnce) {
  const std::string table =
      std::string(kRoot) + "40 36 0:50 / /media/a\\040b rw,nosuid,relatime shared:1 - vfat " +
      device + " rw,fmask=0022\n" + "41 36 0:50 / /-odd rw,relatime - vfat " + device +
      " rw,fmask=0022\n" + "42 41 0:50 /sub /bind rw - vfat " + device + " rw\n";
  setTables(table, kRoot);
  EXPECT_TRUE(tool.isMounted(device));

  ASSERT_TRUE(tool.unmount(device));
  // Mounts on top of others go first; a leading dash stays a path.
  EXPECT_EQ(log(), "--|/bind|\n--|/-odd|\n--|/media/a b|\n");
  EXPECT_FALSE(tool.isMounted(device));

  writeWholeFile(folder.path("log"), "");
  ASSERT_TRUE(tool.mount(device));
  // A mount that showed a sub-folder is not mounted back as the whole.
  EXPECT_EQ(log(), "-t|vfat|-o|rw,nosuid,relatime,fmask=0022|--|" + device + "|/media/a b|\n" +
                       "-t|vfat|-o|rw,relatime,fmask=0022|--|" + device + "|/-odd|\n");
  writeWholeFile(folder.path("log"), "");
  ASSERT_TRUE(tool.mount(device));
  EXPECT_EQ(log(), "");
}

TEST_F(LinuxDiskToolTest, MountsNothingItDidNotUnmount) {
  setTables(kRoot, kRoot);
  EXPECT_FALSE(tool.isMounted(device));
  ASSERT_TRUE(tool.unmount(device));
  ASSERT_TRUE(tool.mount(device));
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(tool.isMounted("/dev/sda2"));
}

TEST_F(LinuxDiskToolTest, ABusyVolumeStaysMountedAndIsNotMountedTwice) {
  const std::string table =
      std::string(kRoot) + "40 36 0:50 / /media/x rw - vfat " + device + " rw\n";
  setTables(table, kRoot);
  writeWholeFile(folder.path("busy"), "");
  ASSERT_TRUE(tool.unmount(device));
  EXPECT_TRUE(tool.isMounted(device));
  writeWholeFile(folder.path("log"), "");
  ASSERT_TRUE(tool.mount(device));
  EXPECT_EQ(log(), "");
}

TEST_F(LinuxDiskToolTest, AnUnreadableTableCountsAsMounted) { EXPECT_TRUE(tool.isMounted(device)); }

TEST(LinuxDiskTool, AMissingProgramCannotRun) {
  TempFolder folder;
  const std::string device = folder.path("disk");
  writeWholeFile(device, "");
  writeWholeFile(folder.path("table"), "40 1 0:50 / /m rw - vfat " + device + " rw\n");
  Platform::LinuxDiskTool tool(folder.path("table"), folder.path("none"), folder.path("none"));
  errno = 0;
  EXPECT_FALSE(tool.unmount(device));
  EXPECT_EQ(errno, ENOENT);
}

TEST(RecordingDiskTool, KeepsItsOwnMountState) {
  Platform::RecordingDiskTool tool;
  tool.setMounted("/dev/a");
  tool.setMounted("/dev/b");
  tool.setBusy("/dev/b");
  tool.setBroken("/dev/c");
  EXPECT_TRUE(tool.unmount("/dev/a"));
  EXPECT_TRUE(tool.unmount("/dev/b"));
  EXPECT_FALSE(tool.unmount("/dev/c"));
  EXPECT_FALSE(tool.isMounted("/dev/a"));
  EXPECT_TRUE(tool.isMounted("/dev/b"));
  EXPECT_TRUE(tool.mount("/dev/a"));
  EXPECT_TRUE(tool.isMounted("/dev/a"));
  EXPECT_EQ(tool.getCalls(), (std::vector<std::string>{"unmount /dev/a", "unmount /dev/b",
                                                       "unmount /dev/c", "mount /dev/a"}));
}
