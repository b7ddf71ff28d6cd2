#include "OperationThread.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "DeviceLookup.h"
#include "Devices.h"
#include "DiskTool.h"
#include "Log.h"
#include "Operation.h"
#include "OperationManager.h"
#include "QivDevice.h"
#include "RawDevices.h"

namespace {

std::string text(const char* value) {
  return value == nullptr ? std::string() : std::string(value);
}

// "/mnt/a, /mnt/b"
std::string joined(const std::vector<std::string>& values) {
  std::string result;
  for (const std::string& value : values) result += (result.empty() ? "" : ", ") + value;
  return result;
}

}  // namespace

OperationThread::OperationThread(OperationManager* manager, Platform::DiskTool& diskTool,
                                 Platform::RawDevices& rawDevices)
    : Threads::Thread(nullptr), FManager(manager), FDiskTool(diskTool), FRawDevices(rawDevices) {}

OperationThread::~OperationThread() {
  // The body uses this object's members: it must be gone before they are.
  requestCancel();
  join();
}

bool OperationThread::start() {
  FRunList.clear();
  const int count = FManager->getOperationCount();
  for (int i = 0; i < count; ++i) {
    Operation* operation = FManager->getOperation(i);
    OperationStatus status = operation->getStatus();
    if (status.state != Pending) continue;
    QivDevice* device = findDevice(operation->getDeviceID());
    if (device == nullptr) {
      status.state = Failed;
      status.result = resNotReady;
      operation->setStatus(status);
      FRunList.clear();
      return false;
    }
    FRunList.push_back({operation, device});
  }
  if (FRunList.empty()) return false;
  return Threads::Thread::start();
}

OperationThreadEvent OperationThread::getEvent() {
  Threads::MutexLocker lock(&FEventLock);
  return FEvent;
}

void OperationThread::acknowledgeEvent(bool cancel) {
  Threads::MutexLocker lock(&FEventLock);
  FEvent = OperationThreadEvent();
  if (cancel) FCancelRequested = true;
  FAcknowledged = true;
}

int32_t OperationThread::run() {
  // Every reference of the batch is counted first, so a device opens with
  // the union of the batch's write needs at its first use.
  for (const RunEntry& entry : FRunList) registerDevices(entry);
  for (const RunEntry& entry : FRunList) {
    // The manager ends the writes queued behind a backup that did not
    // complete; they give up their references without running.
    if (entry.operation->getStatus().state != Pending) {
      releaseDeviceHandles(entry);
      continue;
    }
    signalOperationStarted(entry);
    if (FCancelRequested) {
      signalOperationFinished(entry);
      break;
    }
    runOperation(entry);
    signalOperationFinished(entry);
    if (FCancelRequested) break;
  }
  cleanupHandles();
  // Volumes are mounted from what the disk holds now, not from the
  // partitions the kernel knew before the write.
  for (const std::string& disk : FWrittenDisks) {
    LOG_THIS(Log::llDebug) << "Re-reading the partition table of " << disk;
    if (!FRawDevices.rereadPartitionTable(disk)) {
      const int error = errno;
      LOG_THIS(Log::llWarning) << "Could not re-read the partition table of " << disk << ": "
                               << error;
    }
  }
  std::map<std::string, std::string> notMounted;
  std::set<std::string> fewerOptions;
  for (const RunEntry& entry : FRunList) remountAll(entry.device, notMounted, fewerOptions);
  reportNotMounted(notMounted, fewerOptions);
  return 0;
}

void OperationThread::signalOperationStarted(const RunEntry& entry) {
  OperationStatus status = entry.operation->getStatus();
  status.state = Initializing;
  entry.operation->setStatus(status);
  postEvent(oteStarted, entry.operation->getId());
  waitForAcknowledgement();
}

void OperationThread::signalOperationFinished(const RunEntry& entry) {
  postEvent(oteFinished, entry.operation->getId());
  waitForAcknowledgement();
}

void OperationThread::postEvent(EOperationThreadEvent kind, const std::string& id) {
  Threads::MutexLocker lock(&FEventLock);
  FEvent.kind = kind;
  FEvent.id = id;
  FAcknowledged = false;
}

