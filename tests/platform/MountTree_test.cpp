#include "MountTree.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <random>
#include <string>
#include <vector>

#include "../src/FileTestSupport.h"
#include "MountInfo.h"
#include "SwapAreas.h"

namespace {

// Mounts as the kernel keeps them: each stands on a folder of the mount
// below it, named within that mount ("" for its root), and a path is walked
// a name at a time, from "/" of the root mount, into whatever stands on the
// folder reached, and on through what is stacked on that one's root. A new
// mount stands where its path leads when it is made, so a mount over a
// folder above an earlier one hides that one, and one made on a folder
// where another stands goes on top of it.
class KernelMounts {
 public:
  struct Mount {
    size_t below;
    std::string folder;
    unsigned id;
    unsigned minor;
  };

  KernelMounts() { FMounts.push_back({0, "", 21, 1}); }

  // The mount the path leads into now.
  size_t walk(const std::string& path) const {
    size_t at = 0;
    std::string folder;
    reach(path, at, folder);
    return at;
  }

  // A mount made now at the path: on the folder it leads to.
  void mount(const std::string& path) {
    size_t at = 0;
    std::string folder;
    reach(path, at, folder);
    FMounts.push_back({at, folder, unsigned(21 + FMounts.size()), unsigned(1 + FMounts.size())});
  }

  // The path the table gives a mount: that of the mount below and the
  // folder within it.
  std::string pathOf(size_t index) const {
    if (index == 0) return "/";
    const std::string below = pathOf(FMounts[index].below);
    const std::string& folder = FMounts[index].folder;
    if (folder.empty()) return below;
    return below == "/" ? folder : below + folder;
  }

  // The table as mountinfo lists it, in an order of its own; without the
  // root mount where the process's root is a folder of it that is no mount
  // point (a chroot), and then every mount on it has a parent it does not
  // list.
  std::string table(std::mt19937& random, bool withRoot) const {
    std::vector<size_t> order;
    for (size_t i = withRoot ? 0 : 1; i < FMounts.size(); ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), random);
    std::string text;
    for (const size_t i : order) {
      const unsigned parent = i == 0 ? 1 : FMounts[FMounts[i].below].id;
      text += std::to_string(FMounts[i].id) + " " + std::to_string(parent) + " 8:" +
              std::to_string(FMounts[i].minor) + " / " + pathOf(i) + " rw - ext4 /dev/m" + std::to_string(i) +
              " rw\n";
    }
    return text;
  }

  const std::vector<Mount>& mounts() const { return FMounts; }

 private:
  // The mount a path leads into and the folder of it, named within it.
  void reach(const std::string& path, size_t& at, std::string& folder) const {
    climb(at, folder);
    for (size_t start = 1; start < path.size();) {
      const size_t end = std::min(path.find('/', start), path.size());
      folder += "/" + path.substr(start, end - start);
      climb(at, folder);
      start = end + 1;
    }
  }

  // Into what stands on the folder of the mount reached, and on up.
  void climb(size_t& at, std::string& folder) const {
    for (bool moved = true; moved;) {
      moved = false;
      for (size_t i = 1; i < FMounts.size() && !moved; ++i) {
        if (FMounts[i].below != at || FMounts[i].folder != folder) continue;
        at = i;
        folder.clear();
        moved = true;
      }
    }
  }

  std::vector<Mount> FMounts;
};

// A path of one to four names from a small set, so that mounts meet.
std::string randomPath(std::mt19937& random) {
  static const char* const kNames[] = {"a", "b", "ab"};
  std::string path;
  const int depth = 1 + int(random() % 4);
  for (int i = 0; i < depth; ++i) path += std::string("/") + kNames[random() % 3];
  return path;
}

}  // namespace

