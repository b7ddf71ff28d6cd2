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
#include "Paths.h"
#include "QivDevice.h"
#include "RawDevices.h"
#include "SplitHelpers.h"

namespace {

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
      // Ended before it started: a cancel while its start waited, or an
      // observer that refused the start.
      OperationStatus status = entry.operation->getStatus();
      status.state = Failed;
      status.result = resCancelled;
      entry.operation->setStatus(status);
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
  // Mounting back is the run's, once for all its operations: each of them
  // has ended, and said how long it took, before; none counts this time.
  std::map<std::string, std::string> notMounted;
  std::map<std::string, Platform::MountedAgain> mountedAgain;
  for (const RunEntry& entry : FRunList) remountAll(entry.device, notMounted, mountedAgain);
  reportMountBack(notMounted, mountedAgain);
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
  // Its time counts from here: opening its image or its device, the checks
  // before a write and taking volumes off may take long on a device that
  // does not answer.
  operation->begin();
  // Start said it would not run: its device is not touched, not even
  // opened, whether it answers by now or not; nor is a node that was not
  // the listed device, which the run's own open would not tell (a FIFO put
  // there would hold it for good).
  if (operation->getRefusedAtStart() != resOK) {
    OperationStatus status = operation->getStatus();
    status.state = Failed;
    status.result = operation->getRefusedAtStart();
    status.notTheDevice = operation->getRefusedNotTheDevice();
    status.refusedAsker = operation->getRefusedAsker();
    status.imageUnanswered = operation->isRefusedForImageFile();
    status.imageFileFailed = status.imageUnanswered;
    status.refusedAtStart = operation->getStartRefusal();
    releaseDeviceHandles(entry);
    operation->end(status);
    const char* why = "its device could not be checked before the start";
    if (status.refusedAtStart == srNotTheDevice) why = "its node was not the listed device at the start";
    if (status.refusedAtStart == srImageUnanswered) {
      why = "the folder of its image file did not answer the check before the start";
    }
    if (status.refusedAtStart == srUnanswered) why = "its device did not answer the check before the start";
    LOG_THIS(Log::llWarning) << operation->getId() << " does not run: " << why;
    return;
  }
  operation->useDiskTool(&FDiskTool);
  operation->watchCancel(&FCancelRequested);
  EResultCode result = operation->prepare(entry.device);
  // After prepare: a failing prepare may have said which side failed.
  OperationStatus status = operation->getStatus();
  int descriptor = -1;
  FOpener = Platform::DeviceOpener();
  FOverlap = Platform::OverlappingPartition();
  FCovered.clear();
  FChanged = ChangedMedium();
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
    status.openerHold = FOpener.kind;
    status.openerOwnAsker = FOpener.ownAsker;
    status.openerDisk = FOpener.disk;
    status.openerMountPoint = FOpener.mountPoint;
    status.overlapName = FOverlap.name;
    status.overlapMountPoint = FOverlap.mountPoint;
    status.coveredMountPoint = FCovered;
    status.changedDevice = FChanged.device;
    status.changedThen = FChanged.then;
    status.changedNow = FChanged.now;
    // Refused for a write's sake: alone, the read would not have met the
    // checks at all. That its own medium changed it would have met alone:
    // every open checks that.
    const bool ownMediumChanged = FChanged.device == Files::getFileName(entry.device->getUniquePath());
    if (!isWriteOperation(operation->getType()) && FGated.count(operation) != 0 && !ownMediumChanged) {
      noteWriteAfter(entry, status);
    }
    // A gate that refused may have taken volumes off before it did.
    status.mountBackPending = FGated.count(operation) != 0;
    operation->finalize();
    operation->end(status);
    operation->watchCancel(nullptr);
    return;
  }
  // The format's tool claims the volume itself, which a claim of ours
  // would refuse.
  if (operation->getType() == RepairFormat) releaseClaim(entry);
  status.state = Running;
  status.ran = true;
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
  status.mountBackPending = FGated.count(operation) != 0;
  // Not over until finalize has let go of what it holds: a backup's image
  // is closed only there, and a FUSE server may write the file out only
  // when it is closed. The final record, with its time, comes after.
  operation->finalize();
  operation->end(status);
  operation->watchCancel(nullptr);
}

