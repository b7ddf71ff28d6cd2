#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ChildQuestions.h"
#include "HeldFolder.h"
#include "RawDevices.h"
#include "ResultCode.h"
#include "Threads.h"
#include "VariableSet.h"

class QivDevice;

namespace Platform {
class DiskTool;
}

// The kinds of operation. The enumerator names are also the texts that
// getOperationTypeName returns, so they reach translations, icons and reports.
enum EOperationType : int32_t {
  DiagnosticSequentialRead = 0,
  DiagnosticRandomRead = 1,
  DiagnosticButterflyRead = 2,
  DiagnosticSequentialWrite = 3,
  DiagnosticRandomWrite = 4,
  DiagnosticButterflyWrite = 5,
  BenchmarkSequentialRead = 6,
  BenchmarkRandomRead = 7,
  BenchmarkButterflyRead = 8,
  BenchmarkSequentialWrite = 9,
  BenchmarkRandomWrite = 10,
  BenchmarkButterflyWrite = 11,
  RepairBackup = 12,
  RepairWipe = 13,
  RepairFormat = 14,
  RepairRestore = 15,
};

enum EOperationState : int32_t {
  Pending = 0,       // queued; the only state a start picks up
  Initializing = 1,  // taken by the worker, its start announced
  Running = 2,
  Finalizing = 3,
  Completed = 4,  // final, resOK
  Failed = 5,     // final, with the failure's result (resCancelled when cancelled)
};

// The file system a format makes.
enum EFileSystem : int32_t { FAT = 0, HFSPlus = 1 };

// Why the volumes a write took off stay off once it has ended; luNone when
// they are mounted back.
enum ELeftUnmounted : int32_t {
  luNone = 0,
  luWrittenOver = 1,        // a wipe or write diagnostic wrote over them
  luNewFileSystem = 2,      // a format made a new, empty file system
  luPartlyWrittenOver = 3,  // a write that did not complete may have written over them
  luRegionWrittenOver = 4   // a write benchmark wrote over the region it measured
};

// Why Start refused an operation, which the run then ended before it touched
// its device or its image: its device did not answer Start's check in
// time; the folder of its image file did not; its device's node was not the
// listed device; or its device could not be checked at all (no asking
// program may run). srNone for an operation Start did not refuse.
enum EStartRefusal : int32_t {
  srNone = 0,
  srUnanswered = 1,
  srImageUnanswered = 2,
  srNotTheDevice = 3,
  srNotChecked = 4
};

// Which transfer with the device failed: a read, a write the device
// refused, or the flush of writes it had taken (those blocks are in doubt).
enum EFailedTransfer : int32_t { ftNone = 0, ftRead = 1, ftWrite = 2, ftFlush = 3 };

// What tells one medium from another that takes its path later: its size,
// the sequence number the system gave its disk (0 where the system numbers
// no disks) and where it starts on that disk (a partition moved by a table
// written anew keeps its size and its disk's number). Recorded when an
// operation is queued and checked whenever the worker opens the device, so
// that a disk swapped or a partition moved in the meantime, even one a
// rescan has listed since, is neither written nor read.
struct DeviceIdentity {
  bool known = false;
  uint64_t bytes = 0;
  uint64_t diskSequence = 0;
  uint64_t start = 0;
};

