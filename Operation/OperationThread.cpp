/*
 * Runs a batch of pending operations on a worker thread, sharing raw device descriptors among them
 * by reference count. start builds the run list on the GUI thread. run first registers every
 * handle reference, then for each entry prepares the operation, acquires its handle, ticks until
 * done, releases its references and finalizes. Any start or finish is posted to one locked event
 * slot, and the worker waits until the GUI acknowledges. After the batch, leftover descriptors are
 * closed and the devices' volumes are mounted again. Cancellation is an atomic flag read between
 * ticks and while waiting.
 */
#include "OperationThread.h"

#include <cerrno>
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

// Device identifiers and paths may be null C strings; they become empty strings, so they can serve
// as map keys and paths.
std::string text(const char* value) {
  return value == nullptr ? std::string() : std::string(value);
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
  // The list is rebuilt on each start; operations that are no longer Pending are skipped.
  FRunList.clear();
  const int count = FManager->getOperationCount();
  for (int i = 0; i < count; ++i) {
    Operation* operation = FManager->getOperation(i);
    OperationStatus status = operation->getStatus();
    if (status.state != Pending) continue;
    QivDevice* device = findDevice(operation->getDeviceID());
    // One missing device aborts the whole batch: entries already collected are dropped and keep
    // their Pending state.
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
  // The worker writes the slot, so it is copied under the lock.
  Threads::MutexLocker lock(&FEventLock);
  return FEvent;
}

void OperationThread::acknowledgeEvent(bool cancel) {
  Threads::MutexLocker lock(&FEventLock);
  FEvent = OperationThreadEvent();
  // A cancel given with the acknowledgement sets the same flag as requestCancel.
  if (cancel) FCancelRequested = true;
  FAcknowledged = true;
}

int32_t OperationThread::run() {
  // Every reference of the batch is counted first, so a device opens with
  // the union of the batch's write needs at its first use.
  for (const RunEntry& entry : FRunList) registerDevices(entry);
  for (const RunEntry& entry : FRunList) {
    signalOperationStarted(entry);
    // A cancel during the start wait still posts the finish event, but the operation is never
    // prepared and keeps its Initializing state.
    if (FCancelRequested) {
      signalOperationFinished(entry);
      break;
    }
    runOperation(entry);
    signalOperationFinished(entry);
    if (FCancelRequested) break;
  }
  // Closes descriptors still open, such as those left when a cancel ended the loop or a handle
  // could not be acquired.
  cleanupHandles();
  // Every entry is remounted, including entries that never ran because of a cancel.
  for (const RunEntry& entry : FRunList) remountAll(entry.device);
  return 0;
}

void OperationThread::signalOperationStarted(const RunEntry& entry) {
  OperationStatus status = entry.operation->getStatus();
  status.state = Initializing;
  entry.operation->setStatus(status);
  postEvent(oteStarted, entry.operation->getId());
  // The worker blocks here, so the slot never holds two events at once.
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
    // Each check follows a sleep, so even an acknowledgement that is already given costs one
    // sleep.
    Utils::sleep(5);
    Threads::MutexLocker lock(&FEventLock);
    // A cancel ends the wait without an acknowledgement, so the destructor's requestCancel lets
    // join return.
    if (FCancelRequested || FAcknowledged) {
      // Cleared here so that the next event waits for its own acknowledgement.
      FAcknowledged = false;
      return;
    }
  }
}

void OperationThread::runOperation(const RunEntry& entry) {
  Operation* operation = entry.operation;
  OperationStatus status = operation->getStatus();
  EResultCode result = operation->prepare(entry.device);
  if (result != resOK) {
    status.state = Failed;
    status.result = result;
    operation->setStatus(status);
    // finalize runs even after a failed prepare, so the operation can undo what prepare set.
    operation->finalize();
    return;
  }
  int descriptor = -1;
  const bool needsHandle = needsDeviceHandle(entry);
  if (needsHandle) {
    result = acquireDeviceHandle(entry, descriptor);
    // acquireDeviceHandle leaves -1 on every failure, so the descriptor alone decides.
    if (descriptor == -1) {
      status.state = Failed;
      status.result = result;
      operation->setStatus(status);
      operation->finalize();
      return;
    }
  }
  status.state = Running;
  operation->setStatus(status);
  // A cancel is checked before each tick; tick returning false ends the operation.
  while (!FCancelRequested && operation->tick(descriptor)) {
  }
  // Re-read because ticks set the result.
  status = operation->getStatus();
  OperationStatus finalizing = status;
  finalizing.state = Finalizing;
  operation->setStatus(finalizing);
  // Released before the final state is set, so the last reference closes the descriptor while the
  // state shows Finalizing.
  if (needsHandle) releaseDeviceHandles(entry);
  // The operation's own error outranks a cancel: a failed format stays resUnhandledOSError even
  // when cancelled.
  if (status.result != resOK) {
    status.state = Failed;
  } else if (FCancelRequested) {
    status.state = Failed;
    status.result = resCancelled;
  } else {
    status.state = Completed;
  }
  operation->setStatus(status);
  operation->finalize();
}

