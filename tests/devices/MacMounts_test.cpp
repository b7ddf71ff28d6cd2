/*
 * Checks that MacMounts keeps its table of mount points in step with successive file system
 * listings, and how MacMountPoint derives its figures from one status record. ScriptedFileSystems
 * feeds one prepared listing per refresh, and an emptied queue plays the part of a failed listing.
 * Entries are identified by a key joining the source and the mount path with "|". Refresh updates,
 * appends and deletes entries by that key, and the log records each change.
 */
#include "MacMounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "../src/LogCapture.h"
#include "DeviceEnums.h"
#include "FileSystems.h"

using Devices::OSX::FileSystemStatus;
using Devices::OSX::MacMountPoint;
using Devices::OSX::MacMounts;

namespace {

// Hands out one prepared table per call; a missing table is a failure.
class ScriptedFileSystems : public Platform::FileSystemList {
 public:
  // Holds a pointer, not a copy, so the test's deque must outlive the MacMounts that owns this
  // list.
  explicit ScriptedFileSystems(std::deque<std::vector<FileSystemStatus>>* tables)
      : FTables(tables) {}
  bool list(std::vector<FileSystemStatus>& fileSystems) override {
    // When no table is left the call fails with errno ENOENT, which refresh reports in its error
    // message.
    if (FTables->empty()) {
      errno = ENOENT;
      return false;
    }
    fileSystems = FTables->front();
    FTables->pop_front();
    return true;
  }

 private:
  std::deque<std::vector<FileSystemStatus>>* FTables;
};

// Only availableBlocks varies between calls, and getFreeBlockCount returns that value, which shows
// whether an entry was refilled.
FileSystemStatus mount(const std::string& from, const std::string& path, uint64_t available = 10) {
  FileSystemStatus status;
  status.fromName = from;
  status.mountPath = path;
  status.typeName = "ext4";
  status.figures.blockSize = 4096;
  status.figures.ioSize = 4096;
  status.figures.blocks = 100;
  status.figures.freeBlocks = 20;
  status.figures.availableBlocks = available;
  return status;
}

std::vector<std::string> keys(const MacMounts& mounts) {
  std::vector<std::string> result;
  // Keys are read in position order, so comparing these lists also checks where each entry sits.
  for (size_t i = 0; i < mounts.size(); ++i) result.push_back(mounts[i].getKey());
  return result;
}

}  // namespace

TEST(MacMounts, RefreshKeepsPositionsAppendsNewAndRemovesGone) {
  std::deque<std::vector<FileSystemStatus>> tables = {
      {mount("/dev/a", "/a"), mount("/dev/b", "/b"), mount("/dev/c", "/c")},
      {mount("/dev/b", "/b", 3), mount("/dev/a", "/a"), mount("/dev/d", "/d")},
      // The same source and path twice in one table makes one entry.
      {mount("/dev/a", "/a", 1), mount("/dev/a", "/a", 2)},
  };
  MacMounts mounts(std::make_unique<ScriptedFileSystems>(&tables));
  // Before the first refresh the table is empty, so lookups give -1.
  EXPECT_EQ(mounts.findByDevice("/dev/a"), -1);

  ASSERT_TRUE(mounts.refresh());
  EXPECT_EQ(keys(mounts), (std::vector<std::string>{"/dev/a|/a", "/dev/b|/b", "/dev/c|/c"}));

  LogTest::ScopedLogCapture capture;
  // In the second listing, a and b keep their old positions 0 and 1, d is appended and c is
  // removed. Updates are logged in listing order, then additions, then deletions.
  ASSERT_TRUE(mounts.refresh());
  EXPECT_EQ(keys(mounts), (std::vector<std::string>{"/dev/a|/a", "/dev/b|/b", "/dev/d|/d"}));
  EXPECT_EQ(mounts[1].getFreeBlockCount(), 3u);  // refilled in place
  std::vector<std::string> logged;
  for (const auto& record : capture.records()) logged.push_back(record.message);
  EXPECT_EQ(logged, (std::vector<std::string>{"Updated '/dev/b on /b fs ext4'",
                                              "Updated '/dev/a on /a fs ext4'",
                                              "Added '/dev/d on /d fs ext4'",
                                              "Deleted '/dev/c on /c fs ext4'"}));

  // Duplicate keys in one listing collapse to one entry holding the later record's figures, 2
  // here.
  ASSERT_TRUE(mounts.refresh());
  EXPECT_EQ(keys(mounts), std::vector<std::string>{"/dev/a|/a"});
  EXPECT_EQ(mounts[0].getFreeBlockCount(), 2u);

  // A table that cannot be read leaves everything as it was.
  EXPECT_FALSE(mounts.refresh());
  EXPECT_EQ(keys(mounts), std::vector<std::string>{"/dev/a|/a"});
  auto records = capture.records();
  EXPECT_EQ(records.back().level, Log::llError);
  EXPECT_EQ(records.back().message.rfind("getfsstat failed: 2 ", 0), 0u) << records.back().message;
}