// An operation's progress figures; copied whole under the operation's lock.
struct OperationStatus {
  float progress = 0.0f;  // 0 to 1
  int32_t passIndex = 0;
  // The time the operation took (Operation's stopwatch): stored as it runs
  // and, once it has ended, for good.
  uint64_t elapsedUS = 0;
  EOperationState state = Pending;
  EResultCode result = resOK;
  uint64_t currentSector = 0;  // blocks processed so far
  uint64_t ioByteCount = 0;
  // The device blocks of the transfer that failed, and which way it went:
  // the read or write the system refused, or, when a flush failed, all
  // written since the last good one (in doubt). A count of 0 and ftNone
  // when no transfer failed.
  uint64_t failedFirstBlock = 0;
  uint64_t failedBlockCount = 0;
  EFailedTransfer failedTransfer = ftNone;
  // When a transfer was refused and the final flush of the writes before it
  // failed as well: the blocks written since the last good flush, in doubt
  // too. A count of 0 otherwise.
  uint64_t alsoFailedFirstBlock = 0;
  uint64_t alsoFailedBlockCount = 0;
  // The last line holding words that a program the operation ran (the
  // format's tool) wrote to its error output when it failed: its own words
  // for why, as every text shows them (each control character but tab, each
  // direction mark and each byte that is not UTF-8 as U+FFFD). "" otherwise.
  std::string toolMessage;
  // What held the device when a write was refused for it (resBusy), or a
  // device of the kernel's that did not tell in time what it is made of
  // (hkUnanswered), which may be made of it (resTimeout where nothing was
  // found to hold it): another process, by its number and command name, or
  // a device the kernel made over it, by number 0 and the kernel's name
  // ("loop3", "dm-0"); 0 and "" otherwise.
  int32_t openerProcess = 0;
  std::string openerName;
  // How that process held it: a descriptor, a mapping, its working or root
  // folder.
  Platform::EHoldKind openerHold = Platform::hkOpen;
  // That process is an asking program of this program's own, which still
  // waits for the device, or the file system on it (openerMountPoint), to
  // answer: what did not answer holds the write, no other program.
  bool openerOwnAsker = false;
  // When that one held the whole disk of the partition written rather than
  // the partition: the disk's kernel name ("sdb"); "" otherwise.
  std::string openerDisk;
  // When that one held a file, a working folder, a root or a mapping on a
  // file system of the device rather than the device itself: where that
  // file system is mounted ("/mnt/x"; the device's path when it shows
  // mounted nowhere); "" otherwise.
  std::string openerMountPoint;
  // When what held the write was another partition of the disk whose
  // blocks overlap the partition written: its kernel name ("sdb2"), and
  // where it is mounted when its mount held the write; "" otherwise.
  std::string overlapName;
  std::string overlapMountPoint;
  // When the unmount before the write found another file system mounted
  // over a folder of a volume of the device (or a folder on the way), which
  // it would have taken off in the volume's place: that volume's folder
  // ("/media/user/DATA"); "" otherwise.
  std::string coveredMountPoint;
  // Where the volumes of the device were mounted that the batch took off
  // and could not mount again ("/media/user/DATA, /mnt/p2"; a volume's
  // path where the disk tool names no folder), and why; set once the batch
  // has ended.
  std::string notMountedAgain;
  std::string notMountedReason;
  // The volumes that came back, but with fewer options than they had (the
  // mount tool refused theirs): "/dev/sdb1"; set once the batch has ended.
  std::string mountedWithFewerOptions;
  // Where those volumes are mounted that came back without the mounts they
  // shared with (what is mounted in one shows in the others): "/mnt/p2";
  // set once the batch has ended.
  std::string mountedWithoutPeers;
  // The batch has yet to mount back what it took off, and what that finds
  // may still be added above: set when an operation ends that went through
  // the checks before a write (they may take volumes of its device off),
  // cleared with what the mount back found. Its outcome is whole only then.
  // No text shows it: the row shows the end at once.
  bool mountBackPending = false;
  // Where the volumes this write took off were mounted, when it leaves them
  // off ("/mnt/x, /media/y"), and why; set when the operation ends.
  std::string leftUnmounted;
  ELeftUnmounted leftUnmountedReason = luNone;
  // The failure was the image file's (the one a backup writes or a restore
  // reads), not the device's: the texts say which side failed.
  bool imageFileFailed = false;
  // Start's check found the folder of a backup's image file not answering
  // in time (result resTimeout, the image's side), so the run touched
  // neither the image nor the device.
  bool imageUnanswered = false;
  // A backup's image found its name held by a file nobody agreed to
  // replace, in a folder where names that differ only in case are one
  // (Platform::foldsCase): the texts say so only there.
  bool imageFolderFoldsCase = false;
  // The image file was refused because its path leads through a part that
  // another user can change (Files::HeldFolder): which part, and who.
  Files::PathRefusal unsafeImagePath;
  // Where the volumes a backup found mounted read-write while it read them
  // are ("/media/data, /dev/sdb2": their folders, or the raw path of one
  // the list did not show mounted): what was written to them meanwhile may
  // have left the image inconsistent.
  std::string mountedReadWrite;
  // Those it found mounted read-write in another mount namespace only, by
  // raw path ("/dev/sdb1"), and a process of the first one's namespace, by
  // number and command name (0 and "" for none).
  std::string mountedReadWriteElsewhere;
  int32_t readWriteElsewhereProcess = 0;
  std::string readWriteElsewhereName;
  // What the operation was to work on holds less than one transfer, of
  // transferBytes (0 otherwise), so it moved nothing: the device, or, when
  // regionTooSmall is set, the region a benchmark was to measure on it.
  uint64_t transferBytes = 0;
  bool regionTooSmall = false;
  // A read refused by the checks that a write queued after it in the run
  // needs, since the run opens a device once for all its operations: that
  // write's type and wipe method ("" for none), and the kernel's name of
  // the device it writes to when that is not the read's own (the disk of
  // the partition read).
  bool writeAfter = false;
  EOperationType writeAfterType = RepairWipe;
  std::string writeAfterMethod;
  std::string writeAfterDevice;
  // The device's node no longer stood for the medium the operation was
  // queued for (another size, another medium: a new disk sequence, or a
  // partition that starts elsewhere): the kernel's name of the device
  // ("sdb", "loop0p1") and its identity then and now; "" and unknown
  // otherwise.
  std::string changedDevice;
  DeviceIdentity changedThen;
  DeviceIdentity changedNow;
  // The device's node was not the listed device when Start checked it (a
  // link, a FIFO or another file put in its place, another device's node),
  // so the run did not open it: the kernel's name of the device ("sdb");
  // "" otherwise.
  std::string notTheDevice;
  // Start could not check the device, since no asking program may run
  // (which, and why), so the run did not touch it; null otherwise.
  std::shared_ptr<const Platform::AskingProgramFile> refusedAsker;
  // Start refused it, and why: the run ended it before it touched anything
  // (the fields above say more where there is more to say). srNone
  // otherwise.
  EStartRefusal refusedAtStart = srNone;
  // The worker is looking for what else holds the device before a write
  // (every process, and the mount table of every mount namespace), which
  // takes as long as the machine has processes and mounts.
  bool checking = false;
  // The worker began the operation's own work. An operation ended while it
  // still waited (a cancel, a backup of its device that did not complete)
  // never started.
  bool started = false;
  // Its transfers began: prepare and the checks on its device passed. One
  // that failed before made no pass, and one cancelled before (while the
  // checks looked for what else uses its device) was cancelled before it
  // began.
  bool ran = false;
  // A write ended before it started because a backup of its device queued
  // before it did not complete: the texts say why, since no one cancelled.
  bool backupIncomplete = false;
  // That backup did not fail: Start refused it, and why; it did not run, so
  // the data was not saved. srNone otherwise.
  EStartRefusal backupRefused = srNone;
  // The run it was to run in stopped before it, at the operation of type
  // runStoppedAt, which failed: it waits for the next start, and the texts
  // say why it still waits. Cleared by that start.
  bool runStopped = false;
  EOperationType runStoppedAt = RepairBackup;
  // Why it stopped there, where more is known than a failure: that
  // operation's device was no longer listed, so that the run did not
  // begin; or the medium under its device (its kernel name here, "" for
  // none) had changed since it was queued, or was no longer in it at all
  // (runStoppedNoMedium: its node answered with 0 bytes); or Start refused
  // it, and why (runStoppedRefused), so that it did not fail: it never ran.
  bool runStoppedDeviceGone = false;
  std::string runStoppedChangedDevice;
  bool runStoppedNoMedium = false;
  EStartRefusal runStoppedRefused = srNone;
};

