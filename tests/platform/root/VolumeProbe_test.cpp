// The volume probe over loop devices of the test's own. Needs root and
// loop devices; skips itself otherwise.

#include "VolumeProbe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../src/ChildReaper.h"
#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"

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
  const struct {
    const char* image;
    bool formatted;
    const char* type;
    const char* partitionTable;
  } cases[] = {{"table.img", false, "", "dos"}, {"empty.img", false, "", ""}, {"fat.img", true, "vfat", ""}};
  std::vector<std::unique_ptr<LoopTest::LoopOver>> loops;
  std::vector<Platform::VolumeQuestion> questions;
  for (size_t k = 0; k < 3; ++k) {
    loops.push_back(std::make_unique<LoopTest::LoopOver>(folder.path(cases[k].image)));
    ASSERT_NE(numberOf(*loops.back()), 0u) << cases[k].image;
    questions.push_back({loops.back()->name, numberOf(*loops.back())});
  }
  ChildReaper reaper;
  Platform::LinuxVolumeProbe probe;
  probe.setAnswerTime(600000);
  probe.ask(questions);
  ASSERT_TRUE(probe.collect(-1));
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].image);
    Platform::VolumeIdentity identity;
    EXPECT_EQ(probe.probe(questions[k].path, questions[k].device, identity), cases[k].formatted);
    EXPECT_EQ(identity.unknown, Devices::cuKnown);
    EXPECT_EQ(identity.type, cases[k].type);
    EXPECT_EQ(identity.partitionTable, cases[k].partitionTable);
  }
}
