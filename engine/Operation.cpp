/*
 * Names operation types, states and outcome codes, and implements Operation: its id, its status
 * under a lock, its run timer and the variable sets that texts and reports are filled from. An
 * operation holds its device only by identifier and looks it up through the installed lookup on
 * each call. recordQueuedDevice snapshots the medium's size, start and disk number, so later calls
 * can tell whether another medium now answers to that identifier. describeDevice chooses between
 * the kept, queued and live descriptions. getVariables merges these with the operation's
 * properties and the output of addStatusVariables, escaping for HTML when asked.
 */
#include "Operation.h"

#include <cstdio>

#include "DeviceLookup.h"
#include "Devices.h"
#include "QivDevice.h"
#include "StringUtils.h"
#include "TextConversion.h"

// Indexed by the enum's value, so the order must follow EOperationType from 0 up to RepairRestore;
// any value outside that range gives "".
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

// Indexed the same way, from Pending up to Failed; values outside give "".
const char* getOperationStateName(EOperationState state) {
  static const char* const names[] = {"Pending",    "Initializing", "Running",
                                      "Finalizing", "Completed",    "Failed"};
  return state >= 0 && state <= Failed ? names[state] : "";
}

// "" for a type outside all three ranges.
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

// The "none" value maps to "", like an unlisted one, so texts treat both as unset.
const char* getFailedTransferName(EFailedTransfer transfer) {
  switch (transfer) {
    case ftNone:
      return "";
    case ftRead:
      return "Read";
    case ftWrite:
      return "Write";
    case ftFlush:
      return "Flush";
  }
  return "";
}

const char* getStartRefusalName(EStartRefusal refusal) {
  switch (refusal) {
    case srNone:
      return "";
    case srUnanswered:
      return "Unanswered";
    case srImageUnanswered:
      return "ImageUnanswered";
    case srNotTheDevice:
      return "NotTheDevice";
    case srNotChecked:
      return "NotChecked";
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
    case luRegionWrittenOver:
      return "RegionWrittenOver";
  }
  return "";
}

// Unlike the other name functions, a value the switch does not list falls back to "Open" rather
// than "".
const char* getHoldKindName(Platform::EHoldKind kind) {
  switch (kind) {
    case Platform::hkOpen:
      return "Open";
    case Platform::hkMapped:
      return "Mapped";
    case Platform::hkWorkingFolder:
      return "WorkingFolder";
    case Platform::hkRootFolder:
      return "RootFolder";
    case Platform::hkMountedElsewhere:
      return "MountedElsewhere";
    case Platform::hkUnanswered:
      return "Unanswered";
  }
  return "Open";
}

// Ranges by numeric value, matching the name table: 0–5 are diagnostics, 6–11 benchmarks and 12–15
// repairs.
bool isDiagnosticOperation(EOperationType type) { return type >= 0 && type <= 5; }

bool isBenchmarkOperation(EOperationType type) { return type >= 6 && type <= 11; }

bool isRepairOperation(EOperationType type) { return type >= 12 && type <= 15; }

// Every type but the reads and RepairBackup counts as a write, including any value the switch does
// not list.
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

// A RepairWipe that completes gives luWrittenOver, and one that stops early gives
// luPartlyWrittenOver. A completed RepairRestore gives luNone, and a completed RepairFormat gives
// luNewFileSystem. Read operations always give luNone.
ELeftUnmounted leftUnmountedAfter(EOperationType type, EOperationState state) {
  if (!isWriteOperation(type)) return luNone;
  if (state != Completed) return luPartlyWrittenOver;
  if (type == RepairRestore) return luNone;
  if (type == RepairFormat) return luNewFileSystem;
  // A benchmark writes the region it measures, not the whole device.
  return isBenchmarkOperation(type) ? luRegionWrittenOver : luWrittenOver;
}

// Unknown when there is no view model or no device behind it. The byte count is block size times
// block count, computed in 64 bits: 512 × 1953525168 = 1000204886016.
DeviceIdentity describeDevice(QivDevice* device) {
  DeviceIdentity identity;
  if (device == nullptr || device->getDevice() == nullptr) return identity;
  identity.known = true;
  identity.bytes = static_cast<uint64_t>(device->getBlockSize()) * device->getBlockCount();
  identity.diskSequence = device->getDevice()->getDiskSequence();
  identity.start = device->getDevice()->getStartOnDisk();
  return identity;
}

