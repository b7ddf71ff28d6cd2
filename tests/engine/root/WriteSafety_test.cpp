// Batches that mix devices, files and outcomes on a loop device of the
// test's own, with ext4 mounted from its partition: what each write must
// leave alone. Needs root and loop devices; skips itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "DeviceLookup.h"
#include "DeviceManagerImpl.h"
#include "DiskTool.h"
#include "FileSystems.h"
#include "LoopDisk.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationManager.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "QivDevice.h"

using namespace EngineTest;
using namespace LoopTest;

namespace {

using Outcome = std::pair<EOperationState, EResultCode>;

// The file system type on top at a mount path, "" when nothing is mounted there.
std::string topmostTypeAt(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line, type;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string field;
    while (fields >> field) parts.push_back(field);
    if (parts.size() < 5 || parts[4] != path) continue;
    for (size_t i = 6; i + 1 < parts.size(); ++i) {
      if (parts[i] == "-") type = parts[i + 1];
    }
  }
  return type;
}

// Makes in the folder dev a node of its own for each of the loop device's
// (the disk's, with each suffix), with the number the kernel gives it now,
// in place of one made before: a node is never reached through a link.
bool makeLoopNodes(const std::string& dev, const std::string& node, const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes) {
    for (int i = 0; i < 2000 && access((node + suffix).c_str(), F_OK) != 0; ++i) usleep(1000);
    const std::string own = dev + node.substr(node.rfind('/')) + suffix;
    struct stat status;
    unlink(own.c_str());
    if (stat((node + suffix).c_str(), &status) != 0 || mknod(own.c_str(), S_IFBLK | 0600, status.st_rdev) != 0) {
      return false;
    }
  }
  return true;
}

// A device list over this machine's sysfs whose node folder holds only the
// loop device's nodes (makeLoopNodes), with no mounts: nothing else can be
// opened through it. Rescanned once the nodes stand.
std::unique_ptr<Devices::OSX::DeviceManagerImpl> listLoopNodes(const TempFolder& folder, const std::string& node,
                                                               const std::vector<std::string>& suffixes) {
  const std::string dev = folder.path("dev");
  std::filesystem::create_directory(dev);
  if (!makeLoopNodes(dev, node, suffixes)) return nullptr;
  writeWholeFile(folder.path("mountinfo"), "22 21 0:21 / /proc rw - proc proc rw\n");
  auto listed = std::make_unique<Devices::OSX::DeviceManagerImpl>(
      "/sys", dev, std::make_unique<Platform::MountedFileSystems>(folder.path("mountinfo"), "/sys"));
  return listed->rescanDevices() == resOK ? std::move(listed) : nullptr;
}

class WriteSafetyTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
      GTEST_SKIP() << "needs root and loop devices";
    }
    if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
    ASSERT_EQ(loop.create(folder), "") << "could not set up the loop device";
    disk = devices.addPhysical({"id:loop", loop.disk, 512, kImageBytes / 512});
    disk->partitions = {"id:loop1"};
    partition =
        devices.addLogical({"id:loop1", loop.partition, 512, (kImageBytes - kPartitionStart) / 512});
    partition->start = kPartitionStart;
    rescan();
    diskView.reset(new QivPhysicalDevice(disk));
    partitionView.reset(new QivLogicalDevice(partition));
    lookup.views = {diskView.get(), partitionView.get()};
  }

  // What a rescan would list: the numbers the devices answer with now.
  void rescan() {
    disk->diskSequence = loop.diskSequence();
    partition->diskSequence = disk->diskSequence;
  }

  // Queues the operations, lets prepare run between queueing and start,
  // runs them as one batch with the disk tool given (or the system's),
  // cancelling once the operation at cancelAt has moved a block; their
  // final states and results.
  std::vector<Outcome> run(const std::vector<Operation*>& operations,
                           const std::function<void()>& beforeStart = {}, int cancelAt = -1,
                           Platform::DiskTool* diskTool = nullptr) {
    OperationManager manager(diskTool);
    for (Operation* operation : operations) manager.addOperation(operation);
    if (beforeStart) beforeStart();
    manager.start();
    while (manager.isRunning()) {
      manager.poll();
      if (cancelAt >= 0 && operations[cancelAt]->getStatus().currentSector > 0) {
        manager.cancel();
        cancelAt = -1;
      }
      usleep(200);
    }
    std::vector<Outcome> outcomes;
    statuses.clear();
    for (Operation* operation : operations) {
      outcomes.push_back({operation->getStatus().state, operation->getStatus().result});
      statuses.push_back(operation->getStatus());
    }
    return outcomes;
  }

  // The whole status of each operation of the last run, which the run's
  // manager deleted.
  std::vector<OperationStatus> statuses;

  TempFolder folder;
  LoopDisk loop;
  FakeDeviceManager devices;
  FakePhysicalDevice* disk = nullptr;
  FakeLogicalDevice* partition = nullptr;
  std::unique_ptr<QivPhysicalDevice> diskView;
  std::unique_ptr<QivLogicalDevice> partitionView;
  Lookup lookup;
};

}  // namespace