bool OperationThread::needsDeviceHandle(const RunEntry& entry) const {
  // A format works through the disk tool, not through a descriptor.
  return entry.operation->getType() != RepairFormat;
}

void OperationThread::registerDevices(const RunEntry& entry) {
  // Formats take no references, matching runOperation, which acquires no handle for them.
  if (!needsDeviceHandle(entry)) return;
  const bool write = isWriteOperation(entry.operation->getType());
  addHandleReference(entry.device->getIdentifier(), write);
  // Only a written disk references its partitions: writing a disk with two partitions adds three
  // references, all marked write.
  if (!write || entry.device->getDeviceClass() != Devices::dcPhysical) return;
  const int count = entry.device->getLogicalDeviceCount();
  for (int i = 0; i < count; ++i) {
    Devices::LogicalDevice* partition = entry.device->getLogicalDevice(i);
    if (partition != nullptr) addHandleReference(text(partition->getIdentifier()), true);
  }
}

void OperationThread::releaseDeviceHandles(const RunEntry& entry) {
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
  // operator[] creates a missing handle with refCount 0 and descriptor -1.
  DeviceHandle& handle = FHandles[id];
  handle.refCount += 1;
  // Write is sticky: a read and a write on one identifier share one read-write descriptor opened
  // at first use.
  handle.write = handle.write || write;
}

void OperationThread::releaseHandleReference(const std::string& id) {
  auto found = FHandles.find(id);
  if (found == FHandles.end()) return;
  found->second.refCount -= 1;
  // The descriptor stays open while later operations of the batch still reference it.
  if (found->second.refCount != 0) return;
  closeDescriptor(found->second.descriptor);
  FHandles.erase(found);
}

EResultCode OperationThread::acquireDeviceHandle(const RunEntry& entry, int& descriptor) {
  descriptor = -1;
  auto found = FHandles.find(entry.device->getIdentifier());
  // registerDevices ran for every entry that needs a handle, so a missing handle is an internal
  // error.
  if (found == FHandles.end()) return resInternalError;
  DeviceHandle& handle = found->second;
  // Later operations reuse the open descriptor without repeating the unmount and checks.
  if (handle.descriptor != -1) {
    descriptor = handle.descriptor;
    return resOK;
  }
  const bool physical = entry.device->getDeviceClass() == Devices::dcPhysical;
  // A written disk is not unmounted itself: its partitions are.
  EResultCode result = openDevice(entry.device->getDevice(), handle.write,
                                  handle.write && !physical, handle.descriptor);
  if (result != resOK) return result;
  if (handle.write) {
    // Nothing may be written while any part of the device is still mounted:
    // a partition that cannot be opened or unmounted fails the operation.
    if (physical) result = openPartitions(entry);
    if (result == resOK) result = checkReleased(entry);
    if (result != resOK) {
      // Only the device's own descriptor is closed here; partition descriptors already opened stay
      // in FHandles until cleanupHandles.
      closeDescriptor(handle.descriptor);
      return result;
    }
  }
  descriptor = handle.descriptor;
  return resOK;
}

EResultCode OperationThread::openPartitions(const RunEntry& entry) {
  const int count = entry.device->getLogicalDeviceCount();
  for (int i = 0; i < count; ++i) {
    Devices::LogicalDevice* partition = entry.device->getLogicalDevice(i);
    if (partition == nullptr) continue;
    auto found = FHandles.find(text(partition->getIdentifier()));
    if (found == FHandles.end()) return resInternalError;
    DeviceHandle& handle = found->second;
    // Skipped when already open, for example by an earlier operation of the batch.
    if (handle.descriptor != -1) continue;
    // Every partition opened here is unmounted, whatever its own write flag.
    const EResultCode result = openDevice(partition, handle.write, true, handle.descriptor);
    if (result != resOK) return result;
  }
  return resOK;
}

