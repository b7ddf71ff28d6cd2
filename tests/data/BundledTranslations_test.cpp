// The translations the program ships with: every text a window asks for is
// in English and in German and expands without a missing-text or
// missing-variable marker, given the variables its window hands it.

#include "TranslationManager.h"
#include "VariableSet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Translation::TranslationManager;
using Translation::VariableSet;

class QuietHandler : public Translation::TranslationEventHandler {
 public:
  void onTranslationsLoaded() override {}
  void onLanguageChanged() override {}
};

const char* const kLanguages[] = {"en", "de"};

const char* const kOperationTypes[] = {
    "DiagnosticSequentialRead", "DiagnosticRandomRead",     "DiagnosticButterflyRead",
    "DiagnosticSequentialWrite", "DiagnosticRandomWrite",   "DiagnosticButterflyWrite",
    "BenchmarkSequentialRead",  "BenchmarkRandomRead",      "BenchmarkButterflyRead",
    "BenchmarkSequentialWrite", "BenchmarkRandomWrite",     "BenchmarkButterflyWrite",
    "RepairBackup",             "RepairWipe",               "RepairFormat",
    "RepairRestore"};

const char* categoryOf(const std::string& type) {
  return type.compare(0, 10, "Diagnostic") == 0 ? "Diagnostic"
         : type.compare(0, 9, "Benchmark") == 0 ? "Benchmark"
                                                : "Repair";
}

// The properties of a listed device, as the device models give them (flags
// as "true" and "false").
void addDevice(VariableSet& vars, bool physical) {
  vars.set("BlockCount", "1953525168");
  vars.set("BlockSize", "512");
  vars.set("Identifier", physical ? "/sys/devices/pci0000:00/usb2/2-1/host6/block/sdb"
                                  : "/sys/devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1");
  vars.set("DeviceName", physical ? "sdb" : "sdb1");
  vars.set("DeviceClass", physical ? "dcPhysical" : "dcLogical");
  vars.set("Ready", "true");
  vars.set("ReadAccess", "true");
  vars.set("WriteAccess", "true");
  if (physical) {
    vars.set("BusType", "btUSB");
    vars.set("DevicePresent", "true");
    vars.set("PhysicalDeviceType", "pdtRemovableDisk");
    vars.set("HardwareModel", "Portable SSD");
    vars.set("HardwareRevision", "1.0");
    vars.set("HardwareSerial", "S4X9NF0M");
    vars.set("HardwareVendor", "Acme");
    vars.set("LogicalDeviceCount", "1");
    vars.set("MediaPresent", "true");
    vars.set("MediaSerial", "");
  } else {
    vars.set("LogicalDeviceType", "ldtRemovableDisk");
    vars.set("Formatted", "true");
    vars.set("FileSystemType", "vfat");
    vars.set("FreeBlockCount", "953525168");
    vars.set("FreeReservedBlockCount", "0");
    vars.set("MountCount", "1");
    vars.set("MountPoint0", "/media/user/BACKUP");
    vars.set("UsedBlockCount", "1000000000");
    vars.set("VolumeLabel", "BACKUP");
    vars.set("VolumeSerial", "4A2C-19F0");
  }
  // What names the device to a user about to erase it.
  vars.set("DiskModel", "Portable SSD");
  vars.set("DiskSerial", "S4X9NF0M");
  vars.set("VolumeLabels", "BACKUP");
  vars.set("MountPoints", "/media/user/BACKUP");
  vars.set("SystemUses", "");
  vars.set("SwapPerhaps", "");
  vars.set("MountedElsewhereProcess", "");
  vars.set("MountedElsewhereName", "");
  vars.set("WholeDiskVolumeLabel", "");
}

void addOperation(VariableSet& vars, const std::string& type) {
  const bool writes = type.find("Write") != std::string::npos ||
                      (type.compare(0, 6, "Repair") == 0 && type != "RepairBackup");
  vars.set("OperationName", type);
  vars.set("OperationIOType", writes ? "Write" : "Read");
  vars.set("OperationCategory", categoryOf(type));
  vars.set("OperationPassCount", "1");
  vars.set("OperationBlockCount", "1953525168");
  vars.set("OperationBlockSize", "512");
  vars.set("OperationBlocksPerOperation", "32");
  vars.set("OperationStartPositionPercent", "0");
  vars.set("OperationMaxMB", "5000");
  vars.set("OperationMaxTime", "30");
  // Only a backup and a restore have an image file.
  if (type == "RepairBackup" || type == "RepairRestore") vars.set("OperationFileName", "/home/user/backup.img");
  if (type == "RepairWipe") vars.set("OperationWipeMethod", "Zero");
}

void addStatus(VariableSet& vars, const std::string& state, const std::string& result) {
  vars.set("OperationStatusProgressPercent", "42");
  vars.set("OperationStatusPassIndex", "0");
  vars.set("OperationStatusUSElapsed", "75250000");
  vars.set("OperationStatusMSElapsed", "75250");
  vars.set("OperationStatusSecondsElapsed", "75");
  vars.set("OperationStatusState", state);
  vars.set("OperationStatusResult", result);
  vars.set("OperationStatusCurrentSector", "123456");
  vars.set("OperationStatusIOByteCount", "1048576000");
  vars.set("OperationStatusFailedFirstBlock", "");
  vars.set("OperationStatusFailedLastBlock", "");
  vars.set("OperationStatusAlsoFailedFirstBlock", "");
  vars.set("OperationStatusAlsoFailedLastBlock", "");
  vars.set("OperationStatusFailedTransfer", "");
  vars.set("OperationStatusToolMessage", "");
  vars.set("OperationStatusOpenerProcess", "");
  vars.set("OperationStatusOpenerName", "");
  vars.set("OperationStatusOpenerHold", "Open");
  vars.set("OperationStatusOpenerOwnAsker", "");
  vars.set("OperationStatusOpenerDisk", "");
  vars.set("OperationStatusHolderName", "");
  vars.set("OperationStatusNotMountedAgain", "");
  vars.set("OperationStatusNotMountedReason", "");
  vars.set("OperationStatusMountedWithFewerOptions", "");
  vars.set("OperationStatusMountedWithoutPeers", "");
  vars.set("OperationStatusImageFileFailed", "");
  vars.set("OperationStatusImageFolderFoldsCase", "");
  vars.set("OperationStatusUnsafePathKind", "");
  vars.set("OperationStatusUnsafePath", "");
  vars.set("OperationStatusUnsafePathUser", "");
  vars.set("OperationStatusMountedReadWrite", "");
  vars.set("OperationStatusMountedReadWriteElsewhere", "");
  vars.set("OperationStatusReadWriteElsewhereProcess", "");
  vars.set("OperationStatusReadWriteElsewhereName", "");
  vars.set("OperationStatusOpenerMountPoint", "");
  vars.set("OperationStatusOverlapName", "");
  vars.set("OperationStatusOverlapMountPoint", "");
  vars.set("OperationStatusCoveredMountPoint", "");
  vars.set("OperationStatusLeftUnmounted", "");
  vars.set("OperationStatusLeftUnmountedReason", "");
  vars.set("OperationStatusStarted", state == "Pending" ? "" : "true");
  // A refusal comes before the first transfer: the device in use, settings
  // or an image file that cannot serve.
  const bool refused = result == "resBusy" || result == "resInvalidParameter" || result == "resAccessDenied" ||
                       result == "resNotFound" || result == "resDirectoryNotFound";
  vars.set("OperationStatusRan", state == "Pending" || state == "Initializing" || refused ? "" : "true");
  vars.set("OperationStatusBackupIncomplete", "");
  vars.set("OperationStatusBackupRefused", "");
  vars.set("OperationStatusTooSmall", "");
  vars.set("OperationStatusRunStoppedAt", "");
  vars.set("OperationStatusRunStoppedGone", "");
  vars.set("OperationStatusRunStoppedChanged", "");
  vars.set("OperationStatusRunStoppedNoMedium", "");
  vars.set("OperationStatusRunStoppedNotAsked", "");
  vars.set("OperationStatusRunStoppedRefused", "");
  vars.set("OperationStatusWriteAfter", "");
  vars.set("OperationStatusWriteAfterMethod", "");
  vars.set("OperationStatusWriteAfterDevice", "");
  vars.set("OperationStatusTransferBytes", "");
  vars.set("OperationStatusChangedDevice", "");
  vars.set("OperationStatusChangedBytesThen", "");
  vars.set("OperationStatusChangedBytesNow", "");
  vars.set("OperationStatusChangedStartThen", "");
  vars.set("OperationStatusChangedStartNow", "");
  vars.set("OperationStatusNotTheDevice", "");
  vars.set("OperationStatusAskerRefusal", "");
  vars.set("OperationStatusAskerRefusedPath", "");
  vars.set("OperationStatusChecking", "");
}

// Volumes a write left off, with why: a write benchmark that completed, a
// format, a wipe that was cancelled.
void addLeftUnmountedCases(const std::function<void(const std::function<void(VariableSet&)>&)>& each,
                           bool withDevice) {
  const struct {
    const char* type;
    const char* state;
    const char* result;
    const char* reason;
  } cases[] = {{"RepairWipe", "Completed", "resOK", "WrittenOver"},
               {"RepairFormat", "Completed", "resOK", "NewFileSystem"},
               {"RepairWipe", "Failed", "resCancelled", "PartlyWrittenOver"}};
  for (const auto& c : cases)
    each([=](VariableSet& v) {
      addOperation(v, c.type);
      addStatus(v, c.state, c.result);
      v.assign("OperationStatusLeftUnmounted", "/media/user/BACKUP");
      v.assign("OperationStatusLeftUnmountedReason", c.reason);
      if (withDevice) addDevice(v, false);
    });
}

// The status of an image whose path leads through a part another user can
// change: a link, or a ".." out of their folder.
void addUnsafePath(VariableSet& vars, const std::string& kind, const std::string& path, const std::string& user) {
  vars.assign("OperationStatusImageFileFailed", "true");
  vars.assign("OperationStatusUnsafePathKind", kind);
  vars.assign("OperationStatusUnsafePath", path);
  vars.assign("OperationStatusUnsafePathUser", user);
}

// What went on at the image file's side, or under a backup: a backup whose
// volume was mounted read-write, a backup whose image filled its disk, a
// restore that could not read its image.
void addImageCases(const std::function<void(const std::function<void(VariableSet&)>&)>& each,
                   bool withDevice) {
  const struct {
    const char* type;
    const char* state;
    const char* result;
    bool imageFailed;
    const char* mounted;
  } cases[] = {{"RepairBackup", "Completed", "resOK", false, "/dev/sdb1"},
               {"RepairBackup", "Failed", "resOutOfSpace", true, ""},
               {"RepairRestore", "Failed", "resIOError", true, ""},
               {"RepairBackup", "Failed", "resAccessDenied", true, ""},
               {"RepairRestore", "Failed", "resEndOfFile", true, ""}};
  for (const auto& c : cases)
    each([=](VariableSet& v) {
      addOperation(v, c.type);
      addStatus(v, c.state, c.result);
      v.assign("OperationStatusImageFileFailed", c.imageFailed ? "true" : "");
      v.assign("OperationStatusMountedReadWrite", c.mounted);
      if (withDevice) addDevice(v, false);
    });
}

// What the worker found outside: a volume it could not mount again after
// the batch and, for a refused write, the process that had the device open.
void addOutside(VariableSet& vars) {
  vars.assign("OperationStatusNotMountedAgain", "/media/user/BACKUP");
  vars.assign("OperationStatusNotMountedReason", "mount: /media/user/BACKUP: wrong fs type");
  if (vars.get("OperationStatusState") == "Failed") {
    vars.assign("OperationStatusResult", "resBusy");
    vars.assign("OperationStatusRan", "");
    vars.assign("OperationStatusOpenerProcess", "4321");
    vars.assign("OperationStatusOpenerName", "dd");
  }
}

// A refused write that a device of the kernel's held, with no process.
void addKernelHolder(VariableSet& vars) {
  vars.assign("OperationStatusResult", "resBusy");
  vars.assign("OperationStatusOpenerName", "loop3");
  vars.assign("OperationStatusHolderName", "loop3");
}

// A refused write that a loop device may have been made over: it did not
// tell in time what it is made of. Found alone, the look ran out of time on
// it (resTimeout); named for a device that was in use all the same (a
// volume that would not come off), resBusy.
void addUnansweredHolder(VariableSet& vars, const std::string& result = "resTimeout") {
  addKernelHolder(vars);
  vars.assign("OperationStatusResult", result);
  vars.assign("OperationStatusOpenerName", "loop14");
  vars.assign("OperationStatusHolderName", "loop14");
  vars.assign("OperationStatusOpenerHold", "Unanswered");
}

// Refused writes held by more than a process or a device of the kernel's:
// a file held on a volume of the device, by a process and by a loop device;
// a partition overlapping the one written, mounted and held open.
void addHeldBeyond(const std::function<void(const std::function<void(VariableSet&)>&)>& each,
                   bool withDevice) {
  const struct {
    const char* process;
    const char* name;
    const char* holder;
    const char* fileOn;
    const char* overlap;
    const char* overlapMountPoint;
  } cases[] = {{"14977", "sleep", "", "/mnt/qivdata", "", ""},
               {"", "loop5", "loop5", "/mnt/qivdata", "", ""},
               {"", "", "", "", "loop1p2", "/media/x"},
               {"4321", "dd", "", "", "sdb2", ""}};
  for (const auto& c : cases)
    each([=](VariableSet& v) {
      addOperation(v, "RepairWipe");
      addStatus(v, "Failed", "resBusy");
      if (withDevice) addDevice(v, false);
      v.assign("OperationStatusOpenerProcess", c.process);
      v.assign("OperationStatusOpenerName", c.name);
      v.assign("OperationStatusHolderName", c.holder);
      v.assign("OperationStatusOpenerMountPoint", c.fileOn);
      v.assign("OperationStatusOverlapName", c.overlap);
      v.assign("OperationStatusOverlapMountPoint", c.overlapMountPoint);
    });
}

// Refused writes held other than through an open file: a folder on a
// volume of the device that is a process's working or root folder, a file
// mapped from it; the whole disk of the partition written, open, mapped or
// held by a device of the kernel's; the device itself mapped.
void addHeldHow(const std::function<void(const std::function<void(VariableSet&)>&)>& each,
                bool withDevice) {
  const struct {
    const char* process;
    const char* name;
    const char* fileOn;
    const char* hold;
    const char* disk;
  } cases[] = {{"5325", "sh", "/mnt/x", "WorkingFolder", ""},
               {"5325", "sh", "/mnt/x", "RootFolder", ""},
               {"5325", "sh", "/mnt/x", "Mapped", ""},
               {"5325", "sleep", "", "Open", "loop1"},
               {"5325", "sleep", "", "Mapped", "loop1"},
               {"", "dm-3", "", "Open", "loop1"},
               {"4321", "dd", "", "Mapped", ""}};
  for (const auto& c : cases)
    each([=](VariableSet& v) {
      addOperation(v, "RepairWipe");
      addStatus(v, "Failed", "resBusy");
      if (withDevice) addDevice(v, false);
      v.assign("OperationStatusOpenerProcess", c.process);
      v.assign("OperationStatusOpenerName", c.name);
      v.assign("OperationStatusHolderName", c.process[0] == '\0' ? c.name : "");
      v.assign("OperationStatusOpenerMountPoint", c.fileOn);
      v.assign("OperationStatusOpenerHold", c.hold);
      v.assign("OperationStatusOpenerDisk", c.disk);
    });
}

// The transfer that failed: its way ("Read", "Write", "Flush"), its
// blocks, and those of the writes before it whose flush failed too ("" for
// none).
void addFailedTransfer(VariableSet& vars, const char* way, const char* first, const char* last,
                       const char* alsoFirst, const char* alsoLast) {
  vars.assign("OperationStatusFailedTransfer", way);
  vars.assign("OperationStatusFailedFirstBlock", first);
  vars.assign("OperationStatusFailedLastBlock", last);
  vars.assign("OperationStatusAlsoFailedFirstBlock", alsoFirst);
  vars.assign("OperationStatusAlsoFailedLastBlock", alsoLast);
}

// The status of an operation Start could not check, since no asking
// program may run: a folder on the way to it that another user may change.
void addRefusedAsker(VariableSet& vars) {
  vars.assign("OperationStatusAskerRefusal", "arWritable");
  vars.assign("OperationStatusAskerRefusedPath", "/opt/qiv/libexec");
}

// The same where the asking program passed its check but could not be
// started: no refusal to name.
void addUnstartedAsker(VariableSet& vars) {
  vars.assign("OperationStatusAskerRefusal", "arNone");
  vars.assign("OperationStatusAskerRefusedPath", "");
}

// Every set of variables a text of this kind is expanded with.
enum class Given {
  Nothing,             // an empty set (the globals only)
  PhysicalDevice,      // a disk's properties
  LogicalDevice,       // a volume's properties
  DeviceCategory,      // the operation-list page's header and footer
  DeviceOperationRow,  // a row of the operation-list page
  DeviceOperation,     // a configure page: the device's, then the operation's properties
  OperationRow,        // the main window's operation list, the device still listed
  OperationRowGone,    // the same after the device vanished
  OperationRowGoneAsQueued,  // the same with the device as it was queued
  OperationRowInShort, // the main window's operation list, a row with no room for the whole status
  ReportEntry,         // a report entry, with or without the device
  ReportDocument,      // the report document
  DateTime,            // a point in time broken down, as the report's date is made
  OverwriteQuestion,   // the report's overwrite question
  SaveError,           // the report's message when a save failed
  OpenFailure,         // a document or link the opener could not open
  ImageRefusal,        // a refused image path: the path, then a configure page's variables
  UnsafeImagePath,     // the same for a path through a part another user can change
  UnsafePath,          // a part of a path another user can change: the part and the user
  WriteQuestion,       // a write's device, with and without system use, serial, failed backup
  StartQuestion,       // the question before a start that writes
  NotRunQuestion,      // an operation that will not run: its device gone, its medium changed, its node unopened
  BackupQuestion,      // a backup of a device mounted read-write: its line and its page
  PathError,           // why a file at a chosen path could not be made: the result and the system's words
};

