#include "OperationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "../src/ChildReaper.h"
#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"

using namespace EngineTest;

namespace {

class OperationManagerTest : public testing::Test {
 protected:
  OperationManagerTest() : manager(&diskTool, &rawDevices) {
    devices.addVolume("v");
    manager.addHandler(&observer);
  }
  ~OperationManagerTest() override { manager.removeHandler(&observer); }

  ScriptedOperation* add(EOperationType type, const std::string& device = "v") {
    ScriptedOperation* operation = new ScriptedOperation(type, device, &journal);
    manager.addOperation(operation);
    return operation;
  }
  // The events without the status changes.
  std::vector<std::string> handshakes() const {
    std::vector<std::string> events;
    for (const std::string& event : observer.events) {
      if (event.rfind("status ", 0) != 0 && event.rfind("added ", 0) != 0) events.push_back(event);
    }
    return events;
  }
  static void pollUntil(OperationManager& manager, const std::function<bool()>& done) {
    for (int i = 0; i < 200000 && !done(); ++i) {
      manager.poll();
      usleep(200);
    }
    ASSERT_TRUE(done()) << "never happened";
  }

  // Made first, gone last: the children that the manager's checks of a
  // medium gave up on go with the test.
  ChildReaper reaper;
  DeviceFixture devices;
  Journal journal;
  Platform::RecordingDiskTool diskTool;
  Platform::RecordingRawDevices rawDevices;
  RecordingObserver observer{true};
  // Declared last: destroyed first, while the devices still exist.
  OperationManager manager;
};

}  // namespace

TEST_F(OperationManagerTest, RunsPendingOperationsWithHandshakes) {
  ScriptedOperation* read = add(DiagnosticSequentialRead);
  read->tickCount = 3;
  ScriptedOperation* write = add(DiagnosticSequentialWrite);
  std::vector<EOperationState> seen;
  read->onTick = [&](int) { seen.push_back(read->getStatus().state); };
  // The operation is still finishing while it lets go of its resources: its
  // final record, with the time that includes that, comes after.
  read->onFinalize = [&] { seen.push_back(read->getStatus().state); };
  EXPECT_TRUE(manager.hasPendingOperation());
  manager.start();
  EXPECT_TRUE(manager.isRunning());
  pollUntilIdle(manager);

  const std::string r = read->getId(), w = write->getId();
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"started " + r, "finished " + r, "started " + w,
                                                    "finished " + w, "all"}));
  // The final state is announced by the finish, never as a status change.
  for (const std::string& id : {r, w}) {
    auto finished = std::find(observer.events.begin(), observer.events.end(), "finished " + id);
    EXPECT_EQ(std::find(finished, observer.events.end(), "status " + id), observer.events.end());
  }
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"prepare v", "tick v", "tick v", "tick v", "finalize v",
                                      "prepare v", "tick v", "finalize v"}));
  for (ScriptedOperation* operation : {read, write}) {
    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, Completed);
    EXPECT_EQ(status.result, resOK);
  }
  EXPECT_EQ(seen, (std::vector<EOperationState>{Running, Running, Running, Finalizing}));
  EXPECT_EQ(read->getStatus().ioByteCount, 3u * 512u);
  EXPECT_FALSE(manager.hasPendingOperation());
}

TEST_F(OperationManagerTest, AFailingTickFailsOnlyItsOperation) {
  ScriptedOperation* failing = add(DiagnosticSequentialWrite);
  failing->tickCount = 2;
  failing->failAtLastTick = resIOError;
  ScriptedOperation* next = add(DiagnosticSequentialRead);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(failing->getStatus().state, Failed);
  EXPECT_EQ(failing->getStatus().result, resIOError);
  EXPECT_EQ(failing->getStatus().ioByteCount, 2u * 512u);
  EXPECT_EQ(next->getStatus().state, Completed);
}

TEST_F(OperationManagerTest, UnchangedStatusIsNotReported) {
  std::atomic<bool> release{false};
  ScriptedOperation* operation = add(DiagnosticSequentialRead);
  operation->onPrepare = [&] {
    while (!release) usleep(200);
  };
  manager.start();
  pollUntil(manager, [&] { return observer.statusChanges > 0; });
  // While the operation waits in prepare its status stays the same.
  for (int i = 0; i < 20; ++i) manager.poll();
  EXPECT_EQ(observer.statusChanges, 1);
  release = true;
  pollUntilIdle(manager);
}

