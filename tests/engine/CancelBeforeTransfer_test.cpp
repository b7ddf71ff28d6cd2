// A cancel that comes while an operation's step is busy with something
// slow before a transfer of its device (a backup's look at every mount
// table, a restore's read of its image, a transfer a stalled disk holds up)
// stops the run before that transfer: the worker looks only between steps,
// and a device that does not answer would hold the run up as long as it
// likes.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <type_traits>

#include "EngineTestSupport.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "RepairTestSupport.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

const uint64_t kBlock = 512;
const uint64_t kChunk = OperationWipe::kChunkBlocks;

// Where the operation is held up until the test has asked the run to stop.
enum class Stop {
  Look,      // in the backup's look at every mount namespace before its first chunk
  Step,      // at the start of a step, before anything the step does
  Transfer,  // in its first transfer of the device, before that is done
};

// The meeting of the worker, held up, and the test, which cancels; and
// what the device does meanwhile.
struct Stall {
  // The step held up at Stop::Step, from 1.
  int step = 1;
  // The error every flush of the device fails with; 0: none.
  int flushError = 0;
  std::atomic<bool> reached{false};
  std::atomic<bool> released{false};
  // Transfers of the device begun.
  std::atomic<int> transfers{0};

  // Worker thread: the first call waits until the test has asked for the
  // cancel; later ones go on.
  void hold() {
    if (reached.exchange(true)) return;
    while (!released) usleep(1000);
  }
};

// The operation with the transfers of its device counted, held up where
// the stop says.
template <typename Base>
class Stalling : public Base {
 public:
  Stalling(Stall& stall, Stop stop) : Base("id:v"), FStall(stall), FStop(stop) {}

  bool tick(int fd) override {
    if (FStop == Stop::Step && ++FSteps == FStall.step) FStall.hold();
    return Base::tick(fd);
  }

 protected:
  ssize_t readDevice(int fd, void* buffer, size_t bytes, uint64_t offset) override {
    begin();
    return Base::readDevice(fd, buffer, bytes, offset);
  }
  ssize_t writeDevice(int fd, const void* buffer, size_t bytes, uint64_t offset) override {
    begin();
    return Base::writeDevice(fd, buffer, bytes, offset);
  }
  int syncDevice(int fd) override {
    return FStall.flushError != 0 ? FStall.flushError : Base::syncDevice(fd);
  }

 private:
  void begin() {
    ++FStall.transfers;
    if (FStop == Stop::Transfer) FStall.hold();
  }

  Stall& FStall;
  Stop FStop;
  int FSteps = 0;
};

using Make = OperationIO* (*)(Stall&, Stop, const std::string& image);

template <typename Base>
OperationIO* stalling(Stall& stall, Stop stop, const std::string& image) {
  auto* operation = new Stalling<Base>(stall, stop);
  if constexpr (std::is_base_of_v<OperationBackupRestore, Base>) operation->setFileName(image);
  if constexpr (std::is_same_v<Base, OperationWipe>) operation->setMethod(Random);
  return operation;
}

// Runs the operation on the volume "v" through a manager over disk and
// the recording raw devices, asks the run to stop once the operation is
// held up, and returns its final status.
OperationStatus runCancelledWhenHeld(Operation* operation, Stall& stall, Platform::DiskTool& disk) {
  Platform::RecordingRawDevices raw;
  OperationManager manager(&disk, &raw);
  manager.addOperation(operation);
  manager.start();
  pollWatching(manager, *operation, [&] {
    if (!stall.reached || stall.released) return;
    manager.requestCancel();
    stall.released = true;
  });
  EXPECT_TRUE(stall.reached) << "never held up where the cancel was to come";
  return operation->getStatus();
}

}  // namespace