std::vector<VariableSet> variableSets(Given given) {
  std::vector<VariableSet> sets;
  auto each = [&sets](const std::function<void(VariableSet&)>& fill) {
    sets.emplace_back();
    fill(sets.back());
  };
  const char* const states[] = {"Pending", "Initializing", "Running", "Finalizing", "Completed", "Failed"};
  switch (given) {
    case Given::Nothing:
      each([](VariableSet&) {});
      break;
    case Given::PhysicalDevice:
    case Given::LogicalDevice:
      each([=](VariableSet& v) { addDevice(v, given == Given::PhysicalDevice); });
      break;
    case Given::DeviceCategory:
      for (bool physical : {true, false})
        for (const char* category : {"Diagnostic", "Benchmark", "Repair"})
          each([=](VariableSet& v) {
            v.set("OperationCategory", category);
            addDevice(v, physical);
          });
      break;
    case Given::DeviceOperationRow:
      for (bool physical : {true, false})
        for (const std::string type : kOperationTypes)
          each([=](VariableSet& v) {
            v.set("OperationCategory", categoryOf(type));
            addDevice(v, physical);
            v.set("OperationName", type);
            v.set("OperationIOType", type.find("Read") != std::string::npos || type == "RepairBackup" ? "Read" : "Write");
          });
      break;
    case Given::DeviceOperation:
      for (bool physical : {true, false})
        for (const char* type : kOperationTypes)
          each([=](VariableSet& v) {
            addDevice(v, physical);
            addOperation(v, type);
          });
      break;
    case Given::OperationRowInShort:
      sets = variableSets(Given::OperationRow);
      for (VariableSet& row : sets) row.set("OperationListInShort", "true");
      break;
    case Given::OperationRowGoneAsQueued:
      sets = variableSets(Given::OperationRow);
      for (VariableSet& row : sets) row.set("DeviceGone", "true");
      break;
    case Given::OperationRow:
    case Given::OperationRowGone:
      for (const char* type : kOperationTypes)
        for (const char* state : states)
          for (bool withDevice : {true, false}) {
            if (given == Given::OperationRow && !withDevice) continue;
            if (given == Given::OperationRowGone && withDevice) continue;
            each([=](VariableSet& v) {
              addOperation(v, type);
              addStatus(v, state, std::string(state) == "Failed" ? "resIOError" : "resOK");
              if (withDevice) addDevice(v, std::string(type) != "RepairFormat");
            });
          }
      // The two final states once more, with what was found outside.
      for (const char* state : {"Completed", "Failed"})
        each([=](VariableSet& v) {
          addOperation(v, "RepairWipe");
          addStatus(v, state, std::string(state) == "Failed" ? "resIOError" : "resOK");
          if (given != Given::OperationRowGone) addDevice(v, false);
          addOutside(v);
        });
      // And with a volume that came back with fewer options, alone and
      // beside one that did not come back.
      for (bool outside : {false, true})
        for (const char* state : {"Completed", "Failed"})
          each([=](VariableSet& v) {
            addOperation(v, "RepairWipe");
            addStatus(v, state, std::string(state) == "Failed" ? "resIOError" : "resOK");
            if (given != Given::OperationRowGone) addDevice(v, false);
            if (outside) addOutside(v);
            v.assign("OperationStatusMountedWithFewerOptions", "/dev/sdb2");
          });
      each([=](VariableSet& v) {
        addOperation(v, "RepairWipe");
        addStatus(v, "Failed", "resBusy");
        if (given != Given::OperationRowGone) addDevice(v, false);
        addKernelHolder(v);
      });
      addImageCases(each, given != Given::OperationRowGone);
      addLeftUnmountedCases(each, given != Given::OperationRowGone);
      // Cancelled while it ran, and before it started.
      for (const char* started : {"true", ""})
        each([=](VariableSet& v) {
          addOperation(v, "RepairBackup");
          addStatus(v, "Failed", "resCancelled");
          v.assign("OperationStatusStarted", started);
          if (given != Given::OperationRowGone) addDevice(v, false);
        });
      // A read benchmark whose start moved back to fit its data limit.
      each([=](VariableSet& v) {
        addOperation(v, "BenchmarkSequentialRead");
        addStatus(v, "Completed", "resOK");
        v.assign("OperationStartPositionPercent", "99");
        v.assign("OperationStartMovedBack", "true");
        v.assign("OperationMeasuredFromByte", "0");
        v.assign("OperationMeasuredToByte", "201326592");
        v.assign("OperationMeasuredFromPercent", "0");
        v.assign("OperationMeasuredToPercent", "100");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      addHeldBeyond(each, given != Given::OperationRowGone);
      // A write benchmark that completed wrote over the region it measured.
      each([=](VariableSet& v) {
        addOperation(v, "BenchmarkSequentialWrite");
        addStatus(v, "Completed", "resOK");
        v.assign("OperationStatusLeftUnmounted", "/media/user/BACKUP");
        v.assign("OperationStatusLeftUnmountedReason", "RegionWrittenOver");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      // A write a failed backup of its device ended before it started.
      each([=](VariableSet& v) {
        addOperation(v, "RepairWipe");
        addStatus(v, "Failed", "resCancelled");
        v.assign("OperationStatusStarted", "");
        v.assign("OperationStatusBackupIncomplete", "true");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      // A volume that came back without the mounts it shared with: alone,
      // beside one that came back with fewer options, and after a failure.
      for (const auto& [state, fewer] : {std::make_pair("Completed", false),
                                         std::make_pair("Completed", true),
                                         std::make_pair("Failed", false)})
        each([=, state = state, fewer = fewer](VariableSet& v) {
          addOperation(v, "RepairRestore");
          addStatus(v, state, std::string(state) == "Failed" ? "resIOError" : "resOK");
          if (given != Given::OperationRowGone) addDevice(v, false);
          if (fewer) v.assign("OperationStatusMountedWithFewerOptions", "/dev/sdb2");
          v.assign("OperationStatusMountedWithoutPeers", "/mnt/p2");
        });
      addHeldHow(each, given != Given::OperationRowGone);
      // An image path refused for a part another user can change, or one
      // the raising user may not use.
      for (const char* type : {"RepairBackup", "RepairRestore"})
        for (const char* kind : {"Link", "Parent", "Enter", "Write", "Read", "NoUser"})
          each([=](VariableSet& v) {
            addOperation(v, type);
            addStatus(v, "Failed", "resInvalidParameter");
            addUnsafePath(v, kind, "/home/user/images", "user");
            if (given != Given::OperationRowGone) addDevice(v, false);
          });
      // Left waiting by a run that stopped at a failed backup, or restore.
      for (const char* stoppedAt : {"RepairBackup", "RepairRestore"})
        each([=](VariableSet& v) {
          addOperation(v, "DiagnosticSequentialRead");
          addStatus(v, "Pending", "resOK");
          v.assign("OperationStatusRunStoppedAt", stoppedAt);
          if (given != Given::OperationRowGone) addDevice(v, false);
        });
      // A write benchmark cancelled while it ran, with the volume it
      // measured on left off.
      each([=](VariableSet& v) {
        addOperation(v, "BenchmarkRandomWrite");
        addStatus(v, "Failed", "resCancelled");
        v.assign("OperationStatusLeftUnmounted", "/media/user/BACKUP");
        v.assign("OperationStatusLeftUnmountedReason", "PartlyWrittenOver");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      // An image path refused for a part of the raising user's own that its
      // mode keeps them out of.
      for (const char* type : {"RepairBackup", "RepairRestore"})
        for (const char* kind : {"EnterOwn", "WriteOwn", "ReadOwn"})
          each([=](VariableSet& v) {
            addOperation(v, type);
            addStatus(v, "Failed", "resInvalidParameter");
            addUnsafePath(v, kind, "/home/user/images", "user");
            if (given != Given::OperationRowGone) addDevice(v, false);
          });
      // Raised with a group id that names no group; through a link the
      // system keeps from the user.
      for (const char* type : {"RepairBackup", "RepairRestore"})
        for (const char* kind : {"NoGroup", "Follow"})
          each([=](VariableSet& v) {
            addOperation(v, type);
            addStatus(v, "Failed", "resInvalidParameter");
            addUnsafePath(v, kind, "/proc/1/root", "root");
            if (given != Given::OperationRowGone) addDevice(v, false);
          });
      // A transfer the device failed, each way: of one block with the plain
      // read or write error, or of several, after writes whose flush failed
      // too, with another result; in a read test, a wipe and a restore.
      for (const char* type : {"DiagnosticSequentialRead", "RepairWipe", "RepairRestore"})
        for (const char* way : {"Read", "Write", "Flush"})
          for (const bool one : {true, false})
            each([=](VariableSet& v) {
              addOperation(v, type);
              addStatus(v, "Failed", one ? "resIOError" : "resNotReady");
              addFailedTransfer(v, way, one ? "8" : "2048", one ? "8" : "3071", one ? "" : "0",
                                one ? "" : "2047");
              if (given != Given::OperationRowGone) addDevice(v, false);
            });
      // A format whose tool failed, saying why in its own words.
      each([=](VariableSet& v) {
        addOperation(v, "RepairFormat");
        addStatus(v, "Failed", "resUnhandledOSError");
        v.assign("OperationStatusToolMessage", "mkfs.vfat: unable to synchronize /dev/sdb1: Input/output error");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      // A write test cancelled while it ran.
      each([=](VariableSet& v) {
        addOperation(v, "DiagnosticRandomWrite");
        addStatus(v, "Failed", "resCancelled");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      // Preparing a write, it looks for other programs that use the device.
      each([=](VariableSet& v) {
        addOperation(v, "RepairWipe");
        addStatus(v, "Initializing", "resOK");
        v.assign("OperationStatusChecking", "true");
        if (given != Given::OperationRowGone) addDevice(v, false);
      });
      // The medium in its device changed since it was queued: to another
      // size, to another medium of the same size, or to the same size at
      // another place on its disk.
      for (const char* now : {"41943040", "33554432", "moved"})
        each([=](VariableSet& v) {
          addOperation(v, "RepairBackup");
          addStatus(v, "Failed", "resNotReady");
          v.assign("OperationStatusChangedDevice", "loop0");
          v.assign("OperationStatusChangedBytesThen", "33554432");
          v.assign("OperationStatusChangedBytesNow", std::string(now) == "moved" ? "33554432" : now);
          v.assign("OperationStatusChangedStartThen", "22020096");
          v.assign("OperationStatusChangedStartNow", std::string(now) == "moved" ? "11534336" : "22020096");
          if (given != Given::OperationRowGone) addDevice(v, false);
        });
      // Left waiting by a run that stopped at a backup whose medium had
      // changed, and by one that a device no longer listed kept from
      // beginning.
      for (const bool gone : {false, true})
        each([=](VariableSet& v) {
          addOperation(v, "DiagnosticSequentialRead");
          addStatus(v, "Pending", "resOK");
          v.assign("OperationStatusRunStoppedAt", gone ? "RepairWipe" : "RepairBackup");
          v.assign(gone ? "OperationStatusRunStoppedGone" : "OperationStatusRunStoppedChanged", gone ? "true" : "loop0");
          if (given != Given::OperationRowGone) addDevice(v, false);
        });
      // A format refused for a loop device that did not tell in time what
      // it is made of.
      each([=](VariableSet& v) {
        addOperation(v, "RepairFormat");
        addStatus(v, "Failed", "resBusy");
        if (given != Given::OperationRowGone) addDevice(v, false);
        addUnansweredHolder(v);
      });
      // Refused at Start, its device not checked, since no asking program
      // may run; and left waiting by a run that stopped at a backup, or a
      // restore, refused so.
      for (const char* type : {"RepairWipe", "RepairBackup"})
        for (const auto refused : {addRefusedAsker, addUnstartedAsker})
          each([=](VariableSet& v) {
            addOperation(v, type);
            addStatus(v, "Failed", "resAccessDenied");
            refused(v);
            if (given != Given::OperationRowGone) addDevice(v, false);
          });
      for (const char* stoppedAt : {"RepairBackup", "RepairRestore"})
        each([=](VariableSet& v) {
          addOperation(v, "RepairFormat");
          addStatus(v, "Pending", "resOK");
          v.assign("OperationStatusRunStoppedAt", stoppedAt);
          v.assign("OperationStatusRunStoppedNotAsked", "true");
          v.assign("OperationStatusRunStoppedRefused", "NotChecked");
          if (given != Given::OperationRowGone) addDevice(v, false);
        });
      // A backup whose volume was mounted read-write only in another mount
      // namespace, alone and beside one mounted read-write here: the last
      // two sets.
      for (bool here : {false, true})
        each([=](VariableSet& v) {
          addOperation(v, "RepairBackup");
          addStatus(v, "Completed", "resOK");
          if (here) v.assign("OperationStatusMountedReadWrite", "/media/user/BACKUP");
          v.assign("OperationStatusMountedReadWriteElsewhere", "/dev/sdb2");
          v.assign("OperationStatusReadWriteElsewhereProcess", "5325");
          v.assign("OperationStatusReadWriteElsewhereName", "sleep");
          if (given != Given::OperationRowGone) addDevice(v, false);
        });
      break;
    case Given::ReportEntry:
      for (const char* type : kOperationTypes)
        for (bool withDevice : {true, false})
          each([=](VariableSet& v) {
            addOperation(v, type);
            if (withDevice) addDevice(v, true);
            addStatus(v, "Completed", "resOK");
            v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
            v.set("DeviceImageFile", withDevice ? "92EB5FFEE6AE2FEC3AD71C777531578F" : "");
          });
      // Waiting, running, cancelled: no result of their own yet.
      for (const char* type : kOperationTypes)
        for (const auto& [state, result] : {std::make_pair("Pending", "resOK"), std::make_pair("Running", "resOK"),
                                            std::make_pair("Failed", "resCancelled")})
          each([=](VariableSet& v) {
            addOperation(v, type);
            addDevice(v, true);
            addStatus(v, state, result);
            v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
            v.set("DeviceImageFile", "");
          });
      for (const char* state : {"Completed", "Failed"})
        each([=](VariableSet& v) {
          addOperation(v, "RepairWipe");
          addDevice(v, true);
          addStatus(v, state, "resOK");
          v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
          v.set("DeviceImageFile", "");
          addOutside(v);
          v.assign("OperationStatusMountedWithFewerOptions", "/dev/sdb2");
        });
      each([=](VariableSet& v) {
        addOperation(v, "RepairWipe");
        addDevice(v, true);
        addStatus(v, "Failed", "resBusy");
        v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
        v.set("DeviceImageFile", "");
        addKernelHolder(v);
      });
      addLeftUnmountedCases(each, true);
      addHeldBeyond(each, true);
      addHeldHow(each, true);
      // A restore that could not write a chunk, after writes whose flush
      // failed too.
      each([=](VariableSet& v) {
        addOperation(v, "RepairRestore");
        addDevice(v, true);
        addStatus(v, "Failed", "resIOError");
        v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
        v.set("DeviceImageFile", "");
        addFailedTransfer(v, "Write", "2048", "3071", "0", "2047");
      });
      each([=](VariableSet& v) {
        addOperation(v, "RepairFormat");
        addDevice(v, true);
        addStatus(v, "Failed", "resBusy");
        v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
        v.set("DeviceImageFile", "");
        addUnansweredHolder(v);
      });
      each([=](VariableSet& v) {
        addOperation(v, "RepairBackup");
        addDevice(v, true);
        addStatus(v, "Failed", "resAccessDenied");
        v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
        v.set("DeviceImageFile", "");
        addRefusedAsker(v);
      });
      break;
    case Given::ReportDocument:
      each([](VariableSet& v) {
        v.set("CurrentDateAndTime", "2026/12/13 18:30:00");
        v.set("ReportEntries", "<table></table>");
      });
      break;
    case Given::DateTime:
      each([](VariableSet& v) {
        for (const auto& [name, value] :
             {std::make_pair("Year", "2026"), std::make_pair("Month", "3"), std::make_pair("Day", "4"),
              std::make_pair("Hour", "5"), std::make_pair("Minute", "6"), std::make_pair("Second", "7")})
          v.set(name, value);
      });
      break;
    case Given::ImageRefusal:
      for (bool physical : {true, false})
        for (const char* type : {"RepairBackup", "RepairRestore"})
          each([=](VariableSet& v) {
            v.set("Filename", "/media/user/BACKUP/disk.img");
            addDevice(v, physical);
            addOperation(v, type);
          });
      break;
    case Given::UnsafeImagePath:
      for (const char* kind : {"Link", "Parent", "Enter", "Write", "Read", "EnterOwn", "WriteOwn", "ReadOwn", "NoUser",
                               "NoGroup", "Follow"})
        for (const char* type : {"RepairBackup", "RepairRestore"})
          each([=](VariableSet& v) {
            v.set("Filename", "/home/user/images/disk.img");
            addDevice(v, false);
            addOperation(v, type);
            v.set("UnsafePathKind", kind);
            v.set("UnsafePath", "/home/user/images");
            v.set("UnsafePathUser", "user");
          });
      break;
    case Given::UnsafePath:
      each([](VariableSet& v) {
        v.set("UnsafePath", "/home/user/docs");
        v.set("UnsafePathUser", "user");
      });
      break;
    case Given::WriteQuestion:
      for (bool physical : {true, false})
        for (const char* uses : {"", "/, swap"})
          for (const char* serial : {"", "S4X9NF0M"})
            for (const char* backupFailed : {"", "true"})
              each([=](VariableSet& v) {
                addDevice(v, physical);
                addOperation(v, "RepairWipe");
                v.assign("SystemUses", uses);
                v.assign("DiskSerial", serial);
                v.assign("BackupFailed", backupFailed);
                v.assign("BackupRefused", "");
              });
      // A write benchmark over 1 GB from the middle of the disk on.
      each([=](VariableSet& v) {
        addDevice(v, true);
        addOperation(v, "BenchmarkSequentialWrite");
        v.assign("Region", "true");
        v.assign("RegionFrom", "500107862016");
        v.assign("RegionTo", "501181603840");
      });
      // A disk without a partition table, its whole medium one file system.
      each([=](VariableSet& v) {
        addDevice(v, true);
        addOperation(v, "RepairWipe");
        v.assign("WholeDiskVolumeLabel", "BACKUP");
      });
      // A disk the system may swap to: it swaps to a file whose device is
      // not known.
      each([=](VariableSet& v) {
        addDevice(v, true);
        addOperation(v, "RepairWipe");
        v.assign("SwapPerhaps", "true");
      });
      // A wipe of a device whose backup Start refused, for each reason.
      for (const char* refused : {"Unanswered", "ImageUnanswered", "NotTheDevice", "NotChecked"})
        each([=](VariableSet& v) {
          addDevice(v, false);
          addOperation(v, "RepairWipe");
          v.assign("BackupFailed", "");
          v.assign("BackupRefused", refused);
        });
      break;
    case Given::StartQuestion:
      // A write, backups of two devices mounted read-write, or both, in the
      // order they run.
      for (int kinds = 1; kinds <= 3; ++kinds)
        each([=](VariableSet& v) {
          std::string lines = kinds & 2 ? "• Back up to an image file: disk “Portable SSD”\n"
                                          "• Back up to an image file: disk “USB Stick”" : "";
          if (kinds & 1) lines += std::string(lines.empty() ? "" : "\n") + "• Wipe: disk “Portable SSD”";
          v.set("Operations", lines);
          if (kinds & 1) v.set("WriteCount", 1);
          v.set("WriteDeviceCount", kinds & 1 ? 1 : 0);
          v.set("WriteDevices", kinds & 1 ? "sdb" : "");
          if (kinds & 2) v.set("BackupCount", 2);
          if (kinds & 2) v.set("BackupDeviceCount", 2);
          v.set("BackupDevices", kinds & 2 ? "sdb, sdc" : "");
        });
      // A backup that replaces a file, alone; two, after a device mounted
      // read-write.
      for (int devices = 0; devices <= 1; ++devices)
        each([=](VariableSet& v) {
          v.set("Operations", "• Back up to an image file: disk “Portable SSD”");
          v.set("BackupCount", devices + 1);
          if (devices > 0) v.set("BackupDeviceCount", devices);
          v.set("BackupDevices", devices > 0 ? "sdb" : "");
          v.set("WriteDeviceCount", 0);
          v.set("WriteDevices", "");
          v.set("ReplacedFileCount", devices + 1);
        });
      // Writes that will not run, one or two alone, and one beside a write
      // that will.
      for (int writes = 0; writes <= 2; ++writes)
        each([=](VariableSet& v) {
          v.set("Operations", "• Wipe: disk “Portable SSD”");
          v.set("NotRunCount", writes == 1 ? 2 : 1);
          if (writes == 2) v.set("WriteCount", 1);
          v.set("WriteDeviceCount", writes == 2 ? 1 : 0);
          v.set("WriteDevices", writes == 2 ? "sdb" : "");
          v.set("BackupDevices", "");
        });
      break;
    case Given::NotRunQuestion:
      for (bool physical : {true, false})
        for (const char* gone : {"true", ""})
          each([=](VariableSet& v) {
            addDevice(v, physical);
            addOperation(v, "RepairWipe");
            addStatus(v, "Pending", "resOK");
            v.set("DeviceGone", gone);
            if (gone[0] != '\0') return;
            v.assign("OperationStatusChangedDevice", physical ? "sdb" : "sdb1");
            v.assign("OperationStatusChangedBytesThen", "1000204886016");
            v.assign("OperationStatusChangedBytesNow", "1000204886016");
            v.assign("OperationStatusChangedStartThen", "1048576");
            v.assign("OperationStatusChangedStartNow", "2097152");
          });
      // A node that does not open; a device gone that keeps the run from
      // beginning; a medium changed under a backup that stops the run.
      for (const char* stopsRun : {"", "Begin", "There"})
        each([=](VariableSet& v) {
          addDevice(v, false);
          addOperation(v, "RepairBackup");
          addStatus(v, "Pending", "resOK");
          v.set("StopsRun", stopsRun);
          v.set("DeviceGone", std::string(stopsRun) == "Begin" ? "true" : "");
          if (*stopsRun == '\0') v.set("OpenResult", "resNotFound");
          if (std::string(stopsRun) != "There") return;
          v.assign("OperationStatusChangedDevice", "sdb1");
          v.assign("OperationStatusChangedBytesThen", "1000204886016");
          v.assign("OperationStatusChangedBytesNow", "1000204886016");
          v.assign("OperationStatusChangedStartThen", "1048576");
          v.assign("OperationStatusChangedStartNow", "2097152");
        });
      // A device that cannot be checked, no asking program being allowed to
      // run, under a backup that stops the run.
      each([=](VariableSet& v) {
        addDevice(v, false);
        addOperation(v, "RepairBackup");
        addStatus(v, "Pending", "resOK");
        v.set("StopsRun", "There");
        v.set("DeviceGone", "");
        addRefusedAsker(v);
      });
      break;
    case Given::BackupQuestion:
      // Mounted read-write, or onto a file that is there.
      for (const bool replaces : {false, true})
        each([=](VariableSet& v) {
          addDevice(v, false);
          addOperation(v, "RepairBackup");
          v.set("MountedReadWrite", replaces ? "" : "/media/user/BACKUP");
          v.set("ReplacesFile", std::string(replaces ? "true" : ""));
        });
      // Mounted read-write only in another mount namespace.
      each([=](VariableSet& v) {
        addDevice(v, false);
        addOperation(v, "RepairBackup");
        v.set("MountedReadWrite", "");
        v.set("ReadWriteElsewhere", "/dev/sdb1");
        v.set("ReadWriteElsewhereProcess", "5325");
        v.set("ReadWriteElsewhereName", "sleep");
        v.set("ReplacesFile", "");
      });
      // Onto the image a backup before it in the run makes.
      each([=](VariableSet& v) {
        addDevice(v, false);
        addOperation(v, "RepairBackup");
        v.set("MountedReadWrite", "");
        v.set("ReplacesFile", "true");
        v.set("ReplacesImageBefore", "true");
      });
      break;
    case Given::OverwriteQuestion:
      each([](VariableSet& v) { v.set("Filename", "/home/user/report.html"); });
      break;
    case Given::SaveError:
      each([](VariableSet& v) {
        v.set("Filename", "/home/user/report.html");
        v.set("Reason", "Permission denied");
        v.set("Folder", "/root/.local/share/qiv");
      });
      break;
    case Given::PathError:
      for (const char* result : {"resAccessDenied", "resDirectoryNotFound", "resIOError", "resNameTooLong",
                                 "resNotFound", "resOutOfSpace", "resReadOnly", "resUnhandledOSError", "resBusy"})
        each([=](VariableSet& v) {
          v.set("Result", result);
          v.set("SystemError", "Too many levels of symbolic links");
        });
      break;
    case Given::OpenFailure:
      each([](VariableSet& v) { v.set("Document", "help/en/index.html#problems"); });
      break;
  }
  return sets;
}

struct Text {
  std::string id;
  Given given;
};

// Every text the windows ask for, with the variables each receives.
std::vector<Text> windowTexts() {
  std::vector<Text> texts;
  auto add = [&texts](Given given, std::initializer_list<std::string> ids) {
    for (const std::string& id : ids) texts.push_back({id, given});
  };
  add(Given::Nothing,
      {"WindowMain.Title", "WindowMain.ButtonOptions", "WindowMain.ButtonDiagnostics",
       "WindowMain.ButtonBenchmark", "WindowMain.ButtonRepair", "WindowMain.ButtonReport",
       "WindowMain.ButtonHelp", "WindowMain.ButtonAbout", "WindowMain.ButtonRescan", "WindowMain.ButtonExit",
       "WindowMain.ButtonStart", "WindowMain.ButtonCancel", "WindowMain.HelpURL", "Wizard.ButtonNext",
       "Wizard.ButtonFinish", "Wizard.ButtonPrevious", "Wizard.ButtonCancel",
       "SelectOperationPage.OperationWarningTitle", "SelectOperationPage.FormatOnDisk", "OperationPage.SaveDialogTitle",
       "OperationPage.SaveDialogFilter", "OperationPage.OpenDialogTitle", "OperationPage.OpenDialogFilter",
       "OperationPage.ImageRefusedTitle",
       "FileSystem.FAT", "FileSystem.HFSPlus", "WipeMethod.Zero", "WipeMethod.Random",
       "WipeMethod.TwoPassRandom", "WindowReport.Title", "WindowReport.SelectReportsHeader",
       "WindowReport.ReportHeader", "WindowReport.ButtonSelectAll", "WindowReport.ButtonSelectNone",
       "WindowReport.ButtonToggle", "WindowReport.ButtonSave", "WindowReport.ButtonPrint",
       "WindowReport.ButtonClose", "WindowReport.FileFilterHTML", "WindowReport.FileFilterAll",
       "WindowReport.PrintJobName", "WindowReport.SaveDialogMessage", "WindowOptions.Title",
       "WindowOptions.ButtonOK", "WindowOptions.ButtonCancel", "WindowOptions.LabelLanguage",
       "WindowOptions.LabelShowLogical", "WindowOptions.LabelShowPhysical", "WindowOptions.LabelDebugLog",
       "WindowOptions.LabelDebugLogFile", "WindowOptions.ButtonDebugLogFile",
       "WindowOptions.DebugLogBrowseMessage", "MessageBox.Yes", "MessageBox.No", "MessageBox.Ok",
       "MessageBox.Cancel", "WindowAbout.Title", "WindowAbout.AboutHeader", "WindowAbout.AboutTitle",
       "WindowAbout.AboutBuild", "WindowAbout.AboutCompany", "WindowAbout.AboutAddress",
       "WindowAbout.AboutWeb", "WindowAbout.AboutEmail", "WindowAbout.Close", "WindowAbout.ClickWebURL",
       "WindowAbout.ClickEMailURL", "FatalError.Caption"});
  for (int line = 1; line <= 6; ++line) {
    texts.push_back({"WindowMain.PhysicalDeviceInfoLine" + std::to_string(line), Given::PhysicalDevice});
    texts.push_back({"WindowMain.LogicalDeviceInfoLine" + std::to_string(line), Given::LogicalDevice});
  }
  // As many row lines as the bundled customisation's UI/Config/DeviceList/LineCount.
  for (int line = 1; line <= 3; ++line) {
    texts.push_back({"WindowMain.PhysicalDeviceLine" + std::to_string(line), Given::PhysicalDevice});
    texts.push_back({"WindowMain.LogicalDeviceLine" + std::to_string(line), Given::LogicalDevice});
  }
  add(Given::OperationRow, {"OperationList.Header", "OperationList.Status"});
  add(Given::OperationRowGone, {"OperationList.HeaderNoDevice", "OperationList.StatusNoDevice"});
  add(Given::OperationRowGoneAsQueued,
      {"OperationList.HeaderNoDevice", "OperationList.StatusNoDevice", "OperationList.ToolTip",
       "WindowReport.HTMLReportEntry"});
  add(Given::OperationRowInShort, {"OperationList.Status"});
  add(Given::DeviceCategory,
      {"SelectOperationPage.Title", "SelectOperationPage.Header", "SelectOperationPage.Footer"});
  add(Given::DeviceOperationRow, {"SelectOperationPage.OperationLabel", "SelectOperationPage.OperationWarning"});
  add(Given::WriteQuestion, {"SelectOperationPage.OperationWarning", "StartQuestion.Write", "StartQuestion.Waits"});
  add(Given::DeviceOperation, {"StartQuestion.WriteGone"});
  add(Given::NotRunQuestion, {"StartQuestion.NotRun"});
  add(Given::StartQuestion, {"StartQuestion.Message", "StartQuestion.Title"});
  add(Given::BackupQuestion, {"StartQuestion.Backup", "OperationPage.WizardFooter"});
  add(Given::OperationRow, {"OperationList.ToolTip"});
  add(Given::DeviceOperation,
      {"OperationPage.PageTitle", "OperationPage.WizardHeader", "OperationPage.WizardFooter",
       "OperationPage.LabelBlocksPrefix", "OperationPage.LabelMaxTimePrefix", "OperationPage.LabelMaxDataPrefix",
       "OperationPage.LabelStartPosPrefix", "OperationPage.LabelFileSystemPrefix",
       "OperationPage.LabelQuickFormatPrefix", "OperationPage.LabelFileNamePrefix",
       "OperationPage.LabelWipeMethodPrefix"});
  add(Given::ImageRefusal,
      {"OperationPage.ImageOnDevice", "OperationPage.ImageNotRegularFile", "OperationPage.ImageMissing",
       "OperationPage.ImageUnreadable", "OperationPage.ImageWrongSize", "OperationPage.ImageNoFolder",
       "OperationPage.ImageNotReplaceable", "OperationPage.ImageNotAbsolute", "OperationPage.ImageReadOnly"});
  add(Given::UnsafeImagePath, {"OperationPage.ImageUnsafePath"});
  add(Given::UnsafePath, {"Path.Link", "Path.Parent", "Path.Enter", "Path.Write", "Path.Read", "Path.EnterOwn",
                          "Path.WriteOwn", "Path.ReadOwn", "Path.NoUser", "Path.NoGroup", "Path.Follow"});
  add(Given::ReportEntry, {"WindowReport.HTMLReportEntry"});
  add(Given::ReportDocument, {"WindowReport.HTMLDocument"});
  add(Given::DateTime, {"Format.DateTime"});
  add(Given::OverwriteQuestion,
      {"ReportWindow.OverwriteWarningMessage", "ReportWindow.OverwriteWarningTitle"});
  add(Given::Nothing, {"ReportWindow.NotRegularFile", "ReportWindow.NotALocalFile", "ReportWindow.PrintEndedEarly"});
  add(Given::SaveError, {"ReportWindow.SaveErrorMessage", "ReportWindow.SaveErrorTitle",
                         "WindowOptions.DebugLogNotWritten", "ReportWindow.PrintoutNotWritten"});
  add(Given::PathError, {"Path.Error", "Path.Error.resAccessDenied", "Path.Error.resDirectoryNotFound",
                         "Path.Error.resIOError", "Path.Error.resNameTooLong", "Path.Error.resNotFound",
                         "Path.Error.resOutOfSpace", "Path.Error.resReadOnly", "Path.Error.resUnhandledOSError"});
  add(Given::OpenFailure, {"Document.OpenFailedMessage", "Document.OpenFailedTitle"});
  return texts;
}

class BundledTranslations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FManager.startup(std::string(QIV_LNG_FOLDER), false));
    VariableSet& globals = FManager.getGlobalVariables();
    globals.set("ShortAppVersion", "1.0");
    globals.set("LongAppVersion", "1.0.0");
    globals.set("ComputerName", "workstation");
    globals.set("ApplicationBuildMode", "Release");
  }

  // Whether the Lua host runs snippets: the texts made by snippets are
  // checked only where it does. Leaves English the language.
  bool snippetsRun() {
    if (!FManager.setLanguage("en")) return false;
    Translation::Translation* english = FManager.getTranslation("en");
    if (!english->setString("Probe", "${return 6 * 7}")) return false;
    const bool run = FManager.translate("Probe", VariableSet()) == "42";
    english->removeString("Probe");
    return run;
  }

  // A text, in a language, with the variables it is given.
  struct Expected {
    const char* language;
    const VariableSet* vars;
    const char* id;
    std::string text;
  };
  void expectTexts(const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
      SCOPED_TRACE(std::string(c.language) + " " + c.id);
      ASSERT_TRUE(FManager.setLanguage(c.language));
      EXPECT_EQ(FManager.translate(c.id, *c.vars), c.text);
    }
  }

  QuietHandler FHandler;
  TranslationManager FManager{&FHandler};
};

TEST_F(BundledTranslations, EveryWindowTextExpandsInEveryLanguage) {
  for (const char* language : kLanguages) {
    ASSERT_TRUE(FManager.setLanguage(language));
    Translation::Translation* translation = FManager.getTranslation(language);
    ASSERT_NE(translation, nullptr);
    for (const Text& text : windowTexts()) {
      EXPECT_TRUE(translation->hasOwnString(text.id)) << language << " lacks " << text.id;
      for (const VariableSet& vars : variableSets(text.given)) {
        const std::string expanded = FManager.translate(text.id, vars);
        EXPECT_EQ(expanded.find("[UDS:"), std::string::npos) << language << " " << text.id << ": " << expanded;
        EXPECT_EQ(expanded.find("[UDV:"), std::string::npos) << language << " " << text.id << ": " << expanded;
      }
    }
  }
}

// The desktop's menu entry names the program as its windows do.
TEST_F(BundledTranslations, TheMenuEntryNamesTheProgramAsItsWindowDoes) {
  std::ifstream desktop(QIV_LNG_FOLDER "/../qiv.desktop");
  ASSERT_TRUE(desktop.good());
  std::vector<std::string> names;
  for (std::string line; std::getline(desktop, line);)
    if (line.compare(0, 5, "Name=") == 0) names.push_back(line.substr(5));
  ASSERT_TRUE(FManager.setLanguage("en"));
  EXPECT_EQ(names, std::vector<std::string>{FManager.translate("WindowMain.Title", VariableSet())});
}

TEST_F(BundledTranslations, GermanHoldsEveryEnglishText) {
  std::set<std::string> english, german;
  for (const auto& entry : FManager.getTranslation("en")->getStrings()) english.insert(entry.first);
  for (const auto& entry : FManager.getTranslation("de")->getStrings()) german.insert(entry.first);
  EXPECT_EQ(english, german);
}

// The entries reach the document as its variable, once; a marker in its
// text would be looked for among the values filled in (the computer's name).
TEST_F(BundledTranslations, ReportDocumentTakesTheEntriesAsAVariable) {
  for (const char* language : kLanguages) {
    ASSERT_TRUE(FManager.setLanguage(language));
    VariableSet vars = variableSets(Given::ReportDocument).front();
    const std::string document = FManager.translate("WindowReport.HTMLDocument", vars);
    const size_t entries = document.find("<table></table>");
    EXPECT_NE(entries, std::string::npos) << language;
    EXPECT_EQ(document.find("<table></table>", entries + 1), std::string::npos) << language;
    EXPECT_EQ(document.find("%REPORT%"), std::string::npos) << language;
  }
}

namespace {

// Whether the tree holds a reference of either kind.
bool holdsReference(const Translation::Token* token) {
  if (token->getKind() == Translation::ttVariable || token->getKind() == Translation::ttStringID) return true;
  if (const auto* container = dynamic_cast<const Translation::TokenContainer*>(token)) {
    for (const Translation::Token* child : container->getChildren())
      if (holdsReference(child)) return true;
  }
  if (const auto* reference = dynamic_cast<const Translation::TokenReference*>(token))
    return holdsReference(reference->getInner());
  return false;
}

// Whether a snippet of the tree has code pasted together from references.
bool hasPastedSnippet(const Translation::Token* token) {
  if (const auto* container = dynamic_cast<const Translation::TokenContainer*>(token)) {
    for (const Translation::Token* child : container->getChildren())
      if (hasPastedSnippet(child)) return true;
  }
  if (const auto* reference = dynamic_cast<const Translation::TokenReference*>(token)) {
    return token->getKind() == Translation::ttCode ? holdsReference(reference->getInner())
                                                   : hasPastedSnippet(reference->getInner());
  }
  return false;
}

}  // namespace

// A value pasted into a snippet's code is code: a quote in a label would end
// the string around it and the rest would run. Snippets read their
// variables by name instead, and no bundled text builds code from
// references, variables or other texts.
TEST_F(BundledTranslations, NoSnippetHasAValuePastedIntoItsCode) {
  for (const char* language : kLanguages) {
    for (const auto& entry : FManager.getTranslation(language)->getStrings())
      EXPECT_FALSE(hasPastedSnippet(entry.second->getRoot())) << language << " " << entry.first << ": "
                                                              << entry.second->getValue();
  }
}

// The helpers of functions.lua, through the texts that use them.
TEST_F(BundledTranslations, SnippetsFormatSizesTimesAndNames) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  struct Case {
    const char* language;
    const char* id;
    Given given;
    size_t set;
    const char* expected;
  };
  // The last sets of the queue's rows: a backup whose volume was mounted
  // read-write only in another mount namespace, alone and beside one here.
  const size_t elsewhere = variableSets(Given::OperationRow).size() - 2;
  // Before them: what Start could not check for want of an asking program
  // (a wipe, a backup), and what runs stopped at a backup, or a restore,
  // refused so left waiting.
  const size_t notAsked = elsewhere - 4;
  const Case cases[] = {
      {"en", "WindowMain.PhysicalDeviceLine2", Given::PhysicalDevice, 0, "1.0 TB · Removable disk · USB"},
      {"de", "WindowMain.PhysicalDeviceLine2", Given::PhysicalDevice, 0, "1,0 TB · Wechseldatenträger · USB"},
      {"en", "WindowMain.PhysicalDeviceLine3", Given::PhysicalDevice, 0, "sdb · 1 volume"},
      {"en", "WindowMain.LogicalDeviceLine1", Given::LogicalDevice, 0, "BACKUP"},
      {"en", "WindowMain.LogicalDeviceLine3", Given::LogicalDevice, 0, "sdb1 · Mounted at /media/user/BACKUP"},
      {"de", "WindowMain.LogicalDeviceInfoLine4", Given::LogicalDevice, 0, "Belegt: 512,0 GB    Frei: 488,2 GB"},
      // Which file system the volume holds.
      {"en", "WindowMain.LogicalDeviceInfoLine2", Given::LogicalDevice, 0,
       "Type: Removable volume    Formatted: yes (vfat)"},
      {"de", "WindowMain.LogicalDeviceInfoLine2", Given::LogicalDevice, 0,
       "Art: Wechselvolume    Formatiert: ja (vfat)"},
      // A volume's serial number is its file system's identifier, on a
      // line of its own; its node comes first on the line before.
      {"en", "WindowMain.LogicalDeviceInfoLine6", Given::LogicalDevice, 0, "File system ID: 4A2C-19F0"},
      {"de", "WindowMain.LogicalDeviceInfoLine6", Given::LogicalDevice, 0, "Dateisystem-ID: 4A2C-19F0"},
      {"en", "WindowMain.LogicalDeviceInfoLine5", Given::LogicalDevice, 0,
       "Device: sdb1    Mounted at /media/user/BACKUP"},
      {"de", "WindowMain.LogicalDeviceInfoLine5", Given::LogicalDevice, 0,
       "Gerät: sdb1    Eingehängt unter /media/user/BACKUP"},
      // Counts with the language's thousands separator.
      {"en", "WindowMain.PhysicalDeviceInfoLine4", Given::PhysicalDevice, 0,
       "Capacity: 1.0 TB (1,953,525,168 blocks of 512 bytes)"},
      {"de", "WindowMain.LogicalDeviceInfoLine3", Given::LogicalDevice, 0,
       "Kapazität: 1,0 TB (1.953.525.168 Blöcke zu 512 Bytes)"},
      {"en", "OperationPage.LabelMaxDataPrefix", Given::DeviceOperation, 9, "Data limit: 5,000 MiB"},
      {"de", "OperationPage.LabelMaxDataPrefix", Given::DeviceOperation, 9, "Datengrenze: 5.000 MiB"},
      // The report's date in the language's own form.
      {"en", "Format.DateTime", Given::DateTime, 0, "2026-03-04 05:06:07"},
      {"de", "Format.DateTime", Given::DateTime, 0, "04.03.2026, 05:06:07"},
      // A backup's and a restore's page name the volume as what they copy;
      // the others run on it.
      {"en", "OperationPage.WizardHeader", Given::DeviceOperation, 28, "Back up BACKUP to an image file"},
      {"de", "OperationPage.WizardHeader", Given::DeviceOperation, 28, "„BACKUP“ in eine Abbilddatei sichern"},
      {"en", "OperationPage.WizardHeader", Given::DeviceOperation, 31, "Restore BACKUP from an image file"},
      {"de", "OperationPage.WizardHeader", Given::DeviceOperation, 31,
       "„BACKUP“ aus einer Abbilddatei wiederherstellen"},
      {"en", "OperationPage.WizardHeader", Given::DeviceOperation, 29, "Wipe on BACKUP"},
      {"de", "OperationPage.WizardHeader", Given::DeviceOperation, 29, "Löschen auf „BACKUP“"},
      // Completed, with a device: a read of 1000 MiB in 75.25 s.
      {"en", "OperationList.Status", Given::OperationRow, 4,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s)"},
      {"de", "OperationList.Status", Given::OperationRow, 4,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s)"},
      {"en", "OperationList.Header", Given::OperationRow, 2, "Sequential read test · Portable SSD · 42 %"},
      {"en", "OperationList.Status", Given::OperationRow, 5, "Failed: read or write error"},
      // A volume the batch could not mount again, and the process that
      // held a device a write was refused for: in short in the row, with
      // the mount tool's words after the figures in the row's tooltip and
      // the report.
      {"en", "OperationList.Status", Given::OperationRow, 96,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); not mounted again on /media/user/BACKUP"},
      {"de", "OperationList.Status", Given::OperationRow, 96,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); nicht wieder eingehängt unter "
       "/media/user/BACKUP"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 96,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); not mounted again on /media/user/BACKUP: "
       "mount: /media/user/BACKUP: wrong fs type"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 96,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); nicht wieder eingehängt unter "
       "/media/user/BACKUP: mount: /media/user/BACKUP: wrong fs type"},
      {"en", "OperationStatus.Completed", Given::OperationRow, 96,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); not mounted again on /media/user/BACKUP: "
       "mount: /media/user/BACKUP: wrong fs type"},
      {"en", "OperationList.Status", Given::OperationRow, 97,
       "Did not run: the device is in use (open in dd, process 4321); not mounted again on "
       "/media/user/BACKUP"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 97,
       "Failed after 1:15: the device is in use (open in dd, process 4321); not mounted again on "
       "/media/user/BACKUP: mount: /media/user/BACKUP: wrong fs type"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, 97,
       "Nicht ausgeführt: das Gerät wird gerade benutzt (geöffnet in dd, Prozess 4321); nicht "
       "wieder eingehängt unter /media/user/BACKUP"},
      // A volume that came back with fewer mount options than it had: after
      // the figures, in short in the row, and after one that did not come
      // back in the full status.
      {"en", "OperationList.Status", Given::OperationRow, 98,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); mounted again with fewer options: /dev/sdb2"},
      {"de", "OperationList.Status", Given::OperationRow, 98,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); mit weniger Einhängeoptionen wieder "
       "eingehängt: /dev/sdb2"},
      {"en", "OperationStatus.Completed", Given::OperationRow, 98,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); /dev/sdb2 came back with fewer mount "
       "options than before"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 99,
       "Fehlgeschlagen nach 1:15: Lese- oder Schreibfehler; 1,0 GB waren geschrieben; /dev/sdb2 wurde mit "
       "weniger Einhängeoptionen als zuvor wieder eingehängt"},
      {"en", "OperationStatus.Completed", Given::OperationRow, 100,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); not mounted again on /media/user/BACKUP: "
       "mount: /media/user/BACKUP: wrong fs type; /dev/sdb2 came back with fewer mount options "
       "than before"},
      {"de", "OperationStatus.Failed", Given::OperationRowGone, 101,
       "Fehlgeschlagen nach 1:15: das Gerät wird gerade benutzt (geöffnet in dd, Prozess 4321); "
       "nicht wieder eingehängt unter /media/user/BACKUP: mount: /media/user/BACKUP: wrong fs type; "
       "/dev/sdb2 wurde mit weniger Einhängeoptionen als zuvor wieder eingehängt"},
      // A volume that came back without the mounts it shared with: in short
      // in the row unless fewer options come first, in the full status after
      // them.
      {"en", "OperationList.Status", Given::OperationRow, 120,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); mounted again, not shared with /mnt/p2"},
      {"de", "OperationList.Status", Given::OperationRow, 120,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); wieder eingehängt, nicht geteilt mit "
       "/mnt/p2"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 120,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); mounted again without the mounts it "
       "shared with: /mnt/p2, so what is mounted in one no longer shows in the other"},
      {"en", "OperationList.Status", Given::OperationRow, 121,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); mounted again with fewer options: /dev/sdb2"},
      {"en", "OperationStatus.Completed", Given::OperationRow, 121,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); /dev/sdb2 came back with fewer mount "
       "options than before; mounted again without the mounts it shared with: /mnt/p2, so what "
       "is mounted in one no longer shows in the other"},
      {"de", "OperationStatus.Failed", Given::OperationRowGone, 122,
       "Fehlgeschlagen nach 1:15: Lese- oder Schreibfehler; 1,0 GB der 1,0 TB des Abbilds waren "
       "geschrieben (Blöcke 0 bis 123.455 von 1.953.525.168); ohne die Einhängungen wieder "
       "eingehängt, mit denen es geteilt war: /mnt/p2, sodass, was in der einen eingehängt wird, "
       "nicht mehr in der anderen erscheint"},
      // A loop device, device-mapper and the like hold a device with no
      // process behind them.
      {"en", "OperationList.Status", Given::OperationRow, 102,
       "Did not run: the device is in use (held by loop3)"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 102,
       "Failed after 1:15: the device is in use (held by loop3)"},
      {"de", "OperationList.Status", Given::OperationRow, 102,
       "Nicht ausgeführt: das Gerät wird gerade benutzt (belegt von loop3)"},
      // A file held on a volume names the volume and the holder in place
      // of the cause; a partition overlapping the one written is named
      // with its mount, or with what held it.
      {"en", "OperationList.Status", Given::OperationRow, 114,
       "Did not run: a file on /mnt/qivdata is open in sleep, process 14977"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 114,
       "Failed after 1:15: a file on /mnt/qivdata is open in sleep, process 14977"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, 114,
       "Nicht ausgeführt: eine Datei unter /mnt/qivdata ist in sleep geöffnet, Prozess 14977"},
      {"en", "OperationList.Status", Given::OperationRow, 115,
       "Did not run: a file on /mnt/qivdata is held by loop5"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 115,
       "Fehlgeschlagen nach 1:15: eine Datei unter /mnt/qivdata wird von loop5 belegt"},
      {"en", "OperationList.Status", Given::OperationRow, 116,
       "Did not run: the device is in use (overlaps loop1p2, mounted at /media/x)"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 116,
       "Fehlgeschlagen nach 1:15: das Gerät wird gerade benutzt (überlappt loop1p2, eingehängt "
       "unter /media/x)"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 117,
       "Failed after 1:15: the device is in use (overlaps sdb2, open in dd, process 4321)"},
      // A hold other than an open file says what it is: a working or root
      // folder, a mapped file; the whole disk of the partition written is
      // named when it is what was held.
      {"en", "OperationList.Status", Given::OperationRow, 123,
       "Did not run: the working folder of sh, process 5325, is on /mnt/x"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 123,
       "Fehlgeschlagen nach 1:15: der Arbeitsordner von sh, Prozess 5325, liegt unter /mnt/x"},
      {"en", "OperationList.Status", Given::OperationRow, 124,
       "Did not run: the root folder of sh, process 5325, is on /mnt/x"},
      {"de", "OperationList.Status", Given::OperationRow, 124,
       "Nicht ausgeführt: der Wurzelordner von sh, Prozess 5325, liegt unter /mnt/x"},
      {"en", "OperationList.Status", Given::OperationRow, 125,
       "Did not run: a file on /mnt/x is mapped by sh, process 5325"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, 125,
       "Nicht ausgeführt: eine Datei unter /mnt/x ist in den Speicher von sh abgebildet, Prozess "
       "5325"},
      {"en", "OperationList.Status", Given::OperationRow, 126,
       "Did not run: the device is in use (its disk loop1 is open in sleep, process 5325)"},
      {"de", "OperationList.Status", Given::OperationRow, 126,
       "Nicht ausgeführt: das Gerät wird gerade benutzt (sein Datenträger loop1 ist in sleep "
       "geöffnet, Prozess 5325)"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 127,
       "Failed after 1:15: the device is in use (its disk loop1 is mapped by sleep, process 5325)"},
      {"en", "OperationList.Status", Given::OperationRow, 128,
       "Did not run: the device is in use (its disk loop1 is held by dm-3)"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 128,
       "Fehlgeschlagen nach 1:15: das Gerät wird gerade benutzt (sein Datenträger loop1 wird von "
       "dm-3 belegt)"},
      {"en", "OperationList.Status", Given::OperationRow, 129,
       "Did not run: the device is in use (mapped by dd, process 4321)"},
      {"de", "OperationList.Status", Given::OperationRow, 129,
       "Nicht ausgeführt: das Gerät wird gerade benutzt (in den Speicher von dd abgebildet, Prozess "
       "4321)"},
      // A row with no room for the whole status: a write refused because
      // the device is in use names who holds it, not how or where; any
      // other status stays whole.
      {"en", "OperationList.Status", Given::OperationRowInShort, 126, "Did not run: in use by sleep, process 5325"},
      {"de", "OperationList.Status", Given::OperationRowInShort, 126,
       "Nicht ausgeführt: belegt von sleep, Prozess 5325"},
      {"de", "OperationList.Status", Given::OperationRowInShort, 114,
       "Nicht ausgeführt: belegt von sleep, Prozess 14977"},
      {"en", "OperationList.Status", Given::OperationRowInShort, 115, "Did not run: held by loop5"},
      {"de", "OperationList.Status", Given::OperationRowInShort, 102, "Nicht ausgeführt: belegt von loop3"},
      {"en", "OperationList.Status", Given::OperationRowInShort, 116, "Did not run: overlaps loop1p2"},
      {"en", "OperationList.Status", Given::OperationRowInShort, 117,
       "Did not run: overlaps sdb2, in use by dd, process 4321"},
      {"de", "OperationList.Status", Given::OperationRowInShort, 97,
       "Nicht ausgeführt: belegt von dd, Prozess 4321; nicht wieder eingehängt unter /media/user/BACKUP"},
      {"en", "OperationList.Status", Given::OperationRowInShort, 5, "Failed: read or write error"},
      {"en", "OperationList.Status", Given::OperationRowInShort, 104,
       "Failed: the image file /home/user/backup.img could not be written: its disk is full"},
      {"en", "OperationList.Status", Given::OperationRowInShort, 4,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s)"},
      // A backup of a volume mounted read-write: the warning follows the
      // figures, in short in the row, with where in the full status.
      {"en", "OperationList.Status", Given::OperationRow, 103,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); the image may be inconsistent"},
      {"en", "OperationStatus.Completed", Given::OperationRow, 103,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); the image may be inconsistent: "
       "/dev/sdb1 was mounted read-write while it was read"},
      {"de", "OperationList.Status", Given::OperationRow, 103,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); das Abbild ist womöglich inkonsistent"},
      // A failure says which side failed: the image file's or the device's.
      {"en", "OperationList.Status", Given::OperationRow, 104,
       "Failed: the image file /home/user/backup.img could not be written: its disk is full"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 104,
       "Fehlgeschlagen nach 1:15: die Abbilddatei /home/user/backup.img konnte nicht geschrieben werden: "
       "ihr Datenträger ist voll"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 105,
       "Failed after 1:15: the image file /home/user/backup.img could not be read: read or write error "
       "on its disk; 1.0 GB of the image's 1.0 TB had been written (blocks 0 to 123,455 of 1,953,525,168)"},
      {"en", "OperationList.StatusNoDevice", Given::OperationRowGone, 106,
       "Did not run: the image file /home/user/backup.img could not be written: access to it was denied"},
      {"en", "OperationList.Status", Given::OperationRow, 107,
       "Failed: the image file /home/user/backup.img ended early"},
      {"de", "OperationStatus.Failed", Given::OperationRow, 106,
       "Fehlgeschlagen nach 1:15: die Abbilddatei /home/user/backup.img konnte nicht geschrieben "
       "werden: Zugriff auf sie verweigert"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 5, "Failed after 1:15: read or write error"},
      // Volumes a write left off: why and where, after the figures, in the
      // row as in the full status.
      {"en", "OperationList.Status", Given::OperationRow, 108,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: its contents were written "
       "over: /media/user/BACKUP"},
      {"de", "OperationList.Status", Given::OperationRow, 108,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); ausgehängt gelassen: der Inhalt wurde "
       "überschrieben: /media/user/BACKUP"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 108,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: its contents were "
       "written over: /media/user/BACKUP"},
      {"en", "OperationList.Status", Given::OperationRow, 119, "Cancelled before it started"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 119,
       "Cancelled before it started: the backup of its device before it failed or was cancelled; "
       "its data is not saved"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 119,
       "Abgebrochen vor dem Start: die Sicherung seines Geräts davor ist fehlgeschlagen oder wurde "
       "abgebrochen; seine Daten sind nicht gesichert"},
      {"en", "OperationList.Status", Given::OperationRow, 118,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: the region it measured was "
       "written over: /media/user/BACKUP"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 118,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); ausgehängt gelassen: der gemessene "
       "Bereich wurde überschrieben: /media/user/BACKUP"},
      {"en", "OperationList.Status", Given::OperationRow, 109,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: it holds a new, empty file "
       "system: /media/user/BACKUP"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, 109,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); ausgehängt gelassen: darauf ist ein "
       "neues, leeres Dateisystem: /media/user/BACKUP"},
      // A cancelled wipe says how much it wrote over.
      {"en", "OperationList.Status", Given::OperationRow, 110,
       "Cancelled after 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: its contents may be partly "
       "written over: /media/user/BACKUP"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 110,
       "Abgebrochen nach 1:15, 1,0 GB übertragen (13,9 MB/s); ausgehängt gelassen: der Inhalt ist "
       "womöglich teilweise überschrieben: /media/user/BACKUP"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 110,
       "Cancelled after 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: its contents may be partly "
       "written over: /media/user/BACKUP"},
      // What a run left waiting when it stopped at a failure says so, in its
      // row as in its full status.
      {"en", "OperationList.Status", Given::OperationRow, 142,
       "Waiting to start: the run stopped when the backup before it failed; the next Start runs it"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 143,
       "Waiting to start: the run stopped when the restore before it failed; the next Start runs it"},
      {"de", "OperationList.Status", Given::OperationRow, 142,
       "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor fehlschlug; der nächste Start "
       "führt ihn aus"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, 143,
       "Wartet auf den Start: der Lauf hielt an, als die Wiederherstellung davor fehlschlug; der "
       "nächste Start führt ihn aus"},
      {"en", "OperationList.Status", Given::OperationRow, 0, "Waiting to start"},
      // What a run left waiting when it stopped at a backup, or a restore,
      // that was refused since Start could not check its device says so.
      {"en", "OperationList.Status", Given::OperationRow, notAsked + 2,
       "Waiting to start: the run stopped when the backup before it was refused at Start: its device could not be "
       "checked; the next Start runs it"},
      {"en", "OperationList.ToolTip", Given::OperationRow, notAsked + 3,
       "Waiting to start: the run stopped when the restore before it was refused at Start: its device could not be "
       "checked; the next Start runs it"},
      {"de", "OperationList.Status", Given::OperationRow, notAsked + 2,
       "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor beim Start abgelehnt wurde: ihr Gerät ließ "
       "sich nicht prüfen; der nächste Start führt ihn aus"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, notAsked + 3,
       "Wartet auf den Start: der Lauf hielt an, als die Wiederherstellung davor beim Start abgelehnt wurde: ihr "
       "Gerät ließ sich nicht prüfen; der nächste Start führt ihn aus"},
      // Its row says why whole where it has no room for it: no shorter words
      // would say which file may not run.
      {"en", "OperationList.Status", Given::OperationRowInShort, notAsked,
       "Did not run: its device could not be checked at Start, since the program that reads the disks may not "
       "run (/opt/qiv/libexec: another user may change it)"},
      // A cancelled write benchmark says how much it wrote over, and how
      // fast, as a completed one does, before the note.
      {"en", "OperationList.Status", Given::OperationRow, 144,
       "Cancelled after 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: its contents may be "
       "partly written over: /media/user/BACKUP"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 144,
       "Abgebrochen nach 1:15, 1,0 GB übertragen (13,9 MB/s); ausgehängt gelassen: der Inhalt ist "
       "womöglich teilweise überschrieben: /media/user/BACKUP"},
      {"en", "OperationList.StatusNoDevice", Given::OperationRowGone, 144,
       "Cancelled after 1:15, 1.0 GB transferred (13.9 MB/s); left unmounted: its contents may be "
       "partly written over: /media/user/BACKUP"},
      // A cancelled operation has one word in its row and its full status,
      // with the time it ran, or none when it never started.
      {"en", "OperationList.Status", Given::OperationRow, 111, "Cancelled after 1:15"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 111, "Cancelled after 1:15"},
      {"de", "OperationList.Status", Given::OperationRow, 111, "Abgebrochen nach 1:15"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 111, "Abgebrochen nach 1:15"},
      {"en", "OperationList.StatusNoDevice", Given::OperationRowGone, 112, "Cancelled before it started"},
      {"en", "OperationList.ToolTip", Given::OperationRow, 112, "Cancelled before it started"},
      {"de", "OperationList.Status", Given::OperationRow, 112, "Abgebrochen vor dem Start"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 112, "Abgebrochen vor dem Start"},
      // A read benchmark whose start moved back says where it measured.
      {"en", "OperationList.Status", Given::OperationRow, 113, "Completed in 1:15"
       ", 1.0 GB transferred (13.9 MB/s); measured from 0 % to 100 % of the device (0 bytes to "
       "201.3 MB), not from the chosen start at 99 %"},
      {"de", "OperationList.ToolTip", Given::OperationRow, 113, "Abgeschlossen in 1:15, 1,0 GB "
       "übertragen (13,9 MB/s); gemessen von 0 % bis 100 % des Geräts (0 Bytes bis 201,3 MB), "
       "nicht ab dem gewählten Anfang bei 99 %"},
      // A backup of a device mounted read-write asks at Start, alone or
      // after the writes.
      {"en", "StartQuestion.Message", Given::StartQuestion, 0,
       "Everything stored on the device sdb will be lost:\n\n• Wipe: disk “Portable SSD”\n\n"
       "Do you want to start?"},
      {"en", "StartQuestion.Message", Given::StartQuestion, 1,
       "The devices sdb, sdc are mounted read-write: what is written to them during the backup can "
       "leave the image inconsistent. Unmount them first for a consistent image.\n\n"
       "• Back up to an image file: disk “Portable SSD”\n• Back up to an image file: disk “USB Stick”"
       "\n\nDo you want to start?"},
      // Writes and backups: the openings of both, then one list in the
      // order the run runs them.
      {"en", "StartQuestion.Message", Given::StartQuestion, 2,
       "Everything stored on the device sdb will be lost. The devices sdb, sdc are mounted read-write: what is "
       "written to them during the backup can leave the image inconsistent. Unmount them first for a "
       "consistent image.\n\n• Back up to an image file: disk “Portable SSD”\n• Back up to an image "
       "file: disk “USB Stick”\n• Wipe: disk “Portable SSD”\n\nDo you want to start?"},
      {"de", "StartQuestion.Message", Given::StartQuestion, 2,
       "Alles, was auf dem Gerät sdb gespeichert ist, geht verloren. Die Geräte sdb, sdc sind mit Schreibzugriff "
       "eingehängt: was während der Sicherung darauf geschrieben wird, kann das Abbild unbrauchbar machen. "
       "Hängen Sie sie vorher aus, um ein konsistentes Abbild zu erhalten.\n\n• Back up to an image file: "
       "disk “Portable SSD”\n• Back up to an image file: disk “USB Stick”\n• Wipe: disk “Portable SSD”"
       "\n\nMöchten Sie starten?"},
      // A backup onto a file that is there asks too, and says so after
      // devices mounted read-write.
      {"en", "StartQuestion.Message", Given::StartQuestion, 3,
       "This backup replaces an existing file: what the file holds now is lost once the backup is "
       "complete.\n\n• Back up to an image file: disk “Portable SSD”\n\nDo you want to start?"},
      {"de", "StartQuestion.Message", Given::StartQuestion, 4,
       "Das Gerät sdb ist mit Schreibzugriff eingehängt: was während der Sicherung darauf geschrieben wird, "
       "kann das Abbild unbrauchbar machen. Hängen Sie es vorher aus, um ein konsistentes Abbild zu erhalten. "
       "Diese Sicherungen ersetzen vorhandene Dateien: Was eine Datei jetzt enthält, geht verloren, sobald "
       "ihre Sicherung abgeschlossen ist.\n\n• Back up to an image file: disk “Portable SSD”\n\n"
       "Möchten Sie starten?"},
      // The title counts what it asks about: one backup, several, writes,
      // or writes and backups.
      {"en", "StartQuestion.Title", Given::StartQuestion, 3, "Start the backup?"},
      {"de", "StartQuestion.Title", Given::StartQuestion, 3, "Sicherung starten?"},
      {"en", "StartQuestion.Title", Given::StartQuestion, 0, "Start writing?"},
      {"en", "StartQuestion.Title", Given::StartQuestion, 1, "Start the backups?"},
      {"de", "StartQuestion.Title", Given::StartQuestion, 1, "Sicherungen starten?"},
      {"en", "StartQuestion.Title", Given::StartQuestion, 2, "Start these operations?"},
      {"de", "StartQuestion.Title", Given::StartQuestion, 2, "Diese Vorgänge starten?"},
      // Writes that will not run: alone, the question says only that; beside
      // one that will, the opening speaks of that one.
      {"en", "StartQuestion.Message", Given::StartQuestion, 5,
       "This operation will not run:\n\n• Wipe: disk “Portable SSD”\n\nDo you want to start?"},
      {"de", "StartQuestion.Message", Given::StartQuestion, 5,
       "Dieser Vorgang läuft nicht:\n\n• Wipe: disk “Portable SSD”\n\nMöchten Sie starten?"},
      {"en", "StartQuestion.Message", Given::StartQuestion, 7,
       "Everything stored on the device sdb will be lost:\n\n• Wipe: disk “Portable SSD”\n\nDo you want to start?"},
      {"en", "StartQuestion.Title", Given::StartQuestion, 5, "Start anyway?"},
      {"de", "StartQuestion.Title", Given::StartQuestion, 6, "Trotzdem starten?"},
      {"en", "StartQuestion.Title", Given::StartQuestion, 7, "Start writing?"},
      {"en", "StartQuestion.Backup", Given::BackupQuestion, 0,
       "• Back up to an image file: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, "
       "serial number S4X9NF0M\n      to the image file /home/user/backup.img\n      mounted read-write "
       "at /media/user/BACKUP"},
      {"de", "StartQuestion.Backup", Given::BackupQuestion, 0,
       "• Sicherung in eine Abbilddatei: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, "
       "Seriennummer S4X9NF0M\n      in die Abbilddatei /home/user/backup.img\n      mit Schreibzugriff "
       "eingehängt unter /media/user/BACKUP"},
      {"en", "StartQuestion.Backup", Given::BackupQuestion, 1,
       "• Back up to an image file: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, "
       "serial number S4X9NF0M\n      replaces the existing file /home/user/backup.img"},
      {"de", "StartQuestion.Backup", Given::BackupQuestion, 1,
       "• Sicherung in eine Abbilddatei: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, "
       "Seriennummer S4X9NF0M\n      ersetzt die vorhandene Datei /home/user/backup.img"},
      // Onto the image of a backup before it in the run, which is no file
      // yet.
      {"en", "StartQuestion.Backup", Given::BackupQuestion, 3,
       "• Back up to an image file: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, "
       "serial number S4X9NF0M\n      replaces the image a backup before it in this run makes, "
       "/home/user/backup.img"},
      {"de", "StartQuestion.Backup", Given::BackupQuestion, 3,
       "• Sicherung in eine Abbilddatei: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, "
       "Seriennummer S4X9NF0M\n      ersetzt das Abbild, das eine Sicherung davor in diesem Lauf anlegt, "
       "/home/user/backup.img"},
      // Mounted read-write only in another mount namespace: by its node and a
      // process there.
      {"en", "StartQuestion.Backup", Given::BackupQuestion, 2,
       "• Back up to an image file: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, "
       "serial number S4X9NF0M\n      to the image file /home/user/backup.img\n      /dev/sdb1 mounted "
       "read-write in another mount namespace (sleep, process 5325)"},
      {"de", "StartQuestion.Backup", Given::BackupQuestion, 2,
       "• Sicherung in eine Abbilddatei: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, "
       "Seriennummer S4X9NF0M\n      in die Abbilddatei /home/user/backup.img\n      /dev/sdb1 in einem "
       "anderen Einhängenamensraum mit Schreibzugriff eingehängt (sleep, Prozess 5325)"},
      {"en", "OperationPage.WizardFooter", Given::BackupQuestion, 2,
       "Copies every block of the device into an image file. Choose a file on another device "
       "with enough free space.\n\n/dev/sdb1 is mounted read-write in another mount namespace (sleep, "
       "process 5325): what is written to it during the backup can leave the image inconsistent. "
       "Unmount it there first for a consistent image."},
      // An image on the device it was to copy names that device as such.
      {"en", "OperationList.Status", Given::OperationRow, elsewhere,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); the image may be inconsistent"},
      {"en", "OperationStatus.Completed", Given::OperationRow, elsewhere,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); the image may be inconsistent: /dev/sdb2 was "
       "mounted read-write in another mount namespace, that of sleep, process 5325, while it was read"},
      {"de", "OperationList.ToolTip", Given::OperationRow, elsewhere + 1,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); das Abbild ist womöglich inkonsistent: "
       "/media/user/BACKUP war beim Lesen mit Schreibzugriff eingehängt; das Abbild ist womöglich "
       "inkonsistent: /dev/sdb2 war beim Lesen in einem anderen Einhängenamensraum mit Schreibzugriff "
       "eingehängt, dem von sleep, Prozess 5325"},
      // A backup's image on a file system mounted read-only.
      {"en", "OperationPage.ImageReadOnly", Given::ImageRefusal, 0,
       "/media/user/BACKUP/disk.img cannot be written: its file system is read-only. Choose an image "
       "file on a file system that can be written to."},
      {"de", "OperationPage.ImageReadOnly", Given::ImageRefusal, 0,
       "„/media/user/BACKUP/disk.img“ kann nicht geschrieben werden: Das Dateisystem, auf dem sie liegt, "
       "ist schreibgeschützt. Wählen Sie eine Abbilddatei auf einem beschreibbaren Dateisystem."},
      {"en", "OperationPage.ImageOnDevice", Given::ImageRefusal, 2,
       "/media/user/BACKUP/disk.img lies on BACKUP, the device being backed up. Choose an image file on "
       "another device."},
      {"de", "OperationPage.ImageOnDevice", Given::ImageRefusal, 3,
       "„/media/user/BACKUP/disk.img“ liegt auf „BACKUP“, dem Gerät, das wiederhergestellt wird. Wählen "
       "Sie eine Abbilddatei auf einem anderen Gerät."},
      // A write benchmark writes over the region it measures only.
      {"en", "SelectOperationPage.OperationWarning", Given::DeviceOperationRow, 9,
       "Sequential write speed writes to the disk “Portable SSD” (1.0 TB, sdb), holding BACKUP, mounted "
       "at /media/user/BACKUP. It writes over the region it measures, which the next page sets: what "
       "is stored there will be lost.\n\nDo you want to select it?"},
      {"de", "SelectOperationPage.OperationWarning", Given::DeviceOperationRow, 25,
       "Sequenzielle Schreibgeschwindigkeit schreibt auf das Volume „BACKUP“ (1,0 TB, sdb1) des "
       "Datenträgers „Portable SSD“, eingehängt unter /media/user/BACKUP. Überschrieben wird der "
       "gemessene Bereich, den die nächste Seite festlegt: Was dort gespeichert ist, geht verloren."
       "\n\nMöchten Sie den Vorgang auswählen?"},
      {"en", "OperationPage.WizardFooter", Given::BackupQuestion, 0,
       "Copies every block of the device into an image file. Choose a file on another device "
       "with enough free space.\n\n/media/user/BACKUP is mounted read-write: what is written to it "
       "during the backup can leave the image inconsistent. Unmount it first for a consistent "
       "image."},
      // Erase confirmations: a disk the running system uses, with a serial
      // number and a failed backup; a volume of a disk without a serial.
      {"en", "SelectOperationPage.OperationWarning", Given::WriteQuestion, 7,
       "WARNING: THE RUNNING SYSTEM USES THIS DISK (/, swap). Writing to it wrecks the system this "
       "computer is running and everything stored on it.\n\nWipe writes to the disk “Portable SSD” "
       "(1.0 TB, sdb), holding BACKUP, mounted at /media/user/BACKUP. Everything stored on it will "
       "be lost.\n\nDo you want to select it?"},
      {"de", "SelectOperationPage.OperationWarning", Given::WriteQuestion, 7,
       "ACHTUNG: DAS LAUFENDE SYSTEM NUTZT DIESEN DATENTRÄGER (/, swap). Wer darauf schreibt, "
       "zerstört das System, mit dem dieser Computer gerade läuft, und alles, was darauf "
       "gespeichert ist.\n\nLöschen schreibt auf den Datenträger „Portable SSD“ (1,0 TB, sdb) mit "
       "BACKUP, eingehängt unter /media/user/BACKUP. Alles, was darauf gespeichert ist, geht "
       "verloren.\n\nMöchten Sie den Vorgang auswählen?"},
      {"en", "SelectOperationPage.OperationWarning", Given::WriteQuestion, 8,
       "Wipe writes to the volume “BACKUP” (1.0 TB, sdb1) on the disk “Portable SSD”, mounted at "
       "/media/user/BACKUP. Everything stored on it will be lost.\n\nDo you want to select it?"},
      {"de", "SelectOperationPage.OperationWarning", Given::WriteQuestion, 8,
       "Löschen schreibt auf das Volume „BACKUP“ (1,0 TB, sdb1) des Datenträgers „Portable SSD“, "
       "eingehängt unter /media/user/BACKUP. Alles, was darauf gespeichert ist, geht verloren."
       "\n\nMöchten Sie den Vorgang auswählen?"},
      {"en", "StartQuestion.Write", Given::WriteQuestion, 7,
       "• Wipe with zeros: disk “Portable SSD”, serial number S4X9NF0M, 1.0 TB (sdb)\n"
       "      mounted at /media/user/BACKUP\n"
       "      THE RUNNING SYSTEM USES IT (/, swap)\n"
       "      Its backup failed or was cancelled in this session: its data is not saved."},
      {"de", "StartQuestion.Write", Given::WriteQuestion, 7,
       "• Löschen mit Nullen: Datenträger „Portable SSD“, Seriennummer S4X9NF0M, 1,0 TB (sdb)\n"
       "      eingehängt unter /media/user/BACKUP\n"
       "      DAS LAUFENDE SYSTEM NUTZT ES (/, swap)\n"
       "      Seine Sicherung ist in dieser Sitzung fehlgeschlagen oder wurde abgebrochen: seine "
       "Daten sind nicht gesichert."},
      {"en", "StartQuestion.Write", Given::WriteQuestion, 8,
       "• Wipe with zeros: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, no serial number\n"
       "      mounted at /media/user/BACKUP"},
      {"de", "StartQuestion.Write", Given::WriteQuestion, 8,
       "• Löschen mit Nullen: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, ohne "
       "Seriennummer\n      eingehängt unter /media/user/BACKUP"},
      // A disk the system swaps to or not, nobody can tell.
      {"en", "SelectOperationPage.OperationWarning", Given::WriteQuestion, 18,
       "WARNING: THE RUNNING SYSTEM MAY SWAP TO THIS DISK: it swaps to a file on a file system the mount "
       "table does not list, which may lie on it. If it does, writing to it wrecks the system this computer "
       "is running.\n\nWipe writes to the disk “Portable SSD” (1.0 TB, sdb), holding BACKUP, mounted at "
       "/media/user/BACKUP. Everything stored on it will be lost.\n\nDo you want to select it?"},
      {"de", "SelectOperationPage.OperationWarning", Given::WriteQuestion, 18,
       "ACHTUNG: DAS LAUFENDE SYSTEM LAGERT VIELLEICHT AUF DIESEN DATENTRÄGER AUS: es lagert in eine Datei "
       "auf einem Dateisystem aus, das die Einhängetabelle nicht nennt und das darauf liegen kann. Liegt es "
       "darauf, zerstört, wer darauf schreibt, das System, mit dem dieser Computer gerade läuft.\n\nLöschen "
       "schreibt auf den Datenträger „Portable SSD“ (1,0 TB, sdb) mit BACKUP, eingehängt unter "
       "/media/user/BACKUP. Alles, was darauf gespeichert ist, geht verloren.\n\nMöchten Sie den Vorgang "
       "auswählen?"},
      {"en", "StartQuestion.Write", Given::WriteQuestion, 18,
       "• Wipe with zeros: disk “Portable SSD”, serial number S4X9NF0M, 1.0 TB (sdb)\n"
       "      mounted at /media/user/BACKUP\n"
       "      THE RUNNING SYSTEM MAY SWAP TO IT (to a file on a file system the mount table does not list)"},
      {"de", "StartQuestion.Write", Given::WriteQuestion, 18,
       "• Löschen mit Nullen: Datenträger „Portable SSD“, Seriennummer S4X9NF0M, 1,0 TB (sdb)\n"
       "      eingehängt unter /media/user/BACKUP\n"
       "      DAS LAUFENDE SYSTEM LAGERT VIELLEICHT DARAUF AUS (in eine Datei auf einem Dateisystem, das die "
       "Einhängetabelle nicht nennt)"},
      // A write benchmark names the region it writes over.
      // Help on a machine without a browser says what to install.
      {"en", "Document.OpenFailedMessage", Given::OpenFailure, 0,
       "help/en/index.html#problems could not be opened.\n\nThe desktop's opener (xdg-open, Debian package "
       "xdg-utils) is missing or found no program to show it: install a web browser (for example the Debian "
       "package firefox-esr)."},
      {"de", "Document.OpenFailedMessage", Given::OpenFailure, 0,
       "help/en/index.html#problems konnte nicht geöffnet werden.\n\nDas Öffnungsprogramm des Desktops "
       "(xdg-open, Debian-Paket xdg-utils) fehlt oder fand kein Programm, das es anzeigt: installieren Sie "
       "einen Webbrowser (zum Beispiel das Debian-Paket firefox-esr)."},
      {"en", "StartQuestion.Write", Given::WriteQuestion, 16,
       "• Sequential write speed: disk “Portable SSD”, serial number S4X9NF0M, 1.0 TB (sdb)\n"
       "      mounted at /media/user/BACKUP\n"
       "      it writes over the region it measures, 1.1 GB from 500.1 GB to 501.2 GB of the device, or less "
       "when its time limit ends it first: a file system there will be damaged, and a volume taken off "
       "for it stays unmounted"},
      {"de", "StartQuestion.Write", Given::WriteQuestion, 16,
       "• Sequenzielle Schreibgeschwindigkeit: Datenträger „Portable SSD“, Seriennummer S4X9NF0M, 1,0 TB "
       "(sdb)\n"
       "      eingehängt unter /media/user/BACKUP\n"
       "      überschreibt den gemessenen Bereich, 1,1 GB von 500,1 GB bis 501,2 GB des Geräts, oder weniger, wenn "
       "die Zeitgrenze vorher erreicht ist: ein Dateisystem dort wird beschädigt, und ein dafür "
       "ausgehängtes Volume bleibt ausgehängt"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::vector<VariableSet> sets = variableSets(c.given);
    ASSERT_LT(c.set, sets.size());
    EXPECT_EQ(FManager.translate(c.id, sets[c.set]), c.expected) << c.language << " " << c.id;
  }

  // A format moves no data of its own: its row and its report entry give
  // the time alone.
  VariableSet format;
  addOperation(format, "RepairFormat");
  addStatus(format, "Completed", "resOK");
  format.assign("OperationStatusIOByteCount", "0");
  addDevice(format, false);
  const std::pair<const char*, const char*> formats[] = {{"en", "Completed in 1:15"},
                                                         {"de", "Abgeschlossen in 1:15"}};
  for (const auto& expected : formats) {
    ASSERT_TRUE(FManager.setLanguage(expected.first));
    EXPECT_EQ(FManager.translate("OperationList.Status", format), expected.second);
    EXPECT_NE(FManager.translate("WindowReport.HTMLReportEntry", format).find(
                  std::string("<br>") + expected.second + "<br>"),
              std::string::npos)
        << expected.first;
  }
}

