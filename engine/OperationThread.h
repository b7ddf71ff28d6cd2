#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Operation.h"
#include "RawDevices.h"
#include "ResultCode.h"
#include "Threads.h"

class OperationManager;
class QivDevice;

namespace Devices {
class Device;
}
namespace Log {
class ValueWriter;
}
namespace Platform {
class DiskTool;
struct MountedAgain;
}  // namespace Platform

enum EOperationThreadEvent : int32_t { oteNone = 0, oteStarted = 1, oteFinished = 2 };

struct OperationThreadEvent {
  EOperationThreadEvent kind = oteNone;
  std::string id;  // the operation concerned
};

// Runs one batch: every operation that was pending at start, in the manager's
// order. It opens each raw device once for the batch, read-write when any
// operation of the batch writes it. Every open, reads included, is held to
// the disk the operation was queued for. A descriptor for writing is handed
// out only through one gate: the device and, for a disk, every partition
// opened and identified, unmounted, found unmounted in a fresh read of the
// mount table, held by nothing else (no other process has it or its disk open
// or mapped, or a file on it, no device of the kernel's is made over it) and
// claimed for this program alone; for a partition, the other partitions of
// its disk whose blocks overlap its own likewise, but never taken off: one
// that is mounted refuses the write. What a failed gate opened is closed
// again. The claim, and the look for other holders, are renewed for every
// operation that uses the descriptor, and the claim is held until the
// operation ends. After the batch it has the kernel re-read the partition
// table of every disk written and mounts again what it unmounted, except
// volumes a write wrote over, formatted or may have written over when it did
// not complete (leftUnmountedAfter): those stay off, and the write's status
// names where they were. What does not mount again is named in the status of
// the operations that wrote the device. It tells the GUI thread about each
// operation through one event slot and waits until the GUI has acknowledged.
class OperationThread : public Threads::Thread {
 public:
  OperationThread(OperationManager* manager, Platform::DiskTool& diskTool,
                  Platform::RawDevices& rawDevices);
  ~OperationThread() override;

  // GUI thread: builds the run list and starts the thread. False when nothing
  // is pending, when a pending operation's device is no longer listed (that
  // operation fails with resNotReady and nothing runs), or when no thread can
  // be made.
  bool start() override;
  OperationThreadEvent getEvent();
  // Clears the event; cancel also cancels the batch.
  void acknowledgeEvent(bool cancel);
  void requestCancel() { FCancelRequested = true; }
  bool isCancelRequested() const { return FCancelRequested; }

  // Opens the device at path as a run opens it for its transfers and reads
  // what it answers (size, disk sequence, start) into current: resOK when
  // that is the medium expected; resNotReady when another medium answers;
  // the failure of the open otherwise, current unknown. Unless resOK the
  // descriptor is closed again and -1. The question before a start asks
  // each queued device this way, so that it says what the run will do.
  static EResultCode openMedium(Platform::RawDevices& rawDevices, const std::string& path,
                                bool write, const DeviceIdentity& expected, int32_t& descriptor,
                                DeviceIdentity& current);

  // Log lines show the worker without fields.
  void writeToLog(Log::ValueWriter&) const {}

 private:
  struct RunEntry {
    Operation* operation;
    QivDevice* device;
  };
  struct DeviceHandle {
    bool write = false;
    int32_t refCount = 0;
    int32_t descriptor = -1;
    // The exclusive claim of the operation running on the device now, and
    // those of the other partitions of its disk whose blocks overlap its
    // own, held with it.
    int32_t claim = -1;
    std::vector<int32_t> overlapClaims;
    // What the open descriptor answered when it was opened.
    DeviceIdentity identity;
  };

