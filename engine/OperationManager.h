#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChildQuestions.h"
#include "Operation.h"
#include "OperationBackupRestore.h"

class OperationThread;
class QivDevice;

namespace Platform {
class DiskTool;
class RawDevices;
}  // namespace Platform

// What the manager tells its observers, always on the GUI thread and always
// from OperationManager::poll or the calls that change the queue.
class OperationManagerEventHandler {
 public:
  virtual ~OperationManagerEventHandler() = default;
  virtual void operationAdded(const std::string& id) = 0;
  // Called before the operation is deleted.
  virtual void operationRemoved(const std::string& id) = 0;
  virtual void operationStatusChanged(const std::string& id) = 0;
  // False refuses: the rest of the run is cancelled.
  virtual bool operationFinished(const std::string& id) = 0;
  // False refuses: the run is cancelled and the operation does not run.
  virtual bool operationStarted(const std::string& id) = 0;
  // The worker has ended and is gone.
  virtual void allOperationsFinished() = 0;
};

// The queue of operations and the GUI thread's end of the worker thread.
// Everything here runs on the GUI thread; what the worker does reaches the
// observers only through poll, which the application calls on its timer.
class OperationManager {
 public:
  // The disk tool and raw-device access the workers use, not owned; null
  // means the system's own.
  explicit OperationManager(Platform::DiskTool* diskTool = nullptr,
                            Platform::RawDevices* rawDevices = nullptr);
  // Cancels a running batch and waits for its worker before the operations
  // go, so the worker never touches a deleted operation. Observers are not
  // called.
  virtual ~OperationManager();
  OperationManager(const OperationManager&) = delete;
  OperationManager& operator=(const OperationManager&) = delete;

  // Observers are held once each, not owned, and called in address order.
  void addHandler(OperationManagerEventHandler* handler);
  void removeHandler(OperationManagerEventHandler* handler);

  // Takes ownership and records the identity of the operation's device as
  // listed now. Allowed during a run: the operation waits for the next start.
  void addOperation(Operation* operation);
  // Does nothing while a worker exists or for an unknown identifier.
  void removeOperation(const std::string& id);
  Operation* findOperation(const std::string& id) const;
  int getOperationCount() const;
  // In identifier order (byte-wise); null out of range.
  Operation* getOperation(int index) const;
  bool hasPendingOperation() const;

  // True from start until the poll that deletes the worker. The worker reads
  // the device view models and device objects without a lock meanwhile, so
  // the application must not rescan devices or re-point view models while
  // this is true.
  bool isRunning() const { return FThread != nullptr; }
  // The disk tool the workers use. It serves one thread at a time: the GUI
  // thread asks it about mounts only while no worker exists.
  Platform::DiskTool& getDiskTool() { return *FDiskTool; }

  // Whether each operation's listed device answers now as the medium the
  // operation was queued for, judged as its run judges what its node
  // answers when it opens it (OperationThread::openMedium): resOK;
  // resNotReady, with what it answers in now, when another medium does;
  // the failure of the open otherwise; resAccessDenied when no asking
  // program may run (then nothing can be checked, and nothing runs). Unlike
  // the run's open, the check first makes sure that the node is the block
  // device listed there: one that is not (a link, a FIFO or another file
  // put in its place, another device's node) is asked nothing and answers
  // resNotReady, said to be no device (its run must not open it:
  // Operation::setRefusedAtStart). A child process asks every device at
  // once, within the time (RawDevices::askMedia): an open may wait on the
  // hardware (a drive checking its medium) and a disk that does not answer
  // holds whoever opens it, never the thread that began the checks, nor the
  // checks of the other devices. One that has not answered when the time runs out
  // answers resTimeout.
  //
  // A backup's image path is looked at in the same time
  // (OperationBackupRestore::lookAtImage), on a thread of its own: its
  // folder may lie on a file system that does not answer (a share that
  // went away, a FUSE file system another user mounted over a folder of
  // theirs), and whoever asks that waits in the kernel for as long. A look
  // that has not ended when the time runs out is given up, left to end
  // whenever it does.
  class MediumChecks {
   public:
    struct Answer {
      EResultCode result = resTimeout;
      DeviceIdentity now;
      // The asking program that may not run, when that kept the device from
      // being asked (result resAccessDenied); null otherwise.
      std::shared_ptr<const Platform::AskingProgramFile> refusedAsker;
      // The node was not the listed device (result resNotReady).
      bool notTheDevice = false;
      // For a backup, what its image path leads to, the caller's to take
      // over (OperationBackupRestore::replacesFile); null for any other
      // operation, and where the look did not end in time, which
      // imageUnanswered then says.
      std::shared_ptr<OperationBackupRestore::ImageLook> image;
      bool imageUnanswered = false;
    };
    // Waits at most milliseconds (negative: until each answered or ran out
    // of its time); true once each has.
    bool collect(int milliseconds);
    // The answer for the operation and device at index, once collected.
    Answer answer(size_t index) const;

