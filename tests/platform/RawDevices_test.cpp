#include "RawDevices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <cstdlib>
#include <cstring>

#include "../src/FileTestSupport.h"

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
  EXPECT_TRUE(devices.getIdentity(descriptor, size, sequence));
  EXPECT_EQ(size, 8192u);
  EXPECT_EQ(sequence, 0u);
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
  ASSERT_TRUE(devices.findOpeners({device}, openers));
  EXPECT_TRUE(openers.empty());
  devices.close(own);
  // The children would inherit a descriptor opened before them.
  OpenHolder byAlias(alias, "by\x01" "alias");
  OpenHolder byLink(folder.path("link"), "bylink");
  OpenHolder elsewhere(other, "elsewhere");
  ASSERT_TRUE(byAlias.isOpen() && byLink.isOpen() && elsewhere.isOpen());
  own = devices.open(device, true);
  ASSERT_TRUE(devices.findOpeners({folder.path("none"), device}, openers));
  devices.close(own);
  std::set<std::pair<int32_t, std::string>> found;
  for (const Platform::DeviceOpener& opener : openers) found.insert({opener.processID, opener.name});
  EXPECT_EQ(found, (std::set<std::pair<int32_t, std::string>>{{byAlias.process(), "by?alias"},
                                                              {byLink.process(), "bylink"}}));
  EXPECT_EQ(openers.size(), 2u);
}
