// The disk tool on a volume of its own: ext4 on a loop device over an image
// in the test's folder. Needs root and loop devices; skips itself otherwise.

#include "DiskTool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../engine/root/ResumeAtTheLatest.h"
#include "../../engine/root/StallingCover.h"
#include "../../src/FileTestSupport.h"
#include "MountInfo.h"

namespace {

// The peer group of a shared mount ("shared:5"); "" for one that shares
// nothing.
std::string peerGroupOf(const Platform::MountInfoEntry& mount) {
  for (const std::string& field : mount.optionalFields) {
    if (field.compare(0, 7, "shared:") == 0) return field;
  }
  return "";
}

// How a mount propagates, by the optional fields of its line.
std::string propagationOf(const Platform::MountInfoEntry& mount) {
  std::string kind = "private";
  for (const std::string& field : mount.optionalFields) {
    if (field.compare(0, 7, "shared:") == 0) kind = "shared";
    if (field.compare(0, 7, "master:") == 0) return "slave";
    if (field == "unbindable") return "unbindable";
  }
  return kind;
}

// The test's folder holds the image, the volume's mount points and what
// stands beside them. Whatever is mounted there or from the volume is taken
// off when the test ends, before the folder goes.
class LinuxDiskToolOnALoopDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/loop-control", R_OK | W_OK) != 0) {
      GTEST_SKIP() << "needs root and loop devices";
    }
    base = std::filesystem::canonical(folder.path()).string();
    const std::string failure = makeVolume();
    ASSERT_EQ(failure, "");
  }

  void TearDown() override {
    takeEverythingOff();
    if (FLoop != -1) {
      ioctl(FLoop, LOOP_CLR_FD, 0);
      close(FLoop);
    }
  }

  // "" when the loop device holds a new ext4, else what failed.
  std::string makeVolume() {
    const int image = open(folder.path("image").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (image == -1 || ftruncate(image, 32 << 20) != 0) return "image";
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // Other tests may take the same free device at the same moment.
    for (int attempt = 0; control != -1 && attempt < 20 && FLoop == -1; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      node = "/dev/loop" + std::to_string(number);
      const int loop = open(node.c_str(), O_RDWR | O_CLOEXEC);
      if (loop != -1 && ioctl(loop, LOOP_SET_FD, image) == 0) {
        FLoop = loop;
      } else if (loop != -1) {
        close(loop);
      }
    }
    if (control != -1) close(control);
    close(image);
    if (FLoop == -1) return "no free loop device";
    struct stat status;
    if (stat(node.c_str(), &status) != 0) return "loop device node";
    number = status.st_rdev;
    return runProgram({"/sbin/mkfs.ext4", "-q", "-F", node}) ? "" : "mkfs.ext4";
  }

  void mountVolume(const std::string& at) {
    std::filesystem::create_directories(at);
    ASSERT_EQ(::mount(node.c_str(), at.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
  }

  std::vector<Platform::MountInfoEntry> volumeMounts() const {
    std::vector<Platform::MountInfoEntry> found;
    for (const auto& entry : Platform::MountInfoTable().getEntries()) {
      if (makedev(entry.major, entry.minor) == number) found.push_back(entry);
    }
    return found;
  }

  std::vector<Platform::MountInfoEntry> mountsAt(const std::string& path) const {
    std::vector<Platform::MountInfoEntry> found;
    for (const auto& entry : Platform::MountInfoTable().getEntries()) {
      if (entry.mountPoint.getMountPath() == path) found.push_back(entry);
    }
    return found;
  }

  // Last mounted first, so that nothing stays under another.
  void takeEverythingOff() {
    for (int round = 0; round < 10; ++round) {
      bool any = false;
      const auto entries = Platform::MountInfoTable().getEntries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string& at = it->mountPoint.getMountPath();
        const bool inFolder = !base.empty() && at.compare(0, base.size() + 1, base + "/") == 0;
        if (!inFolder && makedev(it->major, it->minor) != number) continue;
        umount2(at.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        any = true;
      }
      if (!any) break;
    }
  }

  TempFolder folder;
  std::string base;
  std::string node;
  dev_t number = 0;

 private:
  int FLoop = -1;
};

}  // namespace

// The owner of a folder above the mount point swaps the mount point for a
// link to a system folder while the mount program starts: the volume goes
// onto the folder that was checked, under whatever name it has now, and
// nothing onto the link's target.
TEST_F(LinuxDiskToolOnALoopDevice, AMountPointSwappedForALinkAsTheMountStartsLeadsNowhere) {
  const std::string home = base + "/home";
  const std::string system = base + "/system";
  std::filesystem::create_directories(system);
  writeWholeFile(system + "/marker", "");
  mountVolume(home + "/m");
  const std::string program = base + "/mount";
  writeWholeFile(program, "#!/bin/sh\nmv '" + home + "/m' '" + home + "/was-m' && ln -s '" +
                              system + "' '" + home + "/m' && exec /bin/mount \"$@\"\nexit 99\n");
  chmod(program.c_str(), 0755);
  Platform::LinuxDiskTool tool("/proc/self/mountinfo", program);

  ASSERT_TRUE(tool.unmount(node));
  ASSERT_TRUE(volumeMounts().empty());
  std::string reason;
  Platform::MountedAgain back;
  back.fewerOptions = true;
  EXPECT_TRUE(tool.mount(node, reason, back)) << reason;
  EXPECT_FALSE(back.fewerOptions);
  EXPECT_TRUE(mountsAt(system).empty());
  EXPECT_TRUE(std::filesystem::exists(system + "/marker"));
  const auto mounts = volumeMounts();
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].mountPoint.getMountPath(), home + "/was-m");
}