// A disk write refused for its busy partition used to leave that partition
// open for writing, and the next write to it went under its mounted ext4.
TEST_F(WriteSafetyTest, ABusyPartitionSurvivesABatchOfWrites) {
  const int held = open((loop.mountPoint + "/held").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(held, -1);
  EXPECT_EQ(run({new OperationWipe("id:loop"), new OperationWipe("id:loop1")}),
            (std::vector<Outcome>{{Failed, resBusy}, {Failed, resBusy}}));
  close(held);
  EXPECT_TRUE(hasExt4Magic(loop.partition));
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
}

TEST_F(WriteSafetyTest, ABackupOntoThePartitionsNodeIsRefused) {
  OperationBackup* backup = new OperationBackup("id:loop");
  backup->setFileName(loop.partition);
  EXPECT_EQ(run({backup}), (std::vector<Outcome>{{Failed, resInvalidParameter}}));
  EXPECT_TRUE(hasExt4Magic(loop.partition));
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
}

// The folder holding the images fills up halfway through the new backup.
TEST_F(WriteSafetyTest, AFailedBackupLeavesThePreviousImage) {
  const std::string images = folder.path("images");
  ASSERT_EQ(mkdir(images.c_str(), 0700), 0);
  ASSERT_EQ(mount("tmpfs", images.c_str(), "tmpfs", 0, "size=8m"), 0) << strerror(errno);
  // Taken off however the test ends.
  std::unique_ptr<const std::string, void (*)(const std::string*)> unmountImages(
      &images, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });
  const std::string image = images + "/disk.img";
  const std::string previous(1 << 20, 'p');
  writeWholeFile(image, previous);
  OperationBackup* backup = new OperationBackup("id:loop");
  backup->setFileName(image);
  const std::vector<Outcome> outcomes = run({backup});
  EXPECT_EQ(outcomes[0].first, Failed);
  EXPECT_NE(outcomes[0].second, resOK);
  EXPECT_TRUE(readWholeFile(image) == previous);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(images),
                          std::filesystem::directory_iterator()),
            1);
}

// Queued for one disk, run after another took its place and a rescan
// listed it: nothing is written, formatted or read. The paths the engine
// knows are links, first to one loop disk, then to another of the same size.
TEST_F(WriteSafetyTest, ASwappedDiskIsRefusedEvenAfterARescan) {
  if (loop.diskSequence() == 0) GTEST_SKIP() << "the kernel numbers no disks";
  TempFolder otherFolder;
  LoopDisk other;
  ASSERT_EQ(other.create(otherFolder), "");
  const std::string diskLink = folder.path("disk");
  const std::string partitionLink = folder.path("disk1");
  const auto pointAt = [&](const LoopDisk& target) {
    unlink(diskLink.c_str());
    unlink(partitionLink.c_str());
    ASSERT_EQ(symlink(target.disk.c_str(), diskLink.c_str()), 0);
    ASSERT_EQ(symlink(target.partition.c_str(), partitionLink.c_str()), 0);
  };
  pointAt(loop);
  FakeDeviceManager linked;
  FakePhysicalDevice* swapped = linked.addPhysical({"id:loop", diskLink, 512, kImageBytes / 512});
  swapped->partitions = {"id:loop1"};
  FakeLogicalDevice* swappedPartition =
      linked.addLogical({"id:loop1", partitionLink, 512, (kImageBytes - kPartitionStart) / 512});
  swappedPartition->start = kPartitionStart;
  swapped->diskSequence = swappedPartition->diskSequence = loop.diskSequence();
  QivPhysicalDevice swappedView(swapped);
  QivLogicalDevice swappedPartitionView(swappedPartition);
  lookup.views = {&swappedView, &swappedPartitionView};

  // Unmounted, so that only the engine could change a byte of it.
  ASSERT_EQ(umount2(other.mountPoint.c_str(), 0), 0);
  const std::string image = folder.path("backup.img");
  OperationBackup* backup = new OperationBackup("id:loop");
  backup->setFileName(image);
  const std::string before = readAt(other.disk, 0, kImageBytes);
  const std::vector<Outcome> outcomes =
      run({new OperationWipe("id:loop"), backup, new OperationFormat("id:loop1")}, [&] {
        pointAt(other);
        swapped->diskSequence = swappedPartition->diskSequence = other.diskSequence();
      });
  // The backup, queued first, fails; the wipe of its disk is then ended
  // without running.
  EXPECT_EQ(outcomes, (std::vector<Outcome>{
                          {Failed, resCancelled}, {Failed, resNotReady}, {Failed, resNotReady}}));
  EXPECT_TRUE(readAt(other.disk, 0, kImageBytes) == before);
  EXPECT_TRUE(hasExt4Magic(other.partition));
  EXPECT_EQ(mountPointOf(other.partition), "");
  EXPECT_NE(access(image.c_str(), F_OK), 0);
}

