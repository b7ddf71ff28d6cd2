#include "DiskTool.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>

#include "../src/FileTestSupport.h"
#include "../src/LogCapture.h"
#include "Process.h"
#include "RecordingDiskTool.h"

namespace {

// A mount table, a device node, a stand-in for the mount program and fakes
// of the kernel's calls through open folders, which act on the table. The
// stand-in writes its arguments into a log, one call a line, each argument
// followed by "|" (a descriptor as "fd:" and the path it names). It fails,
// saying so on its standard error, while "mount-fails" exists; while
// "mount-says" exists it fails too, saying what that file holds with each
// "@T@" in it replaced by the target it was given, which it keeps in
// "target"; it fails when its options hold the text in "refused"; while "mounted-row" exists it adds
// that row to the table and then fails; otherwise it adds a row of the
// device on the folder, with the optional fields in "new-propagation" (none
// without it). The fakes: an unmount logs "unmount|<path>|" and, unless the
// volume is set busy, replaces the table by the one given as "after" or,
// without one, takes the mount point's last line out of it; a mount's root
// is the table's last line at the folder's path; a propagation logs
// "propagate|<kind>|<path>|" and fails while "propagate-fails" exists; a
// join of peer groups logs "join|<from>|<to>|" and fails while "join-fails"
// exists. The helper folder is "sbin".
class LinuxDiskToolTest : public testing::Test {
 protected:
  LinuxDiskToolTest()
      : base(std::filesystem::canonical(folder.path()).string()),
        device(base + "/disk"),
        tool(path("table"), writeProgram("mount", true), writeProgram("mkfs", false), nodeNumber(),
             fakeCalls(), {path("sbin")}) {
    writeWholeFile(device, "");
  }

  // The fixture's device node answers with the number 7:99: a mount belongs
  // to it only by this number, whatever its source text says.
  Platform::LinuxDiskTool::NodeNumberFunction nodeNumber() const {
    return [this](const std::string& node, dev_t& number) {
      number = makedev(7, 99);
      return node == device;
    };
  }

  static std::string pathOf(int descriptor) {
    char target[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), target, sizeof(target));
    return length > 0 ? std::string(target, length) : std::string();
  }

  Platform::LinuxDiskTool::MountCalls fakeCalls() {
    Platform::LinuxDiskTool::MountCalls calls;
    calls.mountRootId = [this](int folder, unsigned& id) {
      bool found = false;
      for (const auto& entry : Platform::MountInfoTable(path("table")).getEntries()) {
        if (entry.mountPoint.getMountPath() != pathOf(folder)) continue;
        id = entry.mountId;
        found = true;
      }
      return found;
    };
    calls.unmountAt = [this](int folder, const std::string& name) {
      const std::string at = pathOf(folder) + "/" + name;
      writeWholeFile(path("log"), log() + "unmount|" + at + "|\n");
      if (std::filesystem::exists(path("busy"))) {
        errno = EBUSY;
        return false;
      }
      if (std::filesystem::exists(path("after"))) {
        writeWholeFile(path("table"), readWholeFile(path("after")));
        return true;
      }
      std::vector<std::string> lines;
      std::istringstream table(readWholeFile(path("table")));
      size_t last = std::string::npos;
      for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5; ++i) fields >> field;
        if (field == escaped(at)) last = lines.size();
        lines.push_back(line);
      }
      std::string kept;
      for (size_t i = 0; i < lines.size(); ++i) kept += i == last ? "" : lines[i] + "\n";
      writeWholeFile(path("table"), kept);
      return true;
    };
    calls.propagate = [this](int root, unsigned long propagation) {
      const char* kind = propagation == MS_SHARED       ? "shared"
                         : propagation == MS_PRIVATE    ? "private"
                         : propagation == MS_UNBINDABLE ? "unbindable"
                                                        : "other";
      writeWholeFile(path("log"), log() + "propagate|" + kind + "|" + pathOf(root) + "|\n");
      errno = EPERM;
      return !std::filesystem::exists(path("propagate-fails"));
    };
    calls.joinPeers = [this](int from, int to) {
      writeWholeFile(path("log"), log() + "join|" + pathOf(from) + "|" + pathOf(to) + "|\n");
      errno = EINVAL;
      return !std::filesystem::exists(path("join-fails"));
    };
    return calls;
  }

  std::string path(const std::string& name) const { return base + "/" + name; }

  std::string writeProgram(const std::string& name, bool mounts) {
    const std::string program = path(name);
    std::string script =
        "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in /proc/*/fd/*) printf 'fd:%s|' "
        "\"$(readlink \"$a\")\";; *) printf '%s|' \"$a\";; esac; done >> '" +
        path("log") + "'\necho >> '" + path("log") + "'\n";
    script += "if [ -e '" + path("mount-fails") + "' ]; then cat '" + path("mount-fails") +
              "' >&2; exit 32; fi\n";
    script += "if [ -e '" + path("mount-says") + "' ]; then printf '%s' \"$9\" > '" + path("target") +
              "'; LC_ALL=C sed \"s|@T@|$9|g\" '" + path("mount-says") + "' >&2; exit 32; fi\n";
    script += "if [ -e '" + path("refused") + "' ] && printf '%s' \"$6\" | grep -qF \"$(cat '" +
              path("refused") + "')\"; then echo \"mount: bad option $6\" >&2; exit 32; fi\n";
    script += "if [ -e '" + path("mounted-row") + "' ]; then cat '" + path("mounted-row") +
              "' >> '" + path("table") +
              "'; echo 'mount: cannot write its records' >&2; exit 16; fi\n";
    if (mounts) {
      const std::string table = path("table");
      script += "P=$(readlink \"$9\" | sed 's/ /\\\\040/g'); O=$(cat '" + path("new-propagation") +
                "' 2>/dev/null); printf '%s\\n' \"$((900 + $(wc -l < '" + table +
                "'))) 36 7:99 / $P rw${O:+ $O} - $4 $8 rw\" >> '" + table + "'\n";
    }
    writeWholeFile(program, script);
    chmod(program.c_str(), 0755);
    return program;
  }
  // A folder to mount on, and its path as the mount table writes it.
  std::string mountPoint(const std::string& name) {
    std::filesystem::create_directories(path(name));
    return path(name);
  }
  static std::string escaped(std::string text) {
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) {
      text.replace(at, 1, "\\040");
    }
    return text;
  }
  void setTables(const std::string& before, const std::string& after) {
    writeWholeFile(path("table"), before);
    writeWholeFile(path("after"), after);
  }
  std::string log() const { return readWholeFile(path("log")); }

  TempFolder folder;
  std::string base;
  std::string device;
  Platform::LinuxDiskTool tool;
  // What the last mount said of how the volumes came back.
  Platform::MountedAgain back;
};