void OperationThread::noteWriteAfter(const RunEntry& entry, OperationStatus& status) const {
  const std::string id = entry.device->getIdentifier();
  auto later = std::find_if(FRunList.begin(), FRunList.end(),
                            [&](const RunEntry& other) { return other.operation == entry.operation; });
  while (later != FRunList.end() && ++later != FRunList.end()) {
    if (!isWriteOperation(later->operation->getType())) continue;
    // A write to the device itself, or to its disk, which writes to every
    // partition of it.
    bool shares = later->device->getIdentifier() == id;
    for (int i = 0; !shares && i < later->device->getLogicalDeviceCount(); ++i) {
      Devices::LogicalDevice* partition = later->device->getLogicalDevice(i);
      shares = partition != nullptr && text(partition->getIdentifier()) == id;
    }
    if (!shares) continue;
    Translation::VariableSet properties;
    later->operation->getProperties(properties);
    status.writeAfter = true;
    status.writeAfterType = later->operation->getType();
    status.writeAfterMethod = properties.get("OperationWipeMethod");
    const std::string path = later->device->getUniquePath();
    status.writeAfterDevice = later->device->getIdentifier() == id ? std::string() : Files::getFileName(path);
    return;
  }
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
  // Only one operation runs at a time: the claims on its device are its own.
  auto found = FHandles.find(entry.device->getIdentifier());
  if (found != FHandles.end()) closeClaims(found->second);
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
  closeClaims(found->second);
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
                             << queued.diskSequence << "), start " << handle.identity.start
                             << " (queued " << queued.start << ")";
    FChanged = {Files::getFileName(path), queued, handle.identity};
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
      expected.start = partition->getStartOnDisk();
      result = openDevice(text(partition->getUniquePath()), true, expected, partitionHandle);
      if (result != resOK) return refuse(result);
      opened.push_back(&partitionHandle.descriptor);
    }
  }
  std::vector<Platform::OverlappingPartition> overlapping;
  result = findOverlaps(entry, overlapping);
  if (result != resOK) return refuse(result);
  // The look for other holders that the write relies on comes last, in
  // checkReleased. One before the volumes come off would prove nothing more;
  // it is made only when something is to come off (or a partition that
  // overlaps the device's blocks may refuse the write), so that a device
  // another program holds, or one with a file held open on it, is refused
  // with its volumes still in place and the holder named, not taken off
  // until the batch ends (and perhaps not mounted again).
  bool mounted = false;
  for (const std::string& volume : volumePaths(entry.device)) {
    mounted = mounted || FDiskTool.isMounted(volume);
  }
  if (mounted || !overlapping.empty()) {
    result = checkOpeners(entry, overlapping);
    if (result != resOK) return refuse(result);
  }
  // Only a device known to be the queued one has its volumes taken off.
  for (const std::string& volume : volumePaths(entry.device)) {
    if (!FDiskTool.unmount(volume)) {
      const int error = errno;
      LOG_THIS(Log::llError) << "Could not unmount " << volume << " - " << error;
      if (error != EBUSY) return refuse(resultFromErrno(error));
      // Another file system covers the volume's folder: it would come off
      // in the volume's place, and the volume is kept. Said as such.
      FCovered = FDiskTool.getCoveredMountPoint();
      if (!FCovered.empty()) return refuse(resBusy);
      // Something else keeps it: as busy as a volume that cannot be taken
      // off. A holder found now is named.
      checkOpeners(entry, {});
      return refuse(resBusy);
    }
  }
  result = checkReleased(entry, handle);
  if (result != resOK) return refuse(result);
  return resOK;
}

EResultCode OperationThread::findOverlaps(
    const RunEntry& entry, std::vector<Platform::OverlappingPartition>& overlapping) {
  // A write to a disk takes off every partition and claims the disk, which
  // the kernel refuses while any partition is mounted or claimed.
  overlapping.clear();
  if (entry.device->getDeviceClass() != Devices::dcLogical) return resOK;
  const std::string path = entry.device->getUniquePath();
  if (FRawDevices.findOverlappingPartitions(path, overlapping)) return resOK;
  const int error = errno;
  LOG_THIS(Log::llError) << "Cannot tell which partitions overlap " << path << ": " << error;
  return resultFromErrno(error);
}