// Unmounting by path would take off the file system mounted on top.
TEST_F(WriteSafetyTest, AStackedMountIsLeftInPlace) {
  ASSERT_EQ(mount("tmpfs", loop.mountPoint.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  EXPECT_EQ(run({new OperationWipe("id:loop1")}), (std::vector<Outcome>{{Failed, resBusy}}));
  EXPECT_EQ(topmostTypeAt(loop.mountPoint), "tmpfs");
  umount2(loop.mountPoint.c_str(), 0);
  EXPECT_EQ(topmostTypeAt(loop.mountPoint), "ext4");
  EXPECT_TRUE(hasExt4Magic(loop.partition));
}

// The restore's first chunk is the partition's own bytes, so its ext4
// would still mount: it must not, over a volume only partly restored.
TEST_F(WriteSafetyTest, ACancelledRestoreLeavesThePartitionUnmounted) {
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const std::string image = folder.path("partition.img");
  writeWholeFile(image, readAt(loop.partition, 0, kImageBytes - kPartitionStart));
  ASSERT_EQ(mount(loop.partition.c_str(), loop.mountPoint.c_str(), "ext4", 0, nullptr), 0);
  OperationRestore* restore = new OperationRestore("id:loop1");
  restore->setFileName(image);
  EXPECT_EQ(run({restore}, {}, 0), (std::vector<Outcome>{{Failed, resCancelled}}));
  EXPECT_EQ(mountPointOf(loop.partition), "");
}

// A tmpfs may be mounted under any source text, a partition's node
// included, and a FUSE file system likewise by anyone: neither is the
// partition's. A wipe of the partition leaves it and its files in place;
// only the partition's own ext4 comes off, and stays off over the wiped
// bytes, as the wipe's status says.
TEST_F(WriteSafetyTest, ATmpfsNamedLikeThePartitionSurvivesItsWipe) {
  const std::string named = folder.path("named");
  ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
  ASSERT_EQ(mount(loop.partition.c_str(), named.c_str(), "tmpfs", 0, "size=1m"), 0)
      << strerror(errno);
  // Taken off however the test ends: tools that go by source text (mkfs)
  // would take the next user of this loop device for mounted.
  std::unique_ptr<const std::string, void (*)(const std::string*)> unmountNamed(
      &named, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });
  writeWholeFile(named + "/kept", "kept");
  // The system's tools, with the mount program watched: the folder it is
  // given as a descriptor is written as the path that names it.
  const std::string calls = folder.path("mount-calls");
  const std::string mountProgram = folder.path("mount");
  writeWholeFile(calls, "");
  writeWholeFile(mountProgram,
                 "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in /proc/*/fd/*) readlink \"$a\";; "
                 "*) echo \"$a\";; esac; done >> '" + calls + "'\nexec /bin/mount \"$@\"\n");
  ASSERT_EQ(chmod(mountProgram.c_str(), 0755), 0);
  Platform::LinuxDiskTool tool("/proc/self/mountinfo", mountProgram);
  EXPECT_EQ(run({new OperationWipe("id:loop1")}, {}, -1, &tool),
            (std::vector<Outcome>{{Completed, resOK}}));
  EXPECT_EQ(topmostTypeAt(named), "tmpfs");
  EXPECT_EQ(readWholeFile(named + "/kept"), "kept");
  EXPECT_EQ(readWholeFile(calls), "") << "nothing is mounted";
  EXPECT_FALSE(hasExt4Magic(loop.partition));
  EXPECT_EQ(mountPointOf(loop.partition), "");
  EXPECT_EQ(statuses[0].leftUnmounted, loop.mountPoint);
  EXPECT_EQ(statuses[0].notMountedAgain, "");
}

// A write benchmark at 80 % of the mounted partition, 2 MiB long, writes
// into its ext4: what is stored there is no longer whole, so the partition
// stays off, and the status says where it was mounted and why. The disk
// tool forgets it: a later run that only reads the partition does not
// bring it back either.
TEST_F(WriteSafetyTest, AWriteBenchmarkLeavesThePartitionItWroteIntoUnmounted) {
  for (int i = 0; i < 16; ++i) {
    writeWholeFile(loop.mountPoint + "/file" + std::to_string(i), std::string(256 * 1024, 'a' + i));
  }
  Platform::LinuxDiskTool tool;
  auto* benchmark = new OperationBenchmarkSequentialWrite("id:loop1");
  benchmark->setBlocksPerOperation(128);
  benchmark->setStartPositionPercent(80);
  benchmark->setMaxMB(2);
  EXPECT_EQ(run({benchmark}, {}, -1, &tool), (std::vector<Outcome>{{Completed, resOK}}));
  EXPECT_FALSE(isMountPoint(loop.mountPoint));
  EXPECT_EQ(mountPointOf(loop.partition), "");
  EXPECT_EQ(statuses[0].leftUnmounted, loop.mountPoint);
  EXPECT_EQ(statuses[0].leftUnmountedReason, luRegionWrittenOver);

  auto* read = new OperationBenchmarkSequentialRead("id:loop1");
  read->setBlocksPerOperation(128);
  read->setMaxMB(1);
  EXPECT_EQ(run({read}, {}, -1, &tool), (std::vector<Outcome>{{Completed, resOK}}));
  EXPECT_FALSE(isMountPoint(loop.mountPoint));
  EXPECT_EQ(mountPointOf(loop.partition), "");
}

// The kernel's exclusive open does not see a plain opener. Another process
// that holds the partition open for writing, through a node of its own,
// stops every write that would reach it, the partition's and the disk's,
// before anything is written, and is named; once it lets go, the same wipe
// runs.
TEST_F(WriteSafetyTest, AWipeOfAPartitionAnotherProcessHoldsOpenWritesNothing) {
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  struct stat status;
  ASSERT_EQ(stat(loop.partition.c_str(), &status), 0);
  const std::string node = folder.path("node");
  ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, status.st_rdev), 0);
  OpenHolder holder(node, "holder");
  ASSERT_TRUE(holder.isOpen());

  const std::string before = readAt(loop.disk, 0, kImageBytes);
  EXPECT_EQ(run({new OperationWipe("id:loop1"), new OperationWipe("id:loop")}),
            (std::vector<Outcome>{{Failed, resBusy}, {Failed, resBusy}}));
  EXPECT_TRUE(readAt(loop.disk, 0, kImageBytes) == before);
  for (const OperationStatus& status : statuses) {
    EXPECT_EQ(status.openerProcess, holder.process());
    EXPECT_EQ(status.openerName, "holder");
  }

  holder.release();
  EXPECT_EQ(run({new OperationWipe("id:loop1")}), (std::vector<Outcome>{{Completed, resOK}}));
  EXPECT_FALSE(hasExt4Magic(loop.partition));
}