void OperationThread::waitForAcknowledgement() {
  for (;;) {
    Utils::sleep(5);
    Threads::MutexLocker lock(&FEventLock);
    if (FCancelRequested || FAcknowledged) {
      FAcknowledged = false;
      return;
    }
  }
}

void OperationThread::runOperation(const RunEntry& entry) {
  Operation* operation = entry.operation;
  operation->useDiskTool(&FDiskTool);
  EResultCode result = operation->prepare(entry.device);
  // After prepare: a failing prepare may have said which side failed.
  OperationStatus status = operation->getStatus();
  int descriptor = -1;
  FOpener = Platform::DeviceOpener();
  if (result == resOK) {
    auto handle = FHandles.find(entry.device->getIdentifier());
    if (handle != FHandles.end() && handle->second.write) FGated.insert(operation);
    result = acquireDeviceHandle(entry, descriptor);
    // Also when the gate refused after taking volumes off.
    if (FGated.count(operation) != 0) noteTakenOff(entry.device);
  }
  if (result != resOK) {
    releaseDeviceHandles(entry);
    status.state = Failed;
    status.result = result;
    status.openerProcess = FOpener.processID;
    status.openerName = FOpener.name;
    operation->setStatus(status);
    operation->finalize();
    return;
  }
  // The format's tool claims the volume itself, which a claim of ours
  // would refuse.
  if (operation->getType() == RepairFormat) releaseClaim(entry);
  status.state = Running;
  operation->setStatus(status);
  bool ticked = false;
  while (!FCancelRequested) {
    ticked = true;
    if (!operation->tick(descriptor)) break;
  }
  if (ticked) operation->endTransfers(descriptor);
  status = operation->getStatus();
  OperationStatus finalizing = status;
  finalizing.state = Finalizing;
  operation->setStatus(finalizing);
  releaseDeviceHandles(entry);
  if (status.result != resOK) {
    status.state = Failed;
  } else if (FCancelRequested) {
    status.state = Failed;
    status.result = resCancelled;
  } else {
    status.state = Completed;
  }
  const bool write = isWriteOperation(operation->getType());
  if (write && ticked) {
    if (entry.device->getDeviceClass() == Devices::dcPhysical) {
      FWrittenDisks.insert(entry.device->getUniquePath());
    }
    // A file system mounted again over data written over would be read,
    // and written, as if it were whole.
    status.leftUnmountedReason = leftUnmountedAfter(operation->getType(), status.state);
    if (status.leftUnmountedReason != luNone) keepOff(entry, status);
  }
  operation->setStatus(status);
  operation->finalize();
}

void OperationThread::registerDevices(const RunEntry& entry) {
  const bool write = isWriteOperation(entry.operation->getType());
  addHandleReference(entry.device->getIdentifier(), write);
  if (!write || entry.device->getDeviceClass() != Devices::dcPhysical) return;
  const int count = entry.device->getLogicalDeviceCount();
  for (int i = 0; i < count; ++i) {
    Devices::LogicalDevice* partition = entry.device->getLogicalDevice(i);
    if (partition != nullptr) addHandleReference(text(partition->getIdentifier()), true);
  }
}

void OperationThread::releaseClaim(const RunEntry& entry) {
  auto found = FHandles.find(entry.device->getIdentifier());
  if (found != FHandles.end()) closeDescriptor(found->second.claim);
}

void OperationThread::releaseDeviceHandles(const RunEntry& entry) {
  // Only one operation runs at a time: a claim on its device is its own.
  releaseClaim(entry);
  const bool write = isWriteOperation(entry.operation->getType());
  releaseHandleReference(entry.device->getIdentifier());
  if (!write || entry.device->getDeviceClass() != Devices::dcPhysical) return;
  const int count = entry.device->getLogicalDeviceCount();
  for (int i = 0; i < count; ++i) {
    Devices::LogicalDevice* partition = entry.device->getLogicalDevice(i);
    if (partition != nullptr) releaseHandleReference(text(partition->getIdentifier()));
  }
}

void OperationThread::addHandleReference(const std::string& id, bool write) {
  DeviceHandle& handle = FHandles[id];
  handle.refCount += 1;
  handle.write = handle.write || write;
}