EResultCode OperationThread::checkOpeners(
    const RunEntry& entry, const std::vector<Platform::OverlappingPartition>& overlapping) {
  // The look may take a while: the row says what the operation waits for.
  struct Checking {
    Operation* operation;
    explicit Checking(Operation* checked) : operation(checked) { set(true); }
    ~Checking() { set(false); }
    void set(bool checking) {
      OperationStatus status = operation->getStatus();
      status.checking = checking;
      operation->setStatus(status);
    }
  } checking(entry.operation);
  const std::string path = entry.device->getUniquePath();
  // A file system on a partition that overlaps the device's blocks would
  // be written under: it is never taken off, its mount refuses the write.
  for (const Platform::OverlappingPartition& overlap : overlapping) {
    if (overlap.mountPoint.empty() && !FDiskTool.isMounted(overlap.path)) continue;
    LOG_THIS(Log::llWarning) << path << " overlaps " << overlap.path << ", which is mounted"
                             << (overlap.mountPoint.empty() ? "" : " at " + overlap.mountPoint);
    FOverlap = overlap;
    return resBusy;
  }
  const std::vector<std::string> paths = deviceAndVolumePaths(entry.device);
  EResultCode result =
      lookForOpeners(paths, path + (paths.size() > 1 ? " or a partition of it" : ""));
  for (size_t i = 0; result == resOK && i < overlapping.size(); ++i) {
    result = lookForOpeners({overlapping[i].path},
                            overlapping[i].path + ", which overlaps " + path + ",");
    if (result == resBusy || result == resTimeout) FOverlap = overlapping[i];
  }
  return result;
}

EResultCode OperationThread::lookForOpeners(const std::vector<std::string>& paths,
                                            const std::string& what) {
  std::vector<Platform::DeviceOpener> openers;
  // A cancel ends the look at once, not after the time it gives a loop
  // device whose backing does not answer.
  if (!FRawDevices.findOpeners(paths, openers, [this] { return FCancelRequested.load(); })) {
    const int error = errno;
    if (error == ECANCELED) {
      LOG_THIS(Log::llInfo) << "The look for what else uses " << what << " was cancelled";
      return resCancelled;
    }
    LOG_THIS(Log::llError) << "Cannot tell which programs have " << what << " open: " << error;
    return resultFromErrno(error);
  }
  if (openers.empty()) return resOK;
  // How a process holds it, by hold kind.
  static const char* const kThrough[] = {" through a file on ", " through a file mapped from ",
                                         " through its working folder on ",
                                         " through its root folder on "};
  for (const Platform::DeviceOpener& opener : openers) {
    const std::string held = opener.disk.empty() ? what : what + " (its disk " + opener.disk + ")";
    const std::string through =
        opener.kind == Platform::hkMountedElsewhere ? " through a mount in its mount namespace"
        : opener.mountPoint.empty() ? (opener.kind == Platform::hkMapped ? " through a mapping" : "")
                                    : kThrough[opener.kind] + opener.mountPoint;
    if (opener.kind == Platform::hkUnanswered) {
      LOG_THIS(Log::llWarning) << "The system's " << opener.name
                               << " did not tell in time what it is made of: it may be made of " << held;
    } else if (opener.ownAsker) {
      // No other program: what the asker asked about did not answer.
      LOG_THIS(Log::llWarning) << (opener.mountPoint.empty() ? held
                                                             : "The file system on " + opener.mountPoint + " (" +
                                                                   held + ")")
                               << " did not answer: this program's own asker, process " << opener.processID
                               << ", still waits for it and holds it";
    } else if (opener.processID == 0) {
      LOG_THIS(Log::llWarning) << held << " is held by the system's " << opener.name << through;
    } else {
      LOG_THIS(Log::llWarning) << held
                               << (opener.kind == Platform::hkOpen ? " is open in" : " is held by")
                               << " process " << opener.processID << " (" << opener.name
                               << ")" << through;
    }
  }
  // Another program known to hold it is named first: it is what the user
  // can end. Then an asker of this program's own that waits on it, which
  // holds it too; last one that only may be made of it: a loop device that
  // did not answer in time counts for every device.
  const auto rank = [](const Platform::DeviceOpener& opener) {
    return opener.kind == Platform::hkUnanswered ? 2 : opener.ownAsker ? 1 : 0;
  };
  FOpener = *std::min_element(openers.begin(), openers.end(),
                              [&](const Platform::DeviceOpener& one, const Platform::DeviceOpener& other) {
                                return rank(one) < rank(other);
                              });
  // With none known, the look ran out of time on what may be made of it:
  // the write is refused all the same, but nothing is known to use the
  // device.
  return FOpener.kind == Platform::hkUnanswered ? resTimeout : resBusy;
}