// A loop device set up over the partition serves the file system on it,
// mounted from the loop device: the kernel holds the partition with no
// process, no mount of the partition and no claim; set up through a node
// of its own that has since been deleted, it names nothing that still
// exists. Neither the partition nor its disk is written, and the loop
// device is named.
TEST_F(WriteSafetyTest, APartitionALoopDeviceIsMadeOfIsNotWritten) {
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  struct stat status;
  ASSERT_EQ(stat(loop.partition.c_str(), &status), 0);
  const std::string mountPoint = folder.path("over");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "through a node since deleted" : "through the partition's node");
    std::string node = loop.partition;
    if (deleted) {
      node = folder.path("node");
      ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, status.st_rdev), 0) << strerror(errno);
    }
    LoopOver over(node);
    ASSERT_TRUE(over.isSetUp());
    if (deleted) {
      ASSERT_EQ(unlink(node.c_str()), 0);
    }
    ASSERT_EQ(mount(over.name.c_str(), mountPoint.c_str(), "ext4", 0, nullptr), 0)
        << strerror(errno);
    std::unique_ptr<const std::string, void (*)(const std::string*)> unmountOver(
        &mountPoint, [](const std::string* path) { umount2(path->c_str(), 0); });
    writeWholeFile(mountPoint + "/kept", "kept");
    sync();

    const std::string before = readAt(loop.disk, 0, kPartitionStart);
    EXPECT_EQ(run({new OperationWipe("id:loop1"), new OperationWipe("id:loop")}),
              (std::vector<Outcome>{{Failed, resBusy}, {Failed, resBusy}}));
    for (const OperationStatus& status : statuses) {
      EXPECT_EQ(status.openerProcess, 0);
      EXPECT_EQ(status.openerName, over.kernelName());
    }
    EXPECT_TRUE(readAt(loop.disk, 0, kPartitionStart) == before);
    EXPECT_TRUE(hasExt4Magic(loop.partition));
    EXPECT_EQ(mountPointOf(over.name), mountPoint);
    // Whole on the partition itself, once the loop device's mount is gone.
    unmountOver.reset();
    EXPECT_TRUE(runProgram({"/sbin/e2fsck", "-f", "-n", loop.partition}));
  }
}