// An unknown identity on either side never matches, and size and start must agree exactly. A
// recorded disk sequence of 0 accepts any current one.
bool isSameDevice(const DeviceIdentity& recorded, const DeviceIdentity& current) {
  if (!recorded.known || !current.known || recorded.bytes != current.bytes ||
      recorded.start != current.start) {
    return false;
  }
  // A disk of the same size can take the path too; only its number tells.
  return recorded.diskSequence == 0 || recorded.diskSequence == current.diskSequence;
}

// When the device name is empty, every figure is set to "" as well, so a status without a change
// leaves all five variables blank.
void addChangedDeviceVariables(const std::string& device, const DeviceIdentity& then,
                               const DeviceIdentity& now, Translation::VariableSet& vars,
                               bool forHTML) {
  vars.set("OperationStatusChangedDevice", forHTML ? Utils::escapeHTML(device) : device);
  const std::pair<const char*, uint64_t> figures[] = {
      {"OperationStatusChangedBytesThen", then.bytes},
      {"OperationStatusChangedBytesNow", now.bytes},
      {"OperationStatusChangedStartThen", then.start},
      {"OperationStatusChangedStartNow", now.start},
  };
  for (const auto& figure : figures) {
    if (device.empty())
      vars.set(figure.first, std::string());
    else
      vars.set(figure.first, figure.second);
  }
}

// A null asker leaves both the refusal name and the refused path empty.
void addAskerRefusalVariables(const Platform::AskingProgramFile* asker, Translation::VariableSet& vars,
                              bool forHTML) {
  const std::string path = asker != nullptr ? asker->getRefusedPath() : std::string();
  vars.set("OperationStatusAskerRefusal",
           std::string(asker != nullptr ? Platform::getAskerRefusalName(asker->getRefusal()) : ""));
  vars.set("OperationStatusAskerRefusedPath", forHTML ? Utils::escapeHTML(path) : path);
}

// Each construction takes the next id, so ids follow the order of creation.
Operation::Operation(EOperationType type, const std::string& deviceID)
    : FType(type), FDeviceID(deviceID), FId(makeId()) {}

// The counter starts at 1 and is zero-padded to five digits: the first id is ID00001 and the
// 1234th is ID01234. Past 99999 the number simply widens, and the buffer holds any int.
std::string Operation::makeId() {
  static int32_t counter = 1;
  char text[32];
  std::snprintf(text, sizeof(text), "ID%05i", static_cast<int>(counter));
  ++counter;
  return text;
}

// Looked up anew on each call, so the result turns null once the lookup no longer lists the
// identifier.
QivDevice* Operation::getDevice() const { return findDevice(FDeviceID); }

// Checked in priority order: no refusal, then a node found not to be the device, then an
// unanswered image file, then a timeout with no asker. Any other refusal counts as not checked.
EStartRefusal Operation::getStartRefusal() const {
  if (FRefusedAtStart == resOK) return srNone;
  if (!FRefusedNotTheDevice.empty()) return srNotTheDevice;
  if (FRefusedImageFile) return srImageUnanswered;
  if (FRefusedAsker == nullptr && FRefusedAtStart == resTimeout) return srUnanswered;
  return srNotChecked;
}

// Status and pass count share FStatusLock so that other threads can read them during a run; the
// status is returned by value.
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

// A second start while the timer runs is ignored, so the first start time stands.
void Operation::startTimer() {
  if (FTimerRunning) return;
  FTimerRunning = true;
  FTimerStart = std::chrono::steady_clock::now();
}

// Folds the running span into the total before clearing the flag; when the timer is already
// stopped, the total stays as it was.
void Operation::stopTimer() {
  FAccumulatedUS = getElapsedUS();
  FTimerRunning = false;
}

// The kept total plus the current span: 2000000 us kept and 500 ms running gives 2500000.
uint64_t Operation::getElapsedUS() const {
  if (!FTimerRunning) return FAccumulatedUS;
  // The machine's clock may be set meanwhile; the time taken goes on.
  const auto running = std::chrono::steady_clock::now() - FTimerStart;
  return FAccumulatedUS +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(running).count());
}

// Operations that time transfers only do not start the timer here. The status is read, marked
// started and written back in two separately locked steps.
void Operation::begin() {
  if (!timesTransfersOnly()) startTimer();
  OperationStatus status = getStatus();
  status.started = true;
  setStatus(status);
}