// Over random mount trees, what the table tells of each path is what the
// kernel's walk reaches: a mount is covered exactly when its own path leads
// elsewhere (a later mount over its folder or a folder above it, while one
// mounted again inside that later one is what the path leads to); a swap
// file counts for the file system its path leads into; and where the table
// does not list the mount the process's root lies on (a chroot whose root
// is no mount point), a path that leads into none it lists leads there, and
// a swap file there lies on no device the table can tell.
TEST(MountTree, TellsWhatTheKernelsWalkReachesOverRandomTrees) {
  TempFolder folder;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    KernelMounts kernel;
    const int count = 1 + int(random() % 12);
    for (int i = 0; i < count; ++i) kernel.mount(randomPath(random));
    std::vector<std::string> paths{"/"};
    for (int i = 0; i < 12; ++i) paths.push_back(randomPath(random));
    for (size_t i = 1; i < kernel.mounts().size(); ++i) paths.push_back(kernel.pathOf(i));

    for (const bool withRoot : {true, false}) {
      SCOPED_TRACE(withRoot ? "the root listed" : "a chroot's table");
      const std::string text = kernel.table(random, withRoot);
      SCOPED_TRACE(text);
      writeWholeFile(folder.path("mountinfo"), text);
      std::vector<Platform::MountInfoEntry> entries;
      ASSERT_TRUE(Platform::MountInfoTable(folder.path("mountinfo")).readEntries(entries));

      const std::vector<bool> covered = Platform::findCovered(entries);
      for (size_t e = 0; e < entries.size(); ++e) {
        const size_t mount = entries[e].mountId - 21;
        EXPECT_EQ(covered[e], kernel.walk(kernel.pathOf(mount)) != mount) << entries[e].mountPoint.getMountPath();
      }

      std::string swaps = "Filename\tType\tSize\tUsed\tPriority\n";
      std::vector<dev_t> expected;
      bool unplaced = false;
      const Platform::MountTree tree(entries);
      for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const size_t reached = kernel.walk(path);
        const bool listed = withRoot || reached != 0;
        size_t index = 0;
        const Platform::MountTree::EPathEnd end = tree.walk(path, index);
        ASSERT_EQ(end, listed ? Platform::MountTree::peListed : Platform::MountTree::peUnlisted);
        if (listed) {
          EXPECT_EQ(entries[index].mountId, kernel.mounts()[reached].id);
        }
        for (size_t m = 0; m < kernel.mounts().size(); ++m) {
          EXPECT_EQ(Platform::leadsElsewhere(entries, path, kernel.mounts()[m].id), m != reached) << m;
        }
        const std::string file = (path == "/" ? "" : path) + "/swapfile";
        swaps += file + "\tfile\t1024\t0\t-2\n";
        if (listed) {
          expected.push_back(makedev(8, kernel.mounts()[kernel.walk(file)].minor));
        } else {
          unplaced = true;
        }
      }
      writeWholeFile(folder.path("swaps"), swaps);
      std::vector<dev_t> devices;
      bool foundUnplaced = false;
      ASSERT_TRUE(Platform::readSwapDevices(folder.path("swaps"), devices, foundUnplaced, folder.path("mountinfo"),
                                            folder.path("dev")));
      EXPECT_EQ(devices, expected);
      EXPECT_EQ(foundUnplaced, unplaced);
    }
  }
}

// Where the table cannot tell which of two mounts on one folder of the same
// mount a path leads into, each is taken for covered, and the path for one
// that leads elsewhere than either.
TEST(MountTree, TwoMountsOnOneFolderOfOneMountAreNeitherReached) {
  TempFolder folder;
  writeWholeFile(folder.path("mountinfo"),
                 "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "22 21 8:2 / /srv rw - ext4 /dev/sda2 rw\n"
                 "23 21 8:3 / /srv rw - ext4 /dev/sda3 rw\n");
  std::vector<Platform::MountInfoEntry> entries;
  ASSERT_TRUE(Platform::MountInfoTable(folder.path("mountinfo")).readEntries(entries));
  EXPECT_EQ(Platform::findCovered(entries), (std::vector<bool>{false, true, true}));
  for (const unsigned id : {21u, 22u, 23u}) EXPECT_TRUE(Platform::leadsElsewhere(entries, "/srv/x", id)) << id;
  EXPECT_FALSE(Platform::leadsElsewhere(entries, "/home", 21));
}