TEST_F(OperationManagerTest, EveryObserverHearsARefusedFinishAndTheRestStaysPending) {
  RecordingObserver second;
  manager.addHandler(&second);
  manager.addHandler(&second);
  ScriptedOperation* first = add(DiagnosticSequentialRead);
  ScriptedOperation* later = add(DiagnosticSequentialRead);
  ScriptedOperation* last = add(BenchmarkSequentialRead);
  observer.refuseFinish = first->getId();
  manager.start();
  pollUntilIdle(manager);

  EXPECT_EQ(handshakes(), (std::vector<std::string>{"started " + first->getId(),
                                                    "finished " + first->getId(), "all"}));
  EXPECT_EQ(std::count(second.events.begin(), second.events.end(), "finished " + first->getId()),
            1);
  EXPECT_EQ(first->getStatus().state, Completed);
  EXPECT_EQ(later->getStatus().state, Pending);
  EXPECT_EQ(last->getStatus().state, Pending);

  // A later start runs what was left.
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(later->getStatus().state, Completed);
  EXPECT_EQ(last->getStatus().state, Completed);
  manager.removeHandler(&second);
}

// A run an observer stops at a failed operation leaves the operations after
// it waiting, and they say where the run stopped, until the next start
// runs them. A run stopped after an operation that did not fail, or one
// that was cancelled, marks nothing; nor does a run mark an operation
// queued after it began, which it was never to run.
TEST_F(OperationManagerTest, ARunStoppedAtAFailureMarksWhatItLeftWaiting) {
  const struct {
    const char* name;
    EResultCode result;
    bool marked;
  } cases[] = {{"failed", resIOError, true}, {"completed", resOK, false}, {"cancelled", resCancelled, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedOperation* restore = add(RepairRestore);
    restore->failAtLastTick = c.result;
    ScriptedOperation* later = add(DiagnosticSequentialRead);
    ScriptedOperation* queuedMeanwhile = nullptr;
    observer.refuseFinish = restore->getId();
    observer.onStarted = [&](const std::string&) {
      if (queuedMeanwhile == nullptr) queuedMeanwhile = add(BenchmarkSequentialRead);
    };
    manager.start();
    pollUntilIdle(manager);
    observer.onStarted = nullptr;
    ASSERT_EQ(restore->getStatus().state, c.result == resOK ? Completed : Failed);
    ASSERT_EQ(later->getStatus().state, Pending);
    ASSERT_NE(queuedMeanwhile, nullptr);
    EXPECT_EQ(later->getStatus().runStopped, c.marked);
    if (c.marked) {
      EXPECT_EQ(later->getStatus().runStoppedAt, RepairRestore);
    }
    EXPECT_FALSE(queuedMeanwhile->getStatus().runStopped);
    Translation::VariableSet vars;
    addStatusVariables(later->getStatus(), vars);
    EXPECT_EQ(vars.get("OperationStatusRunStoppedAt"), c.marked ? "RepairRestore" : "");

    // The next start clears the mark and runs what waited.
    observer.refuseFinish.clear();
    manager.start();
    EXPECT_FALSE(later->getStatus().runStopped);
    pollUntilIdle(manager);
    EXPECT_EQ(later->getStatus().state, Completed);
    EXPECT_FALSE(later->getStatus().runStopped);
  }
}

// What a run stopped at leaves waiting says why, where more is known than a
// failure: an operation's device no longer listed kept the whole run from
// beginning, those before it waiting too; the medium of the backup the run
// stopped at had changed since it was queued, or its node held none at all
// (0 bytes: a card pulled, a loop device detached).
TEST_F(OperationManagerTest, WhatARunLeftWaitingSaysWhyItStopped) {
  FakeLogicalDevice* volume = devices.addVolume("p2");
  volume->diskSequence = 7;
  rawDevices.setDiskSequence(devices.path("p2"), 7);
  devices.addVolume("p3");
  const struct {
    const char* name;
    EOperationType stopperType;
    const char* stopperDevice;
    std::function<void()> change;
    const char* gone;
    const char* changed;
    const char* noMedium;
  } cases[] = {
      {"device gone", DiagnosticSequentialRead, "gone", [] {}, "true", "", ""},
      {"medium changed", RepairBackup, "p2", [&] { rawDevices.setDiskSequence(devices.path("p2"), 8); }, "", "p2",
       ""},
      {"medium taken out", RepairBackup, "p3", [&] { std::filesystem::resize_file(devices.path("p3"), 0); }, "",
       "p3", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedOperation* before = add(DiagnosticSequentialRead);
    ScriptedOperation* stopper = add(c.stopperType, c.stopperDevice);
    ScriptedOperation* after = add(BenchmarkSequentialRead);
    c.change();
    // As the main window does after a backup that failed.
    observer.refuseFinish = stopper->getId();
    manager.start();
    pollUntilIdle(manager);
    ASSERT_EQ(stopper->getStatus().state, Failed);
    ASSERT_EQ(stopper->getStatus().result, resNotReady);
    const bool begun = c.gone[0] == '\0';
    EXPECT_EQ(before->getStatus().state, begun ? Completed : Pending);
    for (ScriptedOperation* waiting : {before, after}) {
      if (waiting->getStatus().state != Pending) continue;
      EXPECT_TRUE(waiting->getStatus().runStopped);
      Translation::VariableSet vars;
      addStatusVariables(waiting->getStatus(), vars);
      EXPECT_EQ(vars.get("OperationStatusRunStoppedAt"), getOperationTypeName(c.stopperType));
      EXPECT_EQ(vars.get("OperationStatusRunStoppedGone"), c.gone);
      EXPECT_EQ(vars.get("OperationStatusRunStoppedChanged"), c.changed);
      EXPECT_EQ(vars.get("OperationStatusRunStoppedNoMedium"), c.noMedium);
      EXPECT_EQ(vars.get("OperationStatusRunStoppedNotAsked"), "");
    }
    observer.refuseFinish.clear();
    manager.start();
    pollUntilIdle(manager);
    EXPECT_EQ(after->getStatus().state, Completed);
    EXPECT_FALSE(after->getStatus().runStopped);
  }
}

// Where no asking program may run, Start's check asks no device and
// answers each with the program that may not run (resAccessDenied). Refused
// at Start for that, a wipe and a backup end without the run opening their
// devices, each keeping which program may not run and why; what the
// backup's failure left waiting says that the backup was refused so, not
// that it failed.
TEST_F(OperationManagerTest, WhatNoAskerCouldCheckEndsUntouchedAndSaysWhichProgramMayNotRunAndWhy) {
  devices.addVolume("w");
  devices.addVolume("b");
  ScriptedOperation* wipe = add(RepairWipe, "w");
  ScriptedOperation* backup = add(RepairBackup, "b");
  ScriptedOperation* waiting = add(RepairFormat);
  const auto asker =
      Platform::AskingProgramFile::refuse("/opt/q&a/libexec/qiv/qiv-ask", Platform::arWritable, "/opt/q&a/libexec");
  rawDevices.setAskingProgram(asker);
  const std::vector<ScriptedOperation*> checked{wipe, backup, waiting};
  std::vector<std::pair<const Operation*, const QivDevice*>> queued;
  for (ScriptedOperation* operation : checked) {
    queued.emplace_back(operation, devices.findDevice(operation->getDeviceID()));
  }
  std::unique_ptr<OperationManager::MediumChecks> checks = manager.beginMediumChecks(queued);
  ASSERT_TRUE(checks->collect(-1));
  for (size_t k = 0; k < checked.size(); ++k) {
    const OperationManager::MediumChecks::Answer answer = checks->answer(k);
    EXPECT_EQ(answer.result, resAccessDenied);
    EXPECT_EQ(answer.refusedAsker, asker);
    // As the main window does once the user agreed.
    checked[k]->setRefusedAtStart(answer.result, "", answer.refusedAsker);
  }
  observer.refuseFinish = backup->getId();
  manager.start();
  pollUntilIdle(manager);
  for (ScriptedOperation* refused : {wipe, backup}) {
    const OperationStatus status = refused->getStatus();
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resAccessDenied);
    EXPECT_FALSE(status.ran);
    EXPECT_EQ(status.refusedAsker, asker);
    Translation::VariableSet vars;
    addStatusVariables(status, vars);
    EXPECT_EQ(vars.get("OperationStatusAskerRefusal"), "arWritable");
    EXPECT_EQ(vars.get("OperationStatusAskerRefusedPath"), "/opt/q&a/libexec");
  }
  EXPECT_TRUE(journal.lines().empty());
  EXPECT_TRUE(rawDevices.getCalls().empty());
  const OperationStatus left = waiting->getStatus();
  ASSERT_EQ(left.state, Pending);
  EXPECT_TRUE(left.runStopped);
  Translation::VariableSet vars;
  addStatusVariables(left, vars);
  EXPECT_EQ(vars.get("OperationStatusRunStoppedAt"), "RepairBackup");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedNotAsked"), "true");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedChanged"), "");
  EXPECT_EQ(vars.get("OperationStatusAskerRefusal"), "");
}