// The same swap, of a folder above the mount point, just before the
// unmount: the path now leads to another file system's mount point, and
// that one stays. The volume comes off, and is not mounted back through
// the link.
TEST_F(LinuxDiskToolOnALoopDevice, AFolderSwappedForALinkAsTheUnmountStartsTakesOffNothingElse) {
  const std::string above = base + "/above";
  const std::string other = base + "/other";
  mountVolume(above + "/m");
  std::filesystem::create_directories(other + "/m");
  ASSERT_EQ(::mount("stand-in", (other + "/m").c_str(), "tmpfs", 0, "size=64k"), 0);
  Platform::LinuxDiskTool::MountCalls calls;
  calls.unmountAt = [&](int parent, const std::string& name) {
    std::filesystem::rename(above, base + "/was-above");
    std::filesystem::create_directory_symlink(other, above);
    return Platform::LinuxDiskTool::systemMountCalls().unmountAt(parent, name);
  };
  Platform::LinuxDiskTool tool("/proc/self/mountinfo", "/bin/mount", "/sbin/mkfs.vfat",
                               Platform::LinuxDiskTool::NodeNumberFunction(), calls);

  ASSERT_TRUE(tool.unmount(node));
  EXPECT_TRUE(volumeMounts().empty());
  EXPECT_EQ(mountsAt(other + "/m").size(), 1u);
  std::string reason;
  Platform::MountedAgain back;
  EXPECT_FALSE(tool.mount(node, reason, back));
  EXPECT_EQ(reason, above + "/m is no longer the folder it was mounted on");
  EXPECT_TRUE(volumeMounts().empty());
  EXPECT_EQ(mountsAt(other + "/m").size(), 1u);
}