const char* const kRoot = "36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw,errors=remount-ro\n";

}  // namespace

TEST_F(LinuxDiskToolTest, UnmountsEveryMountAndMountsThemBackOnce) {
  const std::string spaced = mountPoint("media/a b");
  const std::string odd = mountPoint("-odd");
  const std::string bind = mountPoint("bind");
  const std::string table = std::string(kRoot) + "40 36 7:99 / " + escaped(spaced) +
                            " rw,nosuid,relatime shared:1 - vfat /dev/loop9p1 rw,fmask=0022\n" +
                            "41 36 7:99 / " + odd + " rw,relatime - vfat /dev/loop9p1 rw\n" +
                            "42 36 7:99 /sub " + bind + " rw - vfat /dev/loop9p1 rw\n";
  writeWholeFile(path("table"), table);
  EXPECT_TRUE(tool.isMounted(device));

  ASSERT_TRUE(tool.unmount(device));
  // Mounts on top of others go first.
  EXPECT_EQ(log(), "unmount|" + bind + "|\nunmount|" + odd + "|\nunmount|" + spaced + "|\n");
  EXPECT_FALSE(tool.isMounted(device));

  writeWholeFile(path("log"), "");
  std::string reason;
  // A mount that showed a sub-folder is not mounted back as the whole, and
  // says so. The others go onto their folders, each given as a descriptor
  // (a leading dash is no option then), and the shared one is shared again.
  EXPECT_FALSE(tool.mount(device, reason, back));
  EXPECT_EQ(reason, bind + " showed only the folder /sub of it");
  EXPECT_EQ(back.notMountedOn, std::vector<std::string>{bind});
  EXPECT_FALSE(back.fewerOptions);
  EXPECT_EQ(log(), "-i|--no-canonicalize|-t|vfat|-o|rw,nosuid,relatime,fmask=0022|--|" + device +
                       "|fd:" + spaced + "|\n" + "propagate|shared|" + spaced + "|\n" +
                       "-i|--no-canonicalize|-t|vfat|-o|rw,relatime|--|" + device + "|fd:" + odd +
                       "|\n");
  writeWholeFile(path("log"), "");
  EXPECT_TRUE(tool.mount(device, reason, back));
  EXPECT_EQ(reason, "");
  EXPECT_EQ(log(), "");
}

// Anyone can mount a FUSE file system whose source names the device, or a
// tmpfs named like it; none of them is the device's.
TEST_F(LinuxDiskToolTest, OnlyTheDevicesNumberMakesAMountItsOwn) {
  const std::string mine = mountPoint("mine");
  const std::string user = mountPoint("user");
  const std::string named = mountPoint("named");
  const std::string other = mountPoint("other");
  const std::string strangers =
      std::string(kRoot) + "50 36 0:61 / " + user +
      " rw,nosuid,nodev,relatime - fuse.sh " + device +
      " rw,user_id=1000,group_id=1000,allow_other\n" + "51 36 0:62 / " + named +
      " rw - tmpfs " + device + " rw,size=1024k\n" + "52 36 8:2 / " + other + " rw - ext4 " +
      device + " rw\n";
  const struct {
    const char* what;
    std::string table;
    std::string unmounted;  // what the umount stand-in is asked
  } cases[] = {
      {"sources naming the device", strangers, ""},
      {"the device's number under another name",
       strangers + "53 36 7:99 / " + mine + " rw,relatime - ext4 /dev/whatever rw\n",
       "unmount|" + mine + "|\n"},
  };
  for (const auto& c : cases) {
    setTables(c.table, strangers);
    writeWholeFile(path("log"), "");
    EXPECT_EQ(tool.isMounted(device), !c.unmounted.empty()) << c.what;
    ASSERT_TRUE(tool.unmount(device)) << c.what;
    EXPECT_EQ(log(), c.unmounted) << c.what;
    writeWholeFile(path("log"), "");
    std::string reason;
    EXPECT_TRUE(tool.mount(device, reason, back)) << c.what;
    const std::string mounted =
        c.unmounted.empty()
            ? ""
            : "-i|--no-canonicalize|-t|ext4|-o|rw,relatime|--|" + device + "|fd:" + mine + "|\n";
    EXPECT_EQ(log(), mounted) << c.what;
  }
  // Not a block device: nothing is mounted from it.
  Platform::LinuxDiskTool plain(path("table"));
  setTables(strangers, strangers);
  EXPECT_FALSE(plain.isMounted(device));
}

// A helper's file system with the device's own number (fuseblk, or a type
// the mount program hands to a mount.<type> program) could only be mounted
// back through the helper, as root: the device stays busy.
TEST_F(LinuxDiskToolTest, AFileSystemOfAHelperIsNeitherTakenOffNorMountedBack) {
  const std::string ours = mountPoint("ours");
  const std::string helper = mountPoint("helper");
  // The mount program would hand helperfs to sbin/mount.helperfs.
  std::filesystem::create_directories(path("sbin"));
  writeWholeFile(path("sbin/mount.helperfs"), "");
  for (const char* type : {"fuseblk", "fuse.sh", "fuse", "helperfs"}) {
    const std::string table = std::string(kRoot) + "40 36 7:99 / " + ours +
                              " rw - ext4 /dev/x rw\n" + "41 36 7:99 / " + helper + " rw - " +
                              type + " /dev/x rw,user_id=0,group_id=0\n";
    setTables(table, kRoot);
    writeWholeFile(path("log"), "");
    EXPECT_TRUE(tool.isMounted(device)) << type;
    errno = 0;
    EXPECT_FALSE(tool.unmount(device)) << type;
    EXPECT_EQ(errno, EBUSY) << type;
    std::string reason;
    EXPECT_TRUE(tool.mount(device, reason, back)) << type;
    EXPECT_EQ(log(), "") << type;
  }
}

