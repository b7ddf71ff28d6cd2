#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "../src/LogCapture.h"
#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "OperationManager.h"
#include "OperationThread.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "SplitHelpers.h"

using namespace EngineTest;

namespace {

struct Step {
  EOperationType type;
  std::string device;
  EResultCode prepareResult = resOK;
  EResultCode failAtLastTick = resOK;
};

struct Outcome {
  EOperationState state;
  EResultCode result;
};

// One batch over fixture devices: a volume "v" and a disk "d" with the
// partitions "d1" and "d2"; the setup marks what is mounted, busy or broken.
struct HandleCase {
  const char* name;
  std::function<void(DeviceFixture&, Platform::RecordingDiskTool&, Platform::RecordingRawDevices&)>
      setup;
  std::vector<Step> steps;
  std::vector<Outcome> outcomes;
  int ticks;
  std::vector<std::string> rawCalls;
  std::vector<std::string> diskCalls;
  // The user cancels once this operation has finished (-1: never).
  int cancelAfter = -1;
};

void mountAll(DeviceFixture& devices, Platform::RecordingDiskTool& disk) {
  for (const char* name : {"v", "d1", "d2"}) disk.setMounted(devices.path(name));
}

// The number the volume "v" was listed with, and the one its node answers with now.
void numberVolume(DeviceFixture& devices, Platform::RecordingRawDevices& raw, uint64_t listed,
                  uint64_t current) {
  static_cast<FakeLogicalDevice*>(devices.findDevice("id:v")->getDevice())->diskSequence = listed;
  raw.setDiskSequence(devices.path("v"), current);
}

// A manager over one volume "v" and recording tools, for batches that
// need nothing else.
struct OneVolumeBatch {
  OneVolumeBatch() : manager(&disk, &raw) { devices.addVolume("v"); }