// A transfer the device failed names its way, its blocks and where they
// begin, in its row, its full status and its report entry (and its result
// line); a refused write whose earlier writes failed to flush names theirs
// too, and a result other than the plain read or write error follows. A
// wipe or a restore that failed once it had begun says how much it had
// written. A failure of no transfer says its result. Every block number is
// grouped in threes as the counts beside it are, in each language.
TEST_F(BundledTranslations, AFailedTransferSaysWhichWayWhichBlocksAndWhere) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* type;
    const char* result;
    const char* way;
    const char* first;
    const char* last;
    const char* alsoFirst;
    const char* alsoLast;
    const char* sector;  // blocks moved before, "" as addStatus leaves them
    const char* row;
    const char* written;  // what the full status says after the row's reason
  } ranges[] = {
      {"en", "DiagnosticSequentialRead", "resIOError", "Read", "16384", "16415", "", "", "",
       "could not read blocks 16,384 to 16,415 (8.4 MB from the start)", ""},
      {"de", "DiagnosticSequentialRead", "resIOError", "Read", "16384", "16415", "", "", "",
       "Lesefehler in den Blöcken 16.384 bis 16.415 (8,4 MB vom Anfang)", ""},
      {"en", "RepairBackup", "resNotReady", "Read", "2048", "3071", "", "", "",
       "could not read blocks 2,048 to 3,071 (1.0 MB from the start): the device is not ready", ""},
      {"de", "RepairBackup", "resNotReady", "Read", "2048", "3071", "", "", "",
       "Lesefehler in den Blöcken 2.048 bis 3.071 (1,0 MB vom Anfang): das Gerät ist nicht bereit", ""},
      // A write test or write benchmark, as a wipe, says how much it had
      // written over: nothing, when its first block was refused.
      {"en", "DiagnosticButterflyWrite", "resIOError", "Write", "0", "0", "", "", "0",
       "could not write block 0 (0 bytes from the start)", "; nothing had been written"},
      {"de", "DiagnosticButterflyWrite", "resIOError", "Write", "0", "0", "", "", "0",
       "Schreibfehler in Block 0 (0 Bytes vom Anfang)", "; nichts war geschrieben"},
      {"en", "DiagnosticSequentialWrite", "resIOError", "Write", "40960", "40991", "", "", "40960",
       "could not write blocks 40,960 to 40,991 (21.0 MB from the start)", "; 21.0 MB had been written"},
      {"de", "DiagnosticSequentialWrite", "resIOError", "Write", "40960", "40991", "", "", "40960",
       "Schreibfehler in den Blöcken 40.960 bis 40.991 (21,0 MB vom Anfang)", "; 21,0 MB waren geschrieben"},
      {"en", "BenchmarkRandomWrite", "resIOError", "Flush", "2048", "3071", "", "", "15360",
       "could not write out blocks 2,048 to 3,071 (1.0 MB from the start)", "; 7.9 MB had been written"},
      {"de", "BenchmarkRandomWrite", "resIOError", "Flush", "2048", "3071", "", "", "15360",
       "Fehler beim dauerhaften Speichern der Blöcke 2.048 bis 3.071 (1,0 MB vom Anfang)",
       "; 7,9 MB waren geschrieben"},
      {"en", "RepairWipe", "resIOError", "Write", "40960", "41983", "", "", "40960",
       "could not write blocks 40,960 to 41,983 (21.0 MB from the start)", "; 21.0 MB had been written"},
      {"de", "RepairWipe", "resIOError", "Write", "40960", "41983", "", "", "40960",
       "Schreibfehler in den Blöcken 40.960 bis 41.983 (21,0 MB vom Anfang)", "; 21,0 MB waren geschrieben"},
      {"en", "RepairWipe", "resIOError", "Write", "0", "1023", "", "", "0",
       "could not write blocks 0 to 1,023 (0 bytes from the start)", "; nothing had been written"},
      {"de", "RepairWipe", "resIOError", "Write", "0", "1023", "", "", "0",
       "Schreibfehler in den Blöcken 0 bis 1.023 (0 Bytes vom Anfang)", "; nichts war geschrieben"},
      {"en", "RepairWipe", "resIOError", "Flush", "0", "2047", "", "", "2048",
       "could not write out blocks 0 to 2,047 (0 bytes from the start)", "; 1.0 MB had been written"},
      {"de", "RepairWipe", "resIOError", "Flush", "0", "2047", "", "", "2048",
       "Fehler beim dauerhaften Speichern der Blöcke 0 bis 2.047 (0 Bytes vom Anfang)",
       "; 1,0 MB waren geschrieben"},
      {"en", "RepairRestore", "resIOError", "Write", "2048", "2999", "0", "2047", "2048",
       "could not write blocks 2,048 to 2,999 (1.0 MB from the start) and could not write out blocks 0 to 2,047",
       "; 1.0 MB of the image's 1.0 TB had been written (blocks 0 to 2,047 of 1,953,525,168)"},
      {"de", "RepairRestore", "resIOError", "Write", "2048", "2999", "0", "2047", "2048",
       "Schreibfehler in den Blöcken 2.048 bis 2.999 (1,0 MB vom Anfang) und Fehler beim dauerhaften Speichern "
       "der Blöcke 0 bis 2.047",
       "; 1,0 MB der 1,0 TB des Abbilds waren geschrieben (Blöcke 0 bis 2.047 von 1.953.525.168)"},
      {"en", "RepairRestore", "resIOError", "Write", "8", "8", "7", "7", "8",
       "could not write block 8 (4.1 kB from the start) and could not write out block 7",
       "; 4.1 kB of the image's 1.0 TB had been written (blocks 0 to 7 of 1,953,525,168)"},
      {"de", "RepairRestore", "resIOError", "Write", "8", "8", "7", "7", "8",
       "Schreibfehler in Block 8 (4,1 kB vom Anfang) und Fehler beim dauerhaften Speichern von Block 7",
       "; 4,1 kB der 1,0 TB des Abbilds waren geschrieben (Blöcke 0 bis 7 von 1.953.525.168)"},
      {"en", "DiagnosticSequentialRead", "resIOError", "", "", "", "", "", "", "read or write error", ""},
      {"de", "DiagnosticSequentialRead", "resIOError", "", "", "", "", "", "", "Lese- oder Schreibfehler", ""},
  };
  for (const auto& c : ranges) {
    SCOPED_TRACE(std::string(c.language) + " " + c.type + " " + c.way + " " + c.first + " " + c.alsoFirst);
    VariableSet failed;
    addOperation(failed, c.type);
    addStatus(failed, "Failed", c.result);
    addFailedTransfer(failed, c.way, c.first, c.last, c.alsoFirst, c.alsoLast);
    if (*c.sector != '\0') {
      failed.assign("OperationStatusCurrentSector", c.sector);
      failed.assign("OperationStatusIOByteCount", std::to_string(std::stoull(c.sector) * 512));
    }
    addDevice(failed, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string language = c.language;
    const std::string row = (language == "en" ? "Failed: " : "Fehlgeschlagen: ") + std::string(c.row);
    const std::string full =
        (language == "en" ? "Failed after 1:15: " : "Fehlgeschlagen nach 1:15: ") + std::string(c.row) + c.written;
    EXPECT_EQ(FManager.translate("OperationList.Status", failed), row);
    EXPECT_EQ(FManager.translate("OperationStatus.Failed", failed), full);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", failed), full);
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", failed);
    EXPECT_NE(entry.find("<br>" + full + "<br>"), std::string::npos) << entry;
    EXPECT_NE(entry.find(": " + std::string(c.row) + " · "), std::string::npos) << entry;
  }

  // A row with no room for the whole status names the blocks alone.
  const std::pair<const char*, const char*> inShort[] = {
      {"en", "Failed: could not read blocks 16,384 to 16,415"},
      {"de", "Fehlgeschlagen: Lesefehler in den Blöcken 16.384 bis 16.415"}};
  for (const auto& expected : inShort) {
    VariableSet row;
    addOperation(row, "DiagnosticSequentialRead");
    addStatus(row, "Failed", "resIOError");
    addFailedTransfer(row, "Read", "16384", "16415", "", "");
    addDevice(row, false);
    row.set("OperationListInShort", "true");
    ASSERT_TRUE(FManager.setLanguage(expected.first));
    EXPECT_EQ(FManager.translate("OperationList.Status", row), expected.second);
  }

  // A cancelled write test or wipe says how much it wrote over, and how
  // fast, as a cancelled write benchmark does, or that it wrote nothing.
  const struct {
    const char* language;
    const char* type;
    const char* bytes;
    const char* text;
  } cancels[] = {
      {"en", "DiagnosticRandomWrite", "1048576000", "Cancelled after 1:15, 1.0 GB transferred (13.9 MB/s)"},
      {"de", "DiagnosticRandomWrite", "1048576000", "Abgebrochen nach 1:15, 1,0 GB übertragen (13,9 MB/s)"},
      {"en", "RepairWipe", "7864320", "Cancelled after 1:15, 7.9 MB transferred (104.5 kB/s)"},
      {"de", "RepairWipe", "7864320", "Abgebrochen nach 1:15, 7,9 MB übertragen (104,5 kB/s)"},
      {"en", "DiagnosticSequentialWrite", "0", "Cancelled after 1:15, nothing written"},
      {"de", "BenchmarkSequentialWrite", "0", "Abgebrochen nach 1:15, nichts geschrieben"},
  };
  for (const auto& c : cancels) {
    SCOPED_TRACE(std::string(c.language) + " " + c.type + " " + c.bytes);
    VariableSet cancelled;
    addOperation(cancelled, c.type);
    addStatus(cancelled, "Failed", "resCancelled");
    cancelled.assign("OperationStatusIOByteCount", c.bytes);
    addDevice(cancelled, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate("OperationList.Status", cancelled), c.text);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", cancelled), c.text);
  }
}