void OperationThread::releaseHandleReference(const std::string& id) {
  auto found = FHandles.find(id);
  if (found == FHandles.end()) return;
  found->second.refCount -= 1;
  if (found->second.refCount != 0) return;
  closeDescriptor(found->second.claim);
  closeDescriptor(found->second.descriptor);
  FHandles.erase(found);
}

EResultCode OperationThread::acquireDeviceHandle(const RunEntry& entry, int& descriptor) {
  descriptor = -1;
  auto found = FHandles.find(entry.device->getIdentifier());
  if (found == FHandles.end()) return resInternalError;
  DeviceHandle& handle = found->second;
  const std::string path = entry.device->getUniquePath();
  const DeviceIdentity& queued = entry.operation->getDeviceIdentity();
  EResultCode result = resOK;
  if (handle.descriptor == -1) {
    result = handle.write ? passWriteGate(entry, handle) : openDevice(path, false, queued, handle);
  } else if (!isSameDevice(queued, handle.identity)) {
    // Open for an earlier operation of the batch, queued for another disk.
    LOG_THIS(Log::llWarning) << path << " is not the device queued: " << handle.identity.bytes
                             << " bytes (queued " << queued.bytes << "), disk sequence "
                             << handle.identity.diskSequence << " (queued "
                             << queued.diskSequence << ")";
    result = resNotReady;
  } else if (handle.write) {
    // Open since an earlier operation; something may have been mounted
    // from the device, opened or claimed it in between.
    result = checkReleased(entry, handle);
  }
  if (result != resOK) return result;
  descriptor = handle.descriptor;
  return resOK;
}

EResultCode OperationThread::passWriteGate(const RunEntry& entry, DeviceHandle& handle) {
  // What this attempt opens is closed again unless the whole gate is passed,
  // so no later operation finds a write descriptor that skipped a check.
  std::vector<int32_t*> opened;
  const auto refuse = [&](EResultCode result) {
    for (int32_t* descriptor : opened) closeDescriptor(*descriptor);
    return result;
  };
  const std::string path = entry.device->getUniquePath();
  EResultCode result = openDevice(path, true, entry.operation->getDeviceIdentity(), handle);
  if (result != resOK) return result;
  opened.push_back(&handle.descriptor);
  if (entry.device->getDeviceClass() == Devices::dcPhysical) {
    // Every partition is written through the disk: each must be the one
    // listed, on this very disk.
    const int count = entry.device->getLogicalDeviceCount();
    for (int i = 0; i < count; ++i) {
      Devices::LogicalDevice* partition = entry.device->getLogicalDevice(i);
      if (partition == nullptr) continue;
      auto found = FHandles.find(text(partition->getIdentifier()));
      if (found == FHandles.end()) return refuse(resInternalError);
      DeviceHandle& partitionHandle = found->second;
      if (partitionHandle.descriptor != -1) continue;
      DeviceIdentity expected;
      expected.known = true;
      expected.bytes = static_cast<uint64_t>(partition->getBlockSize()) * partition->getBlockCount();
      expected.diskSequence = handle.identity.diskSequence;
      result = openDevice(text(partition->getUniquePath()), true, expected, partitionHandle);
      if (result != resOK) return refuse(result);
      opened.push_back(&partitionHandle.descriptor);
    }
  }
  // The look for other holders that the write relies on comes last, in
  // checkReleased. One before the volumes come off would prove nothing more;
  // it is made only when something is to come off, so that a device another
  // program holds is refused with its volumes still in place, not taken off
  // until the batch ends (and perhaps not mounted again).
  bool mounted = false;
  for (const std::string& volume : volumePaths(entry.device)) {
    mounted = mounted || FDiskTool.isMounted(volume);
  }
  if (mounted) {
    result = checkOpeners(entry);
    if (result != resOK) return refuse(result);
  }
  // Only a device known to be the queued one has its volumes taken off.
  for (const std::string& volume : volumePaths(entry.device)) {
    if (!FDiskTool.unmount(volume)) {
      const int error = errno;
      LOG_THIS(Log::llError) << "Could not unmount " << volume << " - " << error;
      // EBUSY: something covers the volume, which is then as busy as one
      // that cannot be taken off.
      return refuse(error == EBUSY ? resBusy : resultFromErrno(error));
    }
  }
  result = checkReleased(entry, handle);
  if (result != resOK) return refuse(result);
  return resOK;
}