// A backup Start refused did not fail: it never ran, whatever Start refused
// it for (its device, or its image's folder, did not answer in time; its
// node was not the listed device; its device could not be checked at all).
// What the run it stopped left waiting on another device says that it was
// refused, and why, and so does the write of its own device behind it that
// it ended, whose data was simply not saved. A backup that failed is said
// to have failed.
TEST_F(OperationManagerTest, WhatARefusedBackupStoppedOrEndedSaysItWasRefusedAndWhy) {
  devices.addVolume("b");
  const auto asker =
      Platform::AskingProgramFile::refuse("/opt/qiv/libexec/qiv/qiv-ask", Platform::arWritable, "/opt/qiv/libexec");
  const struct {
    const char* name;
    EResultCode refused;
    const char* notTheDevice;
    bool asker;
    bool imageFile;
    const char* said;
  } cases[] = {
      {"device did not answer", resTimeout, "", false, false, "Unanswered"},
      {"image folder did not answer", resTimeout, "", false, true, "ImageUnanswered"},
      {"not the device", resNotReady, "b", false, false, "NotTheDevice"},
      {"no asker", resAccessDenied, "", true, false, "NotChecked"},
      {"failed", resOK, "", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedOperation* backup = add(RepairBackup, "b");
    ScriptedOperation* wipe = add(RepairWipe, "b");
    ScriptedOperation* restore = add(RepairRestore);
    if (c.refused == resOK) {
      backup->failAtLastTick = resIOError;
    } else {
      // As the main window does once the user agreed.
      backup->setRefusedAtStart(c.refused, c.notTheDevice, c.asker ? asker : nullptr, c.imageFile);
    }
    // As the main window does after a backup that did not complete.
    observer.refuseFinish = backup->getId();
    manager.start();
    pollUntilIdle(manager);
    ASSERT_EQ(backup->getStatus().state, Failed);
    EXPECT_EQ(backup->getStatus().ran, c.refused == resOK);
    ASSERT_EQ(restore->getStatus().state, Pending);
    Translation::VariableSet waiting;
    addStatusVariables(restore->getStatus(), waiting);
    EXPECT_EQ(waiting.get("OperationStatusRunStoppedAt"), "RepairBackup");
    EXPECT_EQ(waiting.get("OperationStatusRunStoppedRefused"), c.said);
    ASSERT_EQ(wipe->getStatus().state, Failed);
    Translation::VariableSet ended;
    addStatusVariables(wipe->getStatus(), ended);
    EXPECT_EQ(ended.get("OperationStatusBackupIncomplete"), "true");
    EXPECT_EQ(ended.get("OperationStatusBackupRefused"), c.said);
    observer.refuseFinish.clear();
    for (ScriptedOperation* operation : {backup, wipe, restore}) manager.removeOperation(operation->getId());
  }
}

// Start asks each queued operation's device what the run will ask when it
// opens it, the same way: whether the medium queued answers, another one
// (another disk sequence, another size), or none, its node gone. What it
// finds is what the run then finds, and it leaves nothing open.
TEST_F(OperationManagerTest, TheCheckBeforeAStartFindsWhatTheRunWill) {
  const struct {
    const char* name;
    std::function<void(const std::string& node)> change;
    EResultCode result;
    bool answers;
  } cases[] = {
      {"the medium queued", [](const std::string&) {}, resOK, true},
      {"another medium", [&](const std::string& node) { rawDevices.setDiskSequence(node, 8); }, resNotReady, true},
      {"another size", [](const std::string& node) { std::filesystem::resize_file(node, 16 * 512); }, resNotReady,
       true},
      {"no node", [](const std::string& node) { std::filesystem::remove(node); }, resNotFound, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "m" + std::to_string(n++);
    devices.addVolume(name)->diskSequence = 7;
    rawDevices.setDiskSequence(devices.path(name), 7);
    ScriptedOperation* read = add(DiagnosticSequentialRead, name);
    c.change(devices.path(name));
    DeviceIdentity now;
    EXPECT_EQ(manager.checkMedium(*read, *devices.findDevice("id:" + name), now), c.result);
    EXPECT_EQ(now.known, c.answers);
    EXPECT_EQ(rawDevices.getOpenCount(), 0u);
    manager.start();
    pollUntilIdle(manager);
    const OperationStatus ran = read->getStatus();
    EXPECT_EQ(ran.state, c.result == resOK ? Completed : Failed);
    EXPECT_EQ(ran.result, c.result);
    EXPECT_EQ(ran.changedDevice, c.result == resNotReady ? name : "");
    EXPECT_EQ(ran.changedNow.bytes, c.result == resNotReady ? now.bytes : 0u);
    EXPECT_EQ(ran.changedNow.diskSequence, c.result == resNotReady ? now.diskSequence : 0u);
  }
}

// Devices whose open waits on the hardware (a drive checking its medium, a
// disk that does not answer) hold the child that checks them, not the one
// who asked: together they cost one time, past which they answer
// resTimeout, and the devices beside them answer at once. Refused at Start
// for them, their operations end without the run touching the devices; the
// others run.
TEST_F(OperationManagerTest, TheCheckBeforeAStartGivesUpOnDevicesThatDoNotAnswerInOneTime) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  const std::vector<std::string> names{"a", "b", "c", "d"};
  const std::set<std::string> stalled{"b", "c"};
  for (const std::string& name : names) devices.addVolume(name);
  for (const std::string& name : stalled) rawDevices.setOpenWaitsWhile(devices.path(name), flag);
  std::vector<ScriptedOperation*> reads;
  std::vector<std::pair<const Operation*, const QivDevice*>> queued;
  for (const std::string& name : names) {
    reads.push_back(add(DiagnosticSequentialRead, name));
    queued.emplace_back(reads.back(), devices.findDevice("id:" + name));
  }
  // Long enough for a busy machine to make the child; one after another,
  // the two would take twice as long.
  const int time = 3000;
  manager.setMediumCheckTime(time);
  const auto began = std::chrono::steady_clock::now();
  std::unique_ptr<OperationManager::MediumChecks> checks = manager.beginMediumChecks(queued);
  // Those that answer are in while the others still stall.
  ASSERT_FALSE(checks->collect(0));
  for (int i = 0; i < 6000 && !(checks->answer(0).now.known && checks->answer(3).now.known); ++i) {
    ASSERT_FALSE(checks->collect(10));
  }
  ASSERT_TRUE(checks->collect(-1));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count(),
            2 * time);
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const bool answers = stalled.count(names[k]) == 0;
    EXPECT_EQ(checks->answer(k).result, answers ? resOK : resTimeout);
    EXPECT_EQ(checks->answer(k).now.known, answers);
    if (!answers) reads[k]->setRefusedAtStart(resTimeout);
  }
  manager.start();
  pollUntilIdle(manager);
  const std::vector<std::string>& calls = rawDevices.getCalls();
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const bool answers = stalled.count(names[k]) == 0;
    EXPECT_EQ(reads[k]->getStatus().state, answers ? Completed : Failed);
    EXPECT_EQ(reads[k]->getStatus().result, answers ? resOK : resTimeout);
    EXPECT_EQ(reads[k]->getStatus().ran, answers);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open " + devices.path(names[k]) + " ro"), answers ? 1 : 0);
  }
  unlink(flag.c_str());
}