// A program with a file open on the volume keeps it from coming off: the
// write is refused, whether the program held the file when the write
// began or took it while the volume was coming off, and the program is
// named with the folder the volume is mounted at; the volume stays.
TEST_F(WriteSafetyTest, AFileHeldOpenOnTheVolumeNamesItsProgram) {
  struct HoldingDiskTool : Platform::LinuxDiskTool {
    std::function<void()> beforeUnmount;
    bool unmount(const std::string& devicePath) override {
      if (beforeUnmount) beforeUnmount();
      return LinuxDiskTool::unmount(devicePath);
    }
  };
  const std::string held = loop.mountPoint + "/held.txt";
  writeWholeFile(held, "");
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "taken while the volume comes off" : "held from the start");
    std::unique_ptr<OpenHolder> holder;
    HoldingDiskTool tool;
    const auto hold = [&] {
      if (!holder) holder.reset(new OpenHolder(held, "sleep"));
    };
    if (late) {
      tool.beforeUnmount = hold;
    } else {
      hold();
    }
    EXPECT_EQ(run({new OperationWipe("id:loop1"), new OperationWipe("id:loop")}, {}, -1, &tool),
              (std::vector<Outcome>{{Failed, resBusy}, {Failed, resBusy}}));
    ASSERT_TRUE(holder && holder->isOpen());
    for (const OperationStatus& status : statuses) {
      EXPECT_EQ(status.openerProcess, holder->process());
      EXPECT_EQ(status.openerName, "sleep");
      EXPECT_EQ(status.openerMountPoint, loop.mountPoint);
    }
    EXPECT_TRUE(hasExt4Magic(loop.partition));
    EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  }
}