// The type is the kernel's, and so are the options: the per-mount flags,
// then the file system's own as the kernel showed them, so that a volume
// comes back as it was. What the mount program would act on itself, what
// names a file or device, and what it would pass on changed stays out.
TEST_F(LinuxDiskToolTest, MountsBackWithTheOptionsTheKernelShowed) {
  const std::string at = mountPoint("at");
  const struct {
    const char* mountOptions;
    const char* superOptions;
    const char* expected;
  } cases[] = {
      {"rw,relatime", "rw,commit=30,errors=remount-ro,data_err=abort",
       "rw,relatime,commit=30,errors=remount-ro,data_err=abort"},
      {"rw,nosuid,nodev,relatime",
       "rw,uid=1000,gid=1000,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,"
       "utf8,errors=remount-ro",
       "rw,nosuid,nodev,relatime,uid=1000,gid=1000,fmask=0077,dmask=0077,codepage=437,"
       "iocharset=ascii,shortname=mixed,utf8,errors=remount-ro"},
      {"rw,noexec,noatime", "ro,sync,uid=1000,fmask=0022,errors=remount-ro",
       "ro,noexec,noatime,sync,uid=1000,fmask=0022,errors=remount-ro"},
      {"ro,nodiratime,relatime,idmapped", "ro,lazytime,dirsync,commit=5,data=ordered",
       "ro,nodiratime,relatime,lazytime,dirsync,commit=5,data=ordered"},
      {"rw",
       "rw,helper=/tmp/x,uhelper=udisks2,loop=/dev/loop7,offset=512,sizelimit=4096,owner,user,"
       "users,group,nofail,_netdev,defaults,remount,bind,rbind,move,shared,rprivate,"
       "X-mount.owner=1000,X-mount.mode=0777,x-gvfs-show,verity.hashdevice=/dev/sdc,"
       "comment=x,encryption=aes,commit=30",
       "rw,strictatime,commit=30"},
      {"rw,noatime",
       "rw,seclabel,journal_path=/dev/sdc1,journal_dev=2081,logdev=/dev/sdc2,rtdev=/dev/sdc3,"
       "device=/dev/sdd,usrjquota=/home/u/q,name=a\\054b,context=\"system_u:object_r:x\",inode64",
       "rw,noatime,inode64"},
  };
  for (const auto& c : cases) {
    const std::string table = std::string(kRoot) + "40 36 7:99 / " + at + " " + c.mountOptions +
                              " - vfat /dev/x " + c.superOptions + "\n";
    setTables(table, kRoot);
    ASSERT_TRUE(tool.unmount(device));
    writeWholeFile(path("log"), "");
    std::string reason;
    EXPECT_TRUE(tool.mount(device, reason, back)) << reason;
    EXPECT_FALSE(back.fewerOptions);
    EXPECT_EQ(log(), "-i|--no-canonicalize|-t|vfat|-o|" + std::string(c.expected) + "|--|" +
                         device + "|fd:" + at + "|\n")
        << c.superOptions;
  }
}