// A mount comes back shared, unbindable or private as it was, also where a
// new mount would be something else by itself (in a shared folder it would
// be shared).
TEST_F(LinuxDiskToolOnALoopDevice, AMountComesBackWithThePropagationItHad) {
  const struct {
    const char* kind;
    unsigned long propagation;
    bool inSharedFolder;
  } cases[] = {
      {"shared", MS_SHARED, false},
      {"unbindable", MS_UNBINDABLE, false},
      {"private", MS_PRIVATE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string parent = base + "/" + c.kind;
    std::filesystem::create_directories(parent);
    if (c.inSharedFolder) {
      ASSERT_EQ(::mount(parent.c_str(), parent.c_str(), nullptr, MS_BIND, nullptr), 0);
      ASSERT_EQ(::mount(nullptr, parent.c_str(), nullptr, MS_SHARED, nullptr), 0);
    }
    mountVolume(parent + "/m");
    ASSERT_EQ(::mount(nullptr, (parent + "/m").c_str(), nullptr, c.propagation, nullptr), 0);
    ASSERT_EQ(volumeMounts().size(), 1u);
    ASSERT_EQ(propagationOf(volumeMounts()[0]), c.kind);

    Platform::LinuxDiskTool tool;
    ASSERT_TRUE(tool.unmount(node));
    ASSERT_TRUE(volumeMounts().empty());
    std::string reason;
    Platform::MountedAgain back;
    back.fewerOptions = true;
    EXPECT_TRUE(tool.mount(node, reason, back)) << reason;
    EXPECT_FALSE(back.fewerOptions);
    const auto mounts = volumeMounts();
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint.getMountPath(), parent + "/m");
    EXPECT_EQ(propagationOf(mounts[0]), c.kind);
    takeEverythingOff();
  }
}

// A volume mounted shared, and a bind mount of it elsewhere: the two are
// peers, and what is mounted in one shows in the other. They come back
// peers again: in the very group of the one that stayed where its unmount
// was refused, or else in a new group of the two. Where the kernel refuses
// to join them (as a kernel before 5.15 would), the one left out is named.
TEST_F(LinuxDiskToolOnALoopDevice, AMountThatSharedWithAnotherComesBackSharingWithIt) {
  const struct {
    const char* what;
    bool bindStays;
    bool joinFails;
  } cases[] = {
      {"both taken off", false, false},
      {"the bind stays", true, false},
      {"joining refused", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = base + "/first";
    const std::string second = base + "/second";
    mountVolume(first);
    std::filesystem::create_directories(first + "/in");
    ASSERT_EQ(::mount(nullptr, first.c_str(), nullptr, MS_SHARED, nullptr), 0);
    std::filesystem::create_directories(second);
    ASSERT_EQ(::mount(first.c_str(), second.c_str(), nullptr, MS_BIND, nullptr), 0);
    const auto had = volumeMounts();
    ASSERT_EQ(had.size(), 2u);
    const std::string group = peerGroupOf(had[0]);
    ASSERT_NE(group, "");
    ASSERT_EQ(peerGroupOf(had[1]), group);

    const Platform::LinuxDiskTool::MountCalls system = Platform::LinuxDiskTool::systemMountCalls();
    Platform::LinuxDiskTool::MountCalls calls;
    calls.unmountAt = [&](int parent, const std::string& name) {
      if (c.bindStays && name == "second") {
        errno = EBUSY;
        return false;
      }
      return system.unmountAt(parent, name);
    };
    calls.joinPeers = [&](int from, int to) {
      if (!c.joinFails) return system.joinPeers(from, to);
      errno = EINVAL;
      return false;
    };
    Platform::LinuxDiskTool tool("/proc/self/mountinfo", "/bin/mount", "/sbin/mkfs.vfat",
                                 Platform::LinuxDiskTool::NodeNumberFunction(), calls);
    ASSERT_TRUE(tool.unmount(node));
    ASSERT_EQ(volumeMounts().size(), c.bindStays ? 1u : 0u);
    std::string reason;
    Platform::MountedAgain back;
    EXPECT_TRUE(tool.mount(node, reason, back)) << reason;
    EXPECT_FALSE(back.fewerOptions);
    EXPECT_EQ(back.withoutPeers, c.joinFails ? std::vector<std::string>{second}
                                             : std::vector<std::string>());

    ASSERT_EQ(mountsAt(first).size(), 1u);
    ASSERT_EQ(mountsAt(second).size(), 1u);
    const std::string firstGroup = peerGroupOf(mountsAt(first)[0]);
    const std::string secondGroup = peerGroupOf(mountsAt(second)[0]);
    EXPECT_NE(firstGroup, "");
    EXPECT_NE(secondGroup, "");
    EXPECT_EQ(firstGroup == secondGroup, !c.joinFails);
    if (c.bindStays) {
      EXPECT_EQ(firstGroup, group);
    }
    // What is mounted in one shows in the other, unless they are apart.
    ASSERT_EQ(::mount("in", (first + "/in").c_str(), "tmpfs", 0, "size=64k"), 0);
    EXPECT_EQ(mountsAt(second + "/in").size(), c.joinFails ? 0u : 1u);
    takeEverythingOff();
  }
}

// Another file system mounted over the volume's folder, or over a folder on
// the way to it (as an ordinary user may mount one over a folder of their
// own, with fusermount3), which does not answer: the unmount takes off
// neither the cover nor the volume, refuses as busy, and never walks the
// path into the cover, which would hold it for as long as the cover does
// not answer. (Past a minute the cover answers again, so that a tool that
// waits on it ends.)
TEST_F(LinuxDiskToolOnALoopDevice, AVolumeUnderAnotherFileSystemStaysAndSoDoesTheCover) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  for (const char* over : {"/above/m", "/above"}) {
    SCOPED_TRACE(over);
    mountVolume(base + "/above/m");
    const std::string flag = base + "/stall";
    {
      LoopTest::StallingCover cover;
      ASSERT_EQ(cover.cover(base + over, flag), "");
      bool took = false;
      int error = 0;
      bool stillStalled = false;
      {
        const LoopTest::ResumeAtTheLatest<LoopTest::StallingCover> valve(cover, std::chrono::seconds(60));
        Platform::LinuxDiskTool tool;
        errno = 0;
        took = tool.unmount(node);
        error = errno;
        stillStalled = access(flag.c_str(), F_OK) == 0;
      }
      EXPECT_FALSE(took);
      EXPECT_EQ(error, EBUSY);
      EXPECT_TRUE(stillStalled) << "the unmount waited on the file system over the volume";
      EXPECT_EQ(volumeMounts().size(), 1u);
      EXPECT_EQ(mountsAt(base + over).size(), over == std::string("/above/m") ? 2u : 1u);
    }
    takeEverythingOff();
  }
}

