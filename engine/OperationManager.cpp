#include "OperationManager.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "DeviceLookup.h"
#include "DiskTool.h"
#include "Log.h"
#include "OperationThread.h"
#include "QivDevice.h"
#include "RawDevices.h"
#include "Threads.h"

OperationManager::OperationManager(Platform::DiskTool* diskTool, Platform::RawDevices* rawDevices)
    : FDiskTool(diskTool), FRawDevices(rawDevices) {
  if (FDiskTool == nullptr) {
    FOwnDiskTool.reset(new Platform::LinuxDiskTool());
    FDiskTool = FOwnDiskTool.get();
  }
  if (FRawDevices == nullptr) {
    FOwnRawDevices.reset(new Platform::LinuxRawDevices());
    FRawDevices = FOwnRawDevices.get();
  }
}

OperationManager::~OperationManager() {
  if (FThread != nullptr) {
    FThread->requestCancel();
    FThread->join();
    deleteThread();
  }
  for (auto& entry : FOperations) delete entry.second;
  FOperations.clear();
  FHandlers.clear();
}

template <typename Call>
void OperationManager::forEachHandler(Call call) {
  const std::vector<OperationManagerEventHandler*> handlers(FHandlers.begin(), FHandlers.end());
  for (OperationManagerEventHandler* handler : handlers) {
    if (FHandlers.count(handler) != 0) call(handler);
  }
}

void OperationManager::addHandler(OperationManagerEventHandler* handler) {
  FHandlers.insert(handler);
}

void OperationManager::removeHandler(OperationManagerEventHandler* handler) {
  FHandlers.erase(handler);
}

void OperationManager::addOperation(Operation* operation) {
  // The disk the user chose is the one listed now; the worker holds every
  // open of the device to it.
  operation->recordQueuedDevice();
  const std::string id = operation->getId();
  FOperations[id] = operation;
  forEachHandler([&](OperationManagerEventHandler* handler) { handler->operationAdded(id); });
}

void OperationManager::removeOperation(const std::string& id) {
  if (FThread != nullptr) return;
  auto found = FOperations.find(id);
  if (found == FOperations.end()) return;
  Operation* operation = found->second;
  FOperations.erase(found);
  forEachHandler([&](OperationManagerEventHandler* handler) { handler->operationRemoved(id); });
  delete operation;
}

Operation* OperationManager::findOperation(const std::string& id) const {
  auto found = FOperations.find(id);
  return found == FOperations.end() ? nullptr : found->second;
}

int OperationManager::getOperationCount() const { return static_cast<int>(FOperations.size()); }

Operation* OperationManager::getOperation(int index) const {
  if (index < 0 || index >= getOperationCount()) return nullptr;
  return std::next(FOperations.begin(), index)->second;
}

bool OperationManager::hasPendingOperation() const {
  for (const auto& entry : FOperations) {
    if (entry.second->getStatus().state == Pending) return true;
  }
  return false;
}

OperationManager::MediumChecks::MediumChecks(
    std::vector<std::string> paths, std::vector<DeviceIdentity> expected,
    std::unique_ptr<Platform::ChildQuestions> questions,
    std::vector<std::unique_ptr<Threads::DetachedTask<OperationBackupRestore::ImageLook>>> looks,
    Clock::time_point deadline)
    : FPaths(std::move(paths)),
      FExpected(std::move(expected)),
      FQuestions(std::move(questions)),
      FLooks(std::move(looks)),
      FDeadline(deadline) {}

bool OperationManager::MediumChecks::looksDone() const {
  if (Clock::now() >= FDeadline) return true;
  for (const auto& look : FLooks) {
    if (look != nullptr && !look->finished()) return false;
  }
  return true;
}

