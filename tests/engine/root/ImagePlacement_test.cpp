// Where a backup's image is put in place: over the very file the user
// agreed to replace at Start, also where the file system gives a freed
// inode number to the next file made (ext4 on a loop device of the test's
// own) or numbers only while the kernel keeps a file's node (FUSE without
// numbers of its own), and onto a volume that has neither a rename that
// replaces nothing nor links nor access bits, as FAT through FUSE (a FUSE
// server of the tests' own). Needs root, and loop devices and mkfs.ext4, or
// /dev/fuse; skips itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// Serves the tests' file system without links on a new folder "served" in
// folder, with the server's options given; "" once it serves there, else
// what failed.
std::string serveLinkless(LoopTest::FuseServer& server, const TempFolder& folder,
                          std::vector<std::string> arguments) {
  const std::string mounted = folder.path("served");
  if (mkdir(mounted.c_str(), 0700) != 0) return "no folder to serve on";
  arguments.insert(arguments.begin(), QIV_LINKLESS_FS_SERVER);
  arguments.push_back(mounted);
  return server.startFolder(arguments, mounted);
}

// Has the kernel forget every node it does not need now: FUSE is told to
// forget them too. False where it may not be asked (a container whose
// /proc/sys is read-only).
bool dropCaches() {
  std::ofstream caches("/proc/sys/vm/drop_caches");
  caches << "2\n";
  caches.close();
  return caches.good();
}

// Backups in one run onto disk.img in a folder: how many, and whether the
// file under the name is deleted and made again while the last one runs.
// The user agreed to replace a file there, for a single backup.
struct RemadeCase {
  const char* what;
  int backups;
  bool remade;
};

// Runs each case. meanwhile runs where backUp runs it, once the file is made
// again, with the numbers of the file deleted and the one made (0 when none
// was). The image takes the name, unless a file made again holds it: that
// one stays byte for byte, and the backup fails as the image file's, the
// name being taken. The folder then holds entries only.
void placeEach(const std::string& folder, const std::vector<std::string>& entries,
               const std::vector<RemadeCase>& cases,
               const std::function<void(const RemadeCase&, ino_t deleted, ino_t made)>& meanwhile) {
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  const std::string content = randomBytes(kBlocks * 512, 9);
  writeWholeFile(devices.path("v"), content);
  const std::string image = folder + "/disk.img";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(image.c_str());
    if (c.backups == 1) writeWholeFile(image, "agreed");
    const OperationStatus status = backUp(devices, image, c.backups, [&] {
      struct stat deleted {}, made {};
      if (c.remade) {
        ASSERT_EQ(stat(image.c_str(), &deleted), 0);
        ASSERT_EQ(unlink(image.c_str()), 0);
        writeWholeFile(image, "made again");
        ASSERT_EQ(stat(image.c_str(), &made), 0);
      }
      meanwhile(c, deleted.st_ino, made.st_ino);
    });
    EXPECT_EQ(folderEntries(folder), entries);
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

}  // namespace

// ext4 gives a freed inode number to the next file made: a file deleted and
// made again under the image's name while the backup runs would have the
// number of the file the user agreed to replace, or of the image a backup
// before it in the run made, were that one not held until the rename. It is
// another file all the same: it stays byte for byte, and the backup fails
// as the image file's, the name being taken; nothing else is left. The file
// agreed to, untouched, is replaced.
TEST(ImagePlacementLoop, AFileMadeAgainUnderTheNameWithTheAgreedFilesInodeNumberStays) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "needs root and loop devices";
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  TempFolder folder;
  const LoopExt4 ext4(folder.path());
  ASSERT_TRUE(ext4.isMounted());
  placeEach(ext4.path(), {"disk.img", "lost+found"},
            {
                {"the file agreed to, untouched", 1, false},
                {"the file agreed to, deleted and made again", 1, true},
                {"the image a backup before it made, deleted and made again", 2, true},
            },
            [](const RemadeCase& c, ino_t deleted, ino_t made) {
              if (c.remade) {
                EXPECT_NE(made, deleted) << "ext4 gave the number of a file held to the next file";
              }
            });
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
  LoopTest::FuseServer server;
  ASSERT_EQ(serveLinkless(server, folder, {}), "");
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

