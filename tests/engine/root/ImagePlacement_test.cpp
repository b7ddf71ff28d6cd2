// Where a backup's image is put in place: over the very file the user
// agreed to replace at Start, also where the file system gives a freed
// inode number to the next file made (ext4 on a loop device of the test's
// own), and onto a volume that has neither a rename that replaces nothing
// nor links nor access bits, as FAT through FUSE (a FUSE server of the
// tests' own). Needs root, and loop devices and mkfs.ext4, or /dev/fuse;
// skips itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "FuseServer.h"
#include "LoopExt4.h"
#include "OperationBackupRestore.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

const uint64_t kBlocks = 16;

// Backups of the device "v" into image, one after the other in one run, each
// replacing what the user agreed to when Start asked about them all: the
// file under the name then, and the image the backup before it makes.
// meanwhile runs once the last one has made its new image beside the name,
// before it reads its first chunk. The last one's status.
OperationStatus backUp(DeviceFixture& devices, const std::string& image, int count,
                       const std::function<void()>& meanwhile) {
  std::vector<std::unique_ptr<OperationBackup>> backups;
  OperationBackupRestore::ImagesMade made;
  for (int i = 0; i < count; ++i) {
    backups.emplace_back(new OperationBackup("id:v"));
    backups.back()->setFileName(image);
    agreeToReplace(*backups.back(), made);
  }
  const Descriptor device(devices.path("v"), O_RDONLY);
  for (const auto& backup : backups) {
    if (!prepareRunning(*backup, devices.findDevice("id:v"))) return backup->getStatus();
    if (backup == backups.back()) meanwhile();
    tickToEnd(*backup, device.get());
    backup->finalize();
    if (backup != backups.back()) {
      EXPECT_EQ(backup->getStatus().result, resOK);
    }
  }
  return backups.back()->getStatus();
}

}  // namespace

// ext4 gives a freed inode number to the next file made: a file deleted and
// made again under the image's name while the backup runs has the number
// of the file the user agreed to replace, or of the image a backup before it
// in the run made. It is another file all the same: it stays byte for byte,
// and the backup fails as the image file's, the name being taken; nothing
// else is left. The file agreed to, untouched, is replaced.
TEST(ImagePlacementLoop, AFileMadeAgainUnderTheNameWithTheAgreedFilesInodeNumberStays) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "needs root and loop devices";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  TempFolder folder;
  const LoopExt4 ext4(folder.path());
  ASSERT_TRUE(ext4.isMounted());
  const std::string& mounted = ext4.path();
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  const std::string content = randomBytes(kBlocks * 512, 9);
  writeWholeFile(devices.path("v"), content);

  const struct {
    const char* what;
    int backups;
    bool remade;
  } cases[] = {
      {"the file agreed to, untouched", 1, false},
      {"the file agreed to, deleted and made again", 1, true},
      {"the image a backup before it made, deleted and made again", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = mounted + "/disk.img";
    unlink(image.c_str());
    if (c.backups == 1) writeWholeFile(image, "agreed");
    const OperationStatus status = backUp(devices, image, c.backups, [&] {
      if (!c.remade) return;
      struct stat before, after;
      ASSERT_EQ(stat(image.c_str(), &before), 0);
      ASSERT_EQ(unlink(image.c_str()), 0);
      writeWholeFile(image, "made again");
      ASSERT_EQ(stat(image.c_str(), &after), 0);
      ASSERT_EQ(after.st_ino, before.st_ino) << "ext4 gives the freed number to the next file";
    });
    EXPECT_EQ(folderEntries(mounted), (std::vector<std::string>{"disk.img", "lost+found"}));
    if (!c.remade) {
      EXPECT_EQ(status.result, resOK);
      EXPECT_TRUE(readWholeFile(image) == content);
      continue;
    }
    EXPECT_EQ(status.result, resAlreadyExists);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_TRUE(readWholeFile(image) == "made again");
  }
}

// A volume with neither a rename that replaces nothing (EINVAL for the
// flag) nor links (EPERM) nor access bits (ENOSYS), as FAT through FUSE:
// the image still takes a new name, and the file the user agreed to
// replace; a file made under a new name meanwhile stays as it is, and the
// backup fails, the name being taken. Nothing else is left.
TEST(ImagePlacementFuse, AVolumeWithoutNoReplaceRenameLinksOrAccessBitsTakesTheImage) {
  const std::string missing = LoopTest::FuseServer::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder folder;
  const std::string mounted = folder.path("served");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  LoopTest::FuseServer server;
  ASSERT_EQ(server.startFolder({QIV_LINKLESS_FS_SERVER, mounted}, mounted), "");
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  const std::string content = randomBytes(kBlocks * 512, 11);
  writeWholeFile(devices.path("v"), content);

  const struct {
    const char* what;
    const char* atStart;    // the file under the name when Start asked, "" for none
    const char* meanwhile;  // the file made under the name during the backup, "" for none
  } cases[] = {
      {"a new name", "", ""},
      {"the file agreed to", "agreed", ""},
      {"a new name taken meanwhile", "", "planted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = mounted + "/disk.img";
    unlink(image.c_str());
    if (*c.atStart) writeWholeFile(image, c.atStart);
    const OperationStatus status = backUp(devices, image, 1, [&] {
      if (*c.meanwhile) writeWholeFile(image, c.meanwhile);
    });
    EXPECT_EQ(folderEntries(mounted), std::vector<std::string>{"disk.img"});
    if (!*c.meanwhile) {
      EXPECT_EQ(status.result, resOK);
      EXPECT_TRUE(readWholeFile(image) == content);
      continue;
    }
    EXPECT_EQ(status.result, resAlreadyExists);
    EXPECT_TRUE(status.imageFileFailed);
    EXPECT_TRUE(readWholeFile(image) == c.meanwhile);
  }
}