// A program the operation ran that failed (the format's tool) says why in
// its own words, in the row, the tooltip and the report entry: as it wrote
// them, never read as a text of the program's, a snippet, a variable or
// mark-up, no mark in it turning the sentence around, and a NUL or a byte
// that is not UTF-8 in it ending nothing: each shows as U+FFFD, and the
// words and the sentence go on.
TEST_F(BundledTranslations, AToolThatFailedSaysWhatItSaidAsItSaidIt) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const std::string plain = "mkfs.vfat: unable to synchronize /dev/loop0: Input/output error";
  const std::string odd = "mkfs.vfat: ${return 6 * 7} $[WindowMain.Title] $(OperationName) <b>5%</b> \xff\xfe "
                          "\u202e/dev/sdb1";
  // As the row shows it: the bytes that are not UTF-8 and the turning mark
  // as U+FFFD.
  const std::string oddShown = "mkfs.vfat: ${return 6 * 7} $[WindowMain.Title] $(OperationName) <b>5%</b> "
                               "\ufffd\ufffd \ufffd/dev/sdb1";
  const std::string withNul("mkfs.vfat: x\0y", 14), withNulShown = "mkfs.vfat: x\ufffdy";
  const struct {
    const char* language;
    const std::string* message;
    const std::string* shown;
    const char* failed;
    const char* failedAfter;
    const char* said;
    const char* open;
    const char* end;
  } cases[] = {
      {"en", &plain, &plain, "Failed: ", "Failed after 0:00: ", "the format tool said: ", "“", "”"},
      {"de", &plain, &plain, "Fehlgeschlagen: ", "Fehlgeschlagen nach 0:00: ", "das Formatierprogramm meldete: ", "„",
       "“"},
      {"en", &odd, &oddShown, "Failed: ", "Failed after 0:00: ", "the format tool said: ", "“", "”"},
      {"en", &withNul, &withNulShown, "Failed: ", "Failed after 0:00: ", "the format tool said: ", "“", "”"},
      {"de", &withNul, &withNulShown, "Fehlgeschlagen: ", "Fehlgeschlagen nach 0:00: ",
       "das Formatierprogramm meldete: ", "„", "“"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + *c.message);
    VariableSet vars;
    addOperation(vars, "RepairFormat");
    addStatus(vars, "Failed", "resUnhandledOSError");
    vars.assign("OperationStatusSecondsElapsed", "0");
    vars.assign("OperationStatusIOByteCount", "0");
    vars.assign("OperationStatusToolMessage", *c.message);
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string cause = c.said + (c.open + *c.shown) + c.end;
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), c.failed + cause);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", vars), c.failedAfter + cause);
    // A row with no room for it all gives the words alone.
    VariableSet inShort = vars;
    inShort.set("OperationListInShort", "true");
    EXPECT_EQ(FManager.translate("OperationList.Status", inShort), c.failed + (c.open + *c.shown) + c.end);
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", vars);
    EXPECT_NE(entry.find("<br>" + (c.failedAfter + cause) + "<br>"), std::string::npos) << entry;
    EXPECT_NE(entry.find(": " + cause + " · "), std::string::npos) << entry;
  }
}