// The main window keeps Start's check while the program ends, and may let
// it go after the manager: the check that still waits on a device then
// ends cleanly, also once an earlier check has given a device up.
TEST_F(OperationManagerTest, TheCheckBeforeAStartEndsCleanlyAfterItsManager) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  rawDevices.setOpenWaitsWhile(devices.path("v"), flag);
  ScriptedOperation* read = add(DiagnosticSequentialRead);
  const std::vector<std::pair<const Operation*, const QivDevice*>> queued{{read, devices.findDevice("id:v")}};
  auto owner = std::make_unique<OperationManager>(&diskTool, &rawDevices);
  owner->setMediumCheckTime(300);
  std::unique_ptr<OperationManager::MediumChecks> checks = owner->beginMediumChecks(queued);
  ASSERT_TRUE(checks->collect(-1));
  EXPECT_EQ(checks->answer(0).result, resTimeout);
  unlink(flag.c_str());
  // Asked again once the child given up on has ended; until then it is not.
  owner->setMediumCheckTime(600000);
  for (int i = 0; i < 6000; ++i) {
    checks = owner->beginMediumChecks(queued);
    ASSERT_TRUE(checks->collect(-1));
    if (checks->answer(0).result == resOK) break;
    usleep(10000);
  }
  EXPECT_EQ(checks->answer(0).result, resOK);
  writeWholeFile(flag, "");
  checks = owner->beginMediumChecks(queued);
  EXPECT_FALSE(checks->collect(0));
  owner.reset();
  checks.reset();
  unlink(flag.c_str());
}