// Adds the variables of one status record (OperationStatus<Field>) to vars,
// one line per field. The texts that came from outside (the name another
// process gave itself, the mount tool's words, volume paths) are escaped for
// HTML when forHTML is set; the program's own numbers and names never are,
// so that templates can build translation IDs from them.
void addStatusVariables(const OperationStatus& status, Translation::VariableSet& vars,
                        bool forHTML = false);

// The identity a device's listing gives; unknown for a null device.
DeviceIdentity describeDevice(QivDevice* device);
// Whether what a device node answers now (size, sequence and start) is the
// device recorded: an unknown record matches nothing, an unnumbered one the
// size and start only.
bool isSameDevice(const DeviceIdentity& recorded, const DeviceIdentity& current);
// OperationStatusChangedDevice (the device's kernel name, escaped for HTML
// when forHTML is set), and, when it is not "", the sizes and starts then
// and now: OperationStatusChangedBytesThen, ...BytesNow, ...StartThen,
// ...StartNow; "" each otherwise.
void addChangedDeviceVariables(const std::string& device, const DeviceIdentity& then,
                               const DeviceIdentity& now, Translation::VariableSet& vars,
                               bool forHTML = false);
// OperationStatusAskerRefusal, why the asking program may not run
// ("arWritable"), and OperationStatusAskerRefusedPath, the file or folder
// that made it refused (escaped for HTML when forHTML is set); "" each for
// a null asker. Start's question says it with the same texts as the status.
void addAskerRefusalVariables(const Platform::AskingProgramFile* asker, Translation::VariableSet& vars,
                              bool forHTML = false);