// The kernel reads partition tables whose entries overlap (only its own
// partition ioctl refuses them): a table that lets the first partition
// cover the second gives two nodes over the same blocks, and the claim of
// the first does not see the mount of the second. A wipe of the first
// writes nothing while the second is mounted, and names it.
TEST_F(WriteSafetyTest, APartitionOverlappingAMountedOneIsNotWritten) {
  constexpr uint64_t kBytes = 32ull << 20;
  const std::string image = folder.path("overlapping");
  const int file = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(file, -1);
  ASSERT_EQ(ftruncate(file, kBytes), 0);
  // The first partition from 1 MiB to 31 MiB, the second inside it from
  // 8 MiB to 24 MiB.
  unsigned char table[512] = {};
  const uint32_t entries[2][2] = {{2048, 61440}, {16384, 32768}};
  for (int i = 0; i < 2; ++i) {
    table[446 + 16 * i + 4] = 0x83;
    std::memcpy(table + 446 + 16 * i + 8, &entries[i][0], 4);
    std::memcpy(table + 446 + 16 * i + 12, &entries[i][1], 4);
  }
  table[510] = 0x55;
  table[511] = 0xaa;
  ASSERT_EQ(pwrite(file, table, sizeof(table), 0), static_cast<ssize_t>(sizeof(table)));
  close(file);
  LoopOver loop(image);
  ASSERT_TRUE(loop.isSetUp());
  loop.deletesPartitions({1, 2});
  const int device = loop.descriptor();
  const std::string node = loop.name;
  struct loop_info64 info = {};
  info.lo_flags = LO_FLAGS_PARTSCAN | LO_FLAGS_AUTOCLEAR;
  ASSERT_EQ(ioctl(device, LOOP_SET_STATUS64, &info), 0) << strerror(errno);
  // Read again now that the device takes partitions; the kernel has made
  // them, and their nodes, when the call returns.
  ioctl(device, _IO(0x12, 95), 0);
  const std::string name = node.substr(node.rfind('/') + 1);
  if (access(("/sys/block/" + name + "/" + name + "p1").c_str(), F_OK) != 0) {
    GTEST_SKIP() << "this kernel makes no partitions from a table it reads (it has no reader "
                    "for MBR tables, or refuses the overlap)";
  }
  const std::string first = node + "p1";
  const std::string second = node + "p2";
  ASSERT_EQ(access(second.c_str(), F_OK), 0) << "the kernel made the first partition only";
  ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", second}));
  const std::string mounted = folder.path("second");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  ASSERT_EQ(mount(second.c_str(), mounted.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
  std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
      &mounted, [](const std::string* path) { umount2(path->c_str(), MNT_DETACH); });
  writeWholeFile(mounted + "/kept", "kept");
  sync();

  uint64_t sequence = 0;
  ioctl(device, BLKGETDISKSEQ, &sequence);
  FakePhysicalDevice* overlapping = devices.addPhysical({"id:ovl", node, 512, kBytes / 512});
  overlapping->partitions = {"id:ovl1", "id:ovl2"};
  FakeLogicalDevice* firstPartition = devices.addLogical({"id:ovl1", first, 512, entries[0][1]});
  FakeLogicalDevice* secondPartition = devices.addLogical({"id:ovl2", second, 512, entries[1][1]});
  overlapping->diskSequence = firstPartition->diskSequence = secondPartition->diskSequence = sequence;
  firstPartition->start = uint64_t{entries[0][0]} * 512;
  secondPartition->start = uint64_t{entries[1][0]} * 512;
  QivPhysicalDevice diskView(overlapping);
  QivLogicalDevice firstView(firstPartition);
  QivLogicalDevice secondView(secondPartition);
  lookup.views = {&diskView, &firstView, &secondView};

  EXPECT_EQ(run({new OperationWipe("id:ovl1")}), (std::vector<Outcome>{{Failed, resBusy}}));
  EXPECT_EQ(statuses[0].overlapName, name + "p2");
  EXPECT_EQ(statuses[0].overlapMountPoint, mounted);
  EXPECT_TRUE(hasExt4Magic(second));
  EXPECT_EQ(mountPointOf(second), mounted);
  EXPECT_EQ(readWholeFile(mounted + "/kept"), "kept");
}

// Neither a descriptor of the partition nor a mount: a process that mapped
// the partition and closed its descriptor writes through the mapping, and
// one that has the whole disk open reaches every partition of it.
TEST_F(WriteSafetyTest, APartitionHeldWithoutADescriptorOfItIsNotWritten) {
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const struct {
    const char* what;
    std::string node;
    bool mapped;
  } cases[] = {
      {"mapped shared and writable", loop.partition, true},
      {"the whole disk open", loop.disk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenHolder holder(c.node, "holder", c.mapped);
    ASSERT_TRUE(holder.isOpen());
    const std::string before = readAt(loop.disk, 0, kImageBytes);
    EXPECT_EQ(run({new OperationWipe("id:loop1")}), (std::vector<Outcome>{{Failed, resBusy}}));
    EXPECT_EQ(statuses[0].openerProcess, holder.process());
    EXPECT_EQ(statuses[0].openerName, "holder");
    EXPECT_TRUE(readAt(loop.disk, 0, kImageBytes) == before);
  }
}

// A partition table written anew after a wipe of the second partition was
// queued: that partition starts where the first one's data lies now, with
// its size and its disk's number kept, and a rescan lists it there. The
// wipe does not run where it is now, and says where it starts now and
// then; the first partition's data there is kept byte for byte.
TEST(MovedPartition, AWipeQueuedBeforeThePartitionMovedWritesNothing) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  // In sectors: the second partition, 21.0 MB, at 43008, moves to 22528.
  const uint64_t firstStart = 2048, secondStart = 43008, movedStart = 22528, size = 40960;
  TempFolder folder;
  const int file = open(folder.path("image").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(file, -1);
  ASSERT_EQ(ftruncate(file, static_cast<off_t>((secondStart + size) * 512)), 0);
  close(file);
  LoopOver attached(folder.path("image"));
  ASSERT_TRUE(attached.isSetUp()) << "no free loop device";
  attached.deletesPartitions({1, 2});
  const int loop = attached.descriptor();
  const std::string node = attached.name;
  // A probe the system set off may hold a new partition for a moment.
  const auto change = [&](int operation, uint64_t start, int number) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
      if (setPartition(loop, operation, start * 512, size * 512, number)) return true;
      if (errno != EBUSY) return false;
      usleep(1000);
    }
    return false;
  };
  ASSERT_TRUE(change(BLKPG_ADD_PARTITION, firstStart, 1)) << strerror(errno);
  ASSERT_TRUE(change(BLKPG_ADD_PARTITION, secondStart, 2)) << strerror(errno);
  const std::string kept = RepairTest::randomBytes((secondStart - movedStart) * 512, 11);
  ASSERT_EQ(pwrite(loop, kept.data(), kept.size(), static_cast<off_t>(movedStart * 512)),
            static_cast<ssize_t>(kept.size()));
  ASSERT_EQ(fsync(loop), 0);

  // Only the loop device's nodes can be opened from here.
  const std::string name = node.substr(node.rfind('/') + 1);
  const std::string dev = folder.path("dev");
  const auto listed = listLoopNodes(folder, node, {"", "p1", "p2"});
  ASSERT_NE(listed, nullptr);
  Devices::LogicalDevice* second = nullptr;
  for (int i = 0; i < listed->getLogicalDeviceCount(); ++i) {
    if (dev + "/" + name + "p2" == listed->getLogicalDevice(i)->getUniquePath())
      second = listed->getLogicalDevice(i);
  }
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->getStartOnDisk(), secondStart * 512);
  const uint64_t sequence = second->getDiskSequence();
  QivLogicalDevice view(second);
  Lookup lookup;
  lookup.views = {&view};

  OperationManager manager(nullptr);
  Operation* wipe = new OperationWipe(second->getIdentifier());
  manager.addOperation(wipe);
  ASSERT_TRUE(change(BLKPG_DEL_PARTITION, 0, 2)) << strerror(errno);
  ASSERT_TRUE(change(BLKPG_DEL_PARTITION, 0, 1)) << strerror(errno);
  ASSERT_TRUE(change(BLKPG_ADD_PARTITION, movedStart, 2)) << strerror(errno);
  // The partition made anew may have another number.
  ASSERT_TRUE(makeLoopNodes(dev, node, {"p2"}));
  ASSERT_EQ(listed->rescanDevices(), resOK);
  ASSERT_EQ(second->getStartOnDisk(), movedStart * 512);
  ASSERT_EQ(second->getBlockCount(), size);
  ASSERT_EQ(second->getDiskSequence(), sequence);
  const std::string before = readAt(node, movedStart * 512, size * 512);
  ASSERT_EQ(before.substr(0, kept.size()), kept);

  manager.start();
  pollUntilIdle(manager);
  const OperationStatus status = wipe->getStatus();
  EXPECT_EQ(status.state, Failed);
  EXPECT_EQ(status.result, resNotReady);
  EXPECT_EQ(status.changedDevice, name + "p2");
  EXPECT_EQ(status.changedThen.start, secondStart * 512);
  EXPECT_EQ(status.changedNow.start, movedStart * 512);
  EXPECT_EQ(status.changedNow.bytes, status.changedThen.bytes);
  EXPECT_TRUE(readAt(node, movedStart * 512, size * 512) == before);
}