// A volume that did not mount again is named by the folder it was to go
// back on, in the row and, with the mount tool's words, in the tooltip and
// the report entry: the folder as it is, never read as a text of the
// program's, a snippet, a variable or mark-up, no mark in it turning the
// sentence around, and a byte that is not UTF-8 ending nothing.
TEST_F(BundledTranslations, AVolumeNotMountedAgainIsNamedByItsFolderAsItIs) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const std::string folder = "/media/${return 6 * 7} $[WindowMain.Title] $(OperationName) <b>\xff\u202e";
  const std::string shown = "/media/${return 6 * 7} $[WindowMain.Title] $(OperationName) <b>\ufffd\ufffd";
  const std::string reason = "mount: " + folder + ": wrong fs type";
  const std::string reasonShown = "mount: " + shown + ": wrong fs type";
  const struct {
    const char* language;
    const char* named;  // the row's and the tooltip's words before the folder
  } cases[] = {
      {"en", "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); not mounted again on "},
      {"de", "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s); nicht wieder eingehängt unter "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    VariableSet vars;
    addOperation(vars, "RepairRestore");
    addStatus(vars, "Completed", "resOK");
    vars.assign("OperationStatusNotMountedAgain", folder);
    vars.assign("OperationStatusNotMountedReason", reason);
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), c.named + shown);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", vars), c.named + shown + ": " + reasonShown);
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", vars);
    EXPECT_NE(entry.find("<br>" + (c.named + shown) + ": " + reasonShown + "<br>"), std::string::npos) << entry;
  }
}

