// The time a backup or a restore states, and the rate it gives with it,
// count the image's side too: a volume that holds every transfer up, or
// every close (FUSE servers of the tests' own, as slow as a stick or card,
// or writing a file out when it is closed). Needs root and /dev/fuse; skips
// itself otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../../src/FileTestSupport.h"
#include "../EngineTestSupport.h"
#include "../RepairTestSupport.h"
#include "FuseServer.h"
#include "OperationBackupRestore.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

// A backup of volume v into the image, or a restore of v from it; v is
// zeroed first for a restore, so that what it restores shows the backup
// made the whole image.
OperationBackupRestore* backupOrRestore(bool restore, DeviceFixture& devices, size_t bytes,
                                        const std::string& image) {
  OperationBackupRestore* operation;
  if (restore) {
    writeWholeFile(devices.path("v"), std::string(bytes, '\0'));
    operation = new OperationRestore("id:v");
  } else {
    operation = new OperationBackup("id:v");
  }
  operation->setFileName(image);
  return operation;
}

}  // namespace

// A backup onto the slow volume, then a restore from the image it made: each
// chunk's write or read there, and the backup's final write-out, is held up
// for the volume's time; the time each states is at least that, however
// fast the device's part went.
TEST(ImageTimeFuse, ABackupOrRestoreStatesAtLeastTheTimeItsImagesVolumeHeldItUp) {
  const std::string missing = LoopTest::FuseServer::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const uint64_t slowUS = 20000;
  const uint64_t chunks = 3;
  TempFolder folder;
  const std::string mounted = folder.path("slow");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  LoopTest::FuseServer server;
  ASSERT_EQ(server.startFolder({QIV_LINKLESS_FS_SERVER, "--slow", std::to_string(slowUS), mounted}, mounted), "");
  DeviceFixture devices;
  const uint64_t blocks = chunks * OperationBackupRestore::kChunkBlocks;
  devices.addVolume("v", blocks);
  const std::string content = randomBytes(blocks * 512, 4);
  writeWholeFile(devices.path("v"), content);
  const std::string image = mounted + "/v.img";

  const struct {
    bool restore;
    // Each chunk reaches the volume in one transfer at least; a backup's
    // image is flushed to it at the end.
    uint64_t heldUpUS;
  } cases[] = {
      {false, (chunks + 1) * slowUS},
      {true, chunks * slowUS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restore ? "restore" : "backup");
    OperationBackupRestore* operation = backupOrRestore(c.restore, devices, content.size(), image);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(operation, disk, raw);
    ASSERT_EQ(status.state, Completed);
    EXPECT_EQ(status.ioByteCount, blocks * 512);
    EXPECT_GE(status.elapsedUS, c.heldUpUS);
  }
  EXPECT_TRUE(readWholeFile(devices.path("v")) == content);
}

// A backup onto a volume whose server takes long to close a file, as one
// that writes a file out at close does, then a restore from the image it
// made: the image is opened in prepare and closed in the end, and each
// states at least the time it was seen running, the image's opening and
// closing included.
TEST(ImageTimeFuse, ABackupOrRestoreStatesAtLeastTheTimeItRanClosingItsImageIncluded) {
  const std::string missing = LoopTest::FuseServer::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const uint64_t slowCloseUS = 200000;
  TempFolder folder;
  const std::string mounted = folder.path("slow");
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  LoopTest::FuseServer server;
  ASSERT_EQ(server.startFolder({QIV_LINKLESS_FS_SERVER, "--slow-close", std::to_string(slowCloseUS), mounted},
                              mounted),
            "");
  DeviceFixture devices;
  const uint64_t blocks = 2 * OperationBackupRestore::kChunkBlocks;
  devices.addVolume("v", blocks);
  const std::string content = randomBytes(blocks * 512, 5);
  writeWholeFile(devices.path("v"), content);
  const std::string image = mounted + "/v.img";

  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "backup");
    OperationBackupRestore* operation = backupOrRestore(restore, devices, content.size(), image);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    uint64_t seenUS = 0;
    const OperationStatus status = runThroughManager(operation, disk, raw, &seenUS);
    ASSERT_EQ(status.state, Completed);
    // Whatever else it does, it closes its image once at least.
    EXPECT_GE(status.elapsedUS, slowCloseUS);
    EXPECT_GE(status.elapsedUS, seenUS);
  }
  EXPECT_TRUE(readWholeFile(devices.path("v")) == content);
}