EResultCode OperationThread::checkReleased(const RunEntry& entry, DeviceHandle& handle) {
  const std::string path = entry.device->getUniquePath();
  const std::vector<std::string> paths = deviceAndVolumePaths(entry.device);
  for (const std::string& mounted : paths) {
    if (FDiskTool.isMounted(mounted)) {
      LOG_THIS(Log::llWarning) << mounted << " is still mounted";
      // Whatever came to hold a file on it since the look is named.
      checkOpeners(entry, {});
      return resBusy;
    }
  }
  std::vector<Platform::OverlappingPartition> overlapping;
  EResultCode result = findOverlaps(entry, overlapping);
  if (result != resOK) return result;
  // Another program writing beside this one would mix its data with the
  // operation's, and a reader would read it half changed. The look sees the
  // processes that have the device open or mapped, and the kernel's own
  // holders, as they are while it runs; the claim right after it keeps out,
  // until the operation ends, whatever would mount or claim the device
  // (mount, mkfs, partition editors), but neither sees nor stops a plain
  // open. Side by side they leave unseen only a plain open after the look,
  // which no look could see, however late. An overlapping partition is
  // looked at and claimed alike.
  result = checkOpeners(entry, overlapping);
  if (result != resOK) return result;
  // Held until the operation ends: nothing can be mounted from the device
  // or claim it meanwhile.
  handle.claim = FRawDevices.claim(path);
  if (handle.claim == -1) {
    const int error = errno;
    LOG_THIS(Log::llWarning) << path << " is in use: " << error;
    return error == EBUSY ? resBusy : resultFromErrno(error);
  }
  for (const Platform::OverlappingPartition& overlap : overlapping) {
    const int32_t claim = FRawDevices.claim(overlap.path);
    if (claim == -1) {
      const int error = errno;
      LOG_THIS(Log::llWarning) << path << " overlaps " << overlap.path << ", which is in use: "
                               << error;
      FOverlap = overlap;
      closeClaims(handle);
      return error == EBUSY ? resBusy : resultFromErrno(error);
    }
    handle.overlapClaims.push_back(claim);
  }
  return resOK;
}

void OperationThread::closeClaims(DeviceHandle& handle) {
  closeDescriptor(handle.claim);
  for (int32_t& claim : handle.overlapClaims) closeDescriptor(claim);
  handle.overlapClaims.clear();
}

EResultCode OperationThread::openMedium(Platform::RawDevices& rawDevices, const std::string& path,
                                        bool write, const DeviceIdentity& expected,
                                        int32_t& descriptor, DeviceIdentity& current) {
  current = DeviceIdentity();
  descriptor = rawDevices.open(path, write);
  if (descriptor == -1) {
    const int error = errno;
    LOG_GLOBAL(Log::llWarning) << "open " << path << ": " << error;
    return resultFromErrno(error);
  }
  // Disks come and go: another disk may answer to the path now.
  if (!rawDevices.getIdentity(descriptor, current.bytes, current.diskSequence, current.start)) {
    const int error = errno;
    LOG_GLOBAL(Log::llWarning) << "Cannot identify " << path << ": " << error;
    rawDevices.close(descriptor);
    descriptor = -1;
    current = DeviceIdentity();
    return resultFromErrno(error);
  }
  current.known = true;
  if (isSameDevice(expected, current)) return resOK;
  LOG_GLOBAL(Log::llWarning) << path << " is no longer the listed device: " << current.bytes
                             << " bytes (listed " << expected.bytes << "), disk sequence "
                             << current.diskSequence << " (listed " << expected.diskSequence
                             << "), start " << current.start << " (listed " << expected.start << ")";
  rawDevices.close(descriptor);
  descriptor = -1;
  return resNotReady;
}