// An operation that failed before its work began (a write refused, an
// image file that could not be made, a device gone before the run) says
// that it did not run, and why, where the whole status is given: not how
// long it took. One that ran says for how long.
TEST_F(BundledTranslations, AnOperationThatNeverRanSaysSoAndWhy) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* type;
    const char* result;
    const char* ran;
    std::function<void(VariableSet&)> more;
    const char* full;
    const char* row;
  } cases[] = {
      {"en", "RepairWipe", "resBusy", "",
       [](VariableSet& v) {
         v.assign("OperationStatusOpenerProcess", "4321");
         v.assign("OperationStatusOpenerName", "dd");
       },
       "Did not run: the device is in use (open in dd, process 4321)",
       "Did not run: the device is in use (open in dd, process 4321)"},
      {"de", "RepairWipe", "resBusy", "",
       [](VariableSet& v) {
         v.assign("OperationStatusOpenerProcess", "4321");
         v.assign("OperationStatusOpenerName", "dd");
       },
       "Nicht ausgeführt: das Gerät wird gerade benutzt (geöffnet in dd, Prozess 4321)",
       "Nicht ausgeführt: das Gerät wird gerade benutzt (geöffnet in dd, Prozess 4321)"},
      {"en", "RepairBackup", "resNotFound", "", [](VariableSet& v) { v.assign("OperationStatusImageFileFailed", "true"); },
       "Did not run: the image file /home/user/backup.img could not be made: its folder does not exist",
       "Did not run: the image file /home/user/backup.img could not be made: its folder does not exist"},
      {"de", "DiagnosticSequentialRead", "resNotReady", "",
       [](VariableSet& v) { v.assign("OperationStatusStarted", ""); },
       "Nicht ausgeführt: das Gerät ist nicht bereit", "Nicht ausgeführt: das Gerät ist nicht bereit"},
      {"en", "DiagnosticSequentialRead", "resIOError", "true", [](VariableSet&) {},
       "Failed after 1:15: read or write error", "Failed: read or write error"},
      // Start could not check its device, since no asking program may run:
      // which file may not run, and why, as Start said, not "access denied".
      {"en", "RepairWipe", "resAccessDenied", "", addRefusedAsker,
       "Did not run: its device could not be checked at Start, since the program that reads the disks may not "
       "run (/opt/qiv/libexec: another user may change it)",
       "Did not run: its device could not be checked at Start, since the program that reads the disks may not "
       "run (/opt/qiv/libexec: another user may change it)"},
      {"de", "RepairBackup", "resAccessDenied", "", addRefusedAsker,
       "Nicht ausgeführt: sein Gerät ließ sich beim Start nicht prüfen, da das Programm, das die Datenträger "
       "liest, nicht laufen darf (/opt/qiv/libexec: ein anderer Benutzer darf es ändern)",
       "Nicht ausgeführt: sein Gerät ließ sich beim Start nicht prüfen, da das Programm, das die Datenträger "
       "liest, nicht laufen darf (/opt/qiv/libexec: ein anderer Benutzer darf es ändern)"},
      // The unmount before the write found another file system mounted over
      // the folder of a volume of the device: that folder, and why it stays.
      {"en", "RepairWipe", "resBusy", "",
       [](VariableSet& v) { v.assign("OperationStatusCoveredMountPoint", "/media/user/DATA"); },
       "Did not run: another file system is mounted over its folder /media/user/DATA and would come off in its "
       "place",
       "Did not run: another file system is mounted over its folder /media/user/DATA and would come off in its "
       "place"},
      {"de", "RepairWipe", "resBusy", "",
       [](VariableSet& v) { v.assign("OperationStatusCoveredMountPoint", "/media/user/DATA"); },
       "Nicht ausgeführt: ein anderes Dateisystem verdeckt seinen Ordner /media/user/DATA und würde an seiner "
       "Stelle ausgehängt",
       "Nicht ausgeführt: ein anderes Dateisystem verdeckt seinen Ordner /media/user/DATA und würde an seiner "
       "Stelle ausgehängt"},
      // An asker that passed its check but could not be started has no
      // refusal to name: it says so.
      {"en", "RepairWipe", "resAccessDenied", "", addUnstartedAsker,
       "Did not run: its device could not be checked at Start, since the program that reads the disks could not "
       "be started",
       "Did not run: its device could not be checked at Start, since the program that reads the disks could not "
       "be started"},
      {"de", "RepairWipe", "resAccessDenied", "", addUnstartedAsker,
       "Nicht ausgeführt: sein Gerät ließ sich beim Start nicht prüfen, da das Programm, das die Datenträger "
       "liest, sich nicht starten ließ",
       "Nicht ausgeführt: sein Gerät ließ sich beim Start nicht prüfen, da das Programm, das die Datenträger "
       "liest, sich nicht starten ließ"},
      // Refused for want of access otherwise, it still says so.
      {"en", "RepairWipe", "resAccessDenied", "", [](VariableSet&) {}, "Did not run: access denied",
       "Did not run: access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.type + " " + c.result);
    VariableSet vars;
    addOperation(vars, c.type);
    addStatus(vars, "Failed", c.result);
    vars.assign("OperationStatusRan", c.ran);
    c.more(vars);
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", vars), c.full);
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), c.row);
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", vars);
    EXPECT_NE(entry.find("<br>" + std::string(c.full) + "<br>"), std::string::npos) << entry;
  }
}