bool OperationManager::MediumChecks::collect(int milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (!FQuestions->collect(milliseconds)) return false;
  // A look waits on a thread nobody joins: its end is looked for, at most
  // until the time runs out.
  while (!looksDone()) {
    if (milliseconds >= 0 && Clock::now() >= until) return false;
    Utils::sleep(5);
  }
  if (FLogged) return true;
  FLogged = true;
  for (size_t index = 0; index < FLooks.size(); ++index) {
    FImages.push_back(FLooks[index] != nullptr ? FLooks[index]->result() : nullptr);
    if (FLooks[index] != nullptr && FImages.back() == nullptr) {
      LOG_GLOBAL(Log::llWarning) << "The folder of the image file of the backup of " << FPaths[index]
                                 << " did not answer the check before the start in time";
    }
  }
  for (size_t index = 0; index < FPaths.size(); ++index) {
    const Answer found = answer(index);
    if (found.result == resTimeout) {
      LOG_GLOBAL(Log::llWarning) << FPaths[index] << " did not answer the check before the start in time";
    } else if (found.notTheDevice) {
      LOG_GLOBAL(Log::llWarning) << "The check before the start found " << FPaths[index]
                                 << " not to be the listed device";
    } else if (found.result != resOK) {
      LOG_GLOBAL(Log::llWarning) << "The check before the start found " << FPaths[index] << ": "
                                 << getResultCodeName(found.result) << ", " << found.now.bytes << " bytes, disk sequence "
                                 << found.now.diskSequence << ", start " << found.now.start;
    }
  }
  return true;
}

OperationManager::MediumChecks::Answer OperationManager::MediumChecks::answer(size_t index) const {
  // As OperationThread::openMedium judges what the node answers, once it
  // is known to be the device.
  Answer found;
  Platform::MediumAnswer told;
  if (FQuestions->state(index) == Platform::ChildQuestions::Failed) {
    found.result = resInternalError;
    // Nothing may ask it: it cannot be checked, so it is refused.
    if (FQuestions->failure(index) == Platform::ChildQuestions::NotAsked) {
      found.result = resAccessDenied;
      found.refusedAsker = FQuestions->program();
    }
  }
  if (index < FImages.size() && FLooks[index] != nullptr) {
    found.image = FImages[index];
    found.imageUnanswered = found.image == nullptr;
  }
  if (FQuestions->state(index) != Platform::ChildQuestions::Answered ||
      !Platform::MediumAnswer::decode(FQuestions->answer(index), told)) {
    return found;
  }
  if (told.notTheDevice) {
    // No device of the list is behind the node, as for a node whose
    // device has gone (ENXIO, ENODEV).
    found.result = resNotReady;
    found.notTheDevice = true;
  } else if (told.openError != 0) {
    found.result = resultFromErrno(told.openError);
  } else if (told.identityError != 0) {
    found.result = resultFromErrno(told.identityError);
  } else {
    found.now.known = true;
    found.now.bytes = told.bytes;
    found.now.diskSequence = told.diskSequence;
    found.now.start = told.start;
    found.result = isSameDevice(FExpected[index], found.now) ? resOK : resNotReady;
  }
  return found;
}

std::unique_ptr<OperationManager::MediumChecks> OperationManager::beginMediumChecks(
    const std::vector<std::pair<const Operation*, const QivDevice*>>& queued) {
  using Look = Threads::DetachedTask<OperationBackupRestore::ImageLook>;
  const auto deadline = MediumChecks::Clock::now() + std::chrono::milliseconds(FMediumCheckTime);
  std::vector<std::string> paths;
  std::vector<Platform::MediumNode> nodes;
  std::vector<DeviceIdentity> expected;
  std::vector<std::unique_ptr<Look>> looks;
  for (const auto& entry : queued) {
    paths.push_back(entry.second->getUniquePath());
    nodes.push_back({paths.back(), static_cast<dev_t>(entry.second->getDeviceNumber())});
    expected.push_back(entry.first->getDeviceIdentity());
    const auto* backup = dynamic_cast<const OperationBackupRestore*>(entry.first);
    looks.emplace_back(nullptr);
    if (backup != nullptr && backup->getType() == RepairBackup) {
      looks.back().reset(new Look([path = backup->getFileName()] { return OperationBackupRestore::lookAtImage(path); }));
    }
  }
  std::unique_ptr<Platform::ChildQuestions> questions = FRawDevices->askMedia(nodes, FMediumCheckTime, FCheckAskers);
  return std::unique_ptr<MediumChecks>(
      new MediumChecks(std::move(paths), std::move(expected), std::move(questions), std::move(looks), deadline));
}

