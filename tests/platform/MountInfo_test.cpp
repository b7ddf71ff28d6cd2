/*
 * Checks the reading of a mountinfo-format table from a fixture, from files built in the test, and
 * from the running system. It covers each line's decoded source, path and type, the numeric and
 * option fields of each entry, octal escape decoding, missing and empty tables, and which listed
 * mount path Files::getMountPoint picks for a path. Both getMountPoints and readEntries read the
 * same file, but only readEntries reports whether the file could be read at all.
 */
#include "MountInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../src/FileTestSupport.h"
#include "Paths.h"
#include "TextConversion.h"

namespace {

// QIV_FIXTURES gives the test data folder at build time.
const std::string kSample = std::string(QIV_FIXTURES) + "/mountinfo/sample";

}  // namespace

TEST(MountInfoTable, ReadsEveryWellFormedLineDecoded) {
  const auto table = Platform::MountInfoTable(kSample).getMountPoints();
  const struct { const char* from; const char* path; const char* type; } expected[] = {
      {"/dev/sda1", "/", "ext4"},
      {"proc", "/proc", "proc"},
      {"/dev/sda2", "/data", "ext4"},
      {"/dev/sdb1", "/media/My Disk", "vfat"},
      {"/dev/odd\\name", "/media/My Disk/in\ttab\nline", "ext4"},
      {"tmpfs", "/run", "tmpfs"},
  };
  // The count is checked first, so the loop cannot index past expected.
  ASSERT_EQ(table.size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].getFromName(), expected[i].from) << i;
    EXPECT_EQ(table[i].getMountPath(), expected[i].path) << i;
    EXPECT_EQ(table[i].getFileSystemType(), expected[i].type) << i;
  }
}

TEST(MountInfoTable, EntriesCarryWhatItTakesToMountAgain) {
  std::vector<Platform::MountInfoEntry> entries;
  // Entry 25 has root "/sub", the folder within its file system that is mounted; optionalFields
  // keeps each tag before the "-" separator, with none when the line has none.
  ASSERT_TRUE(Platform::MountInfoTable(kSample).readEntries(entries));
  const struct {
    unsigned id, major, minor;
    const char* root;
    const char* options;
    const char* superOptions;
    std::vector<std::string> optionalFields;
  } expected[] = {
      {21, 8, 1, "/", "rw,relatime", "rw,errors=remount-ro", {"shared:1"}},
      {22, 0, 21, "/", "rw,nosuid,nodev,noexec,relatime", "rw", {}},
      {23, 8, 2, "/", "rw,relatime", "rw", {"shared:2"}},
      {24, 8, 17, "/", "rw,nosuid,nodev", "rw,uid=1000", {"shared:3", "master:1"}},
      {25, 8, 18, "/sub", "rw", "rw", {}},
      {27, 0, 30, "/", "rw,nosuid", "rw,mode=755", {"shared:5"}},
  };
  ASSERT_EQ(entries.size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].mountId, expected[i].id) << i;
    EXPECT_EQ(entries[i].major, expected[i].major) << i;
    EXPECT_EQ(entries[i].minor, expected[i].minor) << i;
    EXPECT_EQ(entries[i].root, expected[i].root) << i;
    EXPECT_EQ(entries[i].mountOptions, expected[i].options) << i;
    EXPECT_EQ(entries[i].superOptions, expected[i].superOptions) << i;
    EXPECT_EQ(entries[i].optionalFields, expected[i].optionalFields) << i;
  }
}