// A backup, or a restore, that Start refused did not fail, nor was it
// cancelled: it never ran. Whatever Start refused it for, what the run it
// stopped left waiting says that it was refused, and why, in its row, its
// tooltip and its report entry; a write of the backup's device that it
// ended says so, and that the data was not saved because the backup did
// not run; and Start's next question says so of a write of that device. In
// either language.
TEST_F(BundledTranslations, WhatARefusalAtStartLeftBehindSaysItWasRefusedAndWhyNotThatItFailed) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* stoppedAt;
    const char* refused;
    std::string why;
  } cases[] = {
      {"en", "RepairBackup", "Unanswered", "its device did not answer in time"},
      {"en", "RepairBackup", "ImageUnanswered", "its image file's folder did not answer in time"},
      {"en", "RepairRestore", "NotTheDevice", "its device was no longer the listed device"},
      {"en", "RepairBackup", "NotChecked", "its device could not be checked"},
      {"de", "RepairRestore", "Unanswered", "ihr Gerät hat nicht rechtzeitig geantwortet"},
      {"de", "RepairBackup", "ImageUnanswered", "der Ordner ihrer Abbilddatei hat nicht rechtzeitig geantwortet"},
      {"de", "RepairBackup", "NotTheDevice", "ihr Gerät war nicht mehr das Gerät der Liste"},
      {"de", "RepairBackup", "NotChecked", "ihr Gerät ließ sich nicht prüfen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.stoppedAt + " " + c.refused);
    const bool en = std::string(c.language) == "en";
    const bool backup = std::string(c.stoppedAt) == "RepairBackup";
    ASSERT_TRUE(FManager.setLanguage(c.language));

    VariableSet waiting;
    addOperation(waiting, "RepairFormat");
    addStatus(waiting, "Pending", "resOK");
    waiting.assign("OperationStatusRunStoppedAt", c.stoppedAt);
    waiting.assign("OperationStatusRunStoppedRefused", c.refused);
    addDevice(waiting, false);
    const std::string waits =
        en ? std::string("Waiting to start: the run stopped when the ") + (backup ? "backup" : "restore") +
                 " before it was refused at Start: " + c.why + "; the next Start runs it"
           : std::string("Wartet auf den Start: der Lauf hielt an, als die ") +
                 (backup ? "Sicherung" : "Wiederherstellung") + " davor beim Start abgelehnt wurde: " + c.why +
                 "; der nächste Start führt ihn aus";
    EXPECT_EQ(FManager.translate("OperationList.Status", waiting), waits);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", waiting), waits);
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", waiting);
    EXPECT_NE(entry.find(waits), std::string::npos) << entry;

    VariableSet ended;
    addOperation(ended, "RepairWipe");
    addStatus(ended, "Failed", "resCancelled");
    ended.assign("OperationStatusStarted", "");
    ended.assign("OperationStatusBackupIncomplete", "true");
    ended.assign("OperationStatusBackupRefused", c.refused);
    addDevice(ended, false);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", ended),
              en ? "Cancelled before it started: the backup of its device before it was refused at Start: " + c.why +
                       "; it did not run, so its data is not saved"
                 : "Abgebrochen vor dem Start: die Sicherung seines Geräts davor wurde beim Start abgelehnt: " +
                       c.why + "; sie lief nicht, seine Daten sind also nicht gesichert");

    VariableSet write;
    addDevice(write, false);
    addOperation(write, "RepairWipe");
    write.set("BackupFailed", "");
    write.set("BackupRefused", c.refused);
    const std::string said = FManager.translate("StartQuestion.Write", write);
    const std::string line =
        en ? "\n      Its backup was refused at Start in this session: " + c.why + ". It did not run: its data is not saved."
           : "\n      Seine Sicherung wurde in dieser Sitzung beim Start abgelehnt: " + c.why +
                 ". Sie lief nicht: seine Daten sind nicht gesichert.";
    ASSERT_GE(said.size(), line.size()) << said;
    EXPECT_EQ(said.substr(said.size() - line.size()), line);
  }
}

// A device of one block says "1 block", in the singular, and a disk whose
// medium holds neither partitions nor a file system says so in its details
// as its row does, not that it holds 0 volumes.
TEST_F(BundledTranslations, DeviceDetailsCountAsTheListDoes) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* id;
    bool physical;
    const char* blocks;
    bool emptyMedium;
    const char* expected;
  } cases[] = {
      {"en", "WindowMain.PhysicalDeviceInfoLine4", true, "1", false, "Capacity: 512 bytes (1 block of 512 bytes)"},
      {"de", "WindowMain.PhysicalDeviceInfoLine4", true, "1", false, "Kapazität: 512 Bytes (1 Block zu 512 Bytes)"},
      {"en", "WindowMain.LogicalDeviceInfoLine3", false, "1", false, "Capacity: 512 bytes (1 block of 512 bytes)"},
      {"de", "WindowMain.LogicalDeviceInfoLine3", false, "1", false, "Kapazität: 512 Bytes (1 Block zu 512 Bytes)"},
      {"de", "WindowMain.LogicalDeviceInfoLine3", false, "2", false, "Kapazität: 1,0 kB (2 Blöcke zu 512 Bytes)"},
      {"en", "WindowMain.PhysicalDeviceInfoLine6", true, "8", true,
       "Device: sdb    Medium: yes, no partitions or file system"},
      {"de", "WindowMain.PhysicalDeviceInfoLine6", true, "8", true,
       "Gerät: sdb    Medium: ja, keine Partitionen, kein Dateisystem"},
      {"en", "WindowMain.PhysicalDeviceInfoLine6", true, "8", false, "Device: sdb    Medium: yes    Volumes: 1"},
      {"de", "WindowMain.PhysicalDeviceInfoLine6", true, "8", false, "Gerät: sdb    Medium: ja    Volumes: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.id + " " + c.blocks);
    VariableSet vars;
    addDevice(vars, c.physical);
    vars.assign("BlockCount", c.blocks);
    if (c.emptyMedium) {
      vars.assign("LogicalDeviceCount", "0");
      vars.set("EmptyMedium", "true");
    }
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate(c.id, vars), c.expected);
  }
}

// A run of bytes far into a large device reads with ends apart, in the unit
// of its length, and with that length: where a write benchmark writes and
// where a read benchmark whose start moved back measured.
TEST_F(BundledTranslations, ARegionFarIntoALargeDeviceHasEndsThatDiffer) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  // 5,000 MiB from 99 % of an 8.8 TB disk on; 200 MiB before its end.
  VariableSet write;
  addDevice(write, true);
  write.assign("BlockCount", "17187500000");
  addOperation(write, "BenchmarkSequentialWrite");
  write.set("Region", "true");
  write.set("RegionFrom", "8712000000000");
  write.set("RegionTo", "8717242880000");
  VariableSet read;
  addOperation(read, "BenchmarkSequentialRead");
  addStatus(read, "Completed", "resOK");
  read.assign("OperationStartPositionPercent", "100");
  read.assign("OperationStartMovedBack", "true");
  read.assign("OperationMeasuredFromByte", "8799790284800");
  read.assign("OperationMeasuredToByte", "8800000000000");
  read.assign("OperationMeasuredFromPercent", "99");
  read.assign("OperationMeasuredToPercent", "100");
  addDevice(read, false);
  expectTexts({
      {"en", &write, "StartQuestion.Region",
       "\n      it writes over the region it measures, 5.2 GB from 8,712.0 GB to 8,717.2 GB of the device, or "
       "less when its time limit ends it first: a file system there will be damaged, and a volume taken "
       "off for it stays unmounted"},
      {"de", &write, "StartQuestion.Region",
       "\n      überschreibt den gemessenen Bereich, 5,2 GB von 8.712,0 GB bis 8.717,2 GB des Geräts, oder "
       "weniger, wenn die Zeitgrenze vorher erreicht ist: ein Dateisystem dort wird beschädigt, und ein "
       "dafür ausgehängtes Volume bleibt ausgehängt"},
      {"en", &read, "OperationStatus.StartMovedBack",
       "; measured from 99 % to 100 % of the device (8,799,790.3 MB to 8,800,000.0 MB), not from the "
       "chosen start at 100 %"},
      {"de", &read, "OperationStatus.StartMovedBack",
       "; gemessen von 99 % bis 100 % des Geräts (8.799.790,3 MB bis 8.800.000,0 MB), nicht ab dem "
       "gewählten Anfang bei 100 %"},
  });
}

// An operation that found less than one transfer to work on says whether
// the device or the region it was to measure is too small, and how large a
// transfer is, in its row, its full status and its report entry.
TEST_F(BundledTranslations, TooSmallForOneTransferSaysWhich) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* type;
    const char* tooSmall;
    const char* cause;
  } cases[] = {
      {"en", "DiagnosticSequentialRead", "Device", "the device is smaller than one transfer (32 blocks, 16.4 kB)"},
      {"de", "DiagnosticSequentialRead", "Device",
       "das Gerät ist kleiner als eine Übertragung (32 Blöcke, 16,4 kB)"},
      {"en", "BenchmarkSequentialWrite", "Region",
       "the region it is to measure is smaller than one transfer (32 blocks, 16.4 kB)"},
      {"de", "BenchmarkSequentialWrite", "Region",
       "der zu messende Bereich ist kleiner als eine Übertragung (32 Blöcke, 16,4 kB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.tooSmall);
    VariableSet vars;
    addOperation(vars, c.type);
    vars.assign("OperationBlocksPerOperation", "32");
    addStatus(vars, "Failed", "resInvalidParameter");
    vars.assign("OperationStatusTooSmall", c.tooSmall);
    vars.assign("OperationStatusTransferBytes", "16384");
    vars.assign("OperationStatusRan", "");
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string row = FManager.translate("OperationList.Status", vars);
    EXPECT_EQ(row.substr(row.find(": ") + 2), c.cause);
    const std::string full = FManager.translate("OperationList.ToolTip", vars);
    EXPECT_EQ(full.substr(full.find(": ") + 2), c.cause);
    EXPECT_NE(FManager.translate("WindowReport.HTMLReportEntry", vars).find(std::string(": ") + c.cause + "<"),
              std::string::npos);
  }
}

// A device whose medium changed after its operation was queued (a loop
// device set to the new size of its file, another card in the reader, a
// partition moved by a table written anew) is not said to be not ready:
// the row, its tooltip and the report name the device and its size then
// and now (in bytes where the two read alike in the unit that suits them),
// or another medium of the same size, or where the partition starts now
// and then.
TEST_F(BundledTranslations, AMediumChangedSinceQueueingSaysItsSizeThenAndNow) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* bytesThen;
    const char* bytesNow;
    const char* cause;
    const char* startThen = "1048576";
    const char* startNow = "1048576";
  } cases[] = {
      {"en", "33554432", "41943040", "the medium in loop0 changed since it was queued: 33.6 MB then, 41.9 MB now"},
      {"de", "33554432", "41943040",
       "das Medium in loop0 hat sich geändert, seit der Vorgang eingereiht wurde: damals 33,6 MB, jetzt 41,9 MB"},
      {"en", "67108864", "1048576", "the medium in loop0 changed since it was queued: 67.1 MB then, 1.0 MB now"},
      {"en", "33554432", "33558528",
       "the medium in loop0 changed since it was queued: 33,554,432 bytes then, 33,558,528 bytes now"},
      {"de", "33554432", "33558528",
       "das Medium in loop0 hat sich geändert, seit der Vorgang eingereiht wurde: damals 33.554.432 Bytes, "
       "jetzt 33.558.528 Bytes"},
      {"en", "67108864", "67108864",
       "the medium in loop0 changed since it was queued: another medium of the same size (67.1 MB)"},
      {"de", "67108864", "67108864",
       "das Medium in loop0 hat sich geändert, seit der Vorgang eingereiht wurde: ein anderes Medium derselben "
       "Größe (67,1 MB)"},
      {"en", "20971520", "20971520",
       "the medium in loop0 changed since it was queued: it starts at 11.5 MB on its disk now, 22.0 MB then",
       "22020096", "11534336"},
      {"de", "20971520", "20971520",
       "das Medium in loop0 hat sich geändert, seit der Vorgang eingereiht wurde: es beginnt jetzt bei 11,5 MB "
       "seines Datenträgers, damals bei 22,0 MB",
       "22020096", "11534336"},
      {"en", "20971520", "20971520",
       "the medium in loop0 changed since it was queued: it starts at 1,049,088 bytes on its disk now, "
       "1,048,576 bytes then",
       "1048576", "1049088"},
      // A node of 0 bytes holds no medium at all, wherever it started.
      {"en", "33554432", "0", "loop0 holds no medium now", "1048576", "0"},
      {"de", "33554432", "0", "loop0 enthält jetzt kein Medium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.bytesThen + " " + c.bytesNow);
    VariableSet vars;
    addOperation(vars, "RepairBackup");
    addStatus(vars, "Failed", "resNotReady");
    vars.assign("OperationStatusRan", "");
    vars.assign("OperationStatusChangedDevice", "loop0");
    vars.assign("OperationStatusChangedBytesThen", c.bytesThen);
    vars.assign("OperationStatusChangedBytesNow", c.bytesNow);
    vars.assign("OperationStatusChangedStartThen", c.startThen);
    vars.assign("OperationStatusChangedStartNow", c.startNow);
    addDevice(vars, true);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string row = FManager.translate("OperationList.Status", vars);
    EXPECT_EQ(row.substr(row.find(": ") + 2), c.cause);
    const std::string full = FManager.translate("OperationList.ToolTip", vars);
    EXPECT_EQ(full.substr(full.find(": ") + 2), c.cause);
    EXPECT_NE(FManager.translate("WindowReport.HTMLReportEntry", vars).find(std::string(": ") + c.cause + "<"),
              std::string::npos);
    // A row with no room for it all names the device; the sizes are in its
    // tooltip. That the device holds no medium is short enough as it is.
    vars.set("OperationListInShort", "true");
    const bool none = std::string(c.bytesNow) == "0";
    EXPECT_EQ(FManager.translate("OperationList.Status", vars),
              none ? row
              : std::string(c.language) == "en" ? "Did not run: the medium in loop0 changed"
                                                : "Nicht ausgeführt: Medium in loop0 geändert");
  }
}

// A write being prepared says while it looks for other programs that use
// its device, which can take a while on a machine with many processes and
// mounts; before and after, it is only being prepared.
TEST_F(BundledTranslations, APreparedWriteSaysWhileItLooksForOtherPrograms) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* checking;
    const char* status;
    const char* type = "RepairWipe";
  } cases[] = {
      {"en", "true", "Preparing: checking what else uses the device"},
      {"de", "true", "Wird vorbereitet: prüft, wer das Gerät benutzt"},
      {"en", "", "Preparing"},
      {"de", "", "Wird vorbereitet"},
      // A backup looks whether a volume of its device is mounted read-write
      // elsewhere before it reads and once it has read.
      {"en", "true", "Running: checking what else uses the device", "RepairBackup"},
      {"de", "true", "Läuft: prüft, wer das Gerät benutzt", "RepairBackup"},
      {"en", "", "Running", "RepairBackup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.checking + " " + c.type);
    VariableSet vars;
    addOperation(vars, c.type);
    addStatus(vars, c.type == std::string("RepairBackup") ? "Running" : "Initializing", "resOK");
    vars.assign("OperationStatusChecking", c.checking);
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), c.status);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", vars), c.status);
  }
}

// A backup refused for the checks a write after it in its run needs says
// which write, and on which device when it is another, before the cause.
TEST_F(BundledTranslations, AReadRefusedForAWriteAfterItNamesTheWrite) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* method;
    const char* device;
    const char* result;
    const char* row;
    const char* inShort;
  } cases[] = {
      {"en", "Random", "", "resBusy",
       "Did not run: Wipe with random data, after it in this run, writes to the device and needs it to itself: "
       "the working folder of sh, process 5325, is on /media/user/BACKUP",
       "Did not run: Wipe with random data after it needs the device alone"},
      {"de", "Random", "", "resBusy",
       "Nicht ausgeführt: Löschen mit Zufallsdaten, danach in diesem Lauf, schreibt auf das Gerät und braucht "
       "es für sich allein: der Arbeitsordner von sh, Prozess 5325, liegt unter /media/user/BACKUP",
       "Nicht ausgeführt: Löschen mit Zufallsdaten danach braucht das Gerät allein"},
      {"en", "Zero", "sdb", "resBusy",
       "Did not run: Wipe with zeros on sdb, after it in this run, writes to the device and needs it to itself: "
       "the working folder of sh, process 5325, is on /media/user/BACKUP",
       "Did not run: Wipe with zeros on sdb after it needs the device alone"},
      {"de", "Zero", "sdb", "resReadOnly",
       "Fehlgeschlagen: Löschen mit Nullen auf sdb, danach in diesem Lauf, schreibt auf das Gerät und "
       "braucht es für sich allein: das Gerät ist schreibgeschützt",
       "Fehlgeschlagen: Löschen mit Nullen auf sdb, danach in diesem Lauf, schreibt auf das Gerät und "
       "braucht es für sich allein: das Gerät ist schreibgeschützt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.method + " " + c.device);
    VariableSet vars;
    addOperation(vars, "RepairBackup");
    addStatus(vars, "Failed", c.result);
    vars.assign("OperationStatusWriteAfter", "RepairWipe");
    vars.assign("OperationStatusWriteAfterMethod", c.method);
    vars.assign("OperationStatusWriteAfterDevice", c.device);
    if (std::string(c.result) == "resBusy") {
      vars.assign("OperationStatusOpenerProcess", "5325");
      vars.assign("OperationStatusOpenerName", "sh");
      vars.assign("OperationStatusOpenerHold", "WorkingFolder");
      vars.assign("OperationStatusOpenerMountPoint", "/media/user/BACKUP");
    }
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), c.row);
    const std::string full = FManager.translate("OperationList.ToolTip", vars);
    const std::string row = c.row;
    EXPECT_EQ(full.substr(full.find(": ") + 2), row.substr(row.find(": ") + 2));
    // A row with no room for it all names the write before who holds it.
    vars.set("OperationListInShort", "true");
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), c.inShort);
  }
}