  DeviceFixture devices;
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  Journal journal;
  OperationManager manager;
};

// How a format of the one volume v ends where the look for what else uses
// it finds the openers, and v's node.
OperationStatus formatHeldBy(const std::vector<Platform::DeviceOpener>& openers, std::string& v) {
  OneVolumeBatch batch;
  v = batch.devices.path("v");
  for (const Platform::DeviceOpener& opener : openers) batch.raw.addOpener(v, opener);
  ScriptedOperation* format = new ScriptedOperation(RepairFormat, "v", &batch.journal);
  batch.manager.addOperation(format);
  batch.manager.start();
  pollUntilIdle(batch.manager);
  return format->getStatus();
}

const std::vector<HandleCase>& handleCases() {
  using Disk = Platform::RecordingDiskTool;
  using Raw = Platform::RecordingRawDevices;
  static const std::vector<HandleCase> cases = {
      {"ReadsShareOneReadOnlyOpenAndNeverUnmount",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{DiagnosticSequentialRead, "v"}, {BenchmarkRandomRead, "v"}},
       {{Completed, resOK}, {Completed, resOK}},
       2,
       {"open v ro", "close v"},
       {"mount v", "mount v"}},
      {"ALaterWriteOpensReadWriteAndUnmountsAtTheFirstUse",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{DiagnosticSequentialRead, "v"}, {DiagnosticSequentialWrite, "v"}},
       {{Completed, resOK}, {Completed, resOK}},
       2,
       {"open v rw", "claim v", "unclaim v", "claim v", "unclaim v", "close v"},
       {"unmount v", "keepOff v"}},
      {"AWrittenDiskUnmountsEachPartitionButNotItself",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairWipe, "d"}},
       {{Completed, resOK}},
       1,
       {"open d rw", "open d1 rw", "open d2 rw", "claim d", "unclaim d", "close d", "close d1", "close d2",
        "reread d"},
       {"unmount d1", "unmount d2", "keepOff d1", "keepOff d2"}},
      {"AReadDiskTouchesNoPartition",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairBackup, "d"}},
       {{Completed, resOK}},
       1,
       {"open d ro", "close d"},
       {"mount d1", "mount d2"}},
      // A format writes through its tool, but passes the same gate.
      {"AFormatPassesTheWriteGate",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairFormat, "v"}},
       {{Completed, resOK}},
       1,
       {"open v rw", "claim v", "unclaim v", "close v"},
       {"unmount v", "keepOff v"}},
      {"AFailedPrepareReleasesItsReferences",
       [](DeviceFixture&, Disk&, Raw&) {},
       {{DiagnosticSequentialRead, "v"}, {DiagnosticSequentialRead, "v", resInvalidParameter}},
       {{Completed, resOK}, {Failed, resInvalidParameter}},
       1,
       {"open v ro", "close v"},
       {"mount v", "mount v"}},
      {"AFailedOpenIsTriedAgainByTheNextOperation",
       [](DeviceFixture& d, Disk&, Raw& raw) { raw.setOpenError(d.path("v"), ENOENT); },
       {{DiagnosticSequentialRead, "v"}, {DiagnosticSequentialRead, "v"}},
       {{Failed, resNotFound}, {Completed, resOK}},
       1,
       {"open v ro", "open v ro", "close v"},
       {"mount v", "mount v"}},
      // Nothing is written while anything of the device stays mounted.
      {"AVolumeThatStaysMountedIsNotWritten",
       [](DeviceFixture& d, Disk& disk, Raw&) {
         mountAll(d, disk);
         disk.setBusy(d.path("v"));
       },
       {{DiagnosticSequentialWrite, "v"}},
       {{Failed, resBusy}},
       0,
       {"open v rw", "close v"},
       {"unmount v", "mount v"}},
      {"APartitionThatStaysMountedFailsTheDiskWrite",
       [](DeviceFixture& d, Disk& disk, Raw&) {
         mountAll(d, disk);
         disk.setBusy(d.path("d2"));
       },
       {{RepairRestore, "d"}},
       {{Failed, resBusy}},
       0,
       {"open d rw", "open d1 rw", "open d2 rw", "close d", "close d1", "close d2"},
       {"unmount d1", "unmount d2", "mount d1", "mount d2"}},
      {"APartitionThatCannotBeOpenedFailsTheDiskWrite",
       [](DeviceFixture& d, Disk& disk, Raw& raw) {
         mountAll(d, disk);
         raw.setOpenError(d.path("d2"), EACCES);
       },
       {{RepairRestore, "d"}},
       {{Failed, resAccessDenied}},
       0,
       {"open d rw", "open d1 rw", "open d2 rw", "close d", "close d1"},
       {"mount d1", "mount d2"}},
      {"ADeviceTheKernelReportsInUseIsNotWritten",
       [](DeviceFixture& d, Disk&, Raw& raw) { raw.setBusy(d.path("d")); },
       {{RepairWipe, "d"}},
       {{Failed, resBusy}},
       0,
       {"open d rw", "open d1 rw", "open d2 rw", "claim d", "close d", "close d1", "close d2"},
       {"unmount d1", "unmount d2", "mount d1", "mount d2"}},
      {"AnUnmountThatCannotRunFailsTheWrite",
       [](DeviceFixture& d, Disk& disk, Raw&) {
         mountAll(d, disk);
         disk.setBroken(d.path("v"));
       },
       {{RepairWipe, "v"}},
       {{Failed, resNotFound}},
       0,
       {"open v rw", "close v"},
       {"unmount v", "mount v"}},
      {"ADeviceOfAnotherSizeIsNotWritten",
       [](DeviceFixture& d, Disk&, Raw&) { writeWholeFile(d.path("v"), std::string(1024, 'x')); },
       {{RepairWipe, "v"}},
       {{Failed, resNotReady}},
       0,
       {"open v rw", "close v"},
       {"mount v"}},
      {"ADiskOfTheSameSizeButAnotherNumberIsNotWritten",
       [](DeviceFixture& d, Disk&, Raw& raw) { numberVolume(d, raw, 7, 8); },
       {{RepairWipe, "v"}},
       {{Failed, resNotReady}},
       0,
       {"open v rw", "close v"},
       {"mount v"}},
      {"TheListedDiskIsWritten",
       [](DeviceFixture& d, Disk&, Raw& raw) { numberVolume(d, raw, 7, 7); },
       {{RepairWipe, "v"}},
       {{Completed, resOK}},
       1,
       {"open v rw", "claim v", "unclaim v", "close v"},
       {"unmount v", "keepOff v"}},
      // Listed without a number: the size is all there is to go by.
      {"AnUnnumberedListingChecksTheSizeOnly",
       [](DeviceFixture& d, Disk&, Raw& raw) { numberVolume(d, raw, 0, 8); },
       {{RepairWipe, "v"}},
       {{Completed, resOK}},
       1,
       {"open v rw", "claim v", "unclaim v", "close v"},
       {"unmount v", "keepOff v"}},
      // O_EXCL does not see a plain opener: another program holding a
      // partition open stops the disk's write before anything comes off.
      {"AProcessHoldingAPartitionOpenRefusesTheDiskWrite",
       [](DeviceFixture& d, Disk& disk, Raw& raw) {
         mountAll(d, disk);
         raw.addOpener(d.path("d2"), {4321, "sh"});
       },
       {{RepairWipe, "d"}},
       {{Failed, resBusy}},
       0,
       {"open d rw", "open d1 rw", "open d2 rw", "close d", "close d1", "close d2"},
       {"mount d1", "mount d2"}},
      {"AProcessHoldingTheVolumeOpenFailsOnlyItsWrite",
       [](DeviceFixture& d, Disk& disk, Raw& raw) {
         mountAll(d, disk);
         raw.addOpener(d.path("v"), {4321, "dd"});
       },
       {{RepairWipe, "v"}, {RepairWipe, "d"}},
       {{Failed, resBusy}, {Completed, resOK}},
       1,
       {"open v rw", "close v", "open d rw", "open d1 rw", "open d2 rw", "claim d", "unclaim d",
        "close d", "close d1", "close d2", "reread d"},
       {"unmount d1", "unmount d2", "keepOff d1", "keepOff d2", "mount v"}},
      // Batches that mix devices and outcomes. A disk write refused for a
      // busy partition left that partition open read-write and unchecked,
      // and the next write to it went under its mounted file system.
      {"AFailedDiskWriteLeavesNoDescriptorForItsPartition",
       [](DeviceFixture& d, Disk& disk, Raw&) {
         mountAll(d, disk);
         disk.setBusy(d.path("d2"));
       },
       {{RepairWipe, "d"}, {DiagnosticSequentialWrite, "d2"}},
       {{Failed, resBusy}, {Failed, resBusy}},
       0,
       {"open d rw", "open d1 rw", "open d2 rw", "close d", "close d1", "close d2", "open d2 rw",
        "close d2"},
       {"unmount d1", "unmount d2", "unmount d2", "mount d1", "mount d2", "mount d2"}},
      {"TwoWritesToOneDiskShareTheGateAndRereadItsTable",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairRestore, "d"}, {RepairRestore, "d"}},
       {{Completed, resOK}, {Completed, resOK}},
       2,
       {"open d rw", "open d1 rw", "open d2 rw", "claim d", "unclaim d", "claim d", "unclaim d", "close d",
        "close d1", "close d2", "reread d"},
       {"unmount d1", "unmount d2", "mount d1", "mount d2", "mount d1", "mount d2"}},
      // The volume a write left half done is not mounted again, whatever
      // the batch does with it afterwards.
      {"AFormatAfterAFailedWipe",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairWipe, "v", resOK, resIOError}, {RepairFormat, "v"}},
       {{Failed, resIOError}, {Completed, resOK}},
       2,
       {"open v rw", "claim v", "unclaim v", "claim v", "unclaim v", "close v"},
       {"unmount v", "keepOff v"}},
      {"AnIncompleteDiskWriteLeavesEveryPartitionUnmounted",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairRestore, "d", resOK, resIOError}},
       {{Failed, resIOError}},
       1,
       {"open d rw", "open d1 rw", "open d2 rw", "claim d", "unclaim d", "close d", "close d1", "close d2",
        "reread d"},
       {"unmount d1", "unmount d2", "keepOff d1", "keepOff d2"}},
      // Another partition of the disk whose blocks overlap the one written
      // is claimed with it, and never taken off: mounted or held, it
      // refuses the write before anything comes off.
      {"AnOverlappingPartitionIsClaimedWithThePartition",
       [](DeviceFixture& d, Disk& disk, Raw& raw) {
         disk.setMounted(d.path("d1"));
         raw.addOverlap(d.path("d1"), {"d2", d.path("d2"), ""});
       },
       {{RepairWipe, "d1"}},
       {{Completed, resOK}},
       1,
       {"open d1 rw", "claim d1", "claim d2", "unclaim d1", "unclaim d2", "close d1"},
       {"unmount d1", "keepOff d1"}},
      {"AMountedOverlappingPartitionRefusesTheWrite",
       [](DeviceFixture& d, Disk& disk, Raw& raw) {
         mountAll(d, disk);
         raw.addOverlap(d.path("d1"), {"d2", d.path("d2"), ""});
       },
       {{RepairWipe, "d1"}},
       {{Failed, resBusy}},
       0,
       {"open d1 rw", "close d1"},
       {"mount d1"}},
      {"AHeldOverlappingPartitionRefusesTheWrite",
       [](DeviceFixture& d, Disk& disk, Raw& raw) {
         disk.setMounted(d.path("d1"));
         raw.addOverlap(d.path("d1"), {"d2", d.path("d2"), ""});
         raw.addOpener(d.path("d2"), {4321, "dd"});
       },
       {{RepairWipe, "d1"}},
       {{Failed, resBusy}},
       0,
       {"open d1 rw", "close d1"},
       {"mount d1"}},
      {"AnOverlappingPartitionClaimedElsewhereRefusesTheWrite",
       [](DeviceFixture& d, Disk&, Raw& raw) {
         raw.addOverlap(d.path("d1"), {"d2", d.path("d2"), ""});
         raw.setBusy(d.path("d2"));
       },
       {{RepairWipe, "d1"}},
       {{Failed, resBusy}},
       0,
       {"open d1 rw", "claim d1", "claim d2", "unclaim d1", "close d1"},
       {"unmount d1", "mount d1"}},
      {"ACancelBetweenOperations",
       [](DeviceFixture& d, Disk& disk, Raw&) { mountAll(d, disk); },
       {{RepairWipe, "d"}, {DiagnosticSequentialWrite, "d1"}},
       {{Completed, resOK}, {Pending, resOK}},
       1,
       {"open d rw", "open d1 rw", "open d2 rw", "claim d", "unclaim d", "close d", "close d2", "close d1",
        "reread d"},
       {"unmount d1", "unmount d2", "keepOff d1", "keepOff d2"},
       0},
  };
  return cases;
}

