// What the mount table tells of a path, beside where the kernel's own walk
// of it leads, over mounts the test makes in a mount namespace of its own.
// Needs root and such a namespace; skips itself otherwise.

#include "MountTree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "MountInfo.h"

namespace {

// The kernel's number of the mount a path leads into, and whether it is
// that mount's root; false where the path does not lead anywhere.
bool kernelMountOf(const std::string& path, unsigned& id, bool& root) {
  struct statx status;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0) {
    return false;
  }
  id = unsigned(status.stx_mnt_id);
  root = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return true;
}

}  // namespace

// Mounts made one after another at random folders, some over a folder above
// an earlier one (which hides it) and some inside such a later one again at
// the hidden one's path: a mount is covered exactly when the kernel's walk
// of its path leads elsewhere, and every path leads, by the table, into the
// mount the kernel's walk reaches.
TEST(MountTreeOnTheKernel, TheTableLeadsWhereTheKernelsWalkDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  if (!ownMountNamespacePossible()) GTEST_SKIP() << kNoOwnMountNamespace;
  TempFolder folder;
  static const char* const kNames[] = {"a", "b", "ab"};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    OwnMountNamespace space;
    ASSERT_TRUE(space.made());
    std::vector<std::string> paths{folder.path()};
    const int count = 1 + int(random() % 10);
    for (int m = 0; m < count; ++m) {
      std::string path = folder.path();
      const int depth = 1 + int(random() % 3);
      for (int i = 0; i < depth; ++i) path += std::string("/") + kNames[random() % 3];
      std::error_code error;
      std::filesystem::create_directories(path, error);
      ASSERT_FALSE(error) << path;
      ASSERT_EQ(mount("qiv-test", path.c_str(), "tmpfs", 0, "size=64k"), 0) << path << ": " << strerror(errno);
      paths.push_back(path);
      paths.push_back(path + "/" + kNames[random() % 3]);
    }
    std::vector<Platform::MountInfoEntry> entries;
    ASSERT_TRUE(Platform::MountInfoTable().readEntries(entries));
    const std::vector<bool> covered = Platform::findCovered(entries);
    const Platform::MountTree tree(entries);
    for (size_t e = 0; e < entries.size(); ++e) {
      const std::string& path = entries[e].mountPoint.getMountPath();
      if (path.compare(0, folder.path().size(), folder.path()) != 0) continue;
      // Its folder may have been made in a mount hidden since, and then the
      // path leads nowhere.
      unsigned id = 0;
      bool root = false;
      const bool reached = kernelMountOf(path, id, root) && id == entries[e].mountId && root;
      EXPECT_EQ(covered[e], !reached) << path << " (" << entries[e].mountId << ")";
    }
    for (const std::string& path : paths) {
      unsigned id = 0;
      bool root = false;
      if (!kernelMountOf(path, id, root)) continue;
      size_t index = 0;
      ASSERT_EQ(tree.walk(path, index), Platform::MountTree::peListed) << path;
      EXPECT_EQ(entries[index].mountId, id) << path;
    }
  }
}