// Each operation is held up in a step, right before a transfer of its
// device, until the run has been asked to stop: it moves nothing more, not
// even its first chunk, and ends cancelled with no transfer said to have
// failed. A pattern operation moves many transfers in one step: the one
// under way when the cancel came is the last.
TEST(CancelBeforeTransfer, ACancelDuringAStepStopsItBeforeItsNextTransfer) {
  const struct Case {
    const char* name;
    Make make;
    Stop stop;
    int transfers;
  } cases[] = {
      {"backup", stalling<OperationBackup>, Stop::Look, 0},
      {"restore", stalling<OperationRestore>, Stop::Step, 0},
      {"wipe", stalling<OperationWipe>, Stop::Step, 0},
      {"sequential read", stalling<OperationDiagnosticSequentialRead>, Stop::Transfer, 1},
      {"random read", stalling<OperationDiagnosticRandomRead>, Stop::Transfer, 1},
      {"butterfly read", stalling<OperationDiagnosticButterflyRead>, Stop::Transfer, 1},
      {"sequential write", stalling<OperationDiagnosticSequentialWrite>, Stop::Transfer, 1},
      {"random write", stalling<OperationDiagnosticRandomWrite>, Stop::Transfer, 1},
      {"butterfly write", stalling<OperationDiagnosticButterflyWrite>, Stop::Transfer, 1},
      {"sequential read benchmark", stalling<OperationBenchmarkSequentialRead>, Stop::Transfer, 1},
      {"random read benchmark", stalling<OperationBenchmarkRandomRead>, Stop::Transfer, 1},
      {"butterfly read benchmark", stalling<OperationBenchmarkButterflyRead>, Stop::Transfer, 1},
      {"sequential write benchmark", stalling<OperationBenchmarkSequentialWrite>, Stop::Transfer, 1},
      {"random write benchmark", stalling<OperationBenchmarkRandomWrite>, Stop::Transfer, 1},
      {"butterfly write benchmark", stalling<OperationBenchmarkButterflyWrite>, Stop::Transfer, 1},
  };
  // One chunk of a backup, restore or wipe; a pattern operation of one
  // block per transfer moves all of it in one step.
  const uint64_t blocks = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture devices;
    devices.addVolume("v", blocks);
    const std::string original = randomBytes(blocks * kBlock, 11);
    writeWholeFile(devices.path("v"), original);
    // A backup makes its image; a restore reads it.
    const std::string image = devices.path("image");
    if (std::string(c.name) == "restore") writeWholeFile(image, randomBytes(blocks * kBlock, 12));
    Stall stall;
    Platform::RecordingDiskTool disk;
    if (c.stop == Stop::Look) disk.onFindMountedElsewhere = [&] { stall.hold(); };
    const OperationStatus status = runCancelledWhenHeld(c.make(stall, c.stop, image), stall, disk);

    EXPECT_EQ(stall.transfers, c.transfers);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resCancelled);
    EXPECT_EQ(status.failedTransfer, ftNone);
    if (c.transfers == 0) {
      EXPECT_EQ(status.ioByteCount, 0u);
      EXPECT_TRUE(readWholeFile(devices.path("v")) == original);
    }
  }
}

// The cancel keeps a restore's or a wipe's second chunk from being
// written, and the flush of the first, as it ends, fails: the status names
// the first chunk's blocks as in doubt, as after a cancel between steps.
TEST(CancelBeforeTransfer, AFlushThatFailsAfterTheCancelNamesOnlyWhatWasWritten) {
  const struct Case {
    const char* name;
    Make make;
  } cases[] = {{"restore", stalling<OperationRestore>}, {"wipe", stalling<OperationWipe>}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture devices;
    devices.addVolume("v", 2 * kChunk);
    const std::string image = devices.path("image");
    writeWholeFile(image, randomBytes(2 * kChunk * kBlock, 13));
    Stall stall;
    stall.step = 2;
    stall.flushError = EIO;
    OperationIO* operation = c.make(stall, Stop::Step, image);
    // Flushed only as it ends.
    operation->setFlushInterval(0, 0);
    Platform::RecordingDiskTool disk;
    const OperationStatus status = runCancelledWhenHeld(operation, stall, disk);

    EXPECT_EQ(stall.transfers, 1);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resIOError);
    EXPECT_EQ(status.failedTransfer, ftFlush);
    EXPECT_EQ(status.failedFirstBlock, 0u);
    EXPECT_EQ(status.failedBlockCount, kChunk);
  }
}