// When the mount program refuses the volume's own options, it comes back
// with the generic ones and mount says so; when it refuses those too, or
// the volume has no options of its own, it is not mounted again. A mount
// program that fails after mounting is not asked twice: that would stack a
// second mount on the volume.
TEST_F(LinuxDiskToolTest, RefusedOptionsBringTheVolumeBackWithFewer) {
  const std::string at = mountPoint("at");
  const std::string own = "rw,relatime,commit=30,errors=remount-ro";
  const std::string generic = "rw,relatime";
  const std::string mountedRow = "41 36 7:99 / " + at + " rw,relatime - ext4 /dev/x rw\n";
  const auto call = [&](const std::string& options) {
    return "-i|--no-canonicalize|-t|ext4|-o|" + options + "|--|" + device + "|fd:" + at + "|\n";
  };
  const struct {
    const char* what;
    std::string superOptions;
    std::string refused;  // what the mount program refuses; "" for nothing
    bool mountedThenFailed;
    std::string calls;
    bool mounted;
    bool fewer;
    std::string reason;
  } cases[] = {
      {"own options refused", "rw,commit=30,errors=remount-ro", "commit=", false,
       call(own) + call(generic), true, true, ""},
      {"every option refused", "rw,commit=30,errors=remount-ro", "rw", false,
       call(own) + call(generic), false, false, "mount: bad option " + generic},
      {"no own options to leave out", "rw", "rw", false, call(generic), false, false,
       "mount: bad option " + generic},
      {"failed after mounting", "rw,commit=30,errors=remount-ro", "", true, call(own), true,
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setTables(std::string(kRoot) + "40 36 7:99 / " + at + " rw,relatime - ext4 /dev/x " +
                  c.superOptions + "\n",
              kRoot);
    ASSERT_TRUE(tool.unmount(device));
    std::filesystem::remove(path("refused"));
    std::filesystem::remove(path("mounted-row"));
    if (!c.refused.empty()) writeWholeFile(path("refused"), c.refused);
    if (c.mountedThenFailed) writeWholeFile(path("mounted-row"), mountedRow);
    writeWholeFile(path("log"), "");
    std::string reason;
    back.fewerOptions = !c.fewer;
    EXPECT_EQ(tool.mount(device, reason, back), c.mounted);
    EXPECT_EQ(back.fewerOptions, c.fewer);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(log(), c.calls);
  }
  std::filesystem::remove(path("mounted-row"));
}

// A mount that fails is no success: the tool's own words say why, in the
// log too, each control character in them but tab (an escape sequence, C1's
// CSI, a NUL) shown as U+FFFD, as the format tool's are.
TEST_F(LinuxDiskToolTest, AFailedMountSaysWhy) {
  const std::string at = mountPoint("at");
  const std::string table =
      std::string(kRoot) + "40 36 7:99 / " + at + " rw,relatime - ext4 /dev/x rw\n";
  setTables(table, kRoot);
  ASSERT_TRUE(tool.unmount(device));
  writeWholeFile(path("mount-fails"),
                 "mount: " + at + ":\t\033c\007wrong \xC2\x9B" + std::string(1, '\0') + "fs type\nmore\n");
  std::string reason;
  {
    LogTest::ScopedLogCapture capture;
    EXPECT_FALSE(tool.mount(device, reason, back));
    const std::string said = "mount: " + at + ":\t\uFFFDc\uFFFDwrong \uFFFD\uFFFDfs type";
    EXPECT_EQ(reason, said);
    bool logged = false;
    for (const LogTest::CapturedRecord& record : capture.records()) {
      logged = logged || record.message == path("mount") + ": " + said;
      EXPECT_EQ(record.message.find_first_of("\033\007\x9B" + std::string(1, '\0')), std::string::npos)
          << record.message;
    }
    EXPECT_TRUE(logged);
  }
  // Tried once: it is forgotten.
  EXPECT_TRUE(tool.mount(device, reason, back));

  setTables(table, kRoot);
  writeWholeFile(path("mount-fails"), "");
  ASSERT_TRUE(tool.unmount(device));
  EXPECT_FALSE(tool.mount(device, reason, back));
  EXPECT_EQ(reason, path("mount") + " exited with 32");

  Platform::LinuxDiskTool missing(path("table"), path("none"), path("none"), nodeNumber(),
                                  fakeCalls());
  setTables(table, kRoot);
  ASSERT_TRUE(missing.unmount(device));
  EXPECT_FALSE(missing.mount(device, reason, back));
  EXPECT_EQ(reason, path("none") + ": No such file or directory");
}

// The reason a mount failed is the tool's first line that holds words
// (Utils::holdsWords), shown as the tool wrote it with its controls
// marked: a line before it of only a form feed, blanks, an escape
// sequence, direction marks, bytes that are not UTF-8 or characters that
// show nothing (a Hangul filler, a tag) would show only marks, or nothing,
// in its place; the lines after it only point elsewhere. With no
// such line the reason is the tool's exit status.
TEST_F(LinuxDiskToolTest, AFailedMountsReasonIsItsFirstLineThatHoldsWords) {
  const std::string at = mountPoint("at");
  const std::string table =
      std::string(kRoot) + "40 36 7:99 / " + at + " rw,relatime - ext4 /dev/x rw\n";
  const std::string said = "mount: wrong fs type";
  const struct {
    const char* what;
    std::string output;
    std::string reason;
  } cases[] = {
      {"a form feed", "\f\n" + said + "\n", said},
      {"blanks", " \t  \n" + said + "\n", said},
      {"an escape sequence", "\033[1;31m\033]0;x\007\n" + said + "\n", said},
      {"a right-to-left mark", "\xE2\x80\x8F\n" + said + "\n", said},
      {"a right-to-left override", "\xE2\x80\xAE\n" + said + "\n", said},
      {"bad bytes", "\xFF\xFE\n" + said + "\n", said},
      {"a Hangul filler", "\xE3\x85\xA4\n" + said + "\n", said},
      {"a halfwidth Hangul filler and a Khmer inherent vowel", "\xEF\xBE\xA0\xE1\x9E\xB4\n" + said + "\n",
       said},
      {"tags and a variation selector", "\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x84\x80\n" + said + "\n",
       said},
      {"a hint after the words", said + "\n       dmesg(1) may have more information\n", said},
      {"bad bytes among the words", "mount: \xFF wrong\n", "mount: \uFFFD wrong"},
      {"no words at all", "\f\n\033[0m\n\xE2\x80\xAE\n", path("mount") + " exited with 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setTables(table, kRoot);
    ASSERT_TRUE(tool.unmount(device));
    writeWholeFile(path("mount-fails"), c.output);
    std::string reason;
    EXPECT_FALSE(tool.mount(device, reason, back));
    EXPECT_EQ(reason, c.reason);
  }
}

// The mount tool is given the folder as this process's descriptor of it
// (/proc/<pid>/fd/<n>), a path that names nothing the user knows: where
// its words name that path, as a whole, the reason shows the folder the
// volume was to go back on, in the log too. The folder is a value in the
// tool's words: its control characters, direction marks and bytes that
// are not UTF-8 show as U+FFFD, as the tool's own do, and nothing in it is
// taken for more than text. Nothing else in the words changes: not the
// descriptor's path within a longer one, nor another path. mount names
// the folder a volume did not come back on.
TEST_F(LinuxDiskToolTest, AFailedMountNamesTheFolderWhereTheToolNamedItsDescriptor) {
  const std::string plain = mountPoint("media/DATA");
  const std::string odd =
      mountPoint("media/a\033[2J\xE2\x80\xAE b\xFF $(OperationStatusResult) ${return 1}");
  const std::string oddShown =
      path("media/a\uFFFD[2J\uFFFD b\uFFFD $(OperationStatusResult) ${return 1}");
  const struct {
    const char* what;
    std::string folder;
    std::string says;
    std::string reason;  // @T@ for the descriptor's path, @F@ for the folder as shown
  } cases[] = {
      {"the tool's usual words", plain,
       "mount: @T@: wrong fs type, bad option, bad superblock on " + device +
           ", missing codepage or helper program, or other error.\n       dmesg(1) may have more "
           "information after failed mount system call.\n",
       "mount: @F@: wrong fs type, bad option, bad superblock on " + device +
           ", missing codepage or helper program, or other error."},
      {"named twice, at the line's start and end", plain,
       "@T@: " + device + " already mounted on @T@\n", "@F@: " + device + " already mounted on @F@"},
      {"before a comma and a full stop, after a tab", plain, "mount: @T@,\t@T@.\n",
       "mount: @F@,\t@F@."},
      {"within longer paths and words", plain,
       "mount: @T@0: x@T@ /@T@ @T@/x @T@\xE2\x80\xA6 /proc/1/fd/3\n",
       "mount: @T@0: x@T@ /@T@ @T@/x @T@\u2026 /proc/1/fd/3"},
      {"a folder of controls, direction marks, bad bytes and markers", odd,
       "mount: @T@: wrong \033[1mfs\xE2\x80\x8F type\n",
       "mount: @F@: wrong \uFFFD[1mfs\uFFFD type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setTables(std::string(kRoot) + "40 36 7:99 / " + escaped(c.folder) + " rw - ext4 /dev/x rw\n",
              kRoot);
    ASSERT_TRUE(tool.unmount(device));
    writeWholeFile(path("mount-says"), c.says);
    std::string reason;
    LogTest::ScopedLogCapture capture;
    EXPECT_FALSE(tool.mount(device, reason, back));
    const std::string target = readWholeFile(path("target"));
    ASSERT_EQ(target.rfind("/proc/" + std::to_string(getpid()) + "/fd/", 0), 0u) << target;
    std::string expected = c.reason;
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at)) {
      const std::string& with = expected.compare(at, 3, "@T@") == 0 ? target
                                : c.folder == odd                  ? oddShown
                                                                   : c.folder;
      expected.replace(at, 3, with);
      at += with.size();
    }
    EXPECT_EQ(reason, expected);
    EXPECT_EQ(back.notMountedOn, std::vector<std::string>{c.folder});
    // The log writes a '[', ']' or '\' with a '\' before it.
    std::string inLog;
    for (const char ch : expected)
      inLog += std::string(ch == '[' || ch == ']' || ch == '\\' ? "\\" : "") + ch;
    bool logged = false;
    for (const LogTest::CapturedRecord& record : capture.records()) {
      logged = logged || record.message == path("mount") + ": " + inLog;
      if (expected.find(target) == std::string::npos) {
        EXPECT_EQ(record.message.find(target), std::string::npos) << record.message;
      }
    }
    EXPECT_TRUE(logged);
  }
  std::filesystem::remove(path("mount-says"));
}