// "" for values outside their enums.
const char* getOperationTypeName(EOperationType type);
const char* getOperationStateName(EOperationState state);
const char* getOperationCategoryName(EOperationType type);
const char* getFileSystemName(EFileSystem fileSystem);
// "WrittenOver", "NewFileSystem", "PartlyWrittenOver", "RegionWrittenOver"; "" for luNone.
const char* getLeftUnmountedName(ELeftUnmounted reason);
// "Unanswered", "ImageUnanswered", "NotTheDevice", "NotChecked"; "" for
// srNone and values outside the enum.
const char* getStartRefusalName(EStartRefusal refusal);
// "Read", "Write", "Flush"; "" for ftNone and values outside the enum.
const char* getFailedTransferName(EFailedTransfer transfer);
// "Open", "Mapped", "WorkingFolder", "RootFolder", "MountedElsewhere"; "Open" for values outside
// the enum, the way a holder is named unless it is known to hold otherwise.
const char* getHoldKindName(Platform::EHoldKind kind);
bool isDiagnosticOperation(EOperationType type);
bool isBenchmarkOperation(EOperationType type);
bool isRepairOperation(EOperationType type);
// Unknown types count as writing: a caller that asks before unmounting must
// never treat an unknown operation as harmless.
bool isWriteOperation(EOperationType type);
// Whether the volumes a write took off stay off once it has ended in the
// state (Completed or Failed, a cancel included), and why. A file system
// over which blocks were written is not whole: only a restore that
// completed (a whole image) is mounted back. What does not write takes
// nothing off.
ELeftUnmounted leftUnmountedAfter(EOperationType type, EOperationState state);

// One queued disk job, bound to its device by the device's identifier. The
// GUI thread builds and configures it and reads its status; once queued and
// started, the worker thread runs prepare, tick and finalize and writes the
// status. The status record is the only part both threads use at once.
class Operation {
 public:
  Operation(EOperationType type, const std::string& deviceID);
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // "ID" and the next number of the process-wide counter, at least five
  // digits. Only the GUI thread constructs operations.
  static std::string makeId();