TEST_F(OperationManagerTest, RefusedStartRunsNothing) {
  ScriptedOperation* first = add(DiagnosticSequentialWrite);
  ScriptedOperation* second = add(DiagnosticSequentialRead);
  observer.refuseStart = first->getId();
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"started " + first->getId(),
                                                    "finished " + first->getId(), "all"}));
  // Cancelled before it started: ended, never shown as still preparing.
  EXPECT_EQ(first->getStatus().state, Failed);
  EXPECT_EQ(first->getStatus().result, resCancelled);
  EXPECT_FALSE(first->getStatus().started);
  EXPECT_EQ(second->getStatus().state, Pending);
  EXPECT_TRUE(journal.lines().empty());
}

TEST_F(OperationManagerTest, StartWithNothingPending) {
  manager.start();
  EXPECT_TRUE(manager.isRunning());
  manager.poll();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"all"}));
}

TEST_F(OperationManagerTest, MissingDeviceFailsThatOperationAndStartsNothing) {
  ScriptedOperation* before = add(DiagnosticSequentialRead);
  ScriptedOperation* missing = add(DiagnosticSequentialRead, "gone");
  ScriptedOperation* after = add(DiagnosticSequentialRead);
  manager.start();
  manager.poll();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"all"}));
  EXPECT_EQ(missing->getStatus().state, Failed);
  EXPECT_EQ(missing->getStatus().result, resNotReady);
  EXPECT_EQ(before->getStatus().state, Pending);
  EXPECT_EQ(after->getStatus().state, Pending);
  EXPECT_TRUE(journal.lines().empty());
}

