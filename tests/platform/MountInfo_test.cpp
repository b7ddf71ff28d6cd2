#include "MountInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "../src/FileTestSupport.h"
#include "Paths.h"
#include "TextConversion.h"

namespace {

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
  ASSERT_EQ(table.size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].getFromName(), expected[i].from) << i;
    EXPECT_EQ(table[i].getMountPath(), expected[i].path) << i;
    EXPECT_EQ(table[i].getFileSystemType(), expected[i].type) << i;
  }
}

TEST(MountInfoTable, UnreadableTableIsEmpty) {
  TempFolder folder;
  EXPECT_TRUE(Platform::MountInfoTable(folder.path("missing")).getMountPoints().empty());
  EXPECT_TRUE(Platform::MountInfoTable(folder.path()).getMountPoints().empty());  // a folder
  EXPECT_EQ(Files::getMountPoint("/data", Platform::MountInfoTable(folder.path("missing"))), "");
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
    EXPECT_EQ(Files::getMountPoint(c.path, table), c.mountPoint) << c.path;
    EXPECT_EQ(Files::getMountPoint(Utils::fromUTF8(std::string(c.path)), table),
              Utils::fromUTF8(std::string(c.mountPoint)))
        << c.path;
  }
}

TEST(MountInfoTable, TheRunningSystemHasARoot) {
  EXPECT_EQ(Files::getMountPoint("/", Platform::MountInfoTable()), "/");
}
