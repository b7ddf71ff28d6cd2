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

// A loop device of its own over an image file, attached as losetup attaches
// one by default: the kernel lists no partitions for it. Detached when it
// goes.
class ImageLoop {
 public:
  // "" once set up over the image, else what failed.
  std::string attach(const std::string& image) {
    const int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (file == -1) return "image";
    FLoop = LoopTest::attachLoop(file, path);
    close(file);
    if (FLoop == -1) return "loop device";
    FBinding = LoopTest::loopBindingOf(path);
    struct stat status;
    if (fstat(FLoop, &status) != 0) return "stat";
    device = status.st_rdev;
    return "";
  }
  ~ImageLoop() {
    if (FLoop != -1) LoopTest::detachLoop(FLoop, path, FBinding);
  }

  std::string path;
  dev_t device = 0;

 private:
  int FLoop = -1;
  std::string FBinding;
};

// A small FAT volume on a loop device of its own: "" once set up, else what
// failed.
std::string makeFatLoop(ImageLoop& loop, const std::string& image, const std::string& label) {
  if (system(("/sbin/mkfs.vfat -C -n " + label + " " + image + " 1024 >/dev/null").c_str()) != 0) {
    return "mkfs.vfat";
  }
  return loop.attach(image);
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
  std::vector<std::unique_ptr<ImageLoop>> volumes;
  std::vector<Platform::VolumeQuestion> questions;
  for (int k = 0; k < 8; ++k) {
    volumes.push_back(std::make_unique<ImageLoop>());
    ASSERT_EQ(makeFatLoop(*volumes.back(), folder.path("image" + std::to_string(k)), "VOL" + std::to_string(k)), "");
    questions.push_back({volumes.back()->path, volumes.back()->device});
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
  ImageLoop loops[3];
  std::vector<Platform::VolumeQuestion> questions;
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(loops[k].attach(folder.path(cases[k].image)), "") << cases[k].image;
    questions.push_back({loops[k].path, loops[k].device});
  }
  ChildReaper reaper;
  Platform::LinuxVolumeProbe probe;
  probe.setAnswerTime(600000);
  probe.ask(questions);
  ASSERT_TRUE(probe.collect(-1));
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].image);
    Platform::VolumeIdentity identity;
    EXPECT_EQ(probe.probe(loops[k].path, loops[k].device, identity), cases[k].formatted);
    EXPECT_EQ(identity.unknown, Devices::cuKnown);
    EXPECT_EQ(identity.type, cases[k].type);
    EXPECT_EQ(identity.partitionTable, cases[k].partitionTable);
  }
}
