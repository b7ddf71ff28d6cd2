// What asks a disk from a child ends cleanly while the child still asks a
// disk that does not answer, after an earlier look gave up on it: the
// program may end at any moment of a scan. Needs root, /dev/fuse and loop
// devices; skips itself otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "../../src/ChildReaper.h"
#include "../../src/TimedChild.h"
#include "FailingDisk.h"
#include "VolumeProbe.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

}  // namespace

// A scan gives up on a disk that stalls; once it answers, a rescan reads it
// again; it stalls again, and the probe goes while its child still asks it,
// as it does when the window closes in the middle of a rescan. The probe's
// list of the children it gave up on must still be there for the one it
// gives up on last. Run in a child process, which must end as a program
// does: with status 0, and no fault found by the sanitizers.
TEST(EndWhileAsking, TheVolumeProbeGoesWhileItsChildAsksAfterAnEarlierGiveUp) {
  const std::string missing = LoopTest::FailingDisk::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";
  TempFolder folder;
  LoopTest::FailingDisk disk;
  ASSERT_EQ(disk.create(folder, 16 * kMiB, '\0', {}, {}), "");
  ASSERT_EQ(system(("/sbin/mkfs.vfat -n ASKED " + disk.backing + " >/dev/null").c_str()), 0);
  struct stat status;
  ASSERT_EQ(stat(disk.path.c_str(), &status), 0);
  const Platform::VolumeQuestion question{disk.path, status.st_rdev};

  const TimedChild::Outcome outcome = TimedChild::run(300, [&] {
    std::string said;
    auto probe = std::make_unique<Platform::LinuxVolumeProbe>();
    const auto look = [&] {
      probe->ask({question});
      probe->collect(-1);
      Platform::VolumeIdentity identity;
      probe->probe(question.path, question.device, identity);
      return identity;
    };
    probe->setAnswerTime(300);
    disk.stall();
    said += look().unknown == Devices::cuStalled ? "given up" : "answered while stalled";
    disk.resume();
    // Asked again once the child given up on has let the disk go; until
    // then it is not asked.
    probe->setAnswerTime(600000);
    Platform::VolumeIdentity identity = look();
    while (identity.unknown == Devices::cuStalled) {
      usleep(10000);
      identity = look();
    }
    said += ", then " + identity.type + " " + identity.label;
    // What that read left in the kernel's cache would answer for the disk.
    if (!disk.dropCache()) return said + ", the cache kept";
    disk.stall();
    probe->ask({question});
    probe->collect(0);
    probe.reset();
    disk.resume();
    return said + (reapEveryChild() ? "" : ", a child left");
  });
  EXPECT_EQ(outcome.status, 0) << outcome.text;
  EXPECT_EQ(outcome.text, "given up, then vfat ASKED");
}
