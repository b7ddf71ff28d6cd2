/*
 * Tests the operation base class: the name, category and write lookups for types, states and file
 * systems; the process-wide identifier counter; the status record, stored and read back whole; the
 * stopwatch; overall progress across passes; and the properties an operation reports. Most tests
 * build a ScriptedOperation from the test support, all sharing one Journal. The last test uses a
 * real wipe on a fixture volume to show that getProperties and prepare both wait for the
 * operation's lock.
 */
#include "Operation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "EngineTestSupport.h"
#include "OperationWipe.h"

using EngineTest::Journal;
using EngineTest::ScriptedOperation;

// The types are plain ints so that values outside the enumeration, such as 16 and -1, can be cast
// in and looked up.
TEST(OperationTypes, NamesCategoriesAndWriteFlags) {
  struct Case {
    int type;
    const char* name;
    const char* category;
    bool write;
  };
  const Case cases[] = {
      {0, "DiagnosticSequentialRead", "Diagnostic", false},
      {2, "DiagnosticButterflyRead", "Diagnostic", false},
      {3, "DiagnosticSequentialWrite", "Diagnostic", true},
      {5, "DiagnosticButterflyWrite", "Diagnostic", true},
      {6, "BenchmarkSequentialRead", "Benchmark", false},
      {8, "BenchmarkButterflyRead", "Benchmark", false},
      {9, "BenchmarkSequentialWrite", "Benchmark", true},
      {11, "BenchmarkButterflyWrite", "Benchmark", true},
      {12, "RepairBackup", "Repair", false},
      {13, "RepairWipe", "Repair", true},
      {14, "RepairFormat", "Repair", true},
      {15, "RepairRestore", "Repair", true},
      // Unknown types have no names and count as writing.
      {16, "", "", true},
      {-1, "", "", true},
  };
  for (const Case& c : cases) {
    const EOperationType type = static_cast<EOperationType>(c.type);
    // Streaming the type number marks which row failed, since one loop checks every case.
    EXPECT_STREQ(getOperationTypeName(type), c.name) << c.type;
    EXPECT_STREQ(getOperationCategoryName(type), c.category) << c.type;
    EXPECT_EQ(isWriteOperation(type), c.write) << c.type;
  }
  EXPECT_STREQ(getOperationStateName(Pending), "Pending");
  EXPECT_STREQ(getOperationStateName(Failed), "Failed");
  // Past the last state and the last file system, each lookup gives an empty name rather than
  // failing.
  EXPECT_STREQ(getOperationStateName(static_cast<EOperationState>(6)), "");
  EXPECT_STREQ(getFileSystemName(FAT), "FAT");
  EXPECT_STREQ(getFileSystemName(HFSPlus), "HFSPlus");
  EXPECT_STREQ(getFileSystemName(static_cast<EFileSystem>(2)), "");
}