   private:
    friend class OperationManager;
    using Clock = std::chrono::steady_clock;
    MediumChecks(std::vector<std::string> paths, std::vector<DeviceIdentity> expected,
                 std::unique_ptr<Platform::ChildQuestions> questions,
                 std::vector<std::unique_ptr<Threads::DetachedTask<OperationBackupRestore::ImageLook>>> looks,
                 Clock::time_point deadline);
    // Every image look has ended, or the time has run out.
    bool looksDone() const;
    std::vector<std::string> FPaths;
    std::vector<DeviceIdentity> FExpected;
    std::unique_ptr<Platform::ChildQuestions> FQuestions;
    // Per index, a backup's image look; null for any other operation.
    std::vector<std::unique_ptr<Threads::DetachedTask<OperationBackupRestore::ImageLook>>> FLooks;
    Clock::time_point FDeadline;
    // What each look had found when the checks were done: the answers keep
    // to that, whatever a look given up on finds later.
    std::vector<std::shared_ptr<OperationBackupRestore::ImageLook>> FImages;
    bool FLogged = false;
  };
  // Begins the checks. The result holds all it needs: it may be collected
  // and let go after the manager.
  std::unique_ptr<MediumChecks> beginMediumChecks(
      const std::vector<std::pair<const Operation*, const QivDevice*>>& queued);
  // One check, waited for.
  EResultCode checkMedium(const Operation& operation, const QivDevice& device, DeviceIdentity& now);
  // How long each device, and each backup's image folder, has to answer a
  // check; five seconds unless set.
  void setMediumCheckTime(int milliseconds) { FMediumCheckTime = milliseconds; }
  int getMediumCheckTime() const { return FMediumCheckTime; }

  // Runs every pending operation on a new worker; nothing while one exists.
  void start();
  // Stops the batch and blocks until the worker has ended (volumes mounted
  // again), however long a device that does not answer holds it: only for
  // when nothing may be left running (the program ends). The next poll
  // delivers the worker's last event and deletes it.
  void cancel();
  // Asks the batch to stop and returns at once, so the GUI goes on while the
  // worker ends what it is doing (a transfer a failing disk holds up, the
  // mount back); the poll that finds the worker ended reports
  // allOperationsFinished as at the end of any run.
  void requestCancel();
  // A run is going on and has been asked to stop.
  bool isCancelling() const;
  // Handles at most one event of the worker, or reports a status change.
  void poll();

 private:
  void dispatchThreadEvents();
  // A backup that failed, was cancelled or was refused at Start leaves the
  // device's data unsaved: the wipe, format or restore queued behind it on
  // that device must not run on a later start, so they end as Failed with
  // resCancelled, and say which of these it was.
  void endWritesAfterIncompleteBackup(const std::string& id);
  // An observer refused the end of the operation, which failed, or its
  // device was no longer listed, so that the worker did not start: the run
  // stops there, and the operations of the run still waiting say so, and
  // why.
  void noteRunStoppedAt(const Operation& failed);
  // Every operation that has left the queue keeps its device's description
  // from then on (Operation::keepDeviceDescription): called before the
  // observers hear of a start or an end, so none of them, nor the rescan at
  // the end of a run, finds one without it.
  void keepDeviceDescriptions();
  bool notifyOperationStarted();
  bool notifyOperationFinished();
  // Calls the observers registered now that are still registered when
  // their turn comes, so an observer may remove itself or another.
  template <typename Call>
  void forEachHandler(Call call);
  // Ends the run: the worker goes, and the run's operations let go of what
  // they held for it (files held keep their volumes busy).
  void deleteThread();

  std::map<std::string, Operation*> FOperations;
  // The operations the current run, or the last one, was started with.
  std::vector<std::string> FRunIds;
  std::set<OperationManagerEventHandler*> FHandlers;
  OperationThread* FThread = nullptr;
  OperationStatus FLastStatus;
  Operation* FCurrentOperation = nullptr;
  Platform::DiskTool* FDiskTool;
  Platform::RawDevices* FRawDevices;
  std::unique_ptr<Platform::DiskTool> FOwnDiskTool;
  std::unique_ptr<Platform::RawDevices> FOwnRawDevices;
  int FMediumCheckTime = 5000;
  // What checked a device for an earlier start and may still wait on it.
  std::shared_ptr<Platform::WaitingAskers> FCheckAskers = std::make_shared<Platform::WaitingAskers>();
};