EResultCode OperationThread::openDevice(const std::string& path, bool write,
                                        const DeviceIdentity& expected, DeviceHandle& handle) {
  const EResultCode result =
      openMedium(FRawDevices, path, write, expected, handle.descriptor, handle.identity);
  if (result == resNotReady && handle.identity.known) {
    FChanged = {Files::getFileName(path), expected, handle.identity};
  }
  return result;
}

void OperationThread::closeDescriptor(int32_t& descriptor) {
  if (descriptor == -1) return;
  FRawDevices.close(descriptor);
  descriptor = -1;
}

void OperationThread::cleanupHandles() {
  for (auto& entry : FHandles) {
    closeClaims(entry.second);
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
            << "Leaving " << name << " unmounted from " << Utils::join(folders, ", ") << ": "
            << type
            << (status.leftUnmountedReason == luWrittenOver         ? " wrote over it"
                : status.leftUnmountedReason == luRegionWrittenOver ? " wrote over the region it measured"
                : status.leftUnmountedReason == luNewFileSystem     ? " made a new file system on it"
                    : " did not complete and may have written over it");
      }
    }
    left.insert(left.end(), folders.begin(), folders.end());
  }
  status.leftUnmounted = Utils::join(left, ", ");
  // Nothing was mounted: nothing is left off.
  if (left.empty()) status.leftUnmountedReason = luNone;
}

void OperationThread::remountAll(QivDevice* device,
                                 std::map<std::string, std::string>& notMounted,
                                 std::map<std::string, Platform::MountedAgain>& mountedAgain) {
  for (const std::string& name : volumePaths(device)) {
    if (FKeptUnmounted.count(name) != 0) continue;
    // The disk tool mounts back only what it took off; for anything else
    // the call does nothing.
    const std::vector<std::string> folders = FDiskTool.takenOff(name);
    if (!folders.empty()) {
      LOG_THIS(Log::llDebug) << "Mounting " << name << " again on " << Utils::join(folders, ", ");
    }
    std::string reason;
    Platform::MountedAgain back;
    if (!FDiskTool.mount(name, reason, back)) {
      LOG_THIS(Log::llError) << "Could not mount " << name << " again: " << reason;
      notMounted[name] = reason;
    }
    if (back.fewerOptions || !back.withoutPeers.empty() || !back.notMountedOn.empty()) {
      mountedAgain[name] = back;
    }
  }
}

void OperationThread::reportMountBack(
    const std::map<std::string, std::string>& notMounted,
    const std::map<std::string, Platform::MountedAgain>& mountedAgain) {
  for (const RunEntry& entry : FRunList) {
    if (FGated.count(entry.operation) == 0) continue;
    OperationStatus status = entry.operation->getStatus();
    // With what it found, in one step: whoever sees the mount back done
    // sees all it found.
    status.mountBackPending = false;
    for (const std::string& name : volumePaths(entry.device)) {
      const auto back = mountedAgain.find(name);
      if (back != mountedAgain.end() && back->second.fewerOptions) {
        status.mountedWithFewerOptions +=
            (status.mountedWithFewerOptions.empty() ? "" : ", ") + name;
      }
      if (back != mountedAgain.end() && !back->second.withoutPeers.empty()) {
        status.mountedWithoutPeers += (status.mountedWithoutPeers.empty() ? "" : ", ") +
                                      Utils::join(back->second.withoutPeers, ", ");
      }
      auto failure = notMounted.find(name);
      if (failure == notMounted.end()) continue;
      // Named by the folders it was to go back on, which the user knows;
      // by itself where the tool names none.
      const std::vector<std::string> folders =
          back != mountedAgain.end() && !back->second.notMountedOn.empty()
              ? back->second.notMountedOn
              : std::vector<std::string>{name};
      status.notMountedAgain +=
          (status.notMountedAgain.empty() ? "" : ", ") + Utils::join(folders, ", ");
      if (status.notMountedReason.find(failure->second) == std::string::npos) {
        status.notMountedReason +=
            (status.notMountedReason.empty() ? "" : "; ") + failure->second;
      }
    }
    entry.operation->setStatus(status);
  }
}
