#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ResultCode.h"
#include "Threads.h"

class Operation;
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
class RawDevices;
}  // namespace Platform

enum EOperationThreadEvent : int32_t { oteNone = 0, oteStarted = 1, oteFinished = 2 };

struct OperationThreadEvent {
  EOperationThreadEvent kind = oteNone;
  std::string id;  // the operation concerned
};

// Runs one batch: every operation that was pending at start, in the
// manager's order. It opens each raw device once for the batch, read-write
// when any operation of the batch writes it; before a write it unmounts the
// volume (or every partition of a disk), makes sure nothing is mounted from
// it any more and that the same disk still answers to the path. After the
// batch it mounts again what it unmounted. It tells the GUI thread about each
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
  };

  int32_t run() override;
  void registerDevices(const RunEntry& entry);
  void signalOperationStarted(const RunEntry& entry);
  void signalOperationFinished(const RunEntry& entry);
  void postEvent(EOperationThreadEvent kind, const std::string& id);
  void waitForAcknowledgement();
  void runOperation(const RunEntry& entry);
  bool needsDeviceHandle(const RunEntry& entry) const;
  EResultCode acquireDeviceHandle(const RunEntry& entry, int& descriptor);
  EResultCode openPartitions(const RunEntry& entry);
  EResultCode checkReleased(const RunEntry& entry);
  void releaseDeviceHandles(const RunEntry& entry);
  void addHandleReference(const std::string& id, bool write);
  void releaseHandleReference(const std::string& id);
  EResultCode openDevice(Devices::Device* device, bool write, bool unmount, int32_t& descriptor);
  void closeDescriptor(int32_t& descriptor);
  void cleanupHandles();
  void remountAll(QivDevice* device);

  OperationThreadEvent FEvent;
  Threads::Mutex FEventLock;
  bool FAcknowledged = false;
  OperationManager* FManager;
  std::vector<RunEntry> FRunList;
  std::map<std::string, DeviceHandle> FHandles;
  std::atomic<bool> FCancelRequested{false};
  Platform::DiskTool& FDiskTool;
  Platform::RawDevices& FRawDevices;
};