EResultCode OperationManager::checkMedium(const Operation& operation, const QivDevice& device,
                                          DeviceIdentity& now) {
  std::unique_ptr<MediumChecks> checks = beginMediumChecks({{&operation, &device}});
  checks->collect(-1);
  const MediumChecks::Answer found = checks->answer(0);
  now = found.now;
  return found.result;
}

void OperationManager::start() {
  if (FThread != nullptr) return;
  std::vector<std::string> backups;
  std::vector<std::string> resumed;
  FRunIds.clear();
  for (const auto& entry : FOperations) {
    Operation* operation = entry.second;
    OperationStatus status = operation->getStatus();
    if (status.state != Pending) continue;
    FRunIds.push_back(entry.first);
    if (operation->getType() == RepairBackup) backups.push_back(entry.first);
    // A new run: what the last one left waiting is no longer why it waits.
    if (status.runStopped) {
      status.runStopped = false;
      operation->setStatus(status);
      resumed.push_back(entry.first);
    }
  }
  for (const std::string& id : resumed) {
    forEachHandler([&](OperationManagerEventHandler* handler) { handler->operationStatusChanged(id); });
  }
  FThread = new OperationThread(this, *FDiskTool, *FRawDevices);
  // A worker that did not start is found ended, and deleted, by the next
  // poll. It may have failed an operation whose device is gone, a backup
  // among them, and then ran none: the others wait.
  if (!FThread->start()) {
    const Operation* failed = nullptr;
    for (auto id = FRunIds.begin(); failed == nullptr && id != FRunIds.end(); ++id) {
      const Operation* operation = findOperation(*id);
      if (operation->getStatus().state != Pending) failed = operation;
    }
    for (const std::string& id : backups) endWritesAfterIncompleteBackup(id);
    if (failed != nullptr) noteRunStoppedAt(*failed);
  }
  keepDeviceDescriptions();
}

void OperationManager::cancel() {
  if (FThread == nullptr) return;
  requestCancel();
  FThread->join();
}

void OperationManager::requestCancel() {
  if (FThread != nullptr) FThread->requestCancel();
}

bool OperationManager::isCancelling() const {
  return FThread != nullptr && FThread->isCancelRequested();
}

void OperationManager::poll() {
  if (FThread != nullptr) dispatchThreadEvents();
}

void OperationManager::dispatchThreadEvents() {
  const OperationThreadEvent event = FThread->getEvent();
  if (event.kind != oteNone) keepDeviceDescriptions();
  if (event.kind == oteStarted) {
    // Operations cannot be removed during a run, so the event names one held.
    FCurrentOperation = findOperation(event.id);
    FThread->acknowledgeEvent(FCurrentOperation == nullptr || !notifyOperationStarted());
  } else if (event.kind == oteFinished) {
    // Before the acknowledgement, so the worker finds them ended.
    endWritesAfterIncompleteBackup(event.id);
    if (FCurrentOperation != nullptr && FCurrentOperation->getId() == event.id) {
      const bool accepted = notifyOperationFinished();
      if (!accepted) noteRunStoppedAt(*FCurrentOperation);
      FThread->acknowledgeEvent(!accepted);
    } else {
      // The run was cancelled while this operation's start waited: its start
      // was never announced, so neither is its end; the worker ended it
      // before it started.
      FThread->acknowledgeEvent(false);
    }
    FCurrentOperation = nullptr;
  } else if (FCurrentOperation != nullptr) {
    const OperationStatus status = FCurrentOperation->getStatus();
    if (status.progress == FLastStatus.progress && status.passIndex == FLastStatus.passIndex &&
        status.elapsedUS == FLastStatus.elapsedUS && status.state == FLastStatus.state &&
        status.result == FLastStatus.result && status.currentSector == FLastStatus.currentSector &&
        status.ioByteCount == FLastStatus.ioByteCount && status.checking == FLastStatus.checking) {
      return;
    }
    FLastStatus = status;
    const std::string id = FCurrentOperation->getId();
    forEachHandler(
        [&](OperationManagerEventHandler* handler) { handler->operationStatusChanged(id); });
  }
  if (FThread->isRunning()) return;
  // A worker may post its last event and end between the two looks at it;
  // that event is delivered by the next poll before the worker goes.
  if (FThread->getEvent().kind != oteNone) return;
  deleteThread();
  forEachHandler([](OperationManagerEventHandler* handler) { handler->allOperationsFinished(); });
}