// Stops the timer and stores the given status, with its final elapsed time, in place of the whole
// stored status, all under one lock.
void Operation::end(OperationStatus status) {
  Threads::MutexLocker lock(&FStatusLock);
  stopTimer();
  status.elapsedUS = getElapsedUS();
  FStatus = status;
}

// Each pass is an equal share of the whole: with 4 passes, pass index 1 at 0.5 progress gives 1/4
// + 0.5/4 = 0.375.
float Operation::getOverallProgress(int32_t passIndex, float passProgress) const {
  const float passCount = static_cast<float>(getPassCount());
  return static_cast<float>(passIndex) / passCount + passProgress / passCount;
}

// Set unescaped; getVariables escapes them together with the device info when HTML is asked for.
void Operation::getProperties(Translation::VariableSet& vars) const {
  vars.set("OperationName", std::string(getOperationTypeName(FType)));
  vars.set("OperationIOType", std::string(isWriteOperation(FType) ? "Write" : "Read"));
  vars.set("OperationCategory", std::string(getOperationCategoryName(FType)));
  vars.set("OperationPassCount", getPassCount());
}

// Taken at queue time. With no device, the identity is unknown and the listed description is
// marked gone.
void Operation::recordQueuedDevice() {
  QivDevice* device = getDevice();
  FDeviceIdentity = ::describeDevice(device);
  FQueuedDevice = describeListedDevice();
  if (device != nullptr) device->getIdentityInfo(FQueuedDevice.info);
}

// False without a recorded identity or when the device is gone, so only a present device with a
// different medium counts as changed.
bool Operation::isDeviceChanged() const {
  QivDevice* device = getDevice();
  return FDeviceIdentity.known && device != nullptr &&
         !isSameDevice(FDeviceIdentity, ::describeDevice(device));
}

// Different identifiers never match. When either side lacks a recorded identity, the identifier
// alone decides.
bool Operation::isQueuedForSameMedium(const Operation& other) const {
  if (FDeviceID != other.FDeviceID) return false;
  if (!FDeviceIdentity.known || !other.FDeviceIdentity.known) return true;
  // Either way round: an unnumbered record matches by size and start.
  return isSameDevice(FDeviceIdentity, other.FDeviceIdentity) ||
         isSameDevice(other.FDeviceIdentity, FDeviceIdentity);
}

// Once kept, the description no longer follows the device in any way.
Operation::DeviceDescription Operation::describeDevice() const {
  if (FDeviceKept) return FKeptDevice;
  // A device gone goes on being named as the user queued it, and said to
  // be gone.
  if (getDevice() == nullptr) {
    DeviceDescription queued = FQueuedDevice;
    queued.gone = true;
    return queued;
  }
  // Another medium under the node is not the device it was queued for,
  // whatever it is called now: it never runs there.
  if (isDeviceChanged()) return FQueuedDevice;
  return describeListedDevice();
}

// Only the live view model is used here, with no fallback to the queued description.
Operation::DeviceDescription Operation::describeListedDevice() const {
  DeviceDescription description;
  QivDevice* device = getDevice();
  if (device == nullptr) {
    description.gone = true;
    return description;
  }
  device->getInfo(description.info);
  description.iconName = findDeviceIconName(device);
  return description;
}

// Freezes the description the first time; later calls keep that first one.
void Operation::keepDeviceDescription() {
  if (FDeviceKept) return;
  FKeptDevice = describeDevice();
  FDeviceKept = true;
}

// Properties go in first, then device info, which overrides any property of the same name; both
// are escaped for HTML when asked. Returns false when the device is gone.
bool Operation::getVariables(Translation::VariableSet& vars, bool forHTML) const {
  const DeviceDescription device = describeDevice();
  Translation::VariableSet values;
  getProperties(values);
  for (const auto& entry : device.info.getVariables()) values.set(entry.first, entry.second);
  for (const auto& entry : values.getVariables())
    vars.set(entry.first, forHTML ? Utils::escapeHTML(entry.second) : entry.second);
  vars.set("DeviceGone", std::string(device.gone ? "true" : ""));
  addStatusVariables(getStatus(), vars, forHTML);
  return !device.gone;
}

