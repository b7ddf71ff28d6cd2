#include "OperationLog.h"

#include "Log.h"
#include "Operation.h"
#include "OperationTexts.h"
#include "QivController.h"

namespace {

Operation* findOperation(const std::string& id) {
  return theController->getOperationManager().findOperation(id);
}

// "ID00004 (RepairBackup on <device identifier>)"
std::string nameOf(const Operation& operation) {
  return operation.getId() + " (" + getOperationTypeName(operation.getType()) + " on " +
         operation.getDeviceID() + ")";
}

}  // namespace

void OperationLog::operationRemoved(const std::string& id) { FEnded.erase(id); }

void OperationLog::operationStatusChanged(const std::string& id) { logEnd(id); }

bool OperationLog::operationFinished(const std::string& id) {
  logEnd(id);
  return true;
}

bool OperationLog::operationStarted(const std::string& id) {
  if (const Operation* operation = findOperation(id)) {
    const OperationTexts texts = describeOperation(*operation);
    LOG_THIS(Log::llInfo) << "Started " << nameOf(*operation) << ": " << texts.header
                          << (texts.imageFile.empty() ? "" : " · " + texts.imageFile);
  }
  return true;
}

void OperationLog::allOperationsFinished() {
  OperationManager& manager = theController->getOperationManager();
  for (int i = 0; i < manager.getOperationCount(); ++i) logEnd(manager.getOperation(i)->getId());
}

bool OperationLog::endPending(const Operation& operation) const {
  const EOperationState state = operation.getStatus().state;
  return (state == Completed || state == Failed) && FEnded.count(operation.getId()) == 0;
}

void OperationLog::logEnd(const std::string& id) {
  const Operation* operation = findOperation(id);
  if (operation == nullptr || !endPending(*operation)) return;
  // In queue order: a write that a backup of its device ended (by failing
  // or by being cancelled) is announced before that backup's end, but its
  // end follows from it.
  OperationManager& manager = theController->getOperationManager();
  for (int i = 0; i < manager.getOperationCount(); ++i) {
    const Operation* queued = manager.getOperation(i);
    if (endPending(*queued)) {
      // What its run does not mount back belongs in its line; the run's
      // end, which allOperationsFinished follows, brings it.
      if (queued->getStatus().mountBackPending) return;
      FEnded.insert(queued->getId());
      LOG_THIS(Log::llInfo) << "Ended " << nameOf(*queued) << ": "
                            << describeOperation(*queued).fullStatus;
    }
    if (queued == operation) break;
  }
}
