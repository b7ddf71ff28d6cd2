/*
 * Tests a device that shows a byte range of an image file as 512-byte blocks: how its end offset
 * and block count follow from the range, what its log dump shows, that it gives a block reader but
 * refuses a writer, that a missing file leaves it not ready, and which spellings of a path count
 * as its file.
 */
#include "VirtualDeviceImpl.h"

#include <gtest/gtest.h>

#include <sstream>

#include "../src/FileTestSupport.h"
#include "BlockReader.h"
#include "DeviceManagerImpl.h"
#include "FileSystems.h"
#include "Log.h"

using namespace Devices;
using Devices::OSX::DeviceManagerImpl;
using Devices::OSX::VirtualDeviceImpl;

class VirtualDeviceTest : public ::testing::Test {
 protected:
  VirtualDeviceTest()
      : manager(QIV_FIXTURES "/sysfs", folder.path("dev"),
                std::make_unique<Platform::MountedFileSystems>(folder.path("none"))) {
    // 1000 bytes is not a whole number of 512-byte blocks, so a range to the file's end shows the
    // count rounded up to two blocks.
    writeWholeFile(folder.path("image.img"), std::string(1000, 'i'));
  }

  TempFolder folder;
  DeviceManagerImpl manager;
};

TEST_F(VirtualDeviceTest, RangeOfAFileInWholeBlocks) {
  // An end of 0, or one equal to the begin, runs to the file's end at 1000: from 100 that is 900
  // bytes, two blocks; 100 to 612 is exactly one block.
  const struct {
    uint64_t begin, end;
    uint64_t endAfter, blocks;
  } cases[] = {{0, 0, 1000, 2}, {100, 612, 612, 1}, {100, 100, 1000, 2}};
  for (const auto& c : cases) {
    VirtualDeviceImpl device(&manager, folder.path("image.img").c_str(), c.begin, c.end, 512);
    EXPECT_EQ(device.getEndOffset(), c.endAfter);
    EXPECT_EQ(device.getBlockCount(), c.blocks);
  }
  VirtualDeviceImpl device(&manager, folder.path("image.img").c_str(), 0, 0, 512);
  std::stringstream dump;
  {
    Log::ValueWriter writer(dump);
    Log::LogValue<VirtualDeviceImpl>(device).write(writer);
  }
  const std::string path = folder.path("image.img");
  EXPECT_EQ(dump.str(), "[VirtualDeviceImpl: DeviceClass=dcVirtual Identifier=" + path +
                            " UniquePath=" + path + " PropertyIdentifier=" + path +
                            " ReadAccess=1 WriteAccess=0 ReadOnly=1 Ready=1 BlockSize=512 "
                            "BlockCount=2 OptimalBlockCount=512 FileName=" + path +
                            " BeginOffset=0 EndOffset=1000]");
  Utils::BlockReader* reader = nullptr;
  ASSERT_EQ(device.createBlockReader(&reader), resOK);
  // The reader covers the same two blocks as the device.
  EXPECT_EQ(reader->getBlockCount(), 2u);
  manager.destroyBlockReader(reader);
  BlockWriter* writer = nullptr;
  // The device is read-only, as its dump shows, so no writer is made and the out pointer stays
  // null.
  EXPECT_EQ(device.createBlockWriter(&writer), resAccessDenied);
  EXPECT_EQ(writer, nullptr);
  EXPECT_EQ(device.isOSDevice(), 0);
}

TEST_F(VirtualDeviceTest, MissingFileGivesADeviceThatIsNotReady) {
  // A missing file does not fail construction; it shows as a device that is not ready.
  VirtualDeviceImpl device(&manager, folder.path("missing.img").c_str(), 0, 10, 512);
  EXPECT_FALSE(device.isReady());
  Utils::BlockReader* reader = nullptr;
  EXPECT_EQ(device.createBlockReader(&reader), resNotReady);
  EXPECT_EQ(reader, nullptr);
}

TEST_F(VirtualDeviceTest, OnlyItsOwnFileLiesOnIt) {
  std::string path = folder.path("Image.img");
  writeWholeFile(path, "x");
  VirtualDeviceImpl device(&manager, path.c_str(), 0, 0, 512);
  std::string backslashed = path;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  // Matching ignores case and takes backslashes and doubled slashes as slashes, but a suffix or a
  // ./ part names another file.
  const struct {
    std::string path;
    bool onDevice;
  } cases[] = {
      {path, true},
      {folder.path("IMAGE.IMG"), true},
      {backslashed, true},
      {"/" + folder.path("/Image.img"), true},
      {path + ".bak", false},
      {folder.path("./Image.img"), false},  // no resolution of the path
  };
  for (const auto& c : cases) EXPECT_EQ(device.isFileOnDevice(c.path.c_str()), c.onDevice) << c.path;
}