class DeviceHandles : public testing::TestWithParam<size_t> {};

std::vector<std::string> relative(const std::vector<std::string>& calls,
                                  const std::string& folder) {
  std::vector<std::string> result;
  for (std::string call : calls) {
    const size_t at = call.find(folder + "/");
    if (at != std::string::npos) call.erase(at, folder.size() + 1);
    result.push_back(call);
  }
  return result;
}

}  // namespace

TEST_P(DeviceHandles, Batch) {
  const HandleCase& c = handleCases()[GetParam()];
  SCOPED_TRACE(c.name);
  DeviceFixture devices;
  devices.addVolume("v");
  devices.addDisk("d", 2);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  c.setup(devices, disk, raw);
  Journal journal;
  std::vector<ScriptedOperation*> operations;
  {
    OperationManager manager(&disk, &raw);
    RecordingObserver observer;
    manager.addHandler(&observer);
    for (const Step& step : c.steps) {
      ScriptedOperation* operation = new ScriptedOperation(step.type, step.device, &journal);
      operation->prepareResult = step.prepareResult;
      operation->failAtLastTick = step.failAtLastTick;
      operations.push_back(operation);
      manager.addOperation(operation);
    }
    if (c.cancelAfter >= 0) observer.refuseFinish = operations[c.cancelAfter]->getId();
    manager.start();
    pollUntilIdle(manager);
    for (size_t i = 0; i < operations.size(); ++i) {
      EXPECT_EQ(operations[i]->getStatus().state, c.outcomes[i].state) << i;
      EXPECT_EQ(operations[i]->getStatus().result, c.outcomes[i].result) << i;
    }
  }
  const std::string folder = devices.path("v").substr(0, devices.path("v").size() - 2);
  EXPECT_EQ(relative(raw.getCalls(), folder), c.rawCalls);
  EXPECT_EQ(relative(disk.getCalls(), folder), c.diskCalls);
  int ticks = 0;
  for (const std::string& line : journal.lines()) ticks += line.rfind("tick", 0) == 0 ? 1 : 0;
  EXPECT_EQ(ticks, c.ticks);
  EXPECT_EQ(raw.getOpenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceHandles, testing::Range<size_t>(0, handleCases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(handleCases()[info.param].name);
                         });

TEST(DeviceHandlesDetail, ReadDescriptorIsClosedWhenItsLastOperationReleasesIt) {
  std::vector<size_t> openAtFinalize;
  OneVolumeBatch batch;
  for (int i = 0; i < 2; ++i) {
    ScriptedOperation* operation =
        new ScriptedOperation(DiagnosticSequentialRead, "v", &batch.journal);
    operation->onFinalize = [&] { openAtFinalize.push_back(batch.raw.getOpenCount()); };
    batch.manager.addOperation(operation);
  }
  batch.manager.start();
  pollUntilIdle(batch.manager);
  EXPECT_EQ(openAtFinalize, (std::vector<size_t>{1, 0}));
}

TEST(DeviceHandlesDetail, HandlesLeftCountedAreClosedWithAWarning) {
  LogTest::ScopedLogCapture capture;
  OneVolumeBatch batch;
  // The batch ends after the first operation; the second keeps its reference.
  RecordingObserver observer;
  batch.manager.addHandler(&observer);
  ScriptedOperation* first = new ScriptedOperation(DiagnosticSequentialRead, "v", &batch.journal);
  batch.manager.addOperation(first);
  batch.manager.addOperation(new ScriptedOperation(DiagnosticSequentialRead, "v", &batch.journal));
  observer.refuseFinish = first->getId();
  batch.manager.start();
  pollUntilIdle(batch.manager);
  int warnings = 0;
  for (const LogTest::CapturedRecord& record : capture.records()) {
    if (record.message == "RefCount != 0 for id:v: 1") {
      ++warnings;
      EXPECT_EQ(record.level, Log::llWarning);
      EXPECT_EQ(record.file, "engine/OperationThread");
      EXPECT_EQ(record.function, "cleanupHandles");
      EXPECT_EQ(record.prefix, "this=[OperationThread:]");
    }
  }
  EXPECT_EQ(warnings, 1);
}

// The look for other openers is made again for every operation that uses a
// descriptor: a program that opens the volume after the first write stops
// the second, and is named in its status and in the log.
TEST(DeviceHandlesDetail, AProcessThatOpensTheVolumeBetweenTwoWritesStopsTheSecond) {
  LogTest::ScopedLogCapture capture;
  OneVolumeBatch batch;
  ScriptedOperation* first = new ScriptedOperation(RepairWipe, "v", &batch.journal);
  ScriptedOperation* second = new ScriptedOperation(DiagnosticSequentialWrite, "v", &batch.journal);
  first->onFinalize = [&] { batch.raw.addOpener(batch.devices.path("v"), {4321, "dd"}); };
  batch.manager.addOperation(first);
  batch.manager.addOperation(second);
  batch.manager.start();
  pollUntilIdle(batch.manager);
  EXPECT_EQ(first->getStatus().state, Completed);
  EXPECT_EQ(first->getStatus().openerProcess, 0);
  EXPECT_EQ(second->getStatus().state, Failed);
  EXPECT_EQ(second->getStatus().result, resBusy);
  EXPECT_EQ(second->getStatus().openerProcess, 4321);
  EXPECT_EQ(second->getStatus().openerName, "dd");
  const std::string v = batch.devices.path("v");
  EXPECT_EQ(batch.raw.getCalls(), (std::vector<std::string>{"open " + v + " rw", "claim " + v,
                                                            "unclaim " + v, "close " + v}));
  bool said = false;
  for (const LogTest::CapturedRecord& record : capture.records()) {
    said = said || (record.level == Log::llWarning &&
                    record.message == v + " is open in process 4321 (dd)");
  }
  EXPECT_TRUE(said);
}

// A loop device that did not tell in time what it is made of counts as a
// holder of every device, but is not said to hold one: a write it stops
// says, in its status and the log, that the loop device may be made of
// the device, and where nothing else was found, that the look ran out of
// time, not that the device is busy. One known to hold the device is named
// before it.
TEST(DeviceHandlesDetail, ALoopDeviceThatDidNotTellInTimeWhatItIsMadeOfIsNotSaidToHoldTheDevice) {
  const Platform::DeviceOpener unanswered(0, "loop14", "", Platform::hkUnanswered);
  const struct {
    const char* what;
    std::vector<Platform::DeviceOpener> openers;
    EResultCode result;
    int32_t process;
    const char* name;
    const char* hold;
    const char* holder;
  } cases[] = {{"alone", {unanswered}, resTimeout, 0, "loop14", "Unanswered", "loop14"},
               {"before a process that has the device open", {unanswered, {4321, "dd"}}, resBusy, 4321, "dd", "Open",
                ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogTest::ScopedLogCapture capture;
    std::string v;
    const OperationStatus status = formatHeldBy(c.openers, v);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(status.openerProcess, c.process);
    EXPECT_EQ(status.openerName, c.name);
    Translation::VariableSet vars;
    addStatusVariables(status, vars);
    EXPECT_EQ(vars.get("OperationStatusOpenerHold"), c.hold);
    EXPECT_EQ(vars.get("OperationStatusHolderName"), c.holder);
    bool said = false;
    for (const LogTest::CapturedRecord& record : capture.records()) {
      said = said || (record.level == Log::llWarning &&
                      record.message == "The system's loop14 did not tell in time what it is made of: it may be "
                                        "made of " + v);
      EXPECT_EQ(record.message.find("held by the system's loop14"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(said);
  }
}

// An asking program of this program's own that still waits on the device,
// or on a file system of it, that did not answer holds it as any process
// does: the write is refused all the same (an unmount would fail), but its
// status and the log say that what it asked did not answer, never that
// another program holds it. Another program known to hold the device is
// named before the asker; the asker before a loop device that only may be
// made of it.
TEST(DeviceHandlesDetail, AnAskerOfTheProgramsOwnThatStillWaitsIsNotNamedAsAnotherProgram) {
  Platform::DeviceOpener asker(18353, "qiv-ask", "/mnt/fat");
  asker.ownAsker = true;
  const Platform::DeviceOpener unanswered(0, "loop14", "", Platform::hkUnanswered);
  const struct {
    const char* what;
    std::vector<Platform::DeviceOpener> openers;
    int32_t process;
    const char* ownAsker;
    const char* mountPoint;
  } cases[] = {{"alone", {asker}, 18353, "true", "/mnt/fat"},
               {"before a loop device that may be made of it", {unanswered, asker}, 18353, "true", "/mnt/fat"},
               {"after another program that holds it", {asker, {4321, "dd"}}, 4321, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogTest::ScopedLogCapture capture;
    std::string v;
    const OperationStatus status = formatHeldBy(c.openers, v);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resBusy);
    EXPECT_EQ(status.openerProcess, c.process);
    EXPECT_EQ(status.openerMountPoint, c.mountPoint);
    Translation::VariableSet vars;
    addStatusVariables(status, vars);
    EXPECT_EQ(vars.get("OperationStatusOpenerOwnAsker"), c.ownAsker);
    bool said = false;
    for (const LogTest::CapturedRecord& record : capture.records()) {
      said = said || (record.level == Log::llWarning &&
                      record.message == "The file system on /mnt/fat (" + v +
                                            ") did not answer: this program's own asker, process 18353, still "
                                            "waits for it and holds it");
      EXPECT_EQ(record.message.find("(qiv-ask)"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(said);
  }
}

// A cancel while the look for what else uses the device waits (on a loop
// device whose backing does not answer, say) ends the look there: the write
// is cancelled before its first transfer, its device is not claimed, and a
// volume the look found mounted stays so, or, taken off before the last
// look, is mounted again, not kept off as after a write.
TEST(DeviceHandlesDetail, ACancelWhileTheLookForOtherProgramsWaitsEndsTheWriteBeforeItBegins) {
  const struct {
    const char* when;
    int cancelAt;  // the look it comes in
    std::vector<std::string> diskCalls;
  } cases[] = {{"in the look before the volume comes off", 1, {"mount v"}},
               {"in the last look, after it came off", 2, {"unmount v", "mount v"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    OneVolumeBatch batch;
    batch.disk.setMounted(batch.devices.path("v"));
    ScriptedOperation* wipe = new ScriptedOperation(RepairWipe, "v", &batch.journal);
    batch.manager.addOperation(wipe);
    int looks = 0;
    std::atomic<bool> waiting{false}, cancelled{false};
    batch.raw.onFindOpeners = [&] {
      if (++looks != c.cancelAt) return;
      waiting = true;
      for (int i = 0; i < 600000 && !cancelled; ++i) usleep(100);
    };
    batch.manager.start();
    pollWatching(batch.manager, *wipe, [&] {
      if (!waiting || cancelled) return;
      batch.manager.requestCancel();
      cancelled = true;
    });
    ASSERT_TRUE(cancelled);
    const OperationStatus status = wipe->getStatus();
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resCancelled);
    EXPECT_TRUE(status.started);
    EXPECT_FALSE(status.ran);
    EXPECT_EQ(looks, c.cancelAt);
    for (const std::string& line : batch.journal.lines()) EXPECT_NE(line.rfind("tick", 0), 0u) << line;
    const std::string v = batch.devices.path("v");
    const std::string folder = v.substr(0, v.size() - 2);
    EXPECT_EQ(relative(batch.raw.getCalls(), folder), (std::vector<std::string>{"open v rw", "close v"}));
    EXPECT_EQ(relative(batch.disk.getCalls(), folder), c.diskCalls);
  }
}

// The run opens a device once, for what all its operations need: a read
// queued before a write to the device, or to its disk, meets the write's
// checks, and when they refuse it, its status names that write, and the
// write's device when it is another. A read whose device no write of the
// run touches never meets them. A read whose own medium changed since it
// was queued (a partition moved on its disk) was refused for that alone,
// whatever comes after it: its status names no write.
TEST(DeviceHandlesDetail, AReadRefusedForAWriteAfterItNamesTheWrite) {
  const struct {
    const char* what;
    const char* write;
    EOperationState readState;
    bool named;
    std::string device;
    bool moved = false;
  } cases[] = {{"the volume itself", "d1", Failed, true, ""},
               {"its disk", "d", Failed, true, "d"},
               {"another partition", "d2", Completed, false, ""},
               {"the volume itself, moved", "d1", Failed, false, "", true},
               {"its disk, the volume moved", "d", Failed, false, "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addDisk("d", 2);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    mountAll(devices, disk);
    raw.addOpener(devices.path("d1"), {5325, "sh", "/media/d1", Platform::hkWorkingFolder});
    Journal journal;
    ScriptedOperation* backup = new ScriptedOperation(RepairBackup, "d1", &journal);
    ScriptedOperation* wipe = new ScriptedOperation(RepairWipe, c.write, &journal);
    OperationManager manager(&disk, &raw);
    manager.addOperation(backup);
    manager.addOperation(wipe);
    if (c.moved) raw.setStart(devices.path("d1"), 4096);
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus status = backup->getStatus();
    EXPECT_EQ(status.state, c.readState);
    EXPECT_EQ(status.writeAfter, c.named);
    EXPECT_EQ(status.writeAfterDevice, c.device);
    if (c.moved) {
      EXPECT_EQ(status.result, resNotReady);
      EXPECT_EQ(status.changedDevice, "d1");
    }
    if (c.named) {
      EXPECT_EQ(status.result, resBusy);
      EXPECT_EQ(status.writeAfterType, RepairWipe);
      EXPECT_EQ(status.openerHold, Platform::hkWorkingFolder);
      Translation::VariableSet vars;
      addStatusVariables(status, vars);
      EXPECT_EQ(vars.get("OperationStatusWriteAfter"), "RepairWipe");
      EXPECT_EQ(vars.get("OperationStatusWriteAfterDevice"), c.device);
    }
    EXPECT_FALSE(wipe->getStatus().writeAfter);
  }
}

// The look for other openers that a write relies on comes after the
// volumes came off: a program that opens the device while they come off
// stops the write, and is named.
TEST(DeviceHandlesDetail, AProcessThatOpensTheDeviceWhileItsVolumesComeOffStopsTheWrite) {
  struct OpeningDiskTool : Platform::RecordingDiskTool {
    std::function<void()> onUnmount;
    bool unmount(const std::string& path) override {
      onUnmount();
      return RecordingDiskTool::unmount(path);
    }
  };
  for (const char* device : {"v", "d"}) {
    SCOPED_TRACE(device);
    DeviceFixture devices;
    devices.addVolume("v");
    devices.addDisk("d", 2);
    OpeningDiskTool disk;
    Platform::RecordingRawDevices raw;
    mountAll(devices, disk);
    disk.onUnmount = [&] { raw.addOpener(devices.path(device), {4321, "dd"}); };
    Journal journal;
    ScriptedOperation* wipe = new ScriptedOperation(RepairWipe, device, &journal);
    {
      OperationManager manager(&disk, &raw);
      manager.addOperation(wipe);
      manager.start();
      pollUntilIdle(manager);
      EXPECT_EQ(wipe->getStatus().state, Failed);
      EXPECT_EQ(wipe->getStatus().result, resBusy);
      EXPECT_EQ(wipe->getStatus().openerProcess, 4321);
      EXPECT_EQ(wipe->getStatus().openerName, "dd");
    }
    for (const std::string& line : journal.lines()) EXPECT_NE(line.rfind("tick", 0), 0u) << line;
    for (const std::string& call : raw.getCalls()) EXPECT_NE(call.rfind("claim", 0), 0u) << call;
    EXPECT_EQ(raw.getOpenCount(), 0u);
  }
}

// A volume the batch took off and could not mount again is named, with the
// reason, in the status of each operation that went through the write gate
// for it, completed or refused; no other operation carries it. It is named
// by the folder it was to go back on, which the user knows, and by its own
// path only where the disk tool names no folder (it could not be run).
TEST(DeviceHandlesDetail, AVolumeThatDoesNotMountAgainIsNamedByTheWritesThatTookItOff) {
  struct Expected {
    EOperationState state;
    std::vector<std::string> named;  // folders, or the volumes of the fixture by name
    std::string reason;
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> failures;  // volume, reason
    std::string busy;
    std::string broken;
    std::vector<Step> steps;
    std::vector<Expected> expected;
  } cases[] = {
      {"a completed disk write beside others",
       {{"d1", "mount: wrong fs type"}},
       "",
       "",
       {{RepairRestore, "d"}, {DiagnosticSequentialRead, "d2"}, {DiagnosticSequentialWrite, "v"}},
       {{Completed, {"/media/user/d1"}, "mount: wrong fs type"}, {Completed, {}, ""}, {Completed, {}, ""}}},
      {"a write refused after its gate took a partition off",
       {{"d1", "no medium"}},
       "d2",
       "",
       {{RepairRestore, "d"}},
       {{Failed, {"/media/user/d1"}, "no medium"}}},
      {"two volumes, two reasons",
       {{"d1", "a"}, {"d2", "b"}},
       "",
       "",
       {{RepairRestore, "d"}, {RepairRestore, "d1"}},
       {{Completed, {"/media/user/d1", "/media/user/d2"}, "a; b"}, {Completed, {"/media/user/d1"}, "a"}}},
      {"a disk tool that cannot be run", {}, "", "v", {{RepairWipe, "v"}},
       {{Failed, {"v"}, "the tool cannot be run"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v");
    devices.addDisk("d", 2);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    mountAll(devices, disk);
    for (const char* name : {"v", "d1", "d2"}) {
      disk.setMountPath(devices.path(name), std::string("/media/user/") + name);
    }
    for (const auto& failure : c.failures) disk.setMountFailure(devices.path(failure.first), failure.second);
    if (!c.busy.empty()) disk.setBusy(devices.path(c.busy));
    if (!c.broken.empty()) disk.setBroken(devices.path(c.broken));
    Journal journal;
    std::vector<ScriptedOperation*> operations;
    OperationManager manager(&disk, &raw);
    for (const Step& step : c.steps) {
      operations.push_back(new ScriptedOperation(step.type, step.device, &journal));
      manager.addOperation(operations.back());
    }
    manager.start();
    pollUntilIdle(manager);
    for (size_t i = 0; i < operations.size(); ++i) {
      const OperationStatus status = operations[i]->getStatus();
      std::vector<std::string> named;
      for (const std::string& name : c.expected[i].named)
        named.push_back(name[0] == '/' ? name : devices.path(name));
      EXPECT_EQ(status.state, c.expected[i].state) << i;
      EXPECT_EQ(status.notMountedAgain, Utils::join(named, ", ")) << i;
      EXPECT_EQ(status.notMountedReason, c.expected[i].reason) << i;
    }
  }
}

// What the run mounts back, or does not, at its end belongs to the outcome
// of each operation that went through the write gate: the status it ends
// with says that this is still to come, for a write refused after its gate
// took a volume off and for a read that shared its descriptor, and for no
// other; the run's end clears it with what the mount back found.
TEST(DeviceHandlesDetail, AnEndSaysWhetherTheMountBackOfItsRunIsStillToCome) {
  DeviceFixture devices;
  devices.addVolume("v");
  devices.addDisk("d", 2);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  mountAll(devices, disk);
  disk.setBusy(devices.path("d2"));
  disk.setMountFailure(devices.path("d1"), "no medium");
  Journal journal;
  const std::vector<Step> steps = {
      {RepairRestore, "d"}, {DiagnosticSequentialRead, "v"}, {DiagnosticSequentialRead, "d1"}};
  std::vector<ScriptedOperation*> operations;
  OperationManager manager(&disk, &raw);
  for (const Step& step : steps) {
    operations.push_back(new ScriptedOperation(step.type, step.device, &journal));
    manager.addOperation(operations.back());
  }
  struct AtTheEnd : RecordingObserver {
    OperationManager* manager = nullptr;
    std::vector<std::pair<EOperationState, bool>> ends;  // state, mount back still to come
    bool operationFinished(const std::string& id) override {
      const OperationStatus status = manager->findOperation(id)->getStatus();
      ends.push_back({status.state, status.mountBackPending});
      return true;
    }
  } observer;
  observer.manager = &manager;
  manager.addHandler(&observer);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(observer.ends, (std::vector<std::pair<EOperationState, bool>>{
                               {Failed, true}, {Completed, false}, {Completed, true}}));
  for (size_t i = 0; i < operations.size(); ++i) {
    EXPECT_FALSE(operations[i]->getStatus().mountBackPending) << i;
    EXPECT_EQ(operations[i]->getStatus().notMountedReason, i == 1 ? "" : "no medium") << i;
  }
}

// A volume that came back with fewer options than it had, or without the
// mounts it shared with (named by their folders), is named in the status of
// each operation that went through the write gate for it, beside one that
// did not come back; no other operation carries it.
TEST(DeviceHandlesDetail,
     AVolumeBackWithFewerOptionsOrWithoutItsPeersIsNamedByTheWritesThatTookItOff) {
  const struct {
    const char* what;
    std::vector<std::string> fewer;
    std::vector<std::string> withoutPeers;
    std::vector<Step> steps;
    std::vector<std::vector<std::string>> expected;  // volumes named, per operation
  } cases[] = {
      {"a disk write beside a read", {"d2"}, {},
       {{RepairRestore, "d"}, {DiagnosticSequentialRead, "v"}}, {{"d2"}, {}}},
      {"two volumes of a disk", {"d1", "d2"}, {}, {{RepairRestore, "d"}, {RepairRestore, "d1"}},
       {{"d1", "d2"}, {"d1"}}},
      {"a volume written", {"v"}, {}, {{RepairRestore, "v"}, {RepairWipe, "d1"}},
       {{"v"}, {}}},
      {"without its peers", {}, {"d1"}, {{RepairRestore, "d"}, {RepairRestore, "d1"}},
       {{"d1"}, {"d1"}}},
      {"each of both", {"d2"}, {"d1", "d2"},
       {{RepairRestore, "d"}, {DiagnosticSequentialRead, "v"}}, {{"d1", "d2"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v");
    devices.addDisk("d", 2);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    mountAll(devices, disk);
    for (const std::string& volume : c.fewer) disk.setFewerOptions(devices.path(volume));
    // Each shared with two bind mounts of it.
    const auto peers = [](const std::string& volume) {
      return std::vector<std::string>{"/mnt/" + volume + "-a", "/mnt/" + volume + "-b"};
    };
    for (const std::string& volume : c.withoutPeers) {
      disk.setWithoutPeers(devices.path(volume), peers(volume));
    }
    Journal journal;
    std::vector<ScriptedOperation*> operations;
    OperationManager manager(&disk, &raw);
    for (const Step& step : c.steps) {
      operations.push_back(new ScriptedOperation(step.type, step.device, &journal));
      manager.addOperation(operations.back());
    }
    manager.start();
    pollUntilIdle(manager);
    for (size_t i = 0; i < operations.size(); ++i) {
      const OperationStatus status = operations[i]->getStatus();
      std::vector<std::string> volumes, folders;
      for (const std::string& name : c.expected[i]) {
        if (std::count(c.fewer.begin(), c.fewer.end(), name) != 0) {
          volumes.push_back(devices.path(name));
        }
        if (std::count(c.withoutPeers.begin(), c.withoutPeers.end(), name) != 0) {
          for (const std::string& folder : peers(name)) folders.push_back(folder);
        }
      }
      EXPECT_EQ(status.state, Completed) << i;
      EXPECT_EQ(status.mountedWithFewerOptions, Utils::join(volumes, ", ")) << i;
      EXPECT_EQ(status.mountedWithoutPeers, Utils::join(folders, ", ")) << i;
      EXPECT_EQ(status.notMountedAgain, "") << i;
    }
  }
}

// Blocks written over a file system leave it no longer whole: once a write
// has ended, the volumes it took off stay off, unless it completed a
// restore (a whole image). Its status names where they were mounted and
// why: a write benchmark that completed wrote over the region it measured,
// not over all of them. The disk tool forgets them, so a later run that only reads the
// volume does not mount them either.
TEST(DeviceHandlesDetail, WhatAWriteTookOffStaysOffUnlessItRestoredAWholeImage) {
  const struct {
    EOperationType type;
    ELeftUnmounted completed;
    ELeftUnmounted failed;
  } kinds[] = {
      {DiagnosticSequentialRead, luNone, luNone},
      {DiagnosticRandomRead, luNone, luNone},
      {DiagnosticButterflyRead, luNone, luNone},
      {DiagnosticSequentialWrite, luWrittenOver, luPartlyWrittenOver},
      {DiagnosticRandomWrite, luWrittenOver, luPartlyWrittenOver},
      {DiagnosticButterflyWrite, luWrittenOver, luPartlyWrittenOver},
      {BenchmarkSequentialRead, luNone, luNone},
      {BenchmarkRandomRead, luNone, luNone},
      {BenchmarkButterflyRead, luNone, luNone},
      {BenchmarkSequentialWrite, luRegionWrittenOver, luPartlyWrittenOver},
      {BenchmarkRandomWrite, luRegionWrittenOver, luPartlyWrittenOver},
      {BenchmarkButterflyWrite, luRegionWrittenOver, luPartlyWrittenOver},
      {RepairBackup, luNone, luNone},
      {RepairWipe, luWrittenOver, luPartlyWrittenOver},
      {RepairFormat, luNewFileSystem, luPartlyWrittenOver},
      {RepairRestore, luNone, luPartlyWrittenOver},
  };
  for (const auto& kind : kinds) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(getOperationTypeName(kind.type)) + (fails ? ", failed" : ""));
      const ELeftUnmounted expected = fails ? kind.failed : kind.completed;
      DeviceFixture devices;
      devices.addVolume("v");
      Platform::RecordingDiskTool disk;
      Platform::RecordingRawDevices raw;
      disk.setMounted(devices.path("v"));
      Journal journal;
      for (int run = 0; run < 2; ++run) {
        // The second run only reads.
        ScriptedOperation* operation = new ScriptedOperation(
            run == 0 ? kind.type : DiagnosticSequentialRead, "v", &journal);
        if (run == 0 && fails) operation->failAtLastTick = resIOError;
        OperationManager manager(&disk, &raw);
        manager.addOperation(operation);
        manager.start();
        pollUntilIdle(manager);
        const OperationStatus status = operation->getStatus();
        EXPECT_EQ(disk.isMounted(devices.path("v")), expected == luNone) << "run " << run;
        if (run != 0) continue;
        EXPECT_EQ(status.state, fails ? Failed : Completed);
        EXPECT_EQ(status.leftUnmounted, expected == luNone ? "" : "/media/v");
        EXPECT_EQ(status.leftUnmountedReason, expected);
      }
    }
  }
}

// Only what the batch took off is mounted back, and only that is said to
// be: a volume the batch only read was never off.
TEST(DeviceHandlesDetail, TheLogSaysAVolumeIsMountedBackOnlyWhenItWasOff) {
  DeviceFixture devices;
  devices.addVolume("v");
  devices.addDisk("d", 2);
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  mountAll(devices, disk);
  Journal journal;
  LogTest::ScopedLogCapture capture;
  {
    OperationManager manager(&disk, &raw);
    manager.addOperation(new ScriptedOperation(DiagnosticSequentialRead, "v", &journal));
    manager.addOperation(new ScriptedOperation(RepairRestore, "d", &journal));
    manager.addOperation(new ScriptedOperation(BenchmarkRandomRead, "v", &journal));
    manager.start();
    pollUntilIdle(manager);
  }
  std::vector<std::string> said;
  for (const LogTest::CapturedRecord& record : capture.records()) {
    if (record.message.find("ount") != std::string::npos &&
        record.message.find(devices.path("")) != std::string::npos) {
      said.push_back(record.message);
    }
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Mounting " + devices.path("d1") + " again on /media/d1",
                      "Mounting " + devices.path("d2") + " again on /media/d2"}));
  for (const char* name : {"v", "d1", "d2"}) EXPECT_TRUE(disk.isMounted(devices.path(name)));
}

// The worker driven by hand, for the moments a poll cannot catch.
class WorkerByHand : public testing::Test, protected OneVolumeBatch {
 protected:
  OperationThreadEvent waitForEvent(OperationThread& worker) {
    for (int i = 0; i < 200000; ++i) {
      const OperationThreadEvent event = worker.getEvent();
      if (event.kind != oteNone) return event;
      usleep(200);
    }
    ADD_FAILURE() << "no event";
    return OperationThreadEvent();
  }
};

TEST_F(WorkerByHand, CancelBeforeTheFirstTick) {
  ScriptedOperation* operation = new ScriptedOperation(DiagnosticSequentialRead, "v", &journal);
  ScriptedOperation* next = new ScriptedOperation(DiagnosticSequentialRead, "v", &journal);
  manager.addOperation(operation);
  manager.addOperation(next);
  OperationThread worker(&manager, disk, raw);
  operation->onPrepare = [&] { worker.requestCancel(); };
  ASSERT_TRUE(worker.start());
  OperationThreadEvent event = waitForEvent(worker);
  EXPECT_EQ(event.kind, oteStarted);
  worker.acknowledgeEvent(false);
  event = waitForEvent(worker);
  EXPECT_EQ(event.kind, oteFinished);
  EXPECT_EQ(event.id, operation->getId());
  worker.acknowledgeEvent(false);
  worker.join();
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"prepare v", "finalize v"}));
  EXPECT_EQ(operation->getStatus().state, Failed);
  EXPECT_EQ(operation->getStatus().result, resCancelled);
  EXPECT_EQ(next->getStatus().state, Pending);
}

TEST_F(WorkerByHand, CancelWhileTheStartWaitsPostsTheFinishOfTheSameOperation) {
  ScriptedOperation* operation = new ScriptedOperation(DiagnosticSequentialRead, "v", &journal);
  manager.addOperation(operation);
  OperationThread worker(&manager, disk, raw);
  ASSERT_TRUE(worker.start());
  EXPECT_EQ(waitForEvent(worker).kind, oteStarted);
  worker.requestCancel();
  worker.join();
  const OperationThreadEvent event = worker.getEvent();
  EXPECT_EQ(event.kind, oteFinished);
  EXPECT_EQ(event.id, operation->getId());
  EXPECT_EQ(operation->getStatus().state, Failed);
  EXPECT_EQ(operation->getStatus().result, resCancelled);
  EXPECT_FALSE(operation->getStatus().started);
  EXPECT_TRUE(journal.lines().empty());
  EXPECT_EQ(disk.getCalls().size(), 1u);
}

TEST_F(WorkerByHand, NothingToRun) {
  OperationThread worker(&manager, disk, raw);
  EXPECT_FALSE(worker.start());
  EXPECT_FALSE(worker.isRunning());
}

// The disk the user queued the job for is the one it runs on: a disk that
// takes the path afterwards is neither written, formatted nor read, even
// once a rescan has listed it.
TEST(DeviceHandlesDetail, ADiskSwappedAfterQueueingIsRefusedEvenAfterARescan) {
  DeviceFixture devices;
  devices.addVolume("v");
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  FakeLogicalDevice* volume =
      static_cast<FakeLogicalDevice*>(devices.findDevice("id:v")->getDevice());
  volume->diskSequence = 7;
  raw.setDiskSequence(devices.path("v"), 7);
  Journal journal;
  std::vector<ScriptedOperation*> operations;
  OperationManager manager(&disk, &raw);
  for (EOperationType type : {RepairWipe, RepairFormat, RepairBackup}) {
    ScriptedOperation* operation = new ScriptedOperation(type, "v", &journal);
    operations.push_back(operation);
    manager.addOperation(operation);
  }
  // Another disk of the same size now answers to the path, and is listed.
  volume->diskSequence = 8;
  raw.setDiskSequence(devices.path("v"), 8);
  manager.start();
  pollUntilIdle(manager);
  for (ScriptedOperation* operation : operations) {
    EXPECT_EQ(operation->getStatus().state, Failed) << getOperationTypeName(operation->getType());
    EXPECT_EQ(operation->getStatus().result, resNotReady);
  }
  for (const std::string& line : journal.lines()) EXPECT_NE(line.rfind("tick", 0), 0u) << line;
  for (const std::string& call : disk.getCalls()) EXPECT_NE(call.rfind("unmount", 0), 0u) << call;
}

// An operation whose device's node stood for another medium when it was to
// run (the loop device's file grew and its capacity was set anew, another
// card went into the reader, a partition table written anew moved the
// partition and kept its size and its disk's number) fails as before, and
// says which device and how: its size and start when queued and now, which
// its texts show.
TEST(DeviceHandlesDetail, AMediumChangedSinceQueueingIsNamedWithItsSizeThenAndNow) {
  const struct {
    const char* what;
    EOperationType type;
    uint64_t blocksNow;
    uint64_t sequenceNow;
    uint64_t startNow;
  } cases[] = {
      {"grown, a backup", RepairBackup, 16, 7, 43008 * 512},
      {"shrunk, a read", DiagnosticSequentialRead, 4, 7, 43008 * 512},
      {"another medium of the same size, a wipe", RepairWipe, 8, 8, 43008 * 512},
      {"moved on its disk, a wipe", RepairWipe, 8, 7, 22528 * 512},
      {"moved on its disk, a backup", RepairBackup, 8, 7, 22528 * 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    FakeLogicalDevice* volume = devices.addVolume("v");
    volume->diskSequence = 7;
    volume->start = 43008 * 512;
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    raw.setDiskSequence(devices.path("v"), 7);
    raw.setStart(devices.path("v"), 43008 * 512);
    Journal journal;
    OperationManager manager(&disk, &raw);
    ScriptedOperation* operation = new ScriptedOperation(c.type, "v", &journal);
    manager.addOperation(operation);
    writeWholeFile(devices.path("v"), std::string(c.blocksNow * 512, '\0'));
    raw.setDiskSequence(devices.path("v"), c.sequenceNow);
    raw.setStart(devices.path("v"), c.startNow);
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resNotReady);
    Translation::VariableSet vars;
    operation->getVariables(vars);
    EXPECT_EQ(vars.get("OperationStatusChangedDevice"), "v");
    EXPECT_EQ(vars.get("OperationStatusChangedBytesThen"), "4096");
    EXPECT_EQ(vars.get("OperationStatusChangedBytesNow"), std::to_string(c.blocksNow * 512));
    EXPECT_EQ(vars.get("OperationStatusChangedStartThen"), std::to_string(43008 * 512));
    EXPECT_EQ(vars.get("OperationStatusChangedStartNow"), std::to_string(c.startNow));
    for (const std::string& line : journal.lines()) EXPECT_NE(line.rfind("tick", 0), 0u) << line;
  }
  // Refused for anything else, nothing changed is named.
  OperationStatus refused;
  refused.result = resNotReady;
  Translation::VariableSet vars;
  addStatusVariables(refused, vars);
  for (const char* name : {"OperationStatusChangedDevice", "OperationStatusChangedBytesThen",
                           "OperationStatusChangedBytesNow", "OperationStatusChangedStartThen",
                           "OperationStatusChangedStartNow"})
    EXPECT_EQ(vars.get(name), "") << name;
}

// The look for other programs that hold a device before a write reads
// every process and the mount table of every mount namespace, which can
// take long: while it runs, the write's status says so and the window
// hears of it; once it is over, it says so no more.
TEST(DeviceHandlesDetail, AWriteSaysWhileItLooksForOtherPrograms) {
  DeviceFixture devices;
  devices.addVolume("v");
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  Journal journal;
  OperationManager manager(&disk, &raw);
  ScriptedOperation* wipe = new ScriptedOperation(RepairWipe, "v", &journal);
  manager.addOperation(wipe);
  // The window hears of each change of the status while the worker waits.
  struct Window : RecordingObserver {
    explicit Window(ScriptedOperation* watched) : operation(watched) {}
    void operationStatusChanged(const std::string& id) override {
      RecordingObserver::operationStatusChanged(id);
      if (operation->getStatus().checking) heard = true;
    }
    ScriptedOperation* operation;
    std::atomic<bool> heard{false};
  } window(wipe);
  manager.addHandler(&window);
  std::vector<bool> whileLooking;
  raw.onFindOpeners = [&] {
    whileLooking.push_back(wipe->getStatus().checking);
    for (int i = 0; i < 100000 && !window.heard; ++i) usleep(100);
  };
  manager.start();
  pollUntilIdle(manager);
  manager.removeHandler(&window);
  EXPECT_EQ(wipe->getStatus().state, Completed);
  EXPECT_FALSE(whileLooking.empty());
  for (bool checking : whileLooking) EXPECT_TRUE(checking);
  EXPECT_TRUE(window.heard);
  EXPECT_FALSE(wipe->getStatus().checking);
}

// The kernel reads partition tables whose entries overlap, and then two
// partitions of a disk reach the same blocks: the first partition of the
// fixture's stick overlaps the second, which is mounted. A wipe of the
// second writes nothing, takes nothing off, and names the first with its
// mount; the partitions are read from the kernel's tree as it lists them.
TEST(DeviceHandlesDetail, APartitionOverlappingAMountedOneIsNotWritten) {
  DeviceFixture devices;
  devices.addVolume("sdb2");
  const std::string partition = devices.path("sdb2");
  const std::string folder = partition.substr(0, partition.rfind('/'));
  Platform::LinuxRawDevices raw(QIV_FIXTURES "/sysfs", folder, QIV_FIXTURES "/mountinfo/devices",
                                [&](const std::string& path, dev_t& number) {
                                  number = makedev(8, 18);
                                  return path == partition;
                                });
  Platform::RecordingDiskTool disk;
  Journal journal;
  ScriptedOperation* wipe = new ScriptedOperation(RepairWipe, "sdb2", &journal);
  {
    OperationManager manager(&disk, &raw);
    manager.addOperation(wipe);
    manager.start();
    pollUntilIdle(manager);
    EXPECT_EQ(wipe->getStatus().state, Failed);
    EXPECT_EQ(wipe->getStatus().result, resBusy);
    EXPECT_EQ(wipe->getStatus().overlapName, "sdb1");
    EXPECT_EQ(wipe->getStatus().overlapMountPoint, "/media/usb stick");
  }
  for (const std::string& line : journal.lines()) EXPECT_NE(line.rfind("tick", 0), 0u) << line;
  for (const std::string& call : disk.getCalls()) EXPECT_NE(call.rfind("unmount", 0), 0u) << call;
}

// What held a write through an overlapping partition is named with that
// partition: its mount, a process that has it open, or nothing more when
// only the kernel's claim refused it.
TEST(DeviceHandlesDetail, AnOverlappingPartitionIsNamedWithWhatHeldIt) {
  const struct {
    const char* what;
    bool mounted;
    Platform::DeviceOpener opener;
    bool claimed;
    std::string mountPoint;
  } cases[] = {{"mounted", true, {}, false, "/media/d2"},
               {"open in a process", false, {4321, "dd"}, false, ""},
               {"claimed elsewhere", false, {}, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addDisk("d", 2);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    raw.addOverlap(devices.path("d1"), {"d2", devices.path("d2"), c.mountPoint});
    if (c.opener.processID != 0) raw.addOpener(devices.path("d2"), c.opener);
    if (c.claimed) raw.setBusy(devices.path("d2"));
    Journal journal;
    ScriptedOperation* wipe = new ScriptedOperation(RepairWipe, "d1", &journal);
    OperationManager manager(&disk, &raw);
    manager.addOperation(wipe);
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus status = wipe->getStatus();
    EXPECT_EQ(status.result, resBusy);
    EXPECT_EQ(status.overlapName, "d2");
    EXPECT_EQ(status.overlapMountPoint, c.mountPoint);
    EXPECT_EQ(status.openerProcess, c.opener.processID);
    EXPECT_EQ(status.openerName, c.opener.name);
  }
}