  const std::string& getId() const { return FId; }
  // Takes the counter's next identifier. The manager keys and runs its queue
  // by identifier, so a caller queueing several operations renews them in
  // the order they must run; never called once the operation is queued.
  void renewId() { FId = makeId(); }
  EOperationType getType() const { return FType; }
  const std::string& getDeviceID() const { return FDeviceID; }
  // The device's view model, or null when no listed device has the identifier.
  QivDevice* getDevice() const;
  // The identity of the device when the operation was queued.
  const DeviceIdentity& getDeviceIdentity() const { return FDeviceIdentity; }
  // Takes the device as listed now for the one the operation is queued
  // for: its identity, which the worker holds every open of the device to,
  // and its description, which the operation gives while the listed device
  // is another medium (one that changed under its node since) or is no
  // longer listed; with it what names the device to a user about to erase
  // it (QivDevice::getIdentityInfo), so that a question before a start
  // that will not run the operation names what was queued. GUI thread.
  void recordQueuedDevice();
  // Whether the listed device is another medium than the one the operation
  // was queued for; false while it is not listed.
  bool isDeviceChanged() const;
  // Whether other was queued for the medium this one was queued for: the
  // same device, and no sign that another medium took its node between the
  // two. A medium either one never saw counts as the same, so that a write
  // is kept from a medium whose backup failed whenever that may be it.
  bool isQueuedForSameMedium(const Operation& other) const;

  // The run ends the operation with this result before it touches its
  // device: the user agreed at Start that it would not run (its device did
  // not answer Start's check in time, or, with imageFile, the folder of its
  // image file did not; its node, by the kernel's name notTheDevice, was
  // not the listed device, or it could not be checked at all, since the
  // asking program refusedAsker may not run). resOK for a run as usual. Set
  // by each Start on the GUI thread before the worker begins.
  void setRefusedAtStart(EResultCode result, const std::string& notTheDevice = std::string(),
                         std::shared_ptr<const Platform::AskingProgramFile> refusedAsker = nullptr,
                         bool imageFile = false) {
    FRefusedAtStart = result;
    FRefusedNotTheDevice = notTheDevice;
    FRefusedAsker = std::move(refusedAsker);
    FRefusedImageFile = imageFile;
  }
  EResultCode getRefusedAtStart() const { return FRefusedAtStart; }
  // Why, as the run tells it: srNone for a run as usual; a node that was not
  // the device, then an image folder that did not answer, then a device
  // that did not answer in time; any other refusal is of a device that
  // could not be checked.
  EStartRefusal getStartRefusal() const;
  bool isRefusedForImageFile() const { return FRefusedImageFile; }
  const std::string& getRefusedNotTheDevice() const { return FRefusedNotTheDevice; }
  const std::shared_ptr<const Platform::AskingProgramFile>& getRefusedAsker() const { return FRefusedAsker; }

  OperationStatus getStatus() const;
  void setStatus(const OperationStatus& status);

  // prepare may set the pass count on the worker while the GUI thread
  // reads the properties: both go through the operation's lock.
  int32_t getPassCount() const;
  void setPassCount(int32_t passCount);

  // The stopwatch behind the time the operation states and the rate it
  // gives (its bytes over that time). startTimer adds the time from now
  // until stopTimer; a start while it runs, or a stop while it stands, does
  // nothing. The worker runs it over the operation's whole life (begin to
  // end) unless it times its transfers only; getElapsedUS is the time so
  // far.
  void startTimer();
  void stopTimer();
  uint64_t getElapsedUS() const;
  // A benchmark times only its transfers: its rate is the device's transfer
  // rate, which is what a benchmark reports, and its time limit counts
  // transfer time. Any other operation states the whole time the user waits
  // for it: opening and closing an image, checking and freeing the device
  // before a write, a device that stops answering for a while, included.
  bool timesTransfersOnly() const { return isBenchmarkOperation(FType); }
  // The worker begins the operation: its stopwatch starts (unless it times
  // its transfers only), then its status says it started.
  void begin();
  // The worker ends it, once finalize has let go of all it held: the
  // stopwatch stops, and the final record is stored with its time, under
  // the lock in one step, so that whoever saw the operation unfinished saw
  // it within the time it states.
  void end(OperationStatus status);
  // The fraction of a multi-pass job done.
  float getOverallProgress(int32_t passIndex, float passProgress) const;

  // Adds OperationName, OperationIOType, OperationCategory and
  // OperationPassCount; overrides call this first, then add their own.
  virtual void getProperties(Translation::VariableSet& vars) const;