// The counter is process-wide, so its start is seen in a fresh process of
// its own (the threadsafe style runs the child from the start of main).
TEST(OperationIdentity, CounterStartsAtOneAndGrowsPastFiveDigits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = Operation::makeId() == "ID00001" && Operation::makeId() == "ID00002";
        for (int i = 3; i < 100000; ++i) Operation::makeId();
        ok = ok && Operation::makeId() == "ID100000";
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(OperationIdentity, EachOperationTakesTheNextIdentifier) {
  Journal journal;
  ScriptedOperation first(RepairBackup, "disk", &journal);
  ScriptedOperation second(RepairBackup, "disk", &journal);
  EXPECT_EQ(first.getDeviceID(), "id:disk");
  EXPECT_EQ(first.getType(), RepairBackup);
  // The numbers are compared after the two-letter prefix and relative to each other, because
  // earlier tests in this process have already advanced the counter.
  EXPECT_EQ(std::stoi(second.getId().substr(2)), std::stoi(first.getId().substr(2)) + 1);
}

TEST(OperationStatusRecord, NewOperationIsAllZero) {
  Journal journal;
  ScriptedOperation operation(DiagnosticSequentialRead, "disk", &journal);
  const OperationStatus status = operation.getStatus();
  EXPECT_EQ(status.progress, 0.0f);
  EXPECT_EQ(status.passIndex, 0);
  EXPECT_EQ(status.elapsedUS, 0u);
  EXPECT_EQ(status.state, Pending);
  EXPECT_EQ(status.result, resOK);
  EXPECT_EQ(status.currentSector, 0u);
  EXPECT_EQ(status.ioByteCount, 0u);
  // One pass by default, so overall progress equals the pass's own progress until setPassCount
  // changes it.
  EXPECT_EQ(operation.getPassCount(), 1);
  // Without a lookup no device is listed.
  EXPECT_EQ(operation.getDevice(), nullptr);
}

TEST(OperationStatusRecord, StoredWholeAndReadBack) {
  Journal journal;
  ScriptedOperation operation(RepairWipe, "disk", &journal);
  // Every field gets a value different from the fresh record, so a field that setStatus drops or
  // swaps would show.
  OperationStatus status;
  status.progress = 0.5f;
  status.passIndex = 1;
  status.elapsedUS = 7;
  status.state = Running;
  status.result = resIOError;
  status.currentSector = 9;
  status.ioByteCount = 4608;
  operation.setStatus(status);
  const OperationStatus read = operation.getStatus();
  EXPECT_EQ(read.progress, 0.5f);
  EXPECT_EQ(read.passIndex, 1);
  EXPECT_EQ(read.elapsedUS, 7u);
  EXPECT_EQ(read.state, Running);
  EXPECT_EQ(read.result, resIOError);
  EXPECT_EQ(read.currentSector, 9u);
  EXPECT_EQ(read.ioByteCount, 4608u);
}

TEST(OperationStopwatch, CountsOnlyTimedIntervals) {
  Journal journal;
  ScriptedOperation operation(DiagnosticSequentialRead, "disk", &journal);
  EXPECT_EQ(operation.getElapsedUS(), 0u);
  operation.startTimer();
  usleep(2000);
  const uint64_t running = operation.getElapsedUS();
  // A reading taken while the stopwatch runs already includes the open interval.
  EXPECT_GE(running, 1u);
  operation.stopTimer();
  const uint64_t stopped = operation.getElapsedUS();
  EXPECT_GE(stopped, running);
  usleep(2000);
  // Time outside the stopwatch does not count.
  EXPECT_EQ(operation.getElapsedUS(), stopped);
  operation.startTimer();
  operation.stopTimer();
  // A second start and stop adds to the total instead of resetting it.
  EXPECT_GE(operation.getElapsedUS(), stopped);
}

TEST(OperationProgress, OverallProgressOfPasses) {
  Journal journal;
  ScriptedOperation operation(RepairWipe, "disk", &journal);
  operation.setPassCount(2);
  // Overall progress is (passIndex + passProgress) / passCount: (1 + 0.5) / 2 = 0.75, and (0 +
  // 1.0) / 2 = 0.5.
  EXPECT_FLOAT_EQ(operation.getOverallProgress(1, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(operation.getOverallProgress(0, 1.0f), 0.5f);
}

TEST(OperationProperties, NamesTypeCategoryAndPassesWithoutOverwriting) {
  Journal journal;
  ScriptedOperation backup(RepairBackup, "disk", &journal);
  Translation::VariableSet vars;
  backup.getProperties(vars);
  EXPECT_EQ(vars.get("OperationName"), "RepairBackup");
  // The IO type follows isWriteOperation, so RepairBackup reports Read.
  EXPECT_EQ(vars.get("OperationIOType"), "Read");
  EXPECT_EQ(vars.get("OperationCategory"), "Repair");
  EXPECT_EQ(vars.get("OperationPassCount"), "1");

  ScriptedOperation wipe(RepairWipe, "disk", &journal);
  wipe.setPassCount(2);
  Translation::VariableSet preset;
  preset.set("OperationName", std::string("Kept"));
  // getProperties fills only names missing from the set, so the preset "Kept" survives while the
  // other names are added.
  wipe.getProperties(preset);
  EXPECT_EQ(preset.get("OperationName"), "Kept");
  EXPECT_EQ(preset.get("OperationIOType"), "Write");
  EXPECT_EQ(preset.get("OperationPassCount"), "2");
}

namespace {

// A wipe whose lock the test can hold.
class LockableWipe : public OperationWipe {
 public:
  using OperationWipe::OperationWipe;
  using OperationWipe::getLock;
};

}  // namespace

// The GUI thread reads the properties while prepare, on the worker, sets
// the geometry and the pass count: each side waits for the other's lock.
TEST(OperationProperties, ReadAndSetUnderTheOperationsLock) {
  EngineTest::DeviceFixture devices;
  devices.addVolume("v", 16);
  LockableWipe wipe("id:v");
  // TwoPassRandom is what makes prepare set the pass count to 2, as the last check shows.
  wipe.setMethod(TwoPassRandom);
  Translation::VariableSet vars;
  const std::function<void()> calls[] = {
      [&] { wipe.getProperties(vars); },
      [&] { wipe.prepare(devices.findDevice("id:v")); },
  };
  // The properties read comes first, so vars captures the state before prepare. That is why its
  // block count is still "0" below.
  for (const auto& call : calls) {
    std::atomic<bool> done{false};
    wipe.getLock().lock();
    std::thread other([&] {
      call();
      done = true;
    });
    // The call runs on another thread while this thread holds the lock. After 50 ms it must still
    // be blocked, and it must finish once the lock is released.
    usleep(50000);
    EXPECT_FALSE(done);
    wipe.getLock().unlock();
    other.join();
    EXPECT_TRUE(done);
  }
  EXPECT_EQ(vars.get("OperationBlockCount"), "0");  // read before prepare
  Translation::VariableSet after;
  wipe.getProperties(after);
  // After prepare, the 16-block volume gives the block count, and the method gives two passes.
  EXPECT_EQ(after.get("OperationBlockCount"), "16");
  EXPECT_EQ(after.get("OperationPassCount"), "2");
}
