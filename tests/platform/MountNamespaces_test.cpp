// The mounts of other mount namespaces over a folder that stands for /proc:
// which process a namespace is read through.

#include "MountNamespaces.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>

#include "../src/FileTestSupport.h"

namespace {

using Platform::MountNamespaces;

const std::string kRoot = "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n";

// The devices of an answer with the process and name each is told by.
std::map<std::string, std::string> named(const std::map<dev_t, Platform::DeviceOpener>& mounts) {
  std::map<std::string, std::string> found;
  for (const auto& mount : mounts)
    found[std::to_string(major(mount.first)) + ":" + std::to_string(minor(mount.first))] =
        std::to_string(mount.second.processID) + " " + mount.second.name;
  return found;
}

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
