#include "Operation.h"

#include <cstdio>

#include "DeviceLookup.h"
#include "Devices.h"
#include "QivDevice.h"

const char* getOperationTypeName(EOperationType type) {
  static const char* const names[] = {"DiagnosticSequentialRead",
                                      "DiagnosticRandomRead",
                                      "DiagnosticButterflyRead",
                                      "DiagnosticSequentialWrite",
                                      "DiagnosticRandomWrite",
                                      "DiagnosticButterflyWrite",
                                      "BenchmarkSequentialRead",
                                      "BenchmarkRandomRead",
                                      "BenchmarkButterflyRead",
                                      "BenchmarkSequentialWrite",
                                      "BenchmarkRandomWrite",
                                      "BenchmarkButterflyWrite",
                                      "RepairBackup",
                                      "RepairWipe",
                                      "RepairFormat",
                                      "RepairRestore"};
  return type >= 0 && type <= RepairRestore ? names[type] : "";
}

const char* getOperationStateName(EOperationState state) {
  static const char* const names[] = {"Pending",    "Initializing", "Running",
                                      "Finalizing", "Completed",    "Failed"};
  return state >= 0 && state <= Failed ? names[state] : "";
}

const char* getOperationCategoryName(EOperationType type) {
  if (isDiagnosticOperation(type)) return "Diagnostic";
  if (isBenchmarkOperation(type)) return "Benchmark";
  if (isRepairOperation(type)) return "Repair";
  return "";
}

const char* getFileSystemName(EFileSystem fileSystem) {
  switch (fileSystem) {
    case FAT:
      return "FAT";
    case HFSPlus:
      return "HFSPlus";
  }
  return "";
}

const char* getLeftUnmountedName(ELeftUnmounted reason) {
  switch (reason) {
    case luNone:
      return "";
    case luWrittenOver:
      return "WrittenOver";
    case luNewFileSystem:
      return "NewFileSystem";
    case luPartlyWrittenOver:
      return "PartlyWrittenOver";
  }
  return "";
}

bool isDiagnosticOperation(EOperationType type) { return type >= 0 && type <= 5; }

bool isBenchmarkOperation(EOperationType type) { return type >= 6 && type <= 11; }

bool isRepairOperation(EOperationType type) { return type >= 12 && type <= 15; }

bool isWriteOperation(EOperationType type) {
  switch (type) {
    case DiagnosticSequentialRead:
    case DiagnosticRandomRead:
    case DiagnosticButterflyRead:
    case BenchmarkSequentialRead:
    case BenchmarkRandomRead:
    case BenchmarkButterflyRead:
    case RepairBackup:
      return false;
    default:
      return true;
  }
}

ELeftUnmounted leftUnmountedAfter(EOperationType type, EOperationState state) {
  if (!isWriteOperation(type)) return luNone;
  if (state != Completed) return luPartlyWrittenOver;
  if (type == RepairRestore) return luNone;
  return type == RepairFormat ? luNewFileSystem : luWrittenOver;
}

DeviceIdentity describeDevice(QivDevice* device) {
  DeviceIdentity identity;
  if (device == nullptr || device->getDevice() == nullptr) return identity;
  identity.known = true;
  identity.bytes = static_cast<uint64_t>(device->getBlockSize()) * device->getBlockCount();
  identity.diskSequence = device->getDevice()->getDiskSequence();
  return identity;
}

bool isSameDevice(const DeviceIdentity& recorded, const DeviceIdentity& current) {
  if (!recorded.known || !current.known || recorded.bytes != current.bytes) return false;
  // A disk of the same size can take the path too; only its number tells.
  return recorded.diskSequence == 0 || recorded.diskSequence == current.diskSequence;
}

Operation::Operation(EOperationType type, const std::string& deviceID)
    : FType(type), FDeviceID(deviceID), FId(makeId()) {}

std::string Operation::makeId() {
  static int32_t counter = 1;
  char text[32];
  std::snprintf(text, sizeof(text), "ID%05i", static_cast<int>(counter));
  ++counter;
  return text;
}

QivDevice* Operation::getDevice() const { return findDevice(FDeviceID); }

OperationStatus Operation::getStatus() const {
  Threads::MutexLocker lock(&FStatusLock);
  return FStatus;
}

void Operation::setStatus(const OperationStatus& status) {
  Threads::MutexLocker lock(&FStatusLock);
  FStatus = status;
}

int32_t Operation::getPassCount() const {
  Threads::MutexLocker lock(&FStatusLock);
  return FPassCount;
}

void Operation::setPassCount(int32_t passCount) {
  Threads::MutexLocker lock(&FStatusLock);
  FPassCount = passCount;
}

void Operation::startTimer() { FTimerStart.now(); }

void Operation::stopTimer() {
  FAccumulatedUS += Utils::Time::getCurrentUnixTimeUS() - FTimerStart.getMicroseconds();
  FTimerStart = Utils::Time();
}

uint64_t Operation::getElapsedUS() const {
  if (FTimerStart.getSeconds() == 0) return FAccumulatedUS;
  return FAccumulatedUS + (Utils::Time::getCurrentUnixTimeUS() - FTimerStart.getMicroseconds());
}

float Operation::getOverallProgress(int32_t passIndex, float passProgress) const {
  const float passCount = static_cast<float>(getPassCount());
  return static_cast<float>(passIndex) / passCount + passProgress / passCount;
}

void Operation::getProperties(Translation::VariableSet& vars) const {
  vars.set("OperationName", std::string(getOperationTypeName(FType)));
  vars.set("OperationIOType", std::string(isWriteOperation(FType) ? "Write" : "Read"));
  vars.set("OperationCategory", std::string(getOperationCategoryName(FType)));
  vars.set("OperationPassCount", getPassCount());
}