// Every byte the kernel escapes comes back, '#' among them, which it writes
// as \043 in a type and a source (a FUSE file system names itself freely);
// a backslash that starts no escape, and an escape of a NUL, which the
// kernel never writes, stay as they are.
TEST(MountInfoTable, DecodesEveryOctalEscapeTheKernelWrites) {
  TempFolder folder;
  writeWholeFile(folder.path("mountinfo"),
                 "30 1 0:44 / /home/u/mnt rw,nosuid - fuse.sshfs dev\\0431 rw,user_id=1000\n"
                 "31 1 0:45 / /mnt/a\\043b\\040c rw - fuse.my\\043fs x\\134y rw\n"
                 "32 1 0:46 / /mnt/\\101\\303\\244 rw - tmpfs a\\9b\\04\\000\\400\\ rw\n");
  // Each escape is three octal digits for one byte: \043 is 35, '#'; \040 is a space; \101 is 65,
  // 'A'; \303\244 are the two bytes 0xC3 0xA4.
  const auto table = Platform::MountInfoTable(folder.path("mountinfo")).getMountPoints();
  const struct { const char* path; const char* type; } expected[] = {
      {"/home/u/mnt", "fuse.sshfs"}, {"/mnt/a#b c", "fuse.my#fs"}, {"/mnt/A\xC3\xA4", "tmpfs"}};
  ASSERT_EQ(table.size(), std::size(expected));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].getMountPath(), expected[i].path) << i;
    EXPECT_EQ(table[i].getFileSystemType(), expected[i].type) << i;
  }
  std::vector<Platform::MountInfoEntry> entries;
  ASSERT_TRUE(Platform::MountInfoTable(folder.path("mountinfo")).readEntries(entries));
  ASSERT_EQ(entries.size(), 3u);
  // An escape takes exactly three digits, so the "1" after \043 stays a plain character.
  EXPECT_EQ(entries[0].mountPoint.getFromName(), "dev#1");
  EXPECT_EQ(entries[1].mountPoint.getFromName(), "x\\y");
  // Each leftover stays literal: \9 is no octal digit, \04 has only two digits, \000 would be a
  // NUL, \400 is 256 and fits no byte, and the last backslash ends the text.
  EXPECT_EQ(entries[2].mountPoint.getFromName(), std::string("a\\9b\\04\\000\\400\\"));
}

TEST(MountInfoTable, UnreadableTableIsEmpty) {
  TempFolder folder;
  EXPECT_TRUE(Platform::MountInfoTable(folder.path("missing")).getMountPoints().empty());
  // A folder opens but yields no lines, giving the same empty list as a missing file.
  EXPECT_TRUE(Platform::MountInfoTable(folder.path()).getMountPoints().empty());  // a folder
  // With no mounts listed, no path has a mount point.
  EXPECT_EQ(Files::getMountPoint("/data", Platform::MountInfoTable(folder.path("missing"))), "");
  // Only readEntries tells an unreadable table from an empty one.
  std::vector<Platform::MountInfoEntry> entries;
  // An unreadable table gives false; an empty file gives true with no entries.
  EXPECT_FALSE(Platform::MountInfoTable(folder.path("missing")).readEntries(entries));
  writeWholeFile(folder.path("empty"), "");
  EXPECT_TRUE(Platform::MountInfoTable(folder.path("empty")).readEntries(entries));
  EXPECT_TRUE(entries.empty());
}

TEST(MountInfoTable, MountPointOfAPath) {
  const Platform::MountInfoTable table(kSample);
  const struct { const char* path; const char* mountPoint; } cases[] = {
      {"/", "/"},
      {"/etc/passwd", "/"},
      {"/data", "/data"},
      {"/data/", "/data"},
      {"/data/x/y", "/data"},
      {"/data2/x", "/"},         // a longer name is not inside /data
      {"/database", "/"},
      {"/media/My Disk/file", "/media/My Disk"},
      {"/media/My Disk2", "/"},
      {"/media/My Disk/in\ttab\nline/f", "/media/My Disk/in\ttab\nline"},
      {"/media/My\\040Disk/file", "/"},  // the escaped form is not the name
      {"relative/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The deepest listed mount path that contains the path wins, matched by whole path components
    // on the decoded names.
    EXPECT_EQ(Files::getMountPoint(c.path, table), c.mountPoint) << c.path;
    // The same path converted by fromUTF8 must give the same answer, converted alike.
    EXPECT_EQ(Files::getMountPoint(Utils::fromUTF8(std::string(c.path)), table),
              Utils::fromUTF8(std::string(c.mountPoint)))
        << c.path;
  }
}

TEST(MountInfoTable, TheRunningSystemHasARoot) {
  // The default table is the running process's own, which may be unreadable or lack "/".
  const Platform::MountInfoTable table;
  std::vector<Platform::MountInfoEntry> entries;
  if (!table.readEntries(entries))
    GTEST_SKIP() << "no /proc/self/mountinfo to read (/proc not mounted)";
  // Inside a chroot the kernel lists only the mounts below the new root, and
  // the root itself is rarely one of them.
  const bool listsRoot = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
    return entry.mountPoint.getMountPath() == "/";
  });
  if (!listsRoot) GTEST_SKIP() << "the mount table lists no \"/\" (a chroot, most likely)";
  EXPECT_EQ(Files::getMountPoint("/", table), "/");
}