TEST_F(OperationManagerTest, CancelDuringTicks) {
  ScriptedOperation* endless = add(DiagnosticSequentialRead);
  endless->tickForever = true;
  ScriptedOperation* next = add(DiagnosticSequentialRead);
  manager.start();
  pollUntil(manager, [&] { return endless->getStatus().ioByteCount > 0; });
  manager.cancel();
  // The worker has ended, but the manager keeps it until the next poll.
  EXPECT_TRUE(manager.isRunning());
  EXPECT_EQ(endless->getStatus().state, Failed);
  EXPECT_EQ(endless->getStatus().result, resCancelled);
  EXPECT_EQ(next->getStatus().state, Pending);
  EXPECT_EQ(rawDevices.getOpenCount(), 0u);
  // Every entry of the batch is remounted, the one that never ran too.
  EXPECT_EQ(diskTool.getCalls(),
            (std::vector<std::string>{"mount " + devices.path("v"), "mount " + devices.path("v")}));
  manager.poll();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"started " + endless->getId(),
                                                    "finished " + endless->getId(), "all"}));
  EXPECT_EQ(journal.lines().back(), "finalize v");
}

// A cancel that comes while the first start waits leaves the finish of that
// operation in the event slot. It must not pass for a start, and the next run
// must not begin inside the stale operation.
TEST_F(OperationManagerTest, CancelWhileAStartWaits) {
  ScriptedOperation* first = add(DiagnosticSequentialRead);
  ScriptedOperation* second = add(DiagnosticSequentialRead);
  manager.start();
  manager.cancel();
  manager.poll();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"all"}));
  EXPECT_EQ(first->getStatus().state, Failed);
  EXPECT_EQ(first->getStatus().result, resCancelled);
  EXPECT_FALSE(first->getStatus().started);
  EXPECT_EQ(second->getStatus().state, Pending);
  EXPECT_TRUE(journal.lines().empty());

  observer.events.clear();
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(handshakes(), (std::vector<std::string>{"started " + second->getId(),
                                                    "finished " + second->getId(), "all"}));
  EXPECT_EQ(second->getStatus().state, Completed);
  EXPECT_TRUE(second->getStatus().started);
  EXPECT_EQ(first->getStatus().state, Failed);
}

TEST_F(OperationManagerTest, OperationAddedDuringARunWaitsForTheNextStart) {
  add(DiagnosticSequentialRead);
  ScriptedOperation* added = nullptr;
  observer.onStarted = [&](const std::string&) {
    if (added == nullptr) added = add(DiagnosticSequentialRead);
  };
  manager.start();
  pollUntilIdle(manager);
  ASSERT_NE(added, nullptr);
  EXPECT_NE(std::find(observer.events.begin(), observer.events.end(), "added " + added->getId()),
            observer.events.end());
  EXPECT_EQ(added->getStatus().state, Pending);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(added->getStatus().state, Completed);
}

TEST_F(OperationManagerTest, RemovalOnlyOutsideARun) {
  ScriptedOperation* operation = add(DiagnosticSequentialRead);
  operation->tickForever = true;
  const std::string id = operation->getId();
  manager.start();
  manager.removeOperation(id);
  EXPECT_EQ(manager.findOperation(id), operation);
  manager.cancel();
  pollUntilIdle(manager);

  bool goneBeforeCallback = false;
  size_t linesAtCallback = 0;
  struct RemovalObserver : RecordingObserver {
    std::function<void()> onRemoved;
    void operationRemoved(const std::string& removed) override {
      RecordingObserver::operationRemoved(removed);
      onRemoved();
    }
  } removal;
  removal.onRemoved = [&] {
    goneBeforeCallback = manager.findOperation(id) == nullptr;
    linesAtCallback = journal.lines().size();
  };
  manager.addHandler(&removal);
  manager.removeOperation("ID-unknown");
  manager.removeOperation(id);
  manager.removeHandler(&removal);
  EXPECT_EQ(removal.events, (std::vector<std::string>{"removed " + id}));
  EXPECT_TRUE(goneBeforeCallback);
  // Deleted only after the observers heard of it.
  EXPECT_EQ(journal.lines().size(), linesAtCallback + 1);
  EXPECT_EQ(journal.lines().back(), "destroyed v");
  EXPECT_EQ(manager.getOperationCount(), 0);
}