EResultCode OperationThread::checkReleased(const RunEntry& entry) {
  const std::string path = entry.device->getUniquePath();
  // Checks the device's path and each partition's path.
  std::vector<std::string> paths{path};
  const int count = entry.device->getLogicalDeviceCount();
  for (int i = 0; i < count; ++i) {
    Devices::LogicalDevice* partition = entry.device->getLogicalDevice(i);
    if (partition != nullptr) paths.push_back(text(partition->getUniquePath()));
  }
  for (const std::string& mounted : paths) {
    if (FDiskTool.isMounted(mounted)) {
      LOG_THIS(Log::llWarning) << mounted << " is still mounted";
      return resBusy;
    }
  }
  // errno is read at once, before logging can change it.
  if (!FRawDevices.isFree(path)) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << path << " is in use: " << error;
    return resBusy;
  }
  return resOK;
}

EResultCode OperationThread::openDevice(Devices::Device* device, bool write, bool unmount,
                                        int32_t& descriptor) {
  const std::string path = text(device->getUniquePath());
  descriptor = FRawDevices.open(path, write);
  if (descriptor == -1) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << "open " << path << ": " << error;
    return resultFromErrno(error);
  }
  if (write) {
    // Disks come and go: another disk may answer to the listed path now.
    uint64_t size = 0;
    uint64_t diskSequence = 0;
    if (!FRawDevices.getIdentity(descriptor, size, diskSequence)) {
      const int error = errno;
      LOG_THIS(Log::llWarning) << "Cannot identify " << path << ": " << error;
      closeDescriptor(descriptor);
      return resultFromErrno(error);
    }
    // Example: 512-byte blocks times 1,000,000 blocks give 512,000,000 bytes; a disk reporting any
    // other size is refused.
    const uint64_t listedSize =
        static_cast<uint64_t>(device->getBlockSize()) * device->getBlockCount();
    // A disk of the same size can take the path too; only its number tells.
    const uint64_t listedSequence = device->getDiskSequence();
    // A listed sequence of 0 means none is known, so only the size is compared.
    if (size != listedSize || (listedSequence != 0 && diskSequence != listedSequence)) {
      LOG_THIS(Log::llWarning) << path << " is no longer the listed device: " << size
                               << " bytes (listed " << listedSize << "), disk sequence "
                               << diskSequence << " (listed " << listedSequence << ")";
      closeDescriptor(descriptor);
      return resNotReady;
    }
  }
  // Unmounting comes after the identity check, so a different disk at the path is never unmounted.
  if (unmount && !FDiskTool.unmount(path)) {
    const int error = errno;
    LOG_THIS(Log::llError) << "Could not unmount " << path << " - " << error;
    closeDescriptor(descriptor);
    return resultFromErrno(error);
  }
  return resOK;
}

void OperationThread::closeDescriptor(int32_t& descriptor) {
  // Repeated calls do nothing, since the descriptor is reset to -1.
  if (descriptor == -1) return;
  FRawDevices.close(descriptor);
  descriptor = -1;
}

void OperationThread::cleanupHandles() {
  for (auto& entry : FHandles) {
    if (entry.second.descriptor == -1) continue;
    // A nonzero count remains when a cancel or a failed acquire skipped releases.
    if (entry.second.refCount != 0) {
      LOG_THIS(Log::llWarning) << "RefCount != 0 for " << entry.first << ": "
                               << entry.second.refCount;
    }
    closeDescriptor(entry.second.descriptor);
  }
  // Cleared so that the next batch starts with no handles.
  FHandles.clear();
}

void OperationThread::remountAll(QivDevice* device) {
  // The set drops duplicate paths, so each volume is mounted once per device.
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
  for (const std::string& name : names) {
    LOG_THIS(Log::llDebug) << "Remounting " << name;
    // Mount failures are only logged; the remaining volumes are still tried.
    if (!FDiskTool.mount(name)) {
      const int error = errno;
      LOG_THIS(Log::llError) << "Could not mount " << name << " - " << error;
    }
  }
}
