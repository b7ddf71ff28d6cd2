#include "RawDevices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/FileTestSupport.h"
#include "MountNamespaces.h"

TEST(LinuxRawDevices, OpensAFileForWholeBlockTransfers) {
  TempFolder folder;
  const std::string path = folder.path("image");
  writeWholeFile(path, std::string(8192, 'a'));
  Platform::LinuxRawDevices devices;
  const int descriptor = devices.open(path, true);
  ASSERT_NE(descriptor, -1);
  void* buffer = nullptr;
  ASSERT_EQ(posix_memalign(&buffer, 4096, 4096), 0);
  std::memset(buffer, 'b', 4096);
  EXPECT_EQ(pwrite(descriptor, buffer, 4096, 4096), 4096);
  std::memset(buffer, 0, 4096);
  EXPECT_EQ(pread(descriptor, buffer, 4096, 0), 4096);
  EXPECT_EQ(static_cast<char*>(buffer)[0], 'a');
  uint64_t size = 0;
  uint64_t sequence = 1;
  uint64_t start = 1;
  EXPECT_TRUE(devices.getIdentity(descriptor, size, sequence, start));
  EXPECT_EQ(size, 8192u);
  EXPECT_EQ(sequence, 0u);
  EXPECT_EQ(start, 0u);
  devices.close(descriptor);
  free(buffer);
  EXPECT_EQ(readWholeFile(path), std::string(4096, 'a') + std::string(4096, 'b'));
  const int claim = devices.claim(path);
  EXPECT_NE(claim, -1);
  devices.close(claim);
}

TEST(LinuxRawDevices, AMissingDeviceCannotBeOpened) {
  TempFolder folder;
  Platform::LinuxRawDevices devices;
  errno = 0;
  EXPECT_EQ(devices.open(folder.path("none"), false), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(devices.claim(folder.path("none")), -1);
}

// What stands at a node's path in place of the block device listed there
// is asked nothing: the medium question answers at once that it is not the
// device. A FIFO is not waited on (its open would wait for a writer for
// good), a link is not followed, not even to a block device's node, and a
// regular file is not read. The answer time only guards against a hang.
TEST(LinuxRawDevices, TheMediumQuestionAsksNothingOfWhatIsNotTheListedDevice) {
  TempFolder folder;
  // A block device's node of this machine for the link to lead to, and
  // the number asked for; a regular file where the machine shows none.
  std::string device = folder.path("file");
  dev_t number = makedev(7, 0);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) continue;
    device = entry.path();
    number = status.st_rdev;
    break;
  }
  writeWholeFile(folder.path("file"), std::string(4096, 'a'));
  ASSERT_EQ(mkfifo(folder.path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(device.c_str(), folder.path("link").c_str()), 0);
  const char* const cases[] = {"fifo", "link", "file"};
  std::vector<Platform::MediumNode> nodes;
  for (const char* name : cases) nodes.push_back({folder.path(name), number});
  Platform::LinuxRawDevices devices;
  const auto waiting = std::make_shared<Platform::WaitingAskers>();
  const auto asked = devices.askMedia(nodes, 60000, waiting);
  ASSERT_TRUE(asked->collect(-1));
  for (size_t k = 0; k < nodes.size(); ++k) {
    SCOPED_TRACE(cases[k]);
    EXPECT_EQ(asked->state(k), Platform::ChildQuestions::Answered);
    Platform::MediumAnswer answer;
    EXPECT_TRUE(Platform::MediumAnswer::decode(asked->answer(k), answer));
    EXPECT_TRUE(answer.notTheDevice);
    EXPECT_EQ(answer.openError, 0);
    EXPECT_EQ(answer.identityError, 0);
    EXPECT_EQ(answer.bytes, 0u);
  }
}

// As fuser does, by the file a descriptor leads to: the name it was opened
// under does not matter, this process's own descriptors do not count, and
// a name that is not plain text is shown safely.
TEST(LinuxRawDevices, FindsTheOtherProcessesThatHoldADeviceOpen) {
  TempFolder folder;
  const std::string device = folder.path("device");
  const std::string alias = folder.path("alias");
  const std::string other = folder.path("other");
  writeWholeFile(device, "d");
  writeWholeFile(other, "o");
  ASSERT_EQ(link(device.c_str(), alias.c_str()), 0);
  ASSERT_EQ(symlink(device.c_str(), folder.path("link").c_str()), 0);
  Platform::LinuxRawDevices devices;
  std::vector<Platform::DeviceOpener> openers;
  int own = devices.open(device, true);
  ASSERT_NE(own, -1);
  ASSERT_TRUE(devices.findOpeners({device}, openers, nullptr));
  EXPECT_TRUE(openers.empty());
  devices.close(own);
  // The children would inherit a descriptor opened before them.
  OpenHolder byAlias(alias, "by\x01" "alias");
  OpenHolder byLink(folder.path("link"), "bylink");
  OpenHolder elsewhere(other, "elsewhere");
  ASSERT_TRUE(byAlias.isOpen() && byLink.isOpen() && elsewhere.isOpen());
  own = devices.open(device, true);
  ASSERT_TRUE(devices.findOpeners({folder.path("none"), device}, openers, nullptr));
  devices.close(own);
  std::set<std::pair<int32_t, std::string>> found;
  for (const Platform::DeviceOpener& opener : openers) found.insert({opener.processID, opener.name});
  EXPECT_EQ(found, (std::set<std::pair<int32_t, std::string>>{{byAlias.process(), "by?alias"},
                                                              {byLink.process(), "bylink"}}));
  EXPECT_EQ(openers.size(), 2u);
}