// Between the unmount and the mount back the mount point's owner may swap
// it, or a folder above it, for a link or another folder; root would mount
// where it leads.
TEST_F(LinuxDiskToolTest, AMountPointSwappedForALinkIsNotMountedOn) {
  const std::string elsewhere = mountPoint("elsewhere");
  const struct {
    const char* what;
    std::string mountPath;
    std::function<void()> swap;
  } cases[] = {
      {"the folder", path("home/m"),
       [&] {
         std::filesystem::remove(path("home/m"));
         std::filesystem::create_directory_symlink(elsewhere, path("home/m"));
       }},
      {"a folder above it", path("above/in/m"),
       [&] {
         std::filesystem::remove_all(path("above/in"));
         std::filesystem::create_directory_symlink(elsewhere, path("above/in"));
         std::filesystem::create_directory(elsewhere + "/m");
       }},
      {"gone", path("gone/m"), [&] { std::filesystem::remove(path("gone/m")); }},
      {"another folder in its place", path("other/m"),
       [&] {
         std::filesystem::create_directory(path("other/new"));
         std::filesystem::remove(path("other/m"));
         std::filesystem::rename(path("other/new"), path("other/m"));
       }},
  };
  for (const auto& c : cases) {
    mountPoint(c.mountPath.substr(base.size() + 1));
    setTables(std::string(kRoot) + "40 36 7:99 / " + c.mountPath + " rw - ext4 /dev/x rw\n", kRoot);
    ASSERT_TRUE(tool.unmount(device)) << c.what;
    c.swap();
    writeWholeFile(path("log"), "");
    std::string reason;
    EXPECT_FALSE(tool.mount(device, reason, back)) << c.what;
    EXPECT_EQ(reason, c.mountPath + " is no longer the folder it was mounted on") << c.what;
    EXPECT_EQ(log(), "") << c.what;
  }
}

// Between the look at the table and the unmount, the owner of a folder
// above a mount point may swap it for a link to where another file system
// is mounted: the path no longer leads to the mount listed, and nothing is
// taken off.
TEST_F(LinuxDiskToolTest, AMountPointThatLeadsThroughALinkIsNotUnmounted) {
  const std::string at = mountPoint("above/m");
  const std::string elsewhere = mountPoint("elsewhere/m");
  const std::string table = std::string(kRoot) + "40 36 7:99 / " + at + " rw - ext4 /dev/x rw\n" +
                            "50 36 8:5 / " + elsewhere + " rw - ext4 /dev/sdz rw\n";
  setTables(table, kRoot);
  std::filesystem::rename(path("above"), path("was-above"));
  std::filesystem::create_directory_symlink(path("elsewhere"), path("above"));
  errno = 0;
  EXPECT_FALSE(tool.unmount(device));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(tool.isMounted(device));
  std::string reason;
  EXPECT_TRUE(tool.mount(device, reason, back));
  EXPECT_EQ(log(), "");
}

