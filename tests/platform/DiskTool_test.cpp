#include "DiskTool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "../src/FileTestSupport.h"
#include "../src/LogCapture.h"
#include "Process.h"

namespace {

// A mount table and stand-ins for the umount and mount programs that write
// their arguments into a log, one call a line, each argument followed by "|".
// Unless the volume is set busy, the umount stand-in replaces the table by
// the one given as "after" or, without one, takes the mount point's last
// line out of it.
class LinuxDiskToolTest : public testing::Test {
 protected:
  LinuxDiskToolTest()
      : device(folder.path("disk")),
        tool(folder.path("table"), writeProgram("umount", true), writeProgram("mount", false),
             writeProgram("mkfs", false)) {
    writeWholeFile(device, "");
  }

  std::string writeProgram(const std::string& name, bool replacesTable) {
    const std::string path = folder.path(name);
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" +
                         folder.path("log") + "'\necho >> '" + folder.path("log") + "'\n";
    if (replacesTable) {
      const std::string table = folder.path("table");
      script += "if [ -e '" + folder.path("busy") + "' ]; then :; elif [ -e '" +
                folder.path("after") + "' ]; then cp '" + folder.path("after") + "' '" + table +
                "'; else P=$(printf '%s' \"$2\" | sed 's/ /\\\\040/g') awk "
                "'{ l[NR] = $0; if ($5 == ENVIRON[\"P\"]) n = NR } "
                "END { for (i = 1; i <= NR; i++) if (i != n) print l[i] }' '" +
                table + "' > '" + table + ".new' && mv '" + table + ".new' '" + table + "'; fi\n";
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
  writeWholeFile(folder.path("table"), table);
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

// Unmounting goes by mount point, which would take off a file system
// mounted over the device's: nothing is unmounted then.
TEST_F(LinuxDiskToolTest, AVolumeCoveredByAnotherMountIsNotUnmounted) {
  const std::string table = std::string(kRoot) + "40 36 0:50 / /media/x rw - vfat " + device +
                            " rw\n" + "41 36 0:51 / /media/y rw - vfat " + device + " rw\n" +
                            "42 40 0:60 / /media/x rw - tmpfs tmpfs rw\n";
  setTables(table, kRoot);
  errno = 0;
  EXPECT_FALSE(tool.unmount(device));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(tool.isMounted(device));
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

TEST_F(LinuxDiskToolTest, EraseUnmountsThenMakesFATByArgumentVector) {
  const std::string mounted =
      std::string(kRoot) + "40 36 0:50 / /media/x rw - ext4 " + device + " rw\n";
  const struct {
    std::string name;
    std::string arguments;  // of the mkfs call
  } cases[] = {
      {"", "--|" + device + "|"},
      {"DATA", "-n|DATA|--|" + device + "|"},
      {"-x y", "-n|-x y|--|" + device + "|"},
  };
  for (const auto& c : cases) {
    setTables(mounted, kRoot);
    writeWholeFile(folder.path("log"), "");
    std::unique_ptr<Utils::Process> process;
    ASSERT_EQ(tool.eraseVolume("MS-DOS", c.name, device, process), resOK) << c.name;
    ASSERT_NE(process, nullptr);
    process->wait();
    EXPECT_EQ(process->getExitCode(), 0);
    EXPECT_EQ(log(), "--|/media/x|\n" + c.arguments + "\n") << c.name;
    // The old file system is gone: nothing is mounted back.
    writeWholeFile(folder.path("log"), "");
    ASSERT_TRUE(tool.mount(device));
    EXPECT_EQ(log(), "") << c.name;
  }
}

TEST_F(LinuxDiskToolTest, EraseRefusesWhatItCannotDoBeforeTouchingTheVolume) {
  const std::string mounted =
      std::string(kRoot) + "40 36 0:50 / /media/x rw - vfat " + device + " rw\n";
  const struct {
    const char* what;
    std::string format;
    bool busy;
    EResultCode result;
    const char* log;
  } cases[] = {
      {"HFS+", "HFS+", false, resNotSupported, ""},
      {"unknown", "ext4", false, resNotSupported, ""},
      {"busy", "MS-DOS", true, resBusy, "--|/media/x|\n"},
  };
  for (const auto& c : cases) {
    setTables(mounted, kRoot);
    writeWholeFile(folder.path("log"), "");
    if (c.busy) writeWholeFile(folder.path("busy"), "");
    LogTest::ScopedLogCapture capture;
    std::unique_ptr<Utils::Process> process;
    EXPECT_EQ(tool.eraseVolume(c.format, "", device, process), c.result) << c.what;
    EXPECT_EQ(process, nullptr) << c.what;
    EXPECT_EQ(log(), c.log) << c.what;
    bool said = false;
    for (const LogTest::CapturedRecord& record : capture.records()) {
      said = said || (record.level >= Log::llWarning &&
                      record.message.find(device) != std::string::npos);
    }
    EXPECT_TRUE(said) << c.what;
    unlink(folder.path("busy").c_str());
  }
}

TEST(LinuxDiskTool, EraseWithoutTheFormatProgramCannotStart) {
  TempFolder folder;
  const std::string device = folder.path("disk");
  writeWholeFile(device, "");
  writeWholeFile(folder.path("table"), "");
  Platform::LinuxDiskTool tool(folder.path("table"), "/bin/true", "/bin/true",
                               folder.path("none"));
  std::unique_ptr<Utils::Process> process;
  EXPECT_EQ(tool.eraseVolume("MS-DOS", "", device, process), resInternalError);
  EXPECT_EQ(process, nullptr);
}

// The real program on a regular file: a FAT boot sector with the name, or
// none.
TEST(LinuxDiskTool, EraseMakesAFATFileSystem) {
  if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";
  TempFolder folder;
  writeWholeFile(folder.path("table"), "");
  Platform::LinuxDiskTool tool(folder.path("table"));
  for (const std::string name : {"", "QIVDATA"}) {
    const std::string volume = folder.path("volume");
    writeWholeFile(volume, std::string(4 << 20, '\xff'));
    std::unique_ptr<Utils::Process> process;
    ASSERT_EQ(tool.eraseVolume("MS-DOS", name, volume, process), resOK);
    process->wait();
    EXPECT_EQ(process->getExitCode(), 0) << name;
    const std::string boot = readWholeFile(volume).substr(0, 512);
    EXPECT_EQ(boot.substr(510), "\x55\xaa") << name;
    EXPECT_NE(boot.find("FAT"), std::string::npos) << name;
    EXPECT_NE(boot.find(name.empty() ? "NO NAME" : name), std::string::npos) << name;
  }
}

TEST(RecordingDiskTool, EraseUnmountsAndRunsTheProgramSet) {
  TempFolder folder;
  Platform::RecordingDiskTool tool;
  tool.setEraseProgram({"/bin/sh", "-c", "echo erased; exit 3"});
  tool.setMounted("/dev/a");
  std::unique_ptr<Utils::Process> process;
  ASSERT_EQ(tool.eraseVolume("MS-DOS", "", "/dev/a", process), resOK);
  process->wait();
  std::string line;
  EXPECT_TRUE(process->readStdoutLine(line));
  EXPECT_EQ(line, "erased");
  EXPECT_EQ(process->getExitCode(), 3);
  EXPECT_FALSE(tool.isMounted("/dev/a"));
  tool.setMounted("/dev/b");
  tool.setBusy("/dev/b");
  EXPECT_EQ(tool.eraseVolume("HFS+", "NONAME", "/dev/b", process), resBusy);
  EXPECT_EQ(process, nullptr);
  EXPECT_EQ(tool.getCalls(),
            (std::vector<std::string>{"eraseVolume MS-DOS \"\" /dev/a", "unmount /dev/a",
                                      "eraseVolume HFS+ \"NONAME\" /dev/b", "unmount /dev/b"}));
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
