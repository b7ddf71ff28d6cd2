// Backup, restore, wipe and format over a loop device made on the test's own
// image file, through the engine and the system's tools. Needs root and loop
// devices; skips itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "DeviceLookup.h"
#include "LoopDisk.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationManager.h"
#include "OperationWipe.h"
#include "QivDevice.h"

using namespace EngineTest;
using namespace LoopTest;

namespace {

// Every byte of a device or file, past any cached copy.
std::string readAll(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return "";
  posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
  std::string content;
  char buffer[1 << 16];
  ssize_t done;
  while ((done = read(descriptor, buffer, sizeof(buffer))) > 0) content.append(buffer, done);
  close(descriptor);
  return content;
}

class RepairLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
      GTEST_SKIP() << "needs root and loop devices";
    }
    if (access("/sbin/mkfs.ext4", X_OK) != 0 || access("/sbin/mkfs.vfat", X_OK) != 0) {
      GTEST_SKIP() << "needs mkfs.ext4 and mkfs.vfat";
    }
    ASSERT_EQ(loop.create(folder), "") << "could not set up the loop device";
    FakePhysicalDevice* disk = devices.addPhysical({"id:loop", loop.disk, 512, kImageBytes / 512});
    disk->partitions = {"id:loop1"};
    FakeLogicalDevice* partition =
        devices.addLogical({"id:loop1", loop.partition, 512, (kImageBytes - kPartitionStart) / 512});
    partition->start = kPartitionStart;
    diskView.reset(new QivPhysicalDevice(disk));
    partitionView.reset(new QivLogicalDevice(partition));
    lookup.views = {diskView.get(), partitionView.get()};
  }

  // Runs the operations as one batch; their final states and results.
  std::vector<std::pair<EOperationState, EResultCode>> run(std::vector<Operation*> operations) {
    OperationManager manager;
    for (Operation* operation : operations) manager.addOperation(operation);
    manager.start();
    pollUntilIdle(manager);
    std::vector<std::pair<EOperationState, EResultCode>> outcomes;
    for (Operation* operation : operations) {
      outcomes.push_back({operation->getStatus().state, operation->getStatus().result});
    }
    return outcomes;
  }

  TempFolder folder;
  LoopDisk loop;
  FakeDeviceManager devices;
  std::unique_ptr<QivPhysicalDevice> diskView;
  std::unique_ptr<QivLogicalDevice> partitionView;
  Lookup lookup;
};

const std::pair<EOperationState, EResultCode> kDone{Completed, resOK};

}  // namespace

TEST_F(RepairLoopTest, BackupThenRestoreIsByteExact) {
  // Nothing mounted, so nothing writes to the disk but the engine.
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const std::string image = folder.path("backup.img");
  OperationBackup* backup = new OperationBackup("id:loop");
  backup->setFileName(image);
  OperationWipe* wipe = new OperationWipe("id:loop");
  EXPECT_EQ(run({backup, wipe}), (std::vector<std::pair<EOperationState, EResultCode>>{
                                     kDone, kDone}));
  const std::string saved = readAll(image);
  ASSERT_EQ(saved.size(), kImageBytes);
  EXPECT_TRUE(readAll(loop.disk) == std::string(kImageBytes, '\0'));

  OperationRestore* restore = new OperationRestore("id:loop");
  restore->setFileName(image);
  EXPECT_EQ(run({restore}), (std::vector<std::pair<EOperationState, EResultCode>>{kDone}));
  EXPECT_TRUE(readAll(loop.disk) == saved);
}