  // Keeps for good the description of its device as listed now (what
  // QivDevice::getInfo gives, and its icon), or as queued when the listed
  // device is another medium, so that the operation goes on naming the
  // device it ran on whatever a later write or rescan makes of it. Only the
  // first call counts: the manager calls it when the operation leaves the
  // queue. GUI thread.
  void keepDeviceDescription();
  // Every variable a text about the operation is expanded with, from this
  // one place, so that its row, tooltip, report line, report entry and log
  // line cannot disagree: getProperties, addStatusVariables, and its
  // device's description: the kept one, or while the operation waits the
  // listed device as it is now, unless that is another medium than the one
  // queued or no longer listed, when it is the one queued. DeviceGone is
  // "true" when the device was no longer listed (the description is the
  // queued one then, or none when it was never listed), "" otherwise.
  // False when the device was gone. With forHTML every value from outside
  // is HTML-escaped. GUI thread.
  bool getVariables(Translation::VariableSet& vars, bool forHTML = false) const;
  // The customisation path of its device's icon, kept or as listed now;
  // "" for none.
  std::string getDeviceIconName() const;
  // Reads geometry from the device, sets up buffers and counters; resOK to go on.
  virtual EResultCode prepare(QivDevice* device) = 0;
  // Does a bounded amount of work on the open raw device (-1 for operations
  // that need none) and stores progress; true while work remains.
  virtual bool tick(int descriptor) = 0;
  // Called once the ticks are over, however they ended (done, failed,
  // cancelled), while the device is still open: what was written and not
  // yet flushed is flushed here, and a failure of that flush is stored as
  // the result unless an earlier failure is.
  virtual void endTransfers(int) {}
  // Releases what prepare took; also follows a failed or partial prepare.
  virtual void finalize() = 0;
  // The run it was started with has ended, whether it ran in it or not: it
  // lets go of what it held for that run since Start asked (the next Start
  // asks again). GUI thread, the worker gone.
  virtual void runEnded() {}
  // The worker hands every operation the disk tool of its batch before
  // prepare; operations that run the tool themselves keep it.
  virtual void useDiskTool(Platform::DiskTool*) {}
  // The worker hands every operation its batch's cancel request before
  // prepare, and takes it back (null) once the operation has ended.
  void watchCancel(const std::atomic<bool>* requested) { FCancelRequested = requested; }
  // Whether the batch it runs in has been asked to stop; false outside a
  // run. The worker looks between ticks; a tick looks again right before
  // each transfer of the device, since what comes before one in the same
  // tick (a look at every mount table, a read of the image, another
  // transfer on a disk that stalls) may last long enough for a cancel to
  // come meanwhile, and the transfer after it may be held up by the device
  // for as long as it likes.
  bool isCancelRequested() const { return FCancelRequested != nullptr && *FCancelRequested; }

 protected:
  // Guards the fields that prepare sets on the worker thread and
  // getProperties reads on the GUI thread; the status record uses it too.
  Threads::Mutex& getLock() const { return FStatusLock; }

 private:
  // What getVariables says of the device.
  struct DeviceDescription {
    // The device was not listed: info and iconName are the queued
    // device's, or empty when it was not listed then either.
    bool gone = false;
    Translation::VariableSet info;
    std::string iconName;
  };
  // The kept description, or the listed device's as it is now, or the
  // queued one's while the listed device is another medium or gone.
  DeviceDescription describeDevice() const;
  // The listed device's description as it is now; gone and empty when it
  // is not listed.
  DeviceDescription describeListedDevice() const;

  const EOperationType FType;
  const std::string FDeviceID;
  std::string FId;
  mutable Threads::Mutex FStatusLock;
  OperationStatus FStatus;
  uint64_t FAccumulatedUS = 0;
  bool FTimerRunning = false;
  std::chrono::steady_clock::time_point FTimerStart;
  int32_t FPassCount = 1;
  DeviceIdentity FDeviceIdentity;
  DeviceDescription FQueuedDevice;
  bool FDeviceKept = false;
  DeviceDescription FKeptDevice;
  EResultCode FRefusedAtStart = resOK;
  std::string FRefusedNotTheDevice;
  std::shared_ptr<const Platform::AskingProgramFile> FRefusedAsker;
  bool FRefusedImageFile = false;
  const std::atomic<bool>* FCancelRequested = nullptr;
};