// Another partition of the disk overlaps the one written when the two share
// a sector, wherever on the disk they lie: also where an end, start + size,
// does not fit in 64 bits. The kernel's lists are a small sysfs tree of two
// partitions of one disk.
TEST(LinuxRawDevices, AnOverlapIsFoundWhereverThePartitionsLie) {
  const uint64_t last = std::numeric_limits<uint64_t>::max();
  const struct {
    const char* what;
    uint64_t start, size;  // of the partition written, sda1
    uint64_t otherStart, otherSize;  // of sda2
    bool overlaps;
  } cases[] = {
      {"apart", 2048, 2048, 4096, 2048, false},
      {"one sector shared", 2048, 2049, 4096, 2048, true},
      {"the other within", 2048, 8192, 4096, 16, true},
      {"the other empty", 2048, 8192, 4096, 0, false},
      {"its end past 2^64", last - 9, 20, last - 4, 2, true},
      {"the other's end past 2^64", last - 4, 2, last - 9, 20, true},
      {"apart, the other's end past 2^64", last - 9, 5, last - 4, 20, false},
  };
  TempFolder folder;
  const std::string sys = folder.path("sys");
  const std::string disk = sys + "/devices/sda";
  std::filesystem::create_directories(sys + "/dev/block");
  std::filesystem::create_directory_symlink("../../devices/sda/sda1", sys + "/dev/block/8:1");
  const std::string node = folder.path("sda1");
  writeWholeFile(node, "");
  Platform::LinuxRawDevices devices(sys, "/dev", folder.path("no-mountinfo"),
                                    [&](const std::string& path, dev_t& number) {
                                      number = makedev(8, 1);
                                      return path == node;
                                    });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto partition = [&](const std::string& name, int minor, uint64_t start, uint64_t size) {
      std::filesystem::create_directories(disk + "/" + name);
      writeWholeFile(disk + "/" + name + "/partition", std::to_string(minor) + "\n");
      writeWholeFile(disk + "/" + name + "/dev", "8:" + std::to_string(minor) + "\n");
      writeWholeFile(disk + "/" + name + "/start", std::to_string(start) + "\n");
      writeWholeFile(disk + "/" + name + "/size", std::to_string(size) + "\n");
    };
    partition("sda1", 1, c.start, c.size);
    partition("sda2", 2, c.otherStart, c.otherSize);
    std::vector<Platform::OverlappingPartition> found;
    ASSERT_TRUE(devices.findOverlappingPartitions(node, found));
    ASSERT_EQ(found.size(), c.overlaps ? 1u : 0u);
    if (c.overlaps) {
      EXPECT_EQ(found[0].name, "sda2");
      EXPECT_EQ(found[0].path, "/dev/sda2");
      EXPECT_EQ(found[0].mountPoint, "");
    }
  }
}

// A mount in another mount namespace than this process's holds its device
// though this process's table does not show it: each device mounted only
// elsewhere is named by the lowest process of the first namespace, by
// process number, that shows it, and its name as the process set it. What
// this namespace mounts too, and what is no device, is left out; a process
// whose namespace cannot be told is passed over.
TEST(MountsElsewhere, NamesAProcessOfTheNamespaceForEachDeviceMountedOnlyThere) {
  TempFolder proc;
  const auto process = [&](const std::string& folder, const std::string& space, const std::string& table,
                           const std::string& name) { fakeProcess(proc.path(), folder, space, table, name); };
  const std::string root = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  process("self", "mnt:[1]", root, "qiv");
  process("1", "mnt:[1]", root, "init");
  // Read after 7, whose namespace it shares with 30; 9 cannot be told.
  process("20", "mnt:[2]",
          root + "40 21 8:33 / /mnt/stick rw - vfat /dev/sdc1 rw\n"
                 "41 21 8:17 / /mnt/other rw - ext4 /dev/sdb1 rw\n"
                 "42 21 0:44 / /mnt/fuse rw - fuse.x dev\\0431 rw\n",
          "sh");
  process("30", "mnt:[2]", root + "43 21 8:49 / /mnt/late rw - ext4 /dev/sdd1 rw\n", "sh");
  process("7", "mnt:[3]", root + "44 21 8:17 / /srv rw - ext4 /dev/sdb1 rw\n", std::string("sl\x01" "eep"));
  process("9", "", "45 21 8:65 / /x rw - ext4 /dev/sde1 rw\n", "hidden");
  std::filesystem::create_directories(proc.path("sys"));

  std::map<dev_t, Platform::DeviceOpener> mounts;
  ASSERT_TRUE(Platform::findMountsElsewhere(mounts, proc.path()));
  std::map<std::string, std::string> found;
  for (const auto& mount : mounts) {
    EXPECT_EQ(mount.second.kind, Platform::hkMountedElsewhere);
    EXPECT_EQ(mount.second.mountPoint, "");
    found[std::to_string(major(mount.first)) + ":" + std::to_string(minor(mount.first))] =
        std::to_string(mount.second.processID) + " " + mount.second.name;
  }
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"8:17", "7 sl?eep"}, {"8:33", "20 sh"}}));

  // Without its own namespace to tell others by, nothing is told.
  std::filesystem::remove(proc.path("self/ns/mnt"));
  EXPECT_FALSE(Platform::findMountsElsewhere(mounts, proc.path()));
  EXPECT_TRUE(mounts.empty());
}