// A loop device set to the new size of its file after a wipe of it was
// queued, with no rescan since: the check Start makes of it finds what the
// run then finds when it opens it, both by what its node answers, and the
// run writes nothing to the file.
TEST(ResizedLoopDevice, TheCheckBeforeAStartFindsWhatTheRunWillWithoutARescan) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  const off_t queuedBytes = 4 << 20, grownBytes = 6 << 20;
  TempFolder folder;
  const int file = open(folder.path("image").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(file, -1);
  std::unique_ptr<const int, void (*)(const int*)> closeFile(&file, [](const int* f) { close(*f); });
  const std::string kept = RepairTest::randomBytes(static_cast<size_t>(queuedBytes), 7);
  ASSERT_EQ(pwrite(file, kept.data(), kept.size(), 0), static_cast<ssize_t>(kept.size()));
  LoopOver attached(folder.path("image"));
  ASSERT_TRUE(attached.isSetUp()) << "no free loop device";
  const int loop = attached.descriptor();
  const std::string node = attached.name;

  // Only the loop device's node can be opened from here.
  const std::string name = node.substr(node.rfind('/') + 1);
  const auto listed = listLoopNodes(folder, node, {""});
  ASSERT_NE(listed, nullptr);
  Devices::PhysicalDevice* disk = nullptr;
  for (int i = 0; i < listed->getPhysicalDeviceCount(); ++i) {
    if (folder.path("dev") + "/" + name == listed->getPhysicalDevice(i)->getUniquePath())
      disk = listed->getPhysicalDevice(i);
  }
  ASSERT_NE(disk, nullptr);
  QivPhysicalDevice view(disk);
  Lookup lookup;
  lookup.views = {&view};
  OperationManager manager(nullptr);
  Operation* wipe = new OperationWipe(disk->getIdentifier());
  manager.addOperation(wipe);
  ASSERT_EQ(ftruncate(file, grownBytes), 0);
  ASSERT_EQ(ioctl(loop, LOOP_SET_CAPACITY, 0), 0) << strerror(errno);

  DeviceIdentity now;
  EXPECT_EQ(manager.checkMedium(*wipe, view, now), resNotReady);
  EXPECT_EQ(now.bytes, static_cast<uint64_t>(grownBytes));
  manager.start();
  pollUntilIdle(manager);
  const OperationStatus status = wipe->getStatus();
  EXPECT_EQ(status.state, Failed);
  EXPECT_EQ(status.result, resNotReady);
  EXPECT_EQ(status.changedDevice, name);
  EXPECT_EQ(status.changedThen.bytes, static_cast<uint64_t>(queuedBytes));
  EXPECT_EQ(status.changedNow.bytes, now.bytes);
  EXPECT_EQ(status.changedNow.diskSequence, now.diskSequence);
  EXPECT_TRUE(readAt(folder.path("image"), 0, kept.size()) == kept) << "the file was written";
}