// Taken off for a write, the volume is not mounted back through a folder
// that another file system covers since (one mounted by the folder's owner
// over a folder on the way, which does not answer): the mount back says
// that the folder is no longer the one it was mounted on, at once, and the
// cover stays.
TEST_F(LinuxDiskToolOnALoopDevice, AVolumeIsNotMountedBackThroughAFolderCoveredSince) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  mountVolume(base + "/above/m");
  Platform::LinuxDiskTool tool;
  ASSERT_TRUE(tool.unmount(node));
  ASSERT_TRUE(volumeMounts().empty());
  const std::string flag = base + "/stall";
  LoopTest::StallingCover cover;
  ASSERT_EQ(cover.cover(base + "/above", flag), "");
  std::string reason;
  Platform::MountedAgain back;
  bool mounted = false;
  bool stillStalled = false;
  {
    const LoopTest::ResumeAtTheLatest<LoopTest::StallingCover> valve(cover, std::chrono::seconds(60));
    mounted = tool.mount(node, reason, back);
    stillStalled = access(flag.c_str(), F_OK) == 0;
  }
  EXPECT_FALSE(mounted);
  EXPECT_TRUE(stillStalled) << "the mount back waited on the file system over the folder";
  EXPECT_EQ(reason, base + "/above/m is no longer the folder it was mounted on");
  EXPECT_TRUE(volumeMounts().empty());
  EXPECT_EQ(mountsAt(base + "/above").size(), 1u);
}