// An image on the mounted partition: the partition stays mounted and the
// disk is not written.
TEST_F(RepairLoopTest, AnImageOnTheDisksPartitionIsRefused) {
  const std::string onPartition = loop.mountPoint + "/image";
  writeWholeFile(onPartition, std::string(1 << 20, 'i'));
  const std::string before = readAll(loop.disk).substr(0, kPartitionStart);
  const struct {
    const char* what;
    bool restore;
    const char* device;
  } cases[] = {
      {"restore of the disk", true, "id:loop"},
      {"backup of the disk", false, "id:loop"},
      {"backup of the partition", false, "id:loop1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBackupRestore* operation;
    if (c.restore) {
      operation = new OperationRestore(c.device);
    } else {
      operation = new OperationBackup(c.device);
    }
    operation->setFileName(onPartition);
    EXPECT_EQ(run({operation}), (std::vector<std::pair<EOperationState, EResultCode>>{
                                    {Failed, resInvalidParameter}}));
    EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
    EXPECT_EQ(readWholeFile(onPartition).size(), 1u << 20);
  }
  EXPECT_TRUE(readAll(loop.disk).substr(0, kPartitionStart) == before);
}

// A folder on the image's path that another user made a link to a folder
// only root may read: the restore is refused and the disk keeps every byte,
// though a root-only image of its size and that name lies where the link
// leads. Copied onto the disk, that image would be the user's to read.
TEST_F(RepairLoopTest, ARestoreThroughAnotherUsersLinkToARootOnlyImageIsRefused) {
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string roots = folder.path("roots"), home = folder.path("home");
  ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
  writeWholeFile(roots + "/stick.img", std::string(kImageBytes, 's'));
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(asOtherUser([&] { return symlink(roots.c_str(), (home + "/imgs").c_str()) == 0 ? 0 : 1; }), 0);
  const std::string before = readAll(loop.disk);
  ASSERT_EQ(before.size(), kImageBytes);
  OperationRestore* restore = new OperationRestore("id:loop");
  restore->setFileName(home + "/imgs/stick.img");
  EXPECT_EQ(run({restore}), (std::vector<std::pair<EOperationState, EResultCode>>{{Failed, resInvalidParameter}}));
  EXPECT_TRUE(readAll(loop.disk) == before);
}

TEST_F(RepairLoopTest, AFormattedPartitionMountsAsFAT) {
  OperationFormat* format = new OperationFormat("id:loop1");
  format->setFileSystem(FAT);
  EXPECT_EQ(run({format}), (std::vector<std::pair<EOperationState, EResultCode>>{kDone}));
  // The ext4 file system is gone and the new one is left unmounted.
  EXPECT_EQ(mountPointOf(loop.partition), "");
  // The kernel loads vfat when a mount asks for it; /proc/filesystems lists
  // it only once loaded. Only a kernel that does not know the type at all
  // leaves the check to fsck.fat.
  const std::string target = folder.path("fat");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  if (mount(loop.partition.c_str(), target.c_str(), "vfat", 0, nullptr) != 0) {
    const int error = errno;
    ASSERT_EQ(error, ENODEV) << strerror(error);
    EXPECT_TRUE(runProgram({"/sbin/fsck.fat", "-n", loop.partition}));
    GTEST_SKIP() << "the kernel has no vfat: checked with fsck.fat -n, not mounted";
  }
  writeWholeFile(target + "/file", "on FAT");
  EXPECT_EQ(readWholeFile(target + "/file"), "on FAT");
}

namespace {

// The per-mount and the file system's own options of the first mount of a
// device node in this process's mount table, joined by " - "; "" when it is
// not mounted.
std::string mountOptionsOf(const std::string& node) {
  const std::vector<std::string> parts = mountInfoOf(node);
  if (parts.size() < 10) return "";
  const auto separator = std::find(parts.begin() + 6, parts.end(), "-");
  if (parts.end() - separator < 4) return "";
  return parts[5] + " - " + separator[3];
}

}  // namespace

// A volume the engine took off for a write comes back as it was mounted:
// with its commit interval and error policy, not with generic options only.
TEST_F(RepairLoopTest, ARestoredExt4ComesBackWithItsOwnOptions) {
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const std::string image = folder.path("partition.img");
  OperationBackup* backup = new OperationBackup("id:loop1");
  backup->setFileName(image);
  ASSERT_EQ(run({backup}), (std::vector<std::pair<EOperationState, EResultCode>>{kDone}));
  ASSERT_EQ(mount(loop.partition.c_str(), loop.mountPoint.c_str(), "ext4", MS_NOSUID | MS_NODEV,
                  "commit=30,errors=remount-ro,data_err=abort"),
            0)
      << strerror(errno);
  const std::string before = mountOptionsOf(loop.partition);
  for (const char* option : {"commit=30", "errors=remount-ro", "data_err=abort"})
    EXPECT_NE(before.find(option), std::string::npos) << before;

  OperationRestore* restore = new OperationRestore("id:loop1");
  restore->setFileName(image);
  EXPECT_EQ(run({restore}), (std::vector<std::pair<EOperationState, EResultCode>>{kDone}));
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  EXPECT_EQ(mountOptionsOf(loop.partition), before);
}