std::string Operation::getDeviceIconName() const { return describeDevice().iconName; }

void addStatusVariables(const OperationStatus& status, Translation::VariableSet& vars,
                        bool forHTML) {
  // Outside texts as they are, each control character but tab marked (a
  // folder's name may hold a line feed or an escape), or escaped for a
  // report too; flags "true" or "", so that the texts can tell them apart
  // with whenSet.
  const auto text = [forHTML](const std::string& value) {
    const std::string shown = Utils::markControls(value);
    return forHTML ? Utils::escapeHTML(shown) : shown;
  };
  const auto flag = [](bool value) { return std::string(value ? "true" : ""); };
  // The + 0.1 keeps a float such as 0.29 * 100 = 28.999998 from showing 28.
  const float percent = status.progress * 100.0f;
  vars.set("OperationStatusProgressPercent",
           static_cast<int32_t>(static_cast<double>(percent) + 0.1));
  vars.set("OperationStatusPassIndex", status.passIndex);
  vars.set("OperationStatusUSElapsed", status.elapsedUS);
  // Both figures truncate: 2999999 us shows as 2999 ms and 2 s.
  vars.set("OperationStatusMSElapsed", status.elapsedUS / 1000u);
  vars.set("OperationStatusSecondsElapsed", status.elapsedUS / 1000000u);
  vars.set("OperationStatusState", std::string(getOperationStateName(status.state)));
  vars.set("OperationStatusResult", status.result);
  vars.set("OperationStatusCurrentSector", status.currentSector);
  vars.set("OperationStatusIOByteCount", status.ioByteCount);
  // Empty unless a transfer failed, so the texts can tell "none" from block 0.
  const auto blocks = [&vars](const std::string& name, uint64_t first, uint64_t count) {
    // The last block is inclusive: first block 100 with a count of 8 gives 100 to 107.
    if (count != 0) {
      vars.set(name + "FirstBlock", first);
      vars.set(name + "LastBlock", first + count - 1);
    } else {
      vars.set(name + "FirstBlock", std::string());
      vars.set(name + "LastBlock", std::string());
    }
  };
  blocks("OperationStatusFailed", status.failedFirstBlock, status.failedBlockCount);
  blocks("OperationStatusAlsoFailed", status.alsoFailedFirstBlock, status.alsoFailedBlockCount);
  // The kind of transfer is named only when a failed range exists.
  vars.set("OperationStatusFailedTransfer",
           std::string(status.failedBlockCount != 0 ? getFailedTransferName(status.failedTransfer) : ""));
  vars.set("OperationStatusToolMessage", text(status.toolMessage));
  // Empty without a process, so the texts can tell "none" from a number.
  if (status.openerProcess != 0) {
    vars.set("OperationStatusOpenerProcess", status.openerProcess);
  } else {
    vars.set("OperationStatusOpenerProcess", std::string());
  }
  vars.set("OperationStatusOpenerName", text(status.openerName));
  // A device of the kernel's is named on its own: no process stands behind it.
  vars.set("OperationStatusHolderName",
           status.openerProcess == 0 ? text(status.openerName) : std::string());
  vars.set("OperationStatusNotMountedAgain", text(status.notMountedAgain));
  vars.set("OperationStatusNotMountedReason", text(status.notMountedReason));
  vars.set("OperationStatusMountedWithFewerOptions", text(status.mountedWithFewerOptions));
  vars.set("OperationStatusMountedWithoutPeers", text(status.mountedWithoutPeers));
  vars.set("OperationStatusLeftUnmounted", text(status.leftUnmounted));
  vars.set("OperationStatusLeftUnmountedReason",
           std::string(getLeftUnmountedName(status.leftUnmountedReason)));
  // Empty on the device's side, so the texts can tell the two apart.
  vars.set("OperationStatusImageFileFailed", flag(status.imageFileFailed));
  vars.set("OperationStatusImageFolderFoldsCase", flag(status.imageFolderFoldsCase));
  vars.set("OperationStatusImageUnanswered", flag(status.imageUnanswered));
  // Empty unless the image's path was refused, so the texts can tell.
  vars.set("OperationStatusUnsafePathKind", std::string(status.unsafeImagePath.getKindName()));
  vars.set("OperationStatusUnsafePath", text(status.unsafeImagePath.path));
  vars.set("OperationStatusUnsafePathUser", text(status.unsafeImagePath.userName));
  vars.set("OperationStatusMountedReadWrite", text(status.mountedReadWrite));
  vars.set("OperationStatusMountedReadWriteElsewhere", text(status.mountedReadWriteElsewhere));
  if (status.readWriteElsewhereProcess != 0) {
    vars.set("OperationStatusReadWriteElsewhereProcess", status.readWriteElsewhereProcess);
  } else {
    vars.set("OperationStatusReadWriteElsewhereProcess", std::string());
  }
  vars.set("OperationStatusReadWriteElsewhereName", text(status.readWriteElsewhereName));
  // Empty unless less than one transfer fitted, so the texts can tell.
  if (status.transferBytes != 0) {
    // "Region" when the region was the part too small, "Device" otherwise.
    vars.set("OperationStatusTooSmall", std::string(status.regionTooSmall ? "Region" : "Device"));
    vars.set("OperationStatusTransferBytes", status.transferBytes);
  } else {
    vars.set("OperationStatusTooSmall", std::string());
    vars.set("OperationStatusTransferBytes", std::string());
  }
  // Empty unless the medium changed since the operation was queued.
  addChangedDeviceVariables(status.changedDevice, status.changedThen, status.changedNow, vars,
                            forHTML);
  // Empty unless Start found its node not to be the listed device.
  vars.set("OperationStatusNotTheDevice", forHTML ? Utils::escapeHTML(status.notTheDevice) : status.notTheDevice);
  // Empty unless Start could not check its device for want of an asker.
  addAskerRefusalVariables(status.refusedAsker.get(), vars, forHTML);
  // Names the following write only when one is set; its method and device are passed through
  // regardless.
  vars.set("OperationStatusWriteAfter",
           std::string(status.writeAfter ? getOperationTypeName(status.writeAfterType) : ""));
  vars.set("OperationStatusWriteAfterMethod", status.writeAfterMethod);
  vars.set("OperationStatusWriteAfterDevice", text(status.writeAfterDevice));
  vars.set("OperationStatusChecking", flag(status.checking));
  vars.set("OperationStatusStarted", flag(status.started));
  vars.set("OperationStatusRan", flag(status.ran));
  vars.set("OperationStatusBackupIncomplete", flag(status.backupIncomplete));
  vars.set("OperationStatusBackupRefused",
           std::string(status.backupIncomplete ? getStartRefusalName(status.backupRefused) : ""));
  // Each run-stopped variable is blank unless runStopped is set, so leftover reasons from the
  // fields do not show.
  vars.set("OperationStatusRunStoppedAt",
           std::string(status.runStopped ? getOperationTypeName(status.runStoppedAt) : ""));
  vars.set("OperationStatusRunStoppedGone", flag(status.runStopped && status.runStoppedDeviceGone));
  vars.set("OperationStatusRunStoppedChanged",
           text(status.runStopped ? status.runStoppedChangedDevice : std::string()));
  vars.set("OperationStatusRunStoppedNoMedium", flag(status.runStopped && status.runStoppedNoMedium));
  vars.set("OperationStatusRunStoppedRefused",
           std::string(status.runStopped ? getStartRefusalName(status.runStoppedRefused) : ""));
  // The refusal of a device no asking program could check, on its own:
  // translation files may tell it apart by this one.
  vars.set("OperationStatusRunStoppedNotAsked", flag(status.runStopped && status.runStoppedRefused == srNotChecked));
  // What held a refused write beyond a process or a device of the kernel's:
  // how a process held it, the folder of the file system a held file is
  // on, the whole disk it held, and the partition overlapping the one
  // written, with where it is mounted.
  vars.set("OperationStatusOpenerHold", std::string(getHoldKindName(status.openerHold)));
  // Flags come out as "true" or "", and texts as marked (and escaped for reports), like the status
  // variables above.
  vars.set("OperationStatusOpenerOwnAsker", flag(status.openerOwnAsker));
  vars.set("OperationStatusOpenerMountPoint", text(status.openerMountPoint));
  vars.set("OperationStatusOpenerDisk", text(status.openerDisk));
  vars.set("OperationStatusOverlapName", text(status.overlapName));
  vars.set("OperationStatusOverlapMountPoint", text(status.overlapMountPoint));
  vars.set("OperationStatusCoveredMountPoint", text(status.coveredMountPoint));
}