// A mount comes back with the propagation it had, whatever a new mount in
// its place gets by itself (a mount under a shared folder is shared). A
// slave's master is a group elsewhere, which no call can give it again: it
// comes back with fewer options, and so does one that cannot be given its
// propagation.
TEST_F(LinuxDiskToolTest, AMountComesBackWithItsPropagation) {
  const std::string at = mountPoint("at");
  const struct {
    const char* had;       // its optional fields
    const char* newOne;    // those a new mount gets by itself
    bool propagateFails;
    std::string propagated;  // what it is given
    bool fewer;
  } cases[] = {
      {"shared:5", "", false, "shared", false},
      {"unbindable", "", false, "unbindable", false},
      {"", "shared:12", false, "private", false},
      {"shared:5", "shared:12", false, "", false},
      {"", "", false, "", false},
      {"master:3", "", false, "", true},
      {"shared:5 master:3", "", false, "shared", true},
      {"shared:5", "", true, "shared", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.had) + " / " + c.newOne);
    const std::string had = *c.had ? std::string(" ") + c.had : "";
    setTables(std::string(kRoot) + "40 36 7:99 / " + at + " rw,relatime" + had +
                  " - ext4 /dev/x rw\n",
              kRoot);
    ASSERT_TRUE(tool.unmount(device));
    std::filesystem::remove(path("new-propagation"));
    std::filesystem::remove(path("propagate-fails"));
    if (*c.newOne) writeWholeFile(path("new-propagation"), c.newOne);
    if (c.propagateFails) writeWholeFile(path("propagate-fails"), "");
    writeWholeFile(path("log"), "");
    std::string reason;
    back.fewerOptions = !c.fewer;
    EXPECT_TRUE(tool.mount(device, reason, back)) << reason;
    EXPECT_EQ(back.fewerOptions, c.fewer);
    EXPECT_EQ(log(), "-i|--no-canonicalize|-t|ext4|-o|rw,relatime|--|" + device + "|fd:" + at +
                         "|\n" +
                         (c.propagated.empty() ? ""
                                               : "propagate|" + c.propagated + "|" + at + "|\n"));
  }
}