EResultCode OperationThread::checkOpeners(const RunEntry& entry) {
  const std::string path = entry.device->getUniquePath();
  const std::vector<std::string> paths = deviceAndVolumePaths(entry.device);
  std::vector<Platform::DeviceOpener> openers;
  if (!FRawDevices.findOpeners(paths, openers)) {
    const int error = errno;
    LOG_THIS(Log::llError) << "Cannot tell which programs have " << path << " open: " << error;
    return resultFromErrno(error);
  }
  if (openers.empty()) return resOK;
  for (const Platform::DeviceOpener& opener : openers) {
    if (opener.processID == 0) {
      LOG_THIS(Log::llWarning) << path << (paths.size() > 1 ? " or a partition of it" : "")
                               << " is held by the system's " << opener.name;
    } else {
      LOG_THIS(Log::llWarning) << path << (paths.size() > 1 ? " or a partition of it" : "")
                               << " is open in process " << opener.processID << " ("
                               << opener.name << ")";
    }
  }
  FOpener = openers.front();
  return resBusy;
}

EResultCode OperationThread::checkReleased(const RunEntry& entry, DeviceHandle& handle) {
  const std::string path = entry.device->getUniquePath();
  const std::vector<std::string> paths = deviceAndVolumePaths(entry.device);
  for (const std::string& mounted : paths) {
    if (FDiskTool.isMounted(mounted)) {
      LOG_THIS(Log::llWarning) << mounted << " is still mounted";
      return resBusy;
    }
  }
  // Another program writing beside this one would mix its data with the
  // operation's, and a reader would read it half changed. The look sees the
  // processes that have the device open or mapped, and the kernel's own
  // holders, as they are while it runs; the claim right after it keeps out,
  // until the operation ends, whatever would mount or claim the device
  // (mount, mkfs, partition editors), but neither sees nor stops a plain
  // open. Side by side they leave unseen only a plain open after the look,
  // which no look could see, however late.
  const EResultCode result = checkOpeners(entry);
  if (result != resOK) return result;
  // Held until the operation ends: nothing can be mounted from the device
  // or claim it meanwhile.
  handle.claim = FRawDevices.claim(path);
  if (handle.claim == -1) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << path << " is in use: " << error;
    return error == EBUSY ? resBusy : resultFromErrno(error);
  }
  return resOK;
}

EResultCode OperationThread::openDevice(const std::string& path, bool write,
                                        const DeviceIdentity& expected, DeviceHandle& handle) {
  handle.descriptor = FRawDevices.open(path, write);
  if (handle.descriptor == -1) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "open " << path << ": " << error;
    return resultFromErrno(error);
  }
  // Disks come and go: another disk may answer to the path now.
  DeviceIdentity& current = handle.identity;
  current = DeviceIdentity();
  if (!FRawDevices.getIdentity(handle.descriptor, current.bytes, current.diskSequence)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "Cannot identify " << path << ": " << error;
    closeDescriptor(handle.descriptor);
    return resultFromErrno(error);
  }
  current.known = true;
  if (!isSameDevice(expected, current)) {
    LOG_THIS(Log::llWarning) << path << " is no longer the listed device: " << current.bytes
                             << " bytes (listed " << expected.bytes << "), disk sequence "
                             << current.diskSequence << " (listed " << expected.diskSequence
                             << ")";
    closeDescriptor(handle.descriptor);
    return resNotReady;
  }
  return resOK;
}

void OperationThread::closeDescriptor(int32_t& descriptor) {
  if (descriptor == -1) return;
  FRawDevices.close(descriptor);
  descriptor = -1;
}

void OperationThread::cleanupHandles() {
  for (auto& entry : FHandles) {
    closeDescriptor(entry.second.claim);
    if (entry.second.descriptor == -1) continue;
    if (entry.second.refCount != 0) {
      LOG_THIS(Log::llWarning) << "RefCount != 0 for " << entry.first << ": "
                               << entry.second.refCount;
    }
    closeDescriptor(entry.second.descriptor);
  }
  FHandles.clear();
}

