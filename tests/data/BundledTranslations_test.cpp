// The translations the program ships with: every text a window asks for is
// in English and in German and expands without a missing-text or
// missing-variable marker, given the variables its window hands it.

#include "TranslationManager.h"
#include "VariableSet.h"

#include <gtest/gtest.h>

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
}

void addOperation(VariableSet& vars, const std::string& type) {
  const bool writes = type.find("Write") != std::string::npos ||
                      (type.compare(0, 6, "Repair") == 0 && type != "RepairBackup");
  vars.set("OperationName", type);
  vars.set("OperationIOType", writes ? "Write" : "Read");
  vars.set("OperationCategory", categoryOf(type));
  vars.set("OperationPassCount", "1");
  vars.set("OperationBlockCount", "1953525168");
  vars.set("OperationBlocksPerOperation", "32");
  vars.set("OperationStartPositionPercent", "0");
  vars.set("OperationMaxMB", "200");
  vars.set("OperationMaxTime", "30");
  vars.set("OperationFileName", "/home/user/backup.img");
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
  vars.set("OperationStatusOpenerProcess", "");
  vars.set("OperationStatusOpenerName", "");
  vars.set("OperationStatusNotMountedAgain", "");
  vars.set("OperationStatusNotMountedReason", "");
}

// What the worker found outside: a volume it could not mount again after
// the batch and, for a refused write, the process that had the device open.
void addOutside(VariableSet& vars) {
  vars.assign("OperationStatusNotMountedAgain", "/dev/sdb1");
  vars.assign("OperationStatusNotMountedReason", "mount: /media/user/BACKUP: wrong fs type");
  if (vars.get("OperationStatusState") == "Failed") {
    vars.assign("OperationStatusResult", "resBusy");
    vars.assign("OperationStatusOpenerProcess", "4321");
    vars.assign("OperationStatusOpenerName", "dd");
  }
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
  ReportLine,          // the report's selection list, with or without the device
  ReportEntry,         // a report entry, with or without the device
  ReportDocument,      // the report document
  OverwriteQuestion,   // the report's overwrite question
  SaveError,           // the report's message when a save failed
  OpenFailure,         // a document or link the opener could not open
  ImageRefusal,        // a refused image path: the path, then a configure page's variables
  WriteQuestion,       // a write's device, with and without system use, serial, failed backup
  StartQuestion,       // the question before a start that writes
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
    case Given::OperationRow:
    case Given::OperationRowGone:
    case Given::ReportLine:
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
      for (const char* state : {"Completed", "Failed"})
        each([=](VariableSet& v) {
          addOperation(v, "RepairWipe");
          addDevice(v, true);
          addStatus(v, state, "resOK");
          v.set("OperationImageFile", "0CC175B9C0F1B6A831C399E269772661");
          v.set("DeviceImageFile", "");
          addOutside(v);
        });
      break;
    case Given::ReportDocument:
      each([](VariableSet& v) { v.set("CurrentDateAndTime", "2026/12/13 18:30:00"); });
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
              });
      break;
    case Given::StartQuestion:
      each([](VariableSet& v) { v.set("Writes", "• Wipe: disk “Portable SSD”"); });
      break;
    case Given::OverwriteQuestion:
      each([](VariableSet& v) { v.set("Filename", "/home/user/report.html"); });
      break;
    case Given::SaveError:
      each([](VariableSet& v) {
        v.set("Filename", "/home/user/report.html");
        v.set("Reason", "Permission denied");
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
       "SelectOperationPage.OperationWarningTitle", "OperationPage.SaveDialogTitle",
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
  add(Given::DeviceCategory,
      {"SelectOperationPage.Title", "SelectOperationPage.Header", "SelectOperationPage.Footer"});
  add(Given::DeviceOperationRow, {"SelectOperationPage.OperationLabel", "SelectOperationPage.OperationWarning"});
  add(Given::WriteQuestion, {"SelectOperationPage.OperationWarning", "StartQuestion.Write"});
  add(Given::DeviceOperation, {"StartQuestion.WriteGone"});
  add(Given::StartQuestion, {"StartQuestion.Message", "StartQuestion.Title"});
  add(Given::DeviceOperation,
      {"OperationPage.PageTitle", "OperationPage.WizardHeader", "OperationPage.WizardFooter",
       "OperationPage.LabelBlocksPrefix", "OperationPage.LabelMaxTimePrefix", "OperationPage.LabelMaxDataPrefix",
       "OperationPage.LabelStartPosPrefix", "OperationPage.LabelFileSystemPrefix",
       "OperationPage.LabelQuickFormatPrefix", "OperationPage.LabelFileNamePrefix",
       "OperationPage.LabelWipeMethodPrefix"});
  add(Given::ImageRefusal,
      {"OperationPage.ImageOnDevice", "OperationPage.ImageNotRegularFile", "OperationPage.ImageMissing",
       "OperationPage.ImageUnreadable", "OperationPage.ImageWrongSize", "OperationPage.ImageNoFolder"});
  add(Given::ReportLine, {"WindowReport.ReportSelectionList.Line1", "WindowReport.ReportSelectionList.Line2"});
  add(Given::ReportEntry, {"WindowReport.HTMLReportEntry"});
  add(Given::ReportDocument, {"WindowReport.HTMLDocument"});
  add(Given::OverwriteQuestion,
      {"ReportWindow.OverwriteWarningMessage", "ReportWindow.OverwriteWarningTitle"});
  add(Given::Nothing, {"ReportWindow.NotRegularFile"});
  add(Given::SaveError, {"ReportWindow.SaveErrorMessage", "ReportWindow.SaveErrorTitle"});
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

TEST_F(BundledTranslations, GermanHoldsEveryEnglishText) {
  std::set<std::string> english, german;
  for (const auto& entry : FManager.getTranslation("en")->getStrings()) english.insert(entry.first);
  for (const auto& entry : FManager.getTranslation("de")->getStrings()) german.insert(entry.first);
  EXPECT_EQ(english, german);
}

TEST_F(BundledTranslations, ReportDocumentHoldsTheEntryMarker) {
  for (const char* language : kLanguages) {
    ASSERT_TRUE(FManager.setLanguage(language));
    VariableSet vars = variableSets(Given::ReportDocument).front();
    EXPECT_NE(FManager.translate("WindowReport.HTMLDocument", vars).find("%REPORT%"), std::string::npos) << language;
  }
}

// The helpers of functions.lua, through the texts that use them.
TEST_F(BundledTranslations, SnippetsFormatSizesTimesAndNames) {
  ASSERT_TRUE(FManager.setLanguage("en"));
  ASSERT_TRUE(FManager.getTranslation("en")->setString("Probe", "${return 6 * 7}"));
  VariableSet none;
  if (FManager.translate("Probe", none) != "42") GTEST_SKIP() << "snippets do not run: no Lua host";
  FManager.getTranslation("en")->removeString("Probe");
  struct Case {
    const char* language;
    const char* id;
    Given given;
    size_t set;
    const char* expected;
  };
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
      {"en", "WindowMain.LogicalDeviceInfoLine6", Given::LogicalDevice, 0,
       "Device: sdb1    Serial number: 4A2C-19F0"},
      // Completed, with a device: a read of 1000 MiB in 75.25 s.
      {"en", "OperationList.Status", Given::OperationRow, 4,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s)"},
      {"de", "OperationList.Status", Given::OperationRow, 4,
       "Abgeschlossen in 1:15, 1,0 GB übertragen (13,9 MB/s)"},
      {"en", "OperationList.Header", Given::OperationRow, 2, "Sequential read test · Portable SSD · 42 %"},
      {"en", "OperationList.Status", Given::OperationRow, 5, "Failed after 1:15: read or write error"},
      // The report's narrow selection list: the device's kernel name while it
      // is listed, and the short form of the status.
      {"en", "WindowReport.ReportSelectionList.Line2", Given::ReportLine, 8, "sdb · Completed in 1:15 (13.9 MB/s)"},
      {"de", "WindowReport.ReportSelectionList.Line2", Given::ReportLine, 8, "sdb · Fertig nach 1:15 (13,9 MB/s)"},
      {"en", "WindowReport.ReportSelectionList.Line2", Given::ReportLine, 9, "Completed in 1:15 (13.9 MB/s)"},
      {"en", "WindowReport.ReportSelectionList.Line2", Given::ReportLine, 4, "sdb · Running · 42 %"},
      {"en", "WindowReport.ReportSelectionList.Line2", Given::ReportLine, 10, "sdb · Failed after 1:15"},
      // A volume the batch could not mount again, and the process that
      // held a device a write was refused for: in short in the row, after
      // the figures in the report.
      {"en", "OperationList.Status", Given::OperationRow, 96,
       "Completed; /dev/sdb1 could not be mounted again: mount: /media/user/BACKUP: wrong fs type"},
      {"en", "OperationStatus.Completed", Given::OperationRow, 96,
       "Completed in 1:15, 1.0 GB transferred (13.9 MB/s); /dev/sdb1 could not be mounted again: "
       "mount: /media/user/BACKUP: wrong fs type"},
      {"en", "OperationList.Status", Given::OperationRow, 97,
       "Failed: the device is in use (open in dd, process 4321); /dev/sdb1 could not be mounted "
       "again: mount: /media/user/BACKUP: wrong fs type"},
      {"en", "OperationStatus.Failed", Given::OperationRow, 97,
       "Failed after 1:15: the device is in use (open in dd, process 4321); /dev/sdb1 could not be "
       "mounted again: mount: /media/user/BACKUP: wrong fs type"},
      {"de", "OperationList.StatusNoDevice", Given::OperationRowGone, 97,
       "Fehlgeschlagen: das Gerät wird gerade benutzt (geöffnet in dd, Prozess 4321); /dev/sdb1 "
       "konnte nicht wieder eingehängt werden: mount: /media/user/BACKUP: wrong fs type"},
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
       "• Wipe: disk “Portable SSD”, serial number S4X9NF0M, 1.0 TB (sdb)\n"
       "      THE RUNNING SYSTEM USES IT (/, swap)\n"
       "      Its backup failed or was cancelled in this session: its data is not saved."},
      {"de", "StartQuestion.Write", Given::WriteQuestion, 7,
       "• Löschen: Datenträger „Portable SSD“, Seriennummer S4X9NF0M, 1,0 TB (sdb)\n"
       "      DAS LAUFENDE SYSTEM NUTZT ES (/, swap)\n"
       "      Seine Sicherung ist in dieser Sitzung fehlgeschlagen oder wurde abgebrochen: seine "
       "Daten sind nicht gesichert."},
      {"en", "StartQuestion.Write", Given::WriteQuestion, 8,
       "• Wipe: volume “BACKUP”, 1.0 TB (sdb1), on disk “Portable SSD”, no serial number"},
      {"de", "StartQuestion.Write", Given::WriteQuestion, 8,
       "• Löschen: Volume „BACKUP“, 1,0 TB (sdb1), auf Datenträger „Portable SSD“, ohne "
       "Seriennummer"},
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

  // A failed write names the blocks it leaves in doubt, in its row and in
  // its report entry.
  const struct {
    const char* language;
    const char* first;
    const char* last;
    const char* expected;
  } ranges[] = {
      {"en", "131072", "262143", "Failed after 1:15: read or write error in blocks 131072 to 262143"},
      {"de", "131072", "262143",
       "Fehlgeschlagen nach 1:15: Lese- oder Schreibfehler in den Blöcken 131072 bis 262143"},
      {"en", "0", "0", "Failed after 1:15: read or write error in block 0"},
      {"de", "", "", "Fehlgeschlagen nach 1:15: Lese- oder Schreibfehler"},
  };
  for (const auto& c : ranges) {
    SCOPED_TRACE(std::string(c.language) + " " + c.first);
    VariableSet failed;
    addOperation(failed, "RepairRestore");
    addStatus(failed, "Failed", "resIOError");
    failed.assign("OperationStatusFailedFirstBlock", c.first);
    failed.assign("OperationStatusFailedLastBlock", c.last);
    addDevice(failed, false);
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate("OperationList.Status", failed), c.expected);
    EXPECT_NE(FManager.translate("WindowReport.HTMLReportEntry", failed)
                  .find(std::string("<br>") + c.expected + "<br>"),
              std::string::npos);
  }
}

}  // namespace
