// An image made for the user who raised the program takes only that user's
// space: a small ext4 with blocks kept for root, on a loop device of the
// test's own. Needs root, loop devices and mkfs.ext4; skips itself
// otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "LoopExt4.h"
#include "OperationBackupRestore.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes into the file until the file system takes no more: true when it
// said it is full.
bool fillUp(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file == -1) return false;
  const std::string chunk(64 << 10, 'f');
  ssize_t written = 0;
  while ((written = write(file, chunk.data(), chunk.size())) > 0) {
  }
  const bool full = written == -1 && errno == ENOSPC;
  return close(file) == 0 && full;
}

}  // namespace

// The user has filled their file system: only the blocks it keeps for root
// are free. A backup the program makes for them stops where their space
// ends, failing as the image file's full disk, and leaves root's blocks
// free; the unfinished image goes. The same backup of root's own fits in
// those blocks.
TEST(UsersSpaceLoop, ABackupForAUserWhoFilledTheirFileSystemStopsWhereTheirSpaceEnds) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "needs root and loop devices";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  // A quarter of it, 4 MiB, for root alone.
  const LoopExt4 ext4(folder.path(), {"-m", "25"});
  ASSERT_TRUE(ext4.isMounted());
  const std::string& mounted = ext4.path();
  const std::string theirs = mounted + "/theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(asOtherUser([&] { return fillUp(theirs + "/filler") ? 0 : 1; }), 0);

  DeviceFixture devices;
  const uint64_t blocks = 2 * OperationBackupRestore::kChunkBlocks;
  const uint64_t bytes = blocks * 512;
  devices.addVolume("v", blocks);
  writeWholeFile(devices.path("v"), randomBytes(bytes, 5));
  struct statvfs before;
  ASSERT_EQ(statvfs(mounted.c_str(), &before), 0);
  const uint64_t room = before.f_bavail * before.f_frsize;
  const uint64_t reserved = (before.f_bfree - before.f_bavail) * before.f_frsize;
  ASSERT_LT(room, bytes);
  ASSERT_GT(reserved, 2 * bytes);

  {
    const RaisedBy raised;
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    auto* backup = new OperationBackup("id:v");
    backup->setFileName(theirs + "/v.img");
    const OperationStatus status = runThroughManager(backup, disk, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resOutOfSpace);
    EXPECT_TRUE(status.imageFileFailed);
    // The chunks before the one that failed fitted in the user's space.
    ASSERT_GE(status.currentSector, OperationBackupRestore::kChunkBlocks);
    EXPECT_LE((status.currentSector - OperationBackupRestore::kChunkBlocks) * 512, room);
  }
  EXPECT_EQ(namesIn(theirs), std::vector<std::string>{"filler"});
  struct statvfs after;
  ASSERT_EQ(statvfs(mounted.c_str(), &after), 0);
  EXPECT_EQ(after.f_bfree, before.f_bfree);

  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  auto* roots = new OperationBackup("id:v");
  roots->setFileName(mounted + "/v.img");
  EXPECT_EQ(runThroughManager(roots, disk, raw).state, Completed);
  EXPECT_TRUE(readWholeFile(mounted + "/v.img") == readWholeFile(devices.path("v")));
}