// A volume mounted in another mount namespace only is not called not
// mounted: the list and the details say where, by a process of that
// namespace, and so does the Start question; a write refused for that
// mount names it, also when it is the mount of the disk of the partition.
TEST_F(BundledTranslations, AVolumeMountedInAnotherNamespaceIsSaidToBeMountedThere) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  VariableSet volume;
  addDevice(volume, false);
  volume.assign("MountCount", "0");
  volume.assign("MountPoint0", "");
  volume.assign("MountPoints", "");
  volume.assign("MountedElsewhereProcess", "5325");
  volume.assign("MountedElsewhereName", "sleep");
  addOperation(volume, "RepairWipe");
  VariableSet refused;
  addOperation(refused, "RepairWipe");
  addStatus(refused, "Failed", "resBusy");
  refused.assign("OperationStatusOpenerProcess", "5325");
  refused.assign("OperationStatusOpenerName", "sleep");
  refused.assign("OperationStatusOpenerHold", "MountedElsewhere");
  addDevice(refused, false);
  VariableSet diskRefused = refused;
  diskRefused.assign("OperationStatusOpenerDisk", "loop1");
  expectTexts({
      {"en", &volume, "WindowMain.LogicalDeviceLine3", "sdb1 · Mounted in another namespace (process 5325)"},
      {"de", &volume, "WindowMain.LogicalDeviceInfoLine5",
       "Gerät: sdb1    In anderem Namensraum eingehängt (Prozess 5325)"},
      // Not "known once it is mounted": it is, only not here.
      {"en", &volume, "WindowMain.LogicalDeviceInfoLine4",
       "Used and free: not known here, it is mounted in another namespace"},
      {"de", &volume, "WindowMain.LogicalDeviceInfoLine4",
       "Belegt und frei: hier nicht bekannt, es ist in anderem Namensraum eingehängt"},
      {"en", &volume, "StartQuestion.Write",
       "• Wipe with zeros: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, serial number S4X9NF0M\n"
       "      mounted in another mount namespace (sleep, process 5325)"},
      {"de", &volume, "StartQuestion.Write",
       "• Löschen mit Nullen: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, Seriennummer "
       "S4X9NF0M\n      in einem anderen Einhängenamensraum eingehängt (sleep, Prozess 5325)"},
      {"en", &refused, "OperationList.Status",
       "Did not run: the device is in use (mounted in another mount namespace, that of sleep, process 5325)"},
      {"de", &refused, "OperationStatus.Failed",
       "Fehlgeschlagen nach 1:15: das Gerät wird gerade benutzt (in einem anderen Einhängenamensraum "
       "eingehängt, dem von sleep, Prozess 5325)"},
      {"en", &diskRefused, "OperationList.Status",
       "Did not run: the device is in use (its disk loop1 is mounted in another mount namespace, that of sleep, "
       "process 5325)"},
      {"de", &diskRefused, "OperationList.Status",
       "Nicht ausgeführt: das Gerät wird gerade benutzt (sein Datenträger loop1 ist in einem anderen "
       "Einhängenamensraum eingehängt, dem von sleep, Prozess 5325)"},
  });
}

// A loop device that did not tell in time what it is made of is not said
// to hold the device a write was refused for, only that it may be made of
// it: where nothing else was found, the row, the whole status and the
// report say only that, and nowhere that the device is in use, in either
// language; where the device was in use all the same (a volume of it would
// not come off), they say so, with the loop device after it.
TEST_F(BundledTranslations, ALoopDeviceThatDidNotTellInTimeWhatItIsMadeOfIsNotSaidToHoldTheDevice) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  VariableSet refused;
  addOperation(refused, "RepairFormat");
  addStatus(refused, "Failed", "resBusy");
  addDevice(refused, false);
  addUnansweredHolder(refused);
  VariableSet inShort = refused;
  inShort.set("OperationListInShort", "true");
  VariableSet busy = refused;
  addUnansweredHolder(busy, "resBusy");
  const std::string english = "loop14 did not tell in time what it is made of, so it may be made of this device";
  const std::string german =
      "loop14 hat nicht rechtzeitig mitgeteilt, woraus es besteht, also besteht es womöglich aus diesem Gerät";
  expectTexts({
      {"en", &refused, "OperationList.Status", "Did not run: " + english},
      {"en", &refused, "OperationList.ToolTip", "Did not run: " + english},
      {"en", &refused, "OperationStatus.Failed", "Failed after 1:15: " + english},
      {"de", &refused, "OperationList.Status", "Nicht ausgeführt: " + german},
      {"de", &refused, "OperationList.ToolTip", "Nicht ausgeführt: " + german},
      {"en", &inShort, "OperationList.Status", "Did not run: " + english},
      {"de", &inShort, "OperationList.Status", "Nicht ausgeführt: " + german},
      {"en", &busy, "OperationList.Status", "Did not run: the device is in use (" + english + ")"},
      {"de", &busy, "OperationList.ToolTip", "Nicht ausgeführt: das Gerät wird gerade benutzt (" + german + ")"},
  });
  const struct {
    const char* language;
    std::string result, inUse;
  } reports[] = {{"en", "<br>Result: " + english, "in use"}, {"de", "<br>Ergebnis: " + german, "benutzt"}};
  for (const auto& c : reports) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", refused);
    EXPECT_NE(entry.find(c.result), std::string::npos) << entry;
    EXPECT_EQ(entry.find(c.inUse), std::string::npos) << entry;
  }
}

// An asking program of this program's own that still waits on the volume
// written, or on its file system, holds it, and the write is refused: the
// row, the whole status and the report say what did not answer (the file
// system by its folder, the disk of the partition, the device itself), in
// either language, and never name the asker as a program that has the
// device open or say the device is in use.
TEST_F(BundledTranslations, AnAskerOfTheProgramsOwnThatStillWaitsIsNotNamedAsAnotherProgram) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const auto refused = [](const char* mountPoint, const char* disk) {
    VariableSet vars;
    addOperation(vars, "RepairFormat");
    addStatus(vars, "Failed", "resBusy");
    addDevice(vars, false);
    vars.assign("OperationStatusOpenerProcess", "18353");
    vars.assign("OperationStatusOpenerName", "qiv-ask");
    vars.assign("OperationStatusOpenerMountPoint", mountPoint);
    vars.assign("OperationStatusOpenerDisk", disk);
    vars.assign("OperationStatusOpenerOwnAsker", "true");
    return vars;
  };
  const VariableSet fileSystem = refused("/mnt/fat", "");
  const VariableSet disk = refused("", "loop1");
  const VariableSet device = refused("", "");
  VariableSet inShort = fileSystem;
  inShort.set("OperationListInShort", "true");
  const std::string english = "the file system on /mnt/fat did not answer, and this program still waits for it";
  const std::string german =
      "das Dateisystem unter /mnt/fat hat nicht geantwortet, und dieses Programm wartet noch darauf";
  expectTexts({
      {"en", &fileSystem, "OperationList.Status", "Did not run: " + english},
      {"en", &fileSystem, "OperationList.ToolTip", "Did not run: " + english},
      {"en", &fileSystem, "OperationStatus.Failed", "Failed after 1:15: " + english},
      {"de", &fileSystem, "OperationList.Status", "Nicht ausgeführt: " + german},
      {"de", &fileSystem, "OperationList.ToolTip", "Nicht ausgeführt: " + german},
      {"en", &inShort, "OperationList.Status", "Did not run: " + english},
      {"de", &inShort, "OperationList.Status", "Nicht ausgeführt: " + german},
      {"en", &disk, "OperationList.Status",
       "Did not run: its disk loop1 did not answer, and this program still waits for it"},
      {"de", &disk, "OperationList.ToolTip",
       "Nicht ausgeführt: sein Datenträger loop1 hat nicht geantwortet, und dieses Programm wartet noch darauf"},
      {"en", &device, "OperationList.ToolTip",
       "Did not run: the device did not answer, and this program still waits for it"},
      {"de", &device, "OperationList.Status",
       "Nicht ausgeführt: das Gerät hat nicht geantwortet, und dieses Programm wartet noch darauf"},
  });
  const struct {
    const char* language;
    std::string result, inUse;
  } reports[] = {{"en", "<br>Result: " + english, "in use"}, {"de", "<br>Ergebnis: " + german, "benutzt"}};
  for (const auto& c : reports) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", fileSystem);
    EXPECT_NE(entry.find(c.result), std::string::npos) << entry;
    EXPECT_EQ(entry.find(c.inUse), std::string::npos) << entry;
    EXPECT_EQ(entry.find("qiv-ask"), std::string::npos) << entry;
  }
}

// A report entry counts the passes of an operation that ran, never of one
// that failed before its first transfer.
TEST_F(BundledTranslations, OnlyAnOperationThatRanCountsItsPasses) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    const char* state;
    const char* result;
    const char* ran;
    const char* expected;
  } cases[] = {
      {"en", "Completed", "resOK", "true", "<br>Result: no error · Passes: 2</font>"},
      {"de", "Completed", "resOK", "true", "<br>Ergebnis: kein Fehler · Durchgänge: 2</font>"},
      {"en", "Failed", "resIOError", "true", "<br>Result: read or write error · Passes: 2</font>"},
      {"en", "Failed", "resBusy", "", "<br>Result: the device is in use</font>"},
      {"de", "Failed", "resBusy", "", "<br>Ergebnis: das Gerät wird gerade benutzt</font>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.result);
    VariableSet vars;
    addOperation(vars, "RepairWipe");
    vars.assign("OperationPassCount", "2");
    addStatus(vars, c.state, c.result);
    vars.assign("OperationStatusRan", c.ran);
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    const std::string entry = FManager.translate("WindowReport.HTMLReportEntry", vars);
    EXPECT_NE(entry.find(c.expected), std::string::npos) << entry;
  }
}

// An image file that failed is named as what failed, by its path, for
// every cause, in the row, the full status and the report's result; the
// device is blamed only for its own failures.
TEST_F(BundledTranslations, AnImageFileFailureIsSaidOfTheImageFile) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* type;
    const char* result;
    bool imageFailed;
    const char* cause;
  } cases[] = {
      {"RepairBackup", "resReadOnly", true, "could not be written: its file system is read-only"},
      {"RepairBackup", "resAccessDenied", true, "could not be written: access to it was denied"},
      {"RepairBackup", "resIOError", true, "could not be written: read or write error on its disk"},
      {"RepairBackup", "resNotFound", true, "could not be made: its folder does not exist"},
      {"RepairBackup", "resDirectoryNotFound", true, "could not be made: its folder does not exist"},
      {"RepairBackup", "resOutOfSpace", true, "could not be written: its disk is full"},
      {"RepairBackup", "resTimeout", true, "could not be written: the device did not answer in time"},
      {"RepairRestore", "resAccessDenied", true, "could not be read: access to it was denied"},
      {"RepairRestore", "resIOError", true, "could not be read: read or write error on its disk"},
      {"RepairRestore", "resNotFound", true, "could not be read: it does not exist"},
      {"RepairRestore", "resDirectoryNotFound", true, "could not be read: its folder does not exist"},
      {"RepairRestore", "resEndOfFile", true, "ended early"},
      // An image shorter than the device is found before it is read.
      {"RepairRestore", "resEndOfFile", false, "ended early"},
      // The device's own failures.
      {"RepairBackup", "resReadOnly", false, "the device is read-only"},
      {"RepairRestore", "resIOError", false, "read or write error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.result + (c.imageFailed ? " image" : " device"));
    VariableSet vars;
    addOperation(vars, c.type);
    addStatus(vars, "Failed", c.result);
    vars.assign("OperationStatusImageFileFailed", c.imageFailed ? "true" : "");
    addDevice(vars, false);
    const bool image = c.imageFailed || std::string(c.result) == "resEndOfFile";
    const std::string cause = image ? std::string("the image file /home/user/backup.img ") + c.cause : c.cause;
    // A restore that failed once it had begun says how much it wrote.
    const std::string written =
        std::string(c.type) == "RepairRestore" && vars.get("OperationStatusRan") == "true"
            ? "; 1.0 GB of the image's 1.0 TB had been written (blocks 0 to 123,455 of 1,953,525,168)"
            : "";
    // One that failed before it began did not run, in its row as in its
    // tooltip.
    const bool ran = vars.get("OperationStatusRan") == "true";
    const std::string failed = ran ? "Failed after 1:15: " : "Did not run: ";
    ASSERT_TRUE(FManager.setLanguage("en"));
    EXPECT_EQ(FManager.translate("OperationList.Status", vars), (ran ? "Failed: " : "Did not run: ") + cause);
    EXPECT_EQ(FManager.translate("OperationList.ToolTip", vars), failed + cause + written);
    EXPECT_NE(FManager.translate("WindowReport.HTMLReportEntry", vars).find("Result: " + cause),
              std::string::npos);
    // German names the image file as plainly, never the device for it.
    ASSERT_TRUE(FManager.setLanguage("de"));
    const std::string german = FManager.translate("OperationList.ToolTip", vars);
    EXPECT_EQ(german.find("Abbilddatei /home/user/backup.img ") != std::string::npos, image) << german;
    if (image && std::string(c.result) != "resTimeout") {
      EXPECT_EQ(german.find("Gerät"), std::string::npos) << german;
    }
  }
}

// A backup whose image's name a file nobody agreed to replace holds says
// that names that differ only in case are one only where the image's folder
// takes them for one.
TEST_F(BundledTranslations, AnImageNameTakenSpeaksOfCaseOnlyWhereTheFolderFoldsIt) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* language;
    bool folds;
    const char* cause;
  } cases[] = {
      {"en", false,
       "the image file /home/user/backup.img was not put in place: a file Start did not ask about holds that name "
       "now, and stays as it is"},
      {"en", true,
       "the image file /home/user/backup.img was not put in place: a file Start did not ask about holds that name "
       "now (on FAT, names that differ only in case are one), and stays as it is"},
      {"de", false,
       "die Abbilddatei /home/user/backup.img wurde nicht an ihren Platz gelegt: eine Datei, nach der beim Start "
       "nicht gefragt wurde, trägt jetzt diesen Namen und bleibt, wie sie ist"},
      {"de", true,
       "die Abbilddatei /home/user/backup.img wurde nicht an ihren Platz gelegt: eine Datei, nach der beim Start "
       "nicht gefragt wurde, trägt jetzt diesen Namen (auf FAT sind Namen, die sich nur in Groß- und "
       "Kleinschreibung unterscheiden, ein und derselbe) und bleibt, wie sie ist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.folds ? " folding" : ""));
    VariableSet vars;
    addOperation(vars, "RepairBackup");
    addStatus(vars, "Failed", "resAlreadyExists");
    vars.assign("OperationStatusImageFileFailed", "true");
    vars.assign("OperationStatusImageFolderFoldsCase", c.folds ? "true" : "");
    addDevice(vars, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_NE(FManager.translate("OperationList.Status", vars).find(c.cause), std::string::npos)
        << FManager.translate("OperationList.Status", vars);
    EXPECT_NE(FManager.translate("OperationList.ToolTip", vars).find(c.cause), std::string::npos);
  }
}

// An image path refused for a part another user can change says which part
// and who, of the image file, in the row, the full status and the report's
// result, in every language.
TEST_F(BundledTranslations, AnImagePathThroughAPartAnotherUserCanChangeNamesThePartAndTheUser) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  const struct {
    const char* kind;
    const char* path;
    const char* user;
    const char* cause;
    const char* german;  // a part of the German text
  } cases[] = {
      {"Link", "/home/user/images", "user",
       "/home/user/images is a link that user user can change; choose the folder it leads to", "„user“"},
      {"Parent", "/home/user/..", "user",
       "its path leads up (/home/user/..) out of a folder that user user can change into a folder of another "
       "owner; choose that folder by its own path",
       "„user“"},
      // Raised by a user, what that user may not do.
      {"Enter", "/root", "root", "you may not enter /root: it is root's",
       "Sie dürfen den Ordner „/root“ nicht öffnen: er gehört „root“"},
      {"Write", "/home/user/images", "root", "you may not write to /home/user/images: it is root's",
       "Sie dürfen nicht in „/home/user/images“ schreiben: der Ordner gehört „root“"},
      {"Read", "/home/user/disk.img", "root", "you may not read /home/user/disk.img: it is root's",
       "Sie dürfen „/home/user/disk.img“ nicht lesen: die Datei gehört „root“"},
      // Their own, which its mode keeps them out of.
      {"EnterOwn", "/home/user/private", "user",
       "you may not enter /home/user/private: its permissions do not allow it, though it is yours",
       "seine Berechtigungen erlauben es nicht, obwohl er Ihnen gehört"},
      {"WriteOwn", "/home/user/images", "user",
       "you may not write to /home/user/images: its permissions do not allow it, though it is yours",
       "die Berechtigungen des Ordners erlauben es nicht, obwohl er Ihnen gehört"},
      {"ReadOwn", "/home/user/disk.img", "user",
       "you may not read /home/user/disk.img: its permissions do not allow it, though it is yours",
       "die Berechtigungen der Datei erlauben es nicht, obwohl sie Ihnen gehört"},
      {"NoUser", "/home/user/disk.img", "4000000000",
       "the program was raised by the user id 4000000000, which names no user here",
       "Benutzerkennung „4000000000“"},
      {"NoGroup", "/home/user/disk.img", "wheel",
       "the program was raised with the group id wheel, which names no group here",
       "mit der Gruppenkennung „wheel“ gestartet, die hier keine Gruppe bezeichnet"},
      // A link the system keeps from the user (another process's root).
      {"Follow", "/proc/1/root", "root",
       "you may not follow the link /proc/1/root: the system does not show you where it leads",
       "Sie dürfen der Verknüpfung „/proc/1/root“ nicht folgen"},
  };
  for (const auto& c : cases) {
    for (const char* type : {"RepairBackup", "RepairRestore"}) {
      SCOPED_TRACE(std::string(type) + " " + c.kind);
      VariableSet vars;
      addOperation(vars, type);
      addStatus(vars, "Failed", "resInvalidParameter");
      addUnsafePath(vars, c.kind, c.path, c.user);
      addDevice(vars, false);
      ASSERT_TRUE(FManager.setLanguage("en"));
      const std::string cause =
          "the image file " + vars.get("OperationFileName") + " could not be used: " + c.cause;
      // Refused before it began: it did not run.
      EXPECT_EQ(FManager.translate("OperationList.Status", vars), "Did not run: " + cause);
      EXPECT_EQ(FManager.translate("OperationList.ToolTip", vars), "Did not run: " + cause);
      EXPECT_NE(FManager.translate("WindowReport.HTMLReportEntry", vars).find("Result: " + cause),
                std::string::npos);
      ASSERT_TRUE(FManager.setLanguage("de"));
      const std::string german = FManager.translate("OperationList.ToolTip", vars);
      EXPECT_NE(german.find("Abbilddatei"), std::string::npos) << german;
      EXPECT_NE(german.find(c.german), std::string::npos) << german;
    }
  }
}

// Counts shown to the user are grouped in threes with the language's
// separator; what is no whole number is shown as it is.
TEST_F(BundledTranslations, CountsAreGroupedInThrees) {
  if (!snippetsRun()) GTEST_SKIP() << "snippets do not run: no Lua host";
  // German has no text of this name and takes the English one, with its
  // own separator.
  ASSERT_TRUE(FManager.getTranslation("en")->setString("Probe", "${return grouped(Count)}"));
  const struct {
    const char* count;
    const char* english;
    const char* german;
  } cases[] = {
      {"0", "0", "0"},
      {"999", "999", "999"},
      {"1000", "1,000", "1.000"},
      {"1048576", "1,048,576", "1.048.576"},
      // Past what Lua writes without an exponent.
      {"2251799813685248", "2,251,799,813,685,248", "2.251.799.813.685.248"},
      {"", "", ""},
      {"4A2C-19F0", "4A2C-19F0", "4A2C-19F0"},
  };
  for (const auto& c : cases) {
    VariableSet vars;
    vars.set("Count", c.count);
    for (const auto& [language, expected] : {std::make_pair("en", c.english), std::make_pair("de", c.german)}) {
      ASSERT_TRUE(FManager.setLanguage(language));
      EXPECT_EQ(FManager.translate("Probe", vars), expected) << language << " " << c.count;
    }
  }
}

}  // namespace
