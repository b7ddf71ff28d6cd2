// The volume probe over loop devices of the test's own. Needs root and
// loop devices; skips itself otherwise.

#include "VolumeProbe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../src/ChildReaper.h"
#include "../../src/FileTestSupport.h"
#include "../../engine/root/StallingCover.h"
#include "../../src/LoopTestSupport.h"
#include "DeviceEnums.h"
#include "FileSystems.h"
#include "MountInfo.h"

namespace {

// The device number of a test's loop device; 0 when it was not set up.
dev_t numberOf(const LoopTest::LoopOver& loop) {
  struct stat status;
  return loop.isSetUp() && fstat(loop.descriptor(), &status) == 0 ? status.st_rdev : 0;
}

// A small FAT volume in the image.
bool makeFat(const std::string& image, const std::string& label) {
  return system(("/sbin/mkfs.vfat -C -n " + label + " " + image + " 1024 >/dev/null").c_str()) == 0;
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putNumber(std::string& bytes, size_t at, uint64_t number, size_t size) {
  for (size_t k = 0; k < size; ++k) bytes[at + k] = static_cast<char>((number >> (8 * k)) & 0xFF);
}

// A 4 MiB disk image with a GUID partition table of one partition, its
// first sector a protective MBR or not, and its primary header (sector 1)
// and backup header (the last sector) each there or not.
std::string gptImage(bool protectiveMbr, bool primary, bool backup) {
  const uint64_t sectors = (4 << 20) / 512;
  std::string image(sectors * 512, '\0');
  std::string entries(128 * 128, '\0');
  // A Linux file system's type, then the partition's own GUID, sectors 2048 to 4095.
  const unsigned char linuxType[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                       0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
  entries.replace(0, 16, reinterpret_cast<const char*>(linuxType), 16);
  entries.replace(16, 16, std::string(16, '\x42'));
  putNumber(entries, 32, 2048, 8);
  putNumber(entries, 40, 4095, 8);
  const auto header = [&](uint64_t self, uint64_t other, uint64_t entriesAt) {
    std::string bytes(92, '\0');
    bytes.replace(0, 8, "EFI PART");
    putNumber(bytes, 8, 0x10000, 4);
    putNumber(bytes, 12, 92, 4);
    putNumber(bytes, 24, self, 8);
    putNumber(bytes, 32, other, 8);
    putNumber(bytes, 40, 34, 8);
    putNumber(bytes, 48, sectors - 34, 8);
    bytes.replace(56, 16, std::string(16, '\x11'));
    putNumber(bytes, 72, entriesAt, 8);
    putNumber(bytes, 80, 128, 4);
    putNumber(bytes, 84, 128, 4);
    putNumber(bytes, 88, crc32(entries), 4);
    putNumber(bytes, 16, crc32(bytes), 4);
    return bytes;
  };
  if (protectiveMbr) {
    const unsigned char entry[16] = {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF,
                                     0x01, 0x00, 0x00, 0x00, 0xFF, 0x1F, 0x00, 0x00};
    image.replace(446, sizeof(entry), reinterpret_cast<const char*>(entry), sizeof(entry));
    image[510] = '\x55';
    image[511] = '\xAA';
  }
  if (primary) {
    image.replace(512, 92, header(1, sectors - 1, 2));
    image.replace(1024, entries.size(), entries);
  }
  if (backup) {
    image.replace((sectors - 33) * 512, entries.size(), entries);
    image.replace((sectors - 1) * 512, 92, header(sectors - 1, 1, sectors - 33));
  }
  return image;
}

}  // namespace

// The devices are asked by a process that holds none of the program's
// locks: while other threads of the program allocate without pause (and
// so, at any moment, hold the allocator's locks), every look still hears
// from every volume that answers. A process copied from the program would
// find such a lock held by a thread it does not have, and wait on it until
// the look gave up: those volumes would be listed as not answering.
TEST(VolumeProbeLoop, EveryLookHearsFromEveryVolumeWhileOtherThreadsAllocate) {
  if (geteuid() != 0 || access("/dev/loop-control", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";
  TempFolder folder;
  std::vector<std::unique_ptr<LoopTest::LoopOver>> volumes;
  std::vector<Platform::VolumeQuestion> questions;
  for (int k = 0; k < 8; ++k) {
    const std::string image = folder.path("image" + std::to_string(k));
    ASSERT_TRUE(makeFat(image, "VOL" + std::to_string(k)));
    volumes.push_back(std::make_unique<LoopTest::LoopOver>(image));
    ASSERT_NE(numberOf(*volumes.back()), 0u) << "no loop device";
    questions.push_back({volumes.back()->name, numberOf(*volumes.back())});
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> allocators;
  for (int k = 0; k < 3; ++k) {
    allocators.emplace_back([&stop, k] {
      std::vector<std::unique_ptr<char[]>> held(64);
      for (size_t round = 0; !stop; ++round) {
        held[round % held.size()].reset(new char[16 + (round * 37 + static_cast<size_t>(k)) % 9000]);
      }
    });
  }
  std::string missed;
  {
    ChildReaper reaper;
    Platform::LinuxVolumeProbe probe;
    for (int look = 0; look < 150 && missed.empty(); ++look) {
      probe.ask(questions);
      probe.collect(-1);
      for (size_t k = 0; k < questions.size(); ++k) {
        Platform::VolumeIdentity identity;
        probe.probe(questions[k].path, questions[k].device, identity);
        if (identity.type != "vfat" || identity.label != "VOL" + std::to_string(k)) {
          missed = "look " + std::to_string(look) + ": " + questions[k].path +
                   (identity.unknown != Devices::cuKnown ? " was not read" : " told \"" + identity.type + "\"");
        }
      }
    }
  }
  stop = true;
  for (std::thread& allocator : allocators) allocator.join();
  EXPECT_EQ(missed, "");
}

// A whole disk is called empty only when it was read and held nothing: a
// partition table the system lists no partitions for (a loop device
// attached without scanning them, as losetup attaches one) is told with its
// type, and a file system over the whole medium with its own.
TEST(VolumeProbeLoop, AWholeDiskTellsItsPartitionTableAndIsEmptyOnlyWhenItHoldsNothing) {
  if (geteuid() != 0 || access("/dev/loop-control", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";
  TempFolder folder;
  const std::string zeros(4 << 20, '\0');
  // A master boot record with one partition, 1 MiB in, 1 MiB long.
  std::string table = zeros;
  const unsigned char entry[16] = {0x00, 0x20, 0x21, 0x00, 0x83, 0x41, 0x01, 0x00,
                                   0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
  table.replace(446, sizeof(entry), reinterpret_cast<const char*>(entry), sizeof(entry));
  table[510] = '\x55';
  table[511] = '\xAA';
  writeWholeFile(folder.path("table.img"), table);
  writeWholeFile(folder.path("empty.img"), zeros);
  ASSERT_TRUE(runProgram({"/sbin/mkfs.vfat", "-C", "-n", "WHOLE", folder.path("fat.img"), "4096"}));
  // A GPT whose first sector was zeroed (or written by a tool that knew
  // only MBRs) still names its partition, through its primary header or,
  // where that is gone too, the backup in the disk's last sector.
  writeWholeFile(folder.path("gpt.img"), gptImage(true, true, true));
  writeWholeFile(folder.path("gpt-without-mbr.img"), gptImage(false, true, true));
  writeWholeFile(folder.path("gpt-backup-only.img"), gptImage(false, false, true));
  writeWholeFile(folder.path("protective-mbr-only.img"), gptImage(true, false, false));
  const struct {
    const char* image;
    bool formatted;
    const char* type;
    const char* partitionTable;
  } cases[] = {{"table.img", false, "", "dos"},
               {"empty.img", false, "", ""},
               {"fat.img", true, "vfat", ""},
               {"gpt.img", false, "", "gpt"},
               {"gpt-without-mbr.img", false, "", "gpt"},
               {"gpt-backup-only.img", false, "", "gpt"},
               {"protective-mbr-only.img", false, "", "PMBR"}};
  const size_t count = sizeof(cases) / sizeof(cases[0]);
  std::vector<std::unique_ptr<LoopTest::LoopOver>> loops;
  std::vector<Platform::VolumeQuestion> questions;
  for (size_t k = 0; k < count; ++k) {
    loops.push_back(std::make_unique<LoopTest::LoopOver>(folder.path(cases[k].image)));
    ASSERT_NE(numberOf(*loops.back()), 0u) << cases[k].image;
    questions.push_back({loops.back()->name, numberOf(*loops.back())});
  }
  ChildReaper reaper;
  Platform::LinuxVolumeProbe probe;
  probe.setAnswerTime(600000);
  probe.ask(questions);
  ASSERT_TRUE(probe.collect(-1));
  for (size_t k = 0; k < count; ++k) {
    SCOPED_TRACE(cases[k].image);
    Platform::VolumeIdentity identity;
    EXPECT_EQ(probe.probe(questions[k].path, questions[k].device, identity), cases[k].formatted);
    EXPECT_EQ(identity.unknown, Devices::cuKnown);
    EXPECT_EQ(identity.type, cases[k].type);
    EXPECT_EQ(identity.partitionTable, cases[k].partitionTable);
  }
}

// The figures of a mounted file system are asked of the file system itself,
// by the asking program, through its folder only where that folder still
// leads to it: a file system mounted over the folder since the table was
// read is not asked (a user's own FUSE file system, which may never
// answer), and one over a folder on the way, whose lookup does not answer,
// holds the asking program alone, for the answer time: the look ends, and
// says that the figures did not come in time.
TEST(VolumeProbeLoop, TheFiguresOfAMountedFileSystemAreItsOwnOrNotKnown) {
  if (geteuid() != 0 || access("/dev/loop-control", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "needs root and loop devices";
  }
  if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  TempFolder folder;
  writeWholeFile(folder.path("ext4.img"), std::string(8 << 20, '\0'));
  ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", folder.path("ext4.img")}));
  LoopTest::LoopOver loop(folder.path("ext4.img"));
  ASSERT_TRUE(loop.isSetUp());
  const std::string above = folder.path("above");
  const std::string at = above + "/volume";
  ASSERT_EQ(mkdir(above.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
  ASSERT_EQ(mount(loop.name.c_str(), at.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
  // The volume's mount, as the table lists it.
  Platform::FiguresQuestion question;
  for (const Platform::MountInfoEntry& entry : Platform::MountInfoTable().getEntries()) {
    if (entry.mountPoint.getMountPath() != at) continue;
    question = {at, entry.mountId, makedev(entry.major, entry.minor)};
  }
  ASSERT_NE(question.mountId, 0u);
  ASSERT_EQ(question.device, numberOf(loop));
  struct statvfs own;
  ASSERT_EQ(statvfs(at.c_str(), &own), 0);

  ChildReaper reaper;
  Platform::LinuxVolumeProbe probe;
  const auto ask = [&](int milliseconds) {
    probe.setAnswerTime(milliseconds);
    probe.ask({}, {question});
    EXPECT_TRUE(probe.collect(-1));
    Devices::OSX::FileSystemFigures figures;
    probe.figures(question, figures);
    return figures;
  };
  Devices::OSX::FileSystemFigures figures = ask(600000);
  EXPECT_EQ(figures.unknown, Devices::fuKnown);
  EXPECT_EQ(figures.blocks, own.f_blocks);
  EXPECT_EQ(figures.blockSize, own.f_frsize);
  EXPECT_EQ(figures.freeBlocks, own.f_bfree);

  {
    // Over its own folder: the table shows it covered, and asked all the
    // same, through the folder, the asking program finds another mount
    // there and asks it nothing.
    LoopTest::StallingCover cover;
    ASSERT_EQ(cover.cover(at, folder.path("stall")), "");
    std::vector<Devices::OSX::FileSystemStatus> listed;
    ASSERT_TRUE(Platform::MountedFileSystems().list(listed));
    bool seen = false;
    for (const Devices::OSX::FileSystemStatus& status : listed) {
      if (status.mountId != question.mountId) continue;
      seen = true;
      EXPECT_EQ(status.figures.unknown, Devices::fuCovered);
    }
    EXPECT_TRUE(seen);
    figures = ask(600000);
    EXPECT_EQ(figures.unknown, Devices::fuCovered);
    EXPECT_EQ(figures.blocks, 0u);
  }
  {
    // Over a folder on its way, whose lookups do not answer.
    LoopTest::StallingCover cover;
    ASSERT_EQ(cover.cover(above, folder.path("stall")), "");
    figures = ask(2000);
    EXPECT_EQ(figures.unknown, Devices::fuStalled);
    EXPECT_EQ(figures.blocks, 0u);
  }
  // Answered again once nothing covers it, as soon as the asker that
  // waited in the cover has ended: until then it is not asked again.
  for (int i = 0; i < 6000; ++i) {
    figures = ask(600000);
    if (figures.unknown != Devices::fuStalled) break;
    usleep(10000);
  }
  EXPECT_EQ(figures.unknown, Devices::fuKnown);
  EXPECT_EQ(figures.blocks, own.f_blocks);
}