std::vector<std::string> OperationThread::deviceAndVolumePaths(QivDevice* device) const {
  const std::string path = device->getUniquePath();
  std::vector<std::string> paths{path};
  for (const std::string& volume : volumePaths(device)) {
    if (volume != path) paths.push_back(volume);
  }
  return paths;
}

std::set<std::string> OperationThread::volumePaths(QivDevice* device) const {
  std::set<std::string> names;
  if (device->getDeviceClass() == Devices::dcPhysical) {
    const int count = device->getLogicalDeviceCount();
    for (int i = 0; i < count; ++i) {
      Devices::LogicalDevice* partition = device->getLogicalDevice(i);
      if (partition != nullptr) names.insert(text(partition->getUniquePath()));
    }
  } else if (device->getDeviceClass() == Devices::dcLogical) {
    names.insert(device->getUniquePath());
  }
  return names;
}

void OperationThread::noteTakenOff(QivDevice* device) {
  for (const std::string& name : volumePaths(device)) {
    std::vector<std::string>& noted = FTakenOff[name];
    for (const std::string& folder : FDiskTool.takenOff(name)) {
      if (std::find(noted.begin(), noted.end(), folder) == noted.end()) noted.push_back(folder);
    }
  }
}

void OperationThread::keepOff(const RunEntry& entry, OperationStatus& status) {
  const char* const type = getOperationTypeName(entry.operation->getType());
  std::vector<std::string> left;
  for (const std::string& name : volumePaths(entry.device)) {
    const std::vector<std::string>& folders = FTakenOff[name];
    if (FKeptUnmounted.insert(name).second) {
      FDiskTool.keepOff(name);
      if (!folders.empty()) {
        LOG_THIS(Log::llWarning)
            << "Leaving " << name << " unmounted from " << joined(folders) << ": " << type
            << (status.leftUnmountedReason == luWrittenOver     ? " wrote over it"
                : status.leftUnmountedReason == luNewFileSystem ? " made a new file system on it"
                    : " did not complete and may have written over it");
      }
    }
    left.insert(left.end(), folders.begin(), folders.end());
  }
  status.leftUnmounted = joined(left);
  // Nothing was mounted: nothing is left off.
  if (left.empty()) status.leftUnmountedReason = luNone;
}

void OperationThread::remountAll(QivDevice* device,
                                 std::map<std::string, std::string>& notMounted,
                                 std::set<std::string>& fewerOptions) {
  for (const std::string& name : volumePaths(device)) {
    if (FKeptUnmounted.count(name) != 0) continue;
    // The disk tool mounts back only what it took off; for anything else
    // the call does nothing.
    const std::vector<std::string> folders = FDiskTool.takenOff(name);
    if (!folders.empty()) {
      LOG_THIS(Log::llDebug) << "Mounting " << name << " again on " << joined(folders);
    }
    std::string reason;
    bool fewer = false;
    if (!FDiskTool.mount(name, reason, fewer)) {
      LOG_THIS(Log::llError) << "Could not mount " << name << " again: " << reason;
      notMounted[name] = reason;
    }
    if (fewer) fewerOptions.insert(name);
  }
}

void OperationThread::reportNotMounted(const std::map<std::string, std::string>& notMounted,
                                       const std::set<std::string>& fewerOptions) {
  if (notMounted.empty() && fewerOptions.empty()) return;
  for (const RunEntry& entry : FRunList) {
    if (FGated.count(entry.operation) == 0) continue;
    OperationStatus status = entry.operation->getStatus();
    for (const std::string& name : volumePaths(entry.device)) {
      if (fewerOptions.count(name) != 0) {
        status.mountedWithFewerOptions +=
            (status.mountedWithFewerOptions.empty() ? "" : ", ") + name;
      }
      auto failure = notMounted.find(name);
      if (failure == notMounted.end()) continue;
      status.notMountedAgain += (status.notMountedAgain.empty() ? "" : ", ") + name;
      if (status.notMountedReason.find(failure->second) == std::string::npos) {
        status.notMountedReason +=
            (status.notMountedReason.empty() ? "" : "; ") + failure->second;
      }
    }
    entry.operation->setStatus(status);
  }
}
