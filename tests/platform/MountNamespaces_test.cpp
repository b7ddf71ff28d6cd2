// The mounts of other mount namespaces over a folder that stands for /proc:
// which process a namespace is read through, and how a watch paces itself,
// on a clock and a poll of the test's own.

#include "MountNamespaces.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "../src/FileTestSupport.h"

namespace {

using Platform::MountNamespaces;
using Clock = MountNamespaces::Clock;

const std::string kRoot = "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n";

// The devices of an answer with the process and name each is told by.
std::map<std::string, std::string> named(const std::map<dev_t, Platform::DeviceOpener>& mounts) {
  std::map<std::string, std::string> found;
  for (const auto& mount : mounts)
    found[std::to_string(major(mount.first)) + ":" + std::to_string(minor(mount.first))] =
        std::to_string(mount.second.processID) + " " + mount.second.name;
  return found;
}

bool shows(const MountNamespaces& spaces, const std::string& device) {
  return named(spaces.getMounts()).count(device) != 0;
}

// The time and the tables' marks as a test tells them. A table is known by
// the file its descriptor reads. One that keeps changing is marked again
// each time it is polled; another is marked once when it changes, at the
// time given. A poll that finds a table marked takes a millisecond; one
// that finds nothing lets the time pass that it was to wait.
struct Scene {
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));
  std::set<std::string> changing;
  std::multimap<Clock::time_point, std::string> changes;
  int polls = 0;
  // Polls that found a table that keeps changing marked.
  int marksOfChanging = 0;
  bool waitedForEver = false;
};

class SceneWaiting : public MountNamespaces::Waiting {
 public:
  explicit SceneWaiting(Scene& scene) : FScene(scene) {}
  Clock::time_point now() override { return FScene.now; }
  int poll(pollfd* descriptors, nfds_t count, int milliseconds) override {
    ++FScene.polls;
    const auto file = [](int descriptor) {
      std::error_code error;
      return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error).string();
    };
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
      descriptors[i].revents = 0;
      if ((descriptors[i].events & POLLPRI) != 0 && FScene.changing.count(file(descriptors[i].fd)) != 0) {
        descriptors[i].revents = POLLPRI | POLLERR;
        ++ready;
      }
    }
    if (ready > 0) {
      ++FScene.marksOfChanging;
      FScene.now += std::chrono::milliseconds(1);
      return ready;
    }
    if (milliseconds < 0) {
      FScene.waitedForEver = true;
      milliseconds = 1000;
    }
    const Clock::time_point until = FScene.now + std::chrono::milliseconds(milliseconds);
    for (auto change = FScene.changes.begin(); change != FScene.changes.end() && change->first <= until;
         ++change) {
      for (nfds_t i = 0; i < count; ++i) {
        if ((descriptors[i].events & POLLPRI) == 0 || file(descriptors[i].fd) != change->second) continue;
        descriptors[i].revents = POLLPRI | POLLERR;
        FScene.now = std::max(FScene.now, change->first);
        FScene.changes.erase(change);
        return 1;
      }
    }
    FScene.now = until;
    return 0;
  }

 private:
  Scene& FScene;
};

}  // namespace