// Mounts of the device that shared what is mounted in them (one peer
// group) share it again: each that comes back joins the group of one that
// stayed mounted, else of the first of its group back, which is given its
// propagation as any mount is. One that was in another group, or in none,
// joins nothing. Only a mount that shares nothing can join a group: one
// that a shared folder made shared is made private first. One that cannot
// join is named, and is shared by itself as it was.
TEST_F(LinuxDiskToolTest, MountsThatSharedWithEachOtherShareAgain) {
  const std::string a = mountPoint("a");
  const std::string b = mountPoint("b");
  const auto row = [](int id, const std::string& at, const std::string& fields) {
    return std::to_string(id) + " 36 7:99 / " + at + " rw,relatime" +
           (fields.empty() ? "" : " " + fields) + " - ext4 /dev/x rw\n";
  };
  const std::string mountA =
      "-i|--no-canonicalize|-t|ext4|-o|rw,relatime|--|" + device + "|fd:" + a + "|\n";
  const std::string mountB =
      "-i|--no-canonicalize|-t|ext4|-o|rw,relatime|--|" + device + "|fd:" + b + "|\n";
  const struct {
    const char* what;
    std::string table;
    std::string after;  // the table once an unmount is done; "" takes the line out
    const char* newOne;  // the optional fields a new mount gets by itself
    bool joinFails;
    std::string log;
    std::vector<std::string> withoutPeers;
  } cases[] = {
      {"both off", row(40, a, "shared:5") + row(41, b, "shared:5"), "", "", false,
       mountA + "propagate|shared|" + a + "|\n" + mountB + "join|" + a + "|" + b + "|\n", {}},
      {"one stayed", row(40, b, "shared:5") + row(41, a, "shared:5"), row(40, b, "shared:5"), "",
       false, mountA + "join|" + b + "|" + a + "|\n", {}},
      {"in a shared folder", row(40, a, "shared:5") + row(41, b, "shared:5"), "", "shared:12",
       false, mountA + mountB + "propagate|private|" + b + "|\njoin|" + a + "|" + b + "|\n", {}},
      {"other groups", row(40, a, "shared:5") + row(41, b, "shared:6"), "", "", false,
       mountA + "propagate|shared|" + a + "|\n" + mountB + "propagate|shared|" + b + "|\n", {}},
      {"joining refused", row(40, a, "shared:5") + row(41, b, "shared:5"), "", "", true,
       mountA + "propagate|shared|" + a + "|\n" + mountB + "join|" + a + "|" + b + "|\n" +
           "propagate|shared|" + b + "|\n",
       {b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeWholeFile(path("table"), std::string(kRoot) + c.table);
    std::filesystem::remove(path("after"));
    if (!c.after.empty()) writeWholeFile(path("after"), std::string(kRoot) + c.after);
    ASSERT_TRUE(tool.unmount(device));
    std::filesystem::remove(path("after"));
    std::filesystem::remove(path("new-propagation"));
    std::filesystem::remove(path("join-fails"));
    if (*c.newOne) writeWholeFile(path("new-propagation"), c.newOne);
    if (c.joinFails) writeWholeFile(path("join-fails"), "");
    writeWholeFile(path("log"), "");
    std::string reason;
    back.withoutPeers = {"stale"};
    EXPECT_TRUE(tool.mount(device, reason, back)) << reason;
    EXPECT_EQ(log(), c.log);
    EXPECT_EQ(back.withoutPeers, c.withoutPeers);
  }
}

TEST_F(LinuxDiskToolTest, MountsNothingItDidNotUnmount) {
  setTables(kRoot, kRoot);
  EXPECT_FALSE(tool.isMounted(device));
  ASSERT_TRUE(tool.unmount(device));
  std::string reason;
  ASSERT_TRUE(tool.mount(device, reason, back));
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(tool.isMounted("/dev/sda2"));
}

// What unmount took off is named by its folders until mount brings it
// back or keepOff forgets it; after keepOff, mount mounts nothing.
TEST_F(LinuxDiskToolTest, WhatItTookOffIsNamedUntilMountedBackOrKeptOff) {
  const std::string x = mountPoint("x");
  const std::string spaced = mountPoint("a b");
  const std::string table = std::string(kRoot) + "40 36 7:99 / " + x + " rw - vfat /dev/x rw\n" +
                            "41 36 7:99 / " + escaped(spaced) + " rw - vfat /dev/x rw\n";
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept off" : "mounted back");
    writeWholeFile(path("table"), table);
    EXPECT_TRUE(tool.takenOff(device).empty());
    ASSERT_TRUE(tool.unmount(device));
    EXPECT_EQ(tool.takenOff(device), (std::vector<std::string>{x, spaced}));
    if (keep) tool.keepOff(device);
    writeWholeFile(path("log"), "");
    std::string reason;
    ASSERT_TRUE(tool.mount(device, reason, back));
    EXPECT_EQ(log().empty(), keep) << log();
    EXPECT_TRUE(tool.takenOff(device).empty());
  }
}

TEST_F(LinuxDiskToolTest, ABusyVolumeStaysMountedAndIsNotMountedTwice) {
  const std::string table =
      std::string(kRoot) + "40 36 7:99 / " + mountPoint("x") + " rw - vfat /dev/x rw\n";
  setTables(table, kRoot);
  writeWholeFile(path("busy"), "");
  ASSERT_TRUE(tool.unmount(device));
  EXPECT_TRUE(tool.isMounted(device));
  writeWholeFile(path("log"), "");
  std::string reason;
  ASSERT_TRUE(tool.mount(device, reason, back));
  EXPECT_EQ(log(), "");
}

// Unmounting goes by mount point, which would take off a file system
// mounted over the device's: nothing is unmounted then.
TEST_F(LinuxDiskToolTest, AVolumeCoveredByAnotherMountIsNotUnmounted) {
  const std::string x = mountPoint("x");
  const std::string table = std::string(kRoot) + "40 36 7:99 / " + x + " rw - vfat /dev/x rw\n" +
                            "41 36 7:99 / " + mountPoint("y") + " rw - vfat /dev/x rw\n" +
                            "42 40 0:60 / " + x + " rw - tmpfs tmpfs rw\n";
  setTables(table, kRoot);
  errno = 0;
  EXPECT_FALSE(tool.unmount(device));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(tool.isMounted(device));
  std::string reason;
  ASSERT_TRUE(tool.mount(device, reason, back));
  EXPECT_EQ(log(), "");
}

// The table changes under the unmount: the mount still to be taken off has
// moved elsewhere, or its number now belongs to another mount. Its old path
// would take off something else; in a child, as the old code crashed.
TEST_F(LinuxDiskToolTest, AMountMovedDuringTheUnmountIsLeftAlone) {
  const std::string a = mountPoint("a");
  const std::string b = mountPoint("b");
  const std::string c = mountPoint("c");
  const std::string before = std::string(kRoot) + "40 36 7:99 / " + a + " rw - ext4 /dev/x rw\n" +
                             "41 36 7:99 / " + b + " rw - ext4 /dev/x rw\n";
  const struct {
    const char* what;
    std::string after;
    bool unmounted;
  } cases[] = {
      {"moved", std::string(kRoot) + "40 36 7:99 / " + c + " rw - ext4 /dev/x rw\n", false},
      {"number taken by another",
       std::string(kRoot) + "40 36 8:5 / " + a + " rw - ext4 /dev/sdz rw\n", true},
  };
  for (const auto& k : cases) {
    setTables(before, k.after);
    writeWholeFile(path("log"), "");
    EXPECT_EXIT(
        {
          errno = 0;
          const bool done = tool.unmount(device);
          std::exit(done == k.unmounted && (done || errno == EBUSY) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << k.what;
    EXPECT_EQ(log(), "unmount|" + b + "|\n") << k.what;
  }
}

// A file system mounted only in another mount namespace may change under a
// backup as one mounted here does: it counts by how that namespace's table
// says the kernel holds it, named by a process there. One this namespace
// mounts too is isMountedReadWrite's to tell.
TEST_F(LinuxDiskToolTest, AFileSystemMountedOnlyInAnotherNamespaceCountsAsThatNamespaceHoldsIt) {
  const std::string proc = path("proc");
  const auto process = [&](const std::string& name, const std::string& space, const std::string& table) {
    std::filesystem::create_directories(proc + "/" + name + "/ns");
    if (!std::filesystem::is_symlink(proc + "/" + name + "/ns/mnt"))
      std::filesystem::create_symlink(space, proc + "/" + name + "/ns/mnt");
    writeWholeFile(proc + "/" + name + "/mountinfo", table);
    writeWholeFile(proc + "/" + name + "/comm", "sh\n");
  };
  const std::string root = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  Platform::LinuxDiskTool elsewhere(path("table"), writeProgram("mount", true), writeProgram("mkfs", false),
                                    nodeNumber(), fakeCalls(), {path("sbin")}, proc);
  const struct {
    const char* what;
    std::string here, there;
    bool readWrite;
  } cases[] = {
      {"mounted nowhere", "", "", false},
      {"read-write there", "", "40 21 7:99 / /srv rw,relatime - ext4 /dev/x rw,errors=remount-ro\n", true},
      {"read-only there", "", "40 21 7:99 / /srv ro,relatime - ext4 /dev/x ro\n", false},
      {"a read-only mount there of a writable file system", "",
       "40 21 7:99 / /srv ro - ext4 /dev/x rw\n", true},
      {"another device's writable mount there named like it", "",
       "40 21 7:98 / /srv rw - ext4 " + device + " rw\n", false},
      {"read-write there, and read-only here", "40 21 7:99 / /mnt ro - ext4 /dev/x ro\n",
       "40 21 7:99 / /srv rw - ext4 /dev/x rw\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process("self", "mnt:[1]", root + c.here);
    process("20", "mnt:[2]", root + c.there);
    const std::map<std::string, Platform::DeviceOpener> found = elsewhere.findMountedElsewhere({device});
    const auto holder = found.find(device);
    EXPECT_EQ(holder != found.end() && elsewhere.isMountedReadWriteElsewhere(device, holder->second),
              c.readWrite);
    if (c.readWrite) {
      EXPECT_EQ(holder->second.processID, 20);
      EXPECT_EQ(holder->second.name, "sh");
    }
  }
  // This namespace's table, which shows it nowhere, tells nothing of it.
  writeWholeFile(path("table"), kRoot);
  EXPECT_FALSE(elsewhere.isMountedReadWrite(device));
}

TEST_F(LinuxDiskToolTest, AnUnreadableTableCountsAsMounted) {
  EXPECT_TRUE(tool.isMounted(device));
  EXPECT_TRUE(tool.isMountedReadWrite(device));
}

// What may change under a backup: a file system the kernel holds writable,
// even where one mount of it is read-only, since another mount (here or in
// another namespace) can write it. Only the device's own number counts.
TEST_F(LinuxDiskToolTest, ReadWriteIsTheFileSystemsOwnStateNotOneMounts) {
  const std::string a = mountPoint("a");
  const std::string b = mountPoint("b");
  const struct {
    const char* what;
    std::string lines;
    bool readWrite;
  } cases[] = {
      {"not mounted", "", false},
      {"read-write", "40 36 7:99 / " + a + " rw,relatime - ext4 /dev/x rw,errors=remount-ro\n",
       true},
      {"read-only", "40 36 7:99 / " + a + " ro,relatime - ext4 /dev/x ro\n", false},
      {"a read-only bind of a writable file system",
       "40 36 7:99 / " + a + " ro,relatime - ext4 /dev/x rw\n", true},
      {"read-only twice", "40 36 7:99 / " + a + " ro - vfat /dev/x ro,fmask=0022\n" +
                              "41 36 7:99 / " + b + " ro - vfat /dev/x ro,fmask=0022\n",
       false},
      {"another device's writable mount named like it",
       "40 36 7:98 / " + a + " rw - ext4 " + device + " rw\n", false},
  };
  for (const auto& c : cases) {
    writeWholeFile(path("table"), std::string(kRoot) + c.lines);
    EXPECT_EQ(tool.isMountedReadWrite(device), c.readWrite) << c.what;
  }
}

TEST_F(LinuxDiskToolTest, EraseUnmountsThenMakesFATByArgumentVector) {
  const std::string x = mountPoint("x");
  const std::string mounted = std::string(kRoot) + "40 36 7:99 / " + x + " rw - ext4 /dev/x rw\n";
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
    writeWholeFile(path("log"), "");
    std::unique_ptr<Utils::Process> process;
    ASSERT_EQ(tool.eraseVolume("MS-DOS", c.name, device, process), resOK) << c.name;
    ASSERT_NE(process, nullptr);
    process->wait();
    EXPECT_EQ(process->getExitCode(), 0);
    EXPECT_EQ(log(), "unmount|" + x + "|\n" + c.arguments + "\n") << c.name;
    // The old file system is gone: nothing is mounted back.
    writeWholeFile(path("log"), "");
    std::string reason;
    ASSERT_TRUE(tool.mount(device, reason, back));
    EXPECT_EQ(log(), "") << c.name;
  }
}

TEST_F(LinuxDiskToolTest, EraseRefusesWhatItCannotDoBeforeTouchingTheVolume) {
  const std::string x = mountPoint("x");
  const std::string mounted = std::string(kRoot) + "40 36 7:99 / " + x + " rw - vfat /dev/x rw\n";
  const struct {
    const char* what;
    std::string format;
    bool busy;
    EResultCode result;
    std::string log;
  } cases[] = {
      {"HFS+", "HFS+", false, resNotSupported, ""},
      {"unknown", "ext4", false, resNotSupported, ""},
      {"busy", "MS-DOS", true, resBusy, "unmount|" + x + "|\n"},
  };
  for (const auto& c : cases) {
    setTables(mounted, kRoot);
    writeWholeFile(path("log"), "");
    if (c.busy) writeWholeFile(path("busy"), "");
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
    unlink(path("busy").c_str());
  }
}

TEST(LinuxDiskTool, EraseWithoutTheFormatProgramCannotStart) {
  TempFolder folder;
  const std::string device = folder.path("disk");
  writeWholeFile(device, "");
  writeWholeFile(folder.path("table"), "");
  Platform::LinuxDiskTool tool(folder.path("table"), "/bin/true", folder.path("none"));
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
  std::string reason;
  Platform::MountedAgain back;
  back.fewerOptions = true;
  EXPECT_TRUE(tool.mount("/dev/a", reason, back));
  EXPECT_FALSE(back.fewerOptions);
  EXPECT_TRUE(tool.isMounted("/dev/a"));
  EXPECT_EQ(tool.getCalls(), (std::vector<std::string>{"unmount /dev/a", "unmount /dev/b",
                                                       "unmount /dev/c", "mount /dev/a"}));
  // Read-write unless set read-only, which a mount back keeps.
  tool.setMounted("/dev/d", true);
  EXPECT_TRUE(tool.isMountedReadWrite("/dev/a"));
  EXPECT_FALSE(tool.isMountedReadWrite("/dev/d"));
  EXPECT_FALSE(tool.isMountedReadWrite("/dev/c"));
  EXPECT_TRUE(tool.unmount("/dev/d"));
  EXPECT_FALSE(tool.isMountedReadWrite("/dev/d"));
  EXPECT_TRUE(tool.mount("/dev/d", reason, back));
  EXPECT_FALSE(tool.isMountedReadWrite("/dev/d"));
  EXPECT_TRUE(tool.isMounted("/dev/d"));
  // One that does not come back names the folder it was mounted on.
  tool.setMounted("/dev/e");
  tool.setMountPath("/dev/e", "/media/user/E");
  tool.setMountFailure("/dev/e", "mount: /media/user/E: wrong fs type");
  EXPECT_TRUE(tool.unmount("/dev/e"));
  EXPECT_EQ(tool.takenOff("/dev/e"), std::vector<std::string>{"/media/user/E"});
  EXPECT_FALSE(tool.mount("/dev/e", reason, back));
  EXPECT_EQ(reason, "mount: /media/user/E: wrong fs type");
  EXPECT_EQ(back.notMountedOn, std::vector<std::string>{"/media/user/E"});
  EXPECT_FALSE(tool.isMounted("/dev/e"));
}