void OperationManager::endWritesAfterIncompleteBackup(const std::string& id) {
  auto found = FOperations.find(id);
  if (found == FOperations.end()) return;
  const Operation* backup = found->second;
  // Failed, cancelled or not, also before it started.
  const EOperationState state = backup->getStatus().state;
  if (backup->getType() != RepairBackup || state == Pending || state == Completed) return;
  std::vector<std::string> ended;
  for (auto later = std::next(found); later != FOperations.end(); ++later) {
    Operation* operation = later->second;
    // Another medium that took the node since the backup was queued is
    // another device: its data was never the backup's to save.
    if (!operation->isQueuedForSameMedium(*backup)) continue;
    if (!isWriteOperation(operation->getType())) continue;
    OperationStatus status = operation->getStatus();
    if (status.state != Pending) continue;
    status.state = Failed;
    status.result = resCancelled;
    status.backupIncomplete = true;
    status.backupRefused = backup->getStatus().refusedAtStart;
    operation->setStatus(status);
    ended.push_back(later->first);
  }
  keepDeviceDescriptions();
  for (const std::string& endedId : ended) {
    forEachHandler(
        [&](OperationManagerEventHandler* handler) { handler->operationStatusChanged(endedId); });
  }
}

void OperationManager::noteRunStoppedAt(const Operation& failed) {
  const OperationStatus end = failed.getStatus();
  // A cancel stops the run of its own accord; so does one refused after it
  // completed, which no failure stopped.
  if (end.state != Failed || end.result == resCancelled) return;
  // Why, where more is known than that it failed: the device the worker
  // found no longer listed, which kept the run from beginning; the medium
  // that changed under its device since it was queued; Start's refusal,
  // which the run kept to, so that it never ran.
  const bool gone = failed.getDevice() == nullptr;
  const std::string changed = end.result == resNotReady ? end.changedDevice : std::string();
  const bool noMedium = !changed.empty() && end.changedNow.known && end.changedNow.bytes == 0;
  std::vector<std::string> noted;
  for (const std::string& id : FRunIds) {
    Operation* operation = findOperation(id);
    if (operation == nullptr) continue;
    OperationStatus status = operation->getStatus();
    // Those the run ended too, and those it ran, do not wait.
    if (status.state != Pending) continue;
    status.runStopped = true;
    status.runStoppedAt = failed.getType();
    status.runStoppedDeviceGone = gone;
    status.runStoppedChangedDevice = changed;
    status.runStoppedNoMedium = noMedium;
    status.runStoppedRefused = end.refusedAtStart;
    operation->setStatus(status);
    noted.push_back(id);
  }
  for (const std::string& id : noted) {
    forEachHandler([&](OperationManagerEventHandler* handler) { handler->operationStatusChanged(id); });
  }
}

void OperationManager::keepDeviceDescriptions() {
  for (const auto& entry : FOperations) {
    if (entry.second->getStatus().state != Pending) entry.second->keepDeviceDescription();
  }
}

bool OperationManager::notifyOperationStarted() {
  bool accepted = true;
  const std::string id = FCurrentOperation->getId();
  forEachHandler([&](OperationManagerEventHandler* handler) {
    if (!handler->operationStarted(id)) accepted = false;
  });
  return accepted;
}

bool OperationManager::notifyOperationFinished() {
  bool accepted = true;
  const std::string id = FCurrentOperation->getId();
  forEachHandler([&](OperationManagerEventHandler* handler) {
    if (!handler->operationFinished(id)) accepted = false;
  });
  return accepted;
}

void OperationManager::deleteThread() {
  delete FThread;
  FThread = nullptr;
  // A run that ended inside an operation must not hand it to the next run.
  FCurrentOperation = nullptr;
  for (const std::string& id : FRunIds) {
    Operation* operation = findOperation(id);
    if (operation != nullptr) operation->runEnded();
  }
}