// A namespace is read through another of its processes when the lowest
// cannot be read (it ended, or moved to another namespace, since the
// processes were listed): by a single look and by a watch alike.
TEST(MountNamespaces, ANamespaceIsReadThroughAnotherProcessWhenTheLowestCannotBe) {
  const struct {
    const char* what;
    bool keep;
    bool folder;  // the lowest's table is a folder: it opens, but reads nothing
  } cases[] = {
      {"a look, the lowest without a table", false, false},
      {"a look, the lowest's table unreadable", false, true},
      {"a watch, the lowest without a table", true, false},
      {"a watch, the lowest's table unreadable", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder proc;
    fakeProcess(proc.path(), "self", "mnt:[1]", kRoot, "qiv");
    fakeProcess(proc.path(), "100", "mnt:[2]", kRoot, "gone");
    std::filesystem::remove(proc.path("100/mountinfo"));
    if (c.folder) std::filesystem::create_directory(proc.path("100/mountinfo"));
    fakeProcess(proc.path(), "200", "mnt:[2]", kRoot + "30 1 8:1 / /mnt rw - ext4 /dev/sda1 rw\n", "sh");
    std::map<dev_t, Platform::DeviceOpener> mounts;
    if (c.keep) {
      MountNamespaces spaces(proc.path(), true);
      ASSERT_TRUE(spaces.update());
      mounts = spaces.getMounts();
    } else {
      ASSERT_TRUE(Platform::findMountsElsewhere(mounts, proc.path()));
    }
    EXPECT_EQ(named(mounts), (std::map<std::string, std::string>{{"8:1", "200 sh"}}));
  }
}

// A watch over a namespace that keeps changing reads its table at most
// once every two seconds, and never polls it while it is marked (that poll
// could only answer at once); the last change is read all the same. The
// first change of a quiet namespace is read at once, without listing the
// processes: a new namespace shows at the next listing, two seconds after
// the last. Once nothing changes, nothing is read.
TEST(MountNamespaces, AWatchReadsATableThatKeepsChangingAtMostEveryTwoSeconds) {
  TempFolder proc;
  // The tables of other namespaces are kept only while their process can
  // be watched for its end: real processes, this one among them.
  HoldingProcess quietProcess("quiet", [] { return true; }), newProcess("new", [] { return true; });
  ASSERT_TRUE(quietProcess.holds() && newProcess.holds());
  const std::string changing = std::to_string(getpid()), quiet = std::to_string(quietProcess.process());
  fakeProcess(proc.path(), "self", "mnt:[1]", kRoot, "qiv");
  fakeProcess(proc.path(), changing, "mnt:[2]", kRoot, "busy");
  fakeProcess(proc.path(), quiet, "mnt:[3]", kRoot, "quiet");
  const auto table = [&](const std::string& process) {
    return std::filesystem::canonical(proc.path(process + "/mountinfo")).string();
  };

  Scene scene;
  const Clock::time_point start = scene.now;
  MountNamespaces spaces(proc.path(), true, std::make_unique<SceneWaiting>(scene));
  const auto seconds = [&] { return std::chrono::duration<double>(scene.now - start).count(); };
  int reads = 0;
  const auto step = [&] {
    ASSERT_TRUE(spaces.next(-1));
    reads += spaces.getTablesRead();
  };
  step();
  ASSERT_EQ(reads, 3);
  ASSERT_EQ(spaces.getTablesKept(), 3);

  scene.changing.insert(table(changing));
  reads = 0;
  for (int i = 0; i < 1000 && seconds() < 4; ++i) step();
  // Over four seconds, after the read when it was found.
  EXPECT_LE(reads, 2) << "after " << seconds() << " s";
  EXPECT_LE(scene.marksOfChanging, reads + 1);

  // The next listing is due two seconds after the last; the quiet namespace
  // changes half a second after it.
  const double listed = seconds();
  fakeProcess(proc.path(), std::to_string(newProcess.process()), "mnt:[4]",
              kRoot + "40 21 8:49 / /srv rw - ext4 /dev/sdd1 rw\n", "new");
  writeWholeFile(proc.path(quiet + "/mountinfo"), kRoot + "41 21 8:33 / /media rw - vfat /dev/sdc1 rw\n");
  scene.changes.emplace(scene.now + std::chrono::milliseconds(500), table(quiet));
  double quietShown = -1, newShown = -1;
  for (int i = 0; i < 1000 && newShown < 0; ++i) {
    step();
    if (quietShown < 0 && shows(spaces, "8:33")) quietShown = seconds();
    if (shows(spaces, "8:49")) newShown = seconds();
  }
  EXPECT_GE(quietShown, listed + 0.5);
  EXPECT_LE(quietShown, listed + 0.7);
  EXPECT_GT(newShown, quietShown);
  EXPECT_LE(newShown, listed + 2.5);

  // The namespace comes to rest, mounting a device last.
  const double rested = seconds();
  scene.changing.clear();
  writeWholeFile(proc.path(changing + "/mountinfo"), kRoot + "42 21 8:17 / /data rw - ext4 /dev/sdb1 rw\n");
  scene.changes.emplace(scene.now, table(changing));
  for (int i = 0; i < 1000 && !shows(spaces, "8:17"); ++i) step();
  EXPECT_TRUE(shows(spaces, "8:17"));
  EXPECT_LE(seconds(), rested + 2.5);
  EXPECT_EQ(named(spaces.getMounts()),
            (std::map<std::string, std::string>{{"8:17", changing + " busy"},
                                                {"8:33", quiet + " quiet"},
                                                {"8:49", std::to_string(newProcess.process()) + " new"}}));

  // At rest, once it has read the change it last saw marked, the watch
  // reads nothing and waits for the next listing.
  for (int i = 0; i < 1000 && seconds() < rested + 5; ++i) step();
  const double quietFrom = seconds();
  const int polls = scene.polls;
  reads = 0;
  for (int i = 0; i < 1000 && seconds() < quietFrom + 10; ++i) step();
  EXPECT_EQ(reads, 0);
  EXPECT_LE(scene.polls - polls, 3 * 6);
  EXPECT_FALSE(scene.waitedForEver);
}