TEST(MacMounts, LookupsMatchWholeStrings) {
  std::deque<std::vector<FileSystemStatus>> tables = {
      {mount("/dev/sdb1", "/media/a"), mount("/dev/sdb", "/media/b"), mount("/dev/sdb1", "/media/c")}};
  MacMounts mounts(std::make_unique<ScriptedFileSystems>(&tables));
  std::set<int> positions = {7};
  // collectByDevice empties the set before collecting, so the 7 is gone even with no mounts
  // loaded.
  mounts.collectByDevice("/dev/sdb1", positions);
  EXPECT_EQ(positions, std::set<int>());
  ASSERT_TRUE(mounts.refresh());
  EXPECT_EQ(mounts.findByDevice("/dev/sdb1"), 0);
  EXPECT_EQ(mounts.findByDevice("/dev/sd"), -1);
  EXPECT_EQ(mounts.findByMountPath("/media/b"), 1);
  EXPECT_EQ(mounts.findByKey("/dev/sdb1|/media/c"), 2);
  mounts.collectByDevice("/dev/sdb1", positions);
  EXPECT_EQ(positions, (std::set<int>{0, 2}));
  // Mount paths must match whole, so "/media" finds nothing and again leaves the set empty.
  mounts.collectByMountPath("/media", positions);
  EXPECT_TRUE(positions.empty());
}

TEST(MacMountPoint, FiguresFromTheSystemRecord) {
  struct Case {
    uint32_t blockSize, ioSize;
    uint64_t freeBlocks, available;
    uint32_t optimal;
    uint64_t reserved;
  };
  // The optimal count is ioSize over blockSize: 131072/4096 = 32 and 1048576/4096 = 256, with 32
  // when blockSize is 0 or ioSize is below it. Reserved is freeBlocks minus available: 50 - 40 =
  // 10, and 0 when free is below available.
  const Case cases[] = {
      {4096, 131072, 50, 40, 32, 10},
      {4096, 1048576, 40, 40, 256, 0},
      {0, 4096, 30, 40, 32, 0},  // no block size, and fewer free than available
      {4096, 1024, 0, 0, 32, 0},  // a transfer size below the block size
  };
  for (const Case& c : cases) {
    FileSystemStatus status = mount("/dev/x", "/x");
    status.figures.blockSize = c.blockSize;
    status.figures.ioSize = c.ioSize;
    status.figures.freeBlocks = c.freeBlocks;
    status.figures.availableBlocks = c.available;
    MacMountPoint point;
    point.setFromStatfs(status);
    EXPECT_EQ(point.getOptimalBlockCount(), c.optimal) << c.blockSize << "/" << c.ioSize;
    EXPECT_EQ(point.getFreeReservedBlockCount(), c.reserved);
    EXPECT_EQ(point.getFreeBlockCount(), c.available);
  }
  // Names of 1100 characters are cut to 1023, and the 15-character type to 14.
  FileSystemStatus status = mount(std::string(1100, 'f'), std::string(1100, 'm'));
  status.typeName = "fuse.sshfs-abcd";  // 15 characters
  MacMountPoint point;
  point.setFromStatfs(status);
  EXPECT_EQ(point.getFileSystemType(), "fuse.sshfs-abc");
  EXPECT_EQ(point.getFromName().size(), 1023u);
  EXPECT_EQ(point.getMountPath().size(), 1023u);
}

// Figures that were not known are none: never those of an earlier look,
// nor those the record carried beside the reason.
TEST(MacMountPoint, FiguresNotKnownAreNone) {
  MacMountPoint point;
  point.setFromStatfs(mount("/dev/x", "/x", 10));
  ASSERT_EQ(point.getFreeBlockCount(), 10u);
  Devices::OSX::FileSystemFigures figures = mount("/dev/x", "/x", 10).figures;
  figures.unknown = Devices::fuCovered;
  figures.error = 5;
  // Figures with an unknown reason zero all counts and the block size, while the reason and the
  // error number are kept.
  point.setFigures(figures);
  EXPECT_EQ(point.getFiguresUnknown(), Devices::fuCovered);
  EXPECT_EQ(point.getFiguresError(), 5);
  EXPECT_EQ(point.getBlockCount(), 0u);
  EXPECT_EQ(point.getFreeBlockCount(), 0u);
  EXPECT_EQ(point.getFreeReservedBlockCount(), 0u);
  EXPECT_EQ(point.getBlockSize(), 0u);
}
