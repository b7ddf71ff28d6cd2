#include "RawDevices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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
  EXPECT_TRUE(devices.isFree(path));
}

TEST(LinuxRawDevices, AMissingDeviceCannotBeOpened) {
  TempFolder folder;
  Platform::LinuxRawDevices devices;
  errno = 0;
  EXPECT_EQ(devices.open(folder.path("none"), false), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(devices.isFree(folder.path("none")));
}