  int32_t run() override;
  void registerDevices(const RunEntry& entry);
  void signalOperationStarted(const RunEntry& entry);
  void signalOperationFinished(const RunEntry& entry);
  void postEvent(EOperationThreadEvent kind, const std::string& id);
  void waitForAcknowledgement();
  void runOperation(const RunEntry& entry);
  EResultCode acquireDeviceHandle(const RunEntry& entry, int& descriptor);
  EResultCode passWriteGate(const RunEntry& entry, DeviceHandle& handle);
  // The other partitions of the disk whose blocks overlap the device's,
  // for a partition: a write to it reaches them too.
  EResultCode findOverlaps(const RunEntry& entry,
                           std::vector<Platform::OverlappingPartition>& overlapping);
  // What else holds the device or its volumes (another process, a device
  // of the kernel's made over it, either also through a file on one of its
  // file systems), or one of the overlapping partitions (those and a mount
  // of it): resBusy, the first of them kept for the operation's status, or
  // resTimeout as lookForOpeners gives it; resCancelled when a cancel ended
  // the look.
  EResultCode checkOpeners(const RunEntry& entry,
                           const std::vector<Platform::OverlappingPartition>& overlapping);
  // The look for other holders of the devices at the paths, what is named
  // in the log for them: resBusy with the first kept, another program known
  // to hold them before an asker of this program's own that waits on them,
  // either before one that only may be made of them; resTimeout when only
  // such ones were found, loop devices that did not tell in time what they
  // are made of; resOK when there are none; resCancelled when a cancel
  // ended the look.
  EResultCode lookForOpeners(const std::vector<std::string>& paths, const std::string& what);
  EResultCode checkReleased(const RunEntry& entry, DeviceHandle& handle);
  void closeClaims(DeviceHandle& handle);
  void releaseClaim(const RunEntry& entry);
  void releaseDeviceHandles(const RunEntry& entry);
  void addHandleReference(const std::string& id, bool write);
  void releaseHandleReference(const std::string& id);
  EResultCode openDevice(const std::string& path, bool write, const DeviceIdentity& expected,
                         DeviceHandle& handle);
  void closeDescriptor(int32_t& descriptor);
  void cleanupHandles();
  // The raw paths of the volumes of a device: its partitions for a disk,
  // itself for a volume.
  std::set<std::string> volumePaths(QivDevice* device) const;
  // The device's own path first, then those of its volumes.
  std::vector<std::string> deviceAndVolumePaths(QivDevice* device) const;
  // A read refused by the checks a write of the run needs (the device
  // opens once for the whole run): names in the status the first write
  // after it that made the device's handle one for writing.
  void noteWriteAfter(const RunEntry& entry, OperationStatus& status) const;
  // Notes where the volumes of a device that are off now were mounted,
  // before anything can make the disk tool forget it.
  void noteTakenOff(QivDevice* device);
  // Leaves the volumes of the operation's device off, for the reason the
  // status holds, and names in it where they were mounted.
  void keepOff(const RunEntry& entry, OperationStatus& status);
  // Records each volume that does not mount again, with the reason and
  // the folders it was to go back on, and how each that comes back differs
  // from before, where it does.
  void remountAll(QivDevice* device, std::map<std::string, std::string>& notMounted,
                  std::map<std::string, Platform::MountedAgain>& mountedAgain);
  // Puts them into the status of the operations on their devices, and
  // tells each operation that may have taken volumes off that the mount
  // back is done (OperationStatus::mountBackPending).
  void reportMountBack(const std::map<std::string, std::string>& notMounted,
                       const std::map<std::string, Platform::MountedAgain>& mountedAgain);

  OperationThreadEvent FEvent;
  Threads::Mutex FEventLock;
  bool FAcknowledged = false;
  OperationManager* FManager;
  std::vector<RunEntry> FRunList;
  std::map<std::string, DeviceHandle> FHandles;
  // Disks an operation wrote to, by raw path, for the partition table re-read.
  std::set<std::string> FWrittenDisks;
  // Volumes a write left off: not mounted again.
  std::set<std::string> FKeptUnmounted;
  // Where the volumes the batch took off were mounted, by raw path.
  std::map<std::string, std::vector<std::string>> FTakenOff;
  // Operations that went through the write gate, or shared a descriptor
  // that did: those that may have taken volumes off.
  std::set<Operation*> FGated;
  // What the last refused look for other holders found, and the
  // overlapping partition it was found for, or whose mount or claim
  // refused the write.
  Platform::DeviceOpener FOpener;
  Platform::OverlappingPartition FOverlap;
  // The folder of a volume another file system covers, which kept the
  // unmount before the write from taking it off (DiskTool::getCoveredMountPoint).
  std::string FCovered;
  // The device the last refused open found changed since it was listed
  // or queued: its kernel name ("" for none) and its identity then and now.
  struct ChangedMedium {
    std::string device;
    DeviceIdentity then;
    DeviceIdentity now;
  };
  ChangedMedium FChanged;
  std::atomic<bool> FCancelRequested{false};
  Platform::DiskTool& FDiskTool;
  Platform::RawDevices& FRawDevices;
};