// The check before a start asks nothing of what stands at a listed
// device's node unless it is that device: a FIFO put there is not waited
// on (its open would wait for a writer for good), a link to the device's
// own node is not followed, and the node of another device is not asked
// its size. Each answers at once that the node is not the device
// (resNotReady), with nothing of it known; the device's own node answers
// as it was queued. The answer time only guards against a hang.
TEST(NodeNotTheDevice, TheCheckBeforeAStartAsksNothingOfWhatIsNotTheListedDevice) {
  if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  TempFolder folder;
  // The device listed, and another one.
  std::string nodes[2];
  dev_t numbers[2] = {0, 0};
  std::vector<std::unique_ptr<LoopOver>> loops;
  for (int i = 0; i < 2; ++i) {
    const std::string image = folder.path("image" + std::to_string(i));
    writeWholeFile(image, "");
    ASSERT_EQ(truncate(image.c_str(), 4 << 20), 0);
    loops.push_back(std::make_unique<LoopOver>(image));
    ASSERT_TRUE(loops.back()->isSetUp()) << "no free loop device";
    nodes[i] = loops.back()->name;
    struct stat status;
    ASSERT_EQ(fstat(loops.back()->descriptor(), &status), 0);
    numbers[i] = status.st_rdev;
  }
  const std::string name = nodes[0].substr(nodes[0].rfind('/') + 1);
  const std::string own = folder.path("dev") + "/" + name;
  const auto listed = listLoopNodes(folder, nodes[0], {""});
  ASSERT_NE(listed, nullptr);
  Devices::PhysicalDevice* disk = nullptr;
  for (int i = 0; i < listed->getPhysicalDeviceCount(); ++i) {
    if (own == listed->getPhysicalDevice(i)->getUniquePath()) disk = listed->getPhysicalDevice(i);
  }
  ASSERT_NE(disk, nullptr);
  QivPhysicalDevice view(disk);
  Lookup lookup;
  lookup.views = {&view};
  OperationManager manager(nullptr);
  manager.setMediumCheckTime(60000);
  Operation* read = new OperationDiagnosticSequentialRead(disk->getIdentifier());
  manager.addOperation(read);

  const struct {
    const char* name;
    std::function<int()> put;
    bool device;
  } cases[] = {
      {"the device's own node", [] { return 0; }, true},
      {"a link to the device's node", [&] { return symlink(nodes[0].c_str(), own.c_str()); }, false},
      {"another device's node", [&] { return mknod(own.c_str(), S_IFBLK | 0600, numbers[1]); }, false},
      // Last: one that held its asker would keep the node from being asked
      // again.
      {"a FIFO", [&] { return mkfifo(own.c_str(), 0600); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.device) unlink(own.c_str());
    ASSERT_EQ(c.put(), 0) << strerror(errno);
    const auto checks = manager.beginMediumChecks({{read, &view}});
    ASSERT_TRUE(checks->collect(-1));
    const OperationManager::MediumChecks::Answer answer = checks->answer(0);
    EXPECT_EQ(answer.result, c.device ? resOK : resNotReady);
    EXPECT_EQ(answer.notTheDevice, !c.device);
    EXPECT_EQ(answer.now.known, c.device);
    EXPECT_EQ(answer.now.bytes, c.device ? 4u << 20 : 0u);
  }
}