TEST_F(OperationManagerTest, OperationsInIdentifierOrder) {
  ScriptedOperation* first = add(RepairBackup);
  ScriptedOperation* second = add(RepairBackup);
  EXPECT_EQ(manager.getOperationCount(), 2);
  EXPECT_EQ(manager.getOperation(0), first);
  EXPECT_EQ(manager.getOperation(1), second);
  EXPECT_EQ(manager.getOperation(-1), nullptr);
  EXPECT_EQ(manager.getOperation(2), nullptr);
  EXPECT_EQ(manager.findOperation(second->getId()), second);
  EXPECT_EQ(manager.findOperation("ID"), nullptr);
}

// A backup that did not complete leaves the device's data unsaved: the
// writes queued behind it on that device end instead of running, now or on
// the next start. Reads, earlier operations and other devices are untouched.
TEST_F(OperationManagerTest, IncompleteBackupEndsTheWritesQueuedBehindIt) {
  enum Ending { FailingTick, CancelDuringTicks, CancelBeforeStart };
  for (Ending ending : {FailingTick, CancelDuringTicks, CancelBeforeStart}) {
    SCOPED_TRACE(ending);
    devices.addVolume("w" + std::to_string(ending));
    const std::string other = "w" + std::to_string(ending);
    ScriptedOperation* backup = add(RepairBackup);
    ScriptedOperation* wipe = add(RepairWipe);
    ScriptedOperation* read = add(DiagnosticSequentialRead);
    ScriptedOperation* format = add(RepairFormat);
    ScriptedOperation* elsewhere = add(RepairRestore, other);
    bool writeRan = false;
    for (ScriptedOperation* write : {wipe, format}) write->onPrepare = [&] { writeRan = true; };
    if (ending == FailingTick) backup->failAtLastTick = resIOError;
    if (ending == CancelDuringTicks) backup->tickForever = true;
    manager.start();
    if (ending == CancelDuringTicks) {
      pollUntil(manager, [&] { return backup->getStatus().ioByteCount > 0; });
    }
    if (ending != FailingTick) manager.cancel();
    pollUntilIdle(manager);

    EXPECT_NE(backup->getStatus().state, Completed);
    for (ScriptedOperation* ended : {wipe, format}) {
      EXPECT_EQ(ended->getStatus().state, Failed);
      EXPECT_EQ(ended->getStatus().result, resCancelled);
    }
    // The observer accepted the failed backup's finish, so the run went on:
    // the read ran, the ended writes did not.
    EXPECT_EQ(read->getStatus().state, ending == FailingTick ? Completed : Pending);
    EXPECT_EQ(elsewhere->getStatus().state, ending == FailingTick ? Completed : Pending);
    EXPECT_EQ(rawDevices.getOpenCount(), 0u);

    // The next start runs only what is still pending.
    manager.start();
    pollUntilIdle(manager);
    EXPECT_EQ(wipe->getStatus().state, Failed);
    EXPECT_EQ(format->getStatus().result, resCancelled);
    EXPECT_EQ(read->getStatus().state, Completed);
    EXPECT_EQ(elsewhere->getStatus().state, Completed);
    EXPECT_FALSE(writeRan);
  }
}

// The backup's device is gone at start: nothing runs, and the wipe must not
// run on a later start either, when the device may be back.
TEST_F(OperationManagerTest, BackupOfAMissingDeviceEndsItsWrites) {
  ScriptedOperation* read = add(DiagnosticSequentialRead);
  ScriptedOperation* backup = add(RepairBackup, "gone");
  ScriptedOperation* wipe = add(RepairWipe, "gone");
  ScriptedOperation* otherBackup = add(RepairBackup);
  ScriptedOperation* otherWipe = add(RepairWipe);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(backup->getStatus().result, resNotReady);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resCancelled);
  // The backups that did not get to run leave their writes pending.
  for (ScriptedOperation* pending : {read, otherBackup, otherWipe}) {
    EXPECT_EQ(pending->getStatus().state, Pending);
  }
}

