/*
 * Runs each transfer operation once on a fresh 2048-block fixture volume through an
 * OperationManager, and polls until the run is over. It then checks that the finished operation
 * still reports its state, bytes moved, block count and block size, while its buffer size has
 * dropped to zero.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "RepairTestSupport.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

// 2048 blocks of 512 bytes, so kBytes is 1048576.
const uint64_t kBlocks = 2048;
const uint64_t kBytes = kBlocks * 512;

}  // namespace

// Finished operations stay queued for their rows and the report, which read
// their properties and status; the worker's finalize takes their transfer
// buffers back, after a completed run as after a prepare that failed once
// the buffer was made.
TEST(FinishedOperation, KeepsItsFiguresButNoBuffer) {
  const struct {
    const char* name;
    std::function<OperationIO*(const std::string& image)> make;
    // The state and byte count each case expects once the run is over.
    EOperationState state;
    uint64_t ioBytes;
  } cases[] = {
      {"sequential read",
       [](const std::string&) {
         auto* operation = new OperationDiagnosticSequentialRead("id:v");
         operation->setBlocksPerOperation(256);
         return operation;
       },
       Completed, kBytes},
      {"random write",
       [](const std::string&) {
         auto* operation = new OperationBenchmarkRandomWrite("id:v");
         operation->setBlocksPerOperation(256);
         return operation;
       },
       Completed, kBytes},
      {"backup",
       [](const std::string& image) {
         auto* operation = new OperationBackup("id:v");
         // Backs up to a name the loop never writes, leaving the prepared image untouched for the
         // restore cases.
         operation->setFileName(image + ".new");
         return operation;
       },
       Completed, kBytes},
      {"restore",
       [](const std::string& image) {
         auto* operation = new OperationRestore("id:v");
         operation->setFileName(image);
         return operation;
       },
       Completed, kBytes},
      {"restore of a short image",
       [](const std::string& image) {
         auto* operation = new OperationRestore("id:v");
         // This image is kBytes - 512 bytes, one block short of the volume, so the restore is
         // expected to fail with no bytes counted.
         operation->setFileName(image + ".short");
         return operation;
       },
       Failed, 0},
      {"two-pass wipe",
       [](const std::string&) {
         // Two passes each write the whole volume, so the case expects 2 * kBytes = 2097152 bytes.
         auto* operation = new OperationWipe("id:v");
         operation->setMethod(TwoPassRandom);
         return operation;
       },
       Completed, 2 * kBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, which installs itself as the device lookup only while it
    // lives, so no state carries over between cases.
    DeviceFixture devices;
    devices.addVolume("v", kBlocks);
    const std::string image = devices.path("image");
    writeWholeFile(image, randomBytes(kBytes, 3));
    writeWholeFile(image + ".short", std::string(kBytes - 512, 'x'));
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    OperationManager manager(&disk, &raw);
    OperationIO* operation = c.make(image);
    manager.addOperation(operation);
    manager.start();
    pollUntilIdle(manager);

    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.ioByteCount, c.ioBytes);
    Translation::VariableSet row;
    operation->getProperties(row);
    EXPECT_EQ(row.get("OperationBlockCount"), std::to_string(kBlocks));
    EXPECT_EQ(operation->getBlockSize(), 512u);
    // A size of zero shows the worker's finalize took the transfer buffer back.
    EXPECT_EQ(operation->getBufferSize(), 0u);
  }
}
