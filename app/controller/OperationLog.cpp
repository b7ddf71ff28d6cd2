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

void OperationLog::logEnd(const std::string& id) {
  const Operation* operation = findOperation(id);
  if (operation == nullptr || FEnded.count(id) != 0) return;
  const EOperationState state = operation->getStatus().state;
  if (state != Completed && state != Failed) return;
  FEnded.insert(id);
  LOG_THIS(Log::llInfo) << "Ended " << nameOf(*operation) << ": "
                        << describeOperation(*operation).fullStatus;
}