// The backup was of the medium it was queued for: a write queued for
// another medium that took the node since is not kept from its device by
// that backup's end, while one queued for the same medium is.
TEST_F(OperationManagerTest, AnIncompleteBackupEndsOnlyTheWritesQueuedForItsMedium) {
  FakeLogicalDevice* volume = devices.addVolume("p2");
  volume->diskSequence = 7;
  rawDevices.setDiskSequence(devices.path("p2"), 7);
  ScriptedOperation* backup = add(RepairBackup, "p2");
  ScriptedOperation* sameMedium = add(RepairWipe, "p2");
  // Another medium now answers to the node, and is listed.
  volume->diskSequence = 8;
  rawDevices.setDiskSequence(devices.path("p2"), 8);
  ScriptedOperation* otherMedium = add(RepairWipe, "p2");
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(backup->getStatus().state, Failed);
  EXPECT_EQ(sameMedium->getStatus().result, resCancelled);
  EXPECT_TRUE(sameMedium->getStatus().backupIncomplete);
  EXPECT_FALSE(otherMedium->getStatus().backupIncomplete);
  EXPECT_EQ(otherMedium->getStatus().state, Completed);
}

TEST_F(OperationManagerTest, CompletedBackupLeavesTheWritesToRun) {
  add(DiagnosticSequentialWrite);
  ScriptedOperation* backup = add(RepairBackup);
  ScriptedOperation* wipe = add(RepairWipe);
  manager.start();
  pollUntilIdle(manager);
  EXPECT_EQ(backup->getStatus().state, Completed);
  EXPECT_EQ(wipe->getStatus().state, Completed);
}

TEST(OperationManagerLifetime, DestructorStopsTheWorkerBeforeDeletingOperations) {
  DeviceFixture devices;
  devices.addVolume("v");
  Journal journal;
  Platform::RecordingDiskTool diskTool;
  Platform::RecordingRawDevices rawDevices;
  {
    OperationManager manager(&diskTool, &rawDevices);
    ScriptedOperation* endless = new ScriptedOperation(DiagnosticSequentialRead, "v", &journal);
    endless->tickForever = true;
    manager.addOperation(endless);
    manager.start();
    for (int i = 0; i < 200000 && endless->getStatus().ioByteCount == 0; ++i) {
      manager.poll();
      usleep(200);
    }
  }
  const std::vector<std::string> lines = journal.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "finalize v");
  EXPECT_EQ(lines.back(), "destroyed v");
  EXPECT_EQ(rawDevices.getOpenCount(), 0u);
}

// An operation names the device it ran on for good: what a later write or
// rescan makes of the device (its label, its mounts, its icon) reaches only
// the operations that still wait. One whose device was gone when it ended
// goes on naming it as it was queued, and as gone, also once the device
// comes back.
TEST_F(OperationManagerTest, AnOperationKeepsItsDeviceAsItWasWhenItLeftTheQueue) {
  FakeLogicalDevice* volume = devices.addVolume("data");
  volume->volumeLabel = "QIVDATA";
  volume->mountPoints = {"/mnt/qivdata"};
  devices.icons["id:data"] = "UI/Graphics/Devices/Volume";
  const auto named = [](const Operation* operation) {
    Translation::VariableSet vars;
    const bool listed = operation->getVariables(vars);
    return std::string(listed ? "" : "gone ") + vars.get("VolumeLabel") + " " +
           vars.get("MountPoint0") + " " + operation->getDeviceIconName();
  };
  ScriptedOperation* backup = add(RepairBackup, "data");
  EXPECT_EQ(named(backup), "QIVDATA /mnt/qivdata UI/Graphics/Devices/Volume");
  manager.start();
  pollUntilIdle(manager);
  ASSERT_EQ(backup->getStatus().state, Completed);

  ScriptedOperation* waiting = add(DiagnosticSequentialRead, "data");
  // A restore of another image, and the rescan after it.
  volume->volumeLabel = "BENCHVOL";
  volume->mountPoints.clear();
  devices.icons["id:data"] = "UI/Graphics/Devices/Other";
  EXPECT_EQ(named(backup), "QIVDATA /mnt/qivdata UI/Graphics/Devices/Volume");
  EXPECT_EQ(named(waiting), "BENCHVOL  UI/Graphics/Devices/Other");
  manager.start();
  pollUntilIdle(manager);
  volume->volumeLabel = "LATER";
  EXPECT_EQ(named(waiting), "BENCHVOL  UI/Graphics/Devices/Other");
  EXPECT_EQ(named(backup), "QIVDATA /mnt/qivdata UI/Graphics/Devices/Volume");

  ScriptedOperation* lost = add(DiagnosticSequentialRead, "data");
  devices.unlist("data");
  manager.start();
  pollUntilIdle(manager);
  ASSERT_EQ(lost->getStatus().result, resNotReady);
  devices.relist("data");
  EXPECT_EQ(named(lost), "gone LATER  UI/Graphics/Devices/Other");
  EXPECT_EQ(named(backup), "QIVDATA /mnt/qivdata UI/Graphics/Devices/Volume");
}