// A backup whose image's name another file took says that names that
// differ only in case are one only where the folder takes them for one, as
// FAT through FUSE does under a type of its own, also where FUSE gives each
// spelling a number of its own: there a file made meanwhile under the name
// in other case takes it; where case is kept, the name itself.
TEST(ImagePlacementFuse, ANameTakenSpeaksOfCaseOnlyWhereTheFolderFoldsIt) {
  const std::string missing = LoopTest::FuseServer::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  writeWholeFile(devices.path("v"), randomBytes(kBlocks * 512, 12));
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* planted;  // made meanwhile in the folder
    bool folds;
  } cases[] = {
      {"a folder that keeps case", {}, "Disk.img", false},
      {"a folder that folds case", {"--fold-case"}, "disk.img", true},
      {"a folder that folds case, a number for each spelling", {"--fold-case", "--node-numbers"}, "disk.img", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    LoopTest::FuseServer server;
    ASSERT_EQ(serveLinkless(server, folder, c.options), "");
    const std::string mounted = folder.path("served");
    const OperationStatus status =
        backUp(devices, mounted + "/Disk.img", 1, [&] { writeWholeFile(mounted + "/" + c.planted, "planted"); });
    EXPECT_EQ(status.result, resAlreadyExists);
    EXPECT_EQ(status.imageFolderFoldsCase, c.folds);
    EXPECT_EQ(readWholeFile(mounted + "/" + c.planted), "planted");
  }
}

// The same on FAT through fusefat, whose files have numbers only as the
// kernel keeps their nodes: a file made meanwhile under the image's name in
// other case takes the name, and the backup says that names that differ only
// in case are one there.
TEST(ImagePlacementFuse, ANameTakenOnFatThroughFuseSpeaksOfCase) {
  const std::string missing = LoopTest::FuseServer::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::string fusefat = "/usr/bin/fusefat";
  if (access(fusefat.c_str(), X_OK) != 0) GTEST_SKIP() << "needs fusefat (Debian's package fusefat)";
  if (access("/sbin/mkfs.fat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.fat";
  TempFolder folder;
  const std::string volume = folder.path("fat");
  const std::string mounted = folder.path("served");
  writeWholeFile(volume, "");
  ASSERT_EQ(truncate(volume.c_str(), 4 << 20), 0);
  ASSERT_TRUE(runProgram({"/sbin/mkfs.fat", volume}));
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  LoopTest::FuseServer server;
  ASSERT_EQ(server.startFolder({fusefat, "-f", "-o", "rw+", volume, mounted}, mounted), "");
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  writeWholeFile(devices.path("v"), randomBytes(kBlocks * 512, 13));
  const OperationStatus status =
      backUp(devices, mounted + "/Disk.img", 1, [&] { writeWholeFile(mounted + "/disk.img", "planted"); });
  EXPECT_EQ(status.result, resAlreadyExists);
  EXPECT_TRUE(status.imageFolderFoldsCase);
  EXPECT_EQ(readWholeFile(mounted + "/Disk.img"), "planted");
}

// On a FUSE file system mounted without its own inode numbers (FAT through
// fusefat), a file has its number only while the kernel keeps its node; one
// the kernel forgets, when memory runs short, comes back under another
// number. The file the user agreed to replace, and the image a backup
// before it in the run made, are still replaced when the kernel drops its
// caches between Start's look and the rename; a file made anew under the
// name meanwhile stays as it is, and the backup fails, the name being
// taken.
TEST(ImagePlacementFuse, TheFileAgreedToIsReplacedAfterTheKernelForgetsItsNode) {
  const std::string missing = LoopTest::FuseServer::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder folder;
  const std::string mounted = folder.path("served");
  LoopTest::FuseServer server;
  ASSERT_EQ(serveLinkless(server, folder, {"--node-numbers"}), "");
  // Else the cases below would prove nothing here.
  const std::string control = mounted + "/control";
  writeWholeFile(control, "control");
  struct stat before, after;
  ASSERT_EQ(stat(control.c_str(), &before), 0);
  if (!dropCaches()) GTEST_SKIP() << "the kernel's caches cannot be dropped here";
  ASSERT_EQ(stat(control.c_str(), &after), 0);
  ASSERT_EQ(unlink(control.c_str()), 0);
  if (after.st_ino == before.st_ino) GTEST_SKIP() << "this kernel keeps a FUSE node its caches were dropped of";
  placeEach(mounted, {"disk.img"},
            {
                {"the file agreed to", 1, false},
                {"the image a backup before it in the run made", 2, false},
                {"the file agreed to, deleted and made again", 1, true},
            },
            [](const RemadeCase&, ino_t, ino_t) { EXPECT_TRUE(dropCaches()) << "could not drop the kernel's caches"; });
}
