// Before anything erases a device the user is asked, and the question names
// the device as the user knows it: the disk's model, serial number and size,
// the volumes' labels and mount points, and, in words that cannot be
// missed, when the running system works from it. Ticking a write in a
// wizard asks once; Start asks once more for every write in the queue.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../src/LogCapture.h"
#include "AppTestSupport.h"
#include "FileSelector.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationPatternIO.h"
#include "OperationTexts.h"
#include "OperationWipe.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"
#include "QivWizardPageOperationList.h"
#include "RecordingDiskTool.h"
#include "TextConversion.h"
#include "TranslationManager.h"
#include "WizardControllerRepair.h"
#include "WizardTestSupport.h"

namespace {

using AppTest::Question;

enum RepairRow { kWipe = 1 };

// Shows the box for real, lets look run while it is on screen, then
// presses Return as a user would; answers what the box asked and whether
// Return ended it. Return presses the focused button only, so with No the
// default nothing is erased.
std::function<int(wxDialog*)> showThenReturn(Question& seen, bool& endedByReturn,
                                             const std::function<void(wxDialog*)>& look) {
  return [&seen, &endedByReturn, look](wxDialog* dialog) {
    dialog->CallAfter([dialog, &seen, &endedByReturn, look] {
      GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
      GuiTest::pumpFor(200);
      seen = AppTest::questionIn(dialog);
      look(dialog);
      GuiTest::pressKey(dialog, WXK_RETURN);
      endedByReturn = GuiTest::pumpUntil([dialog] { return !dialog->IsModal(); }, 3000);
      // A box Return did not end fails the test instead of waiting for a user.
      if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
    return int(wxID_NONE);
  };
}

// The default fixture disks, the running system on sda (/ on sda1, swap on
// sda2), and an archive disk with a serial number whose volumes hold a
// mounted ext4 "Data" and a FAT "USB".
class WriteConfirmationTest : public testing::Test {
 protected:
  WriteConfirmationTest() {
    app.devices().addDisk(
        {"sdc", AppTest::DiskSpec::SATA, 8192, false, false, {4096, 2048}, "Fixture Archive"},
        "FA-2024-0001");
    app.devices().format("sdc1", "ext4", "Data");
    app.devices().mount("sdc1", "/media/data");
    app.devices().format("sdc2", "vfat", "USB");
    app.devices().format("sda1", "ext4");
    app.devices().mount("sda1", "/");
    app.devices().format("sda2", "swap");
    app.devices().swapTo("sda2");
    app.start()->updateDevices();
  }
  ~WriteConfirmationTest() override {
    WXUtils::setFileSelector(nullptr);
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  QivDevice* device(const std::string& kernelName) {
    QivDevice* found = app.disk(kernelName);
    EXPECT_NE(found, nullptr) << kernelName << " is not listed";
    return found;
  }
  std::string identifierOf(const std::string& kernelName) {
    QivDevice* found = device(kernelName);
    return found != nullptr ? found->getIdentifier() : std::string();
  }

  // Ticks the wipe in the repair wizard of the device; the warning that
  // asks is handled by answer, which gets the box and returns the button
  // (wxID_NONE: the box shows, answer presses a button itself).
  void tickWipe(const std::string& kernelName, const std::function<int(wxDialog*)>& answer) {
    QivDevice* target = device(kernelName);
    if (target == nullptr) return;
    WizardControllerRepair controller(target);
    GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
      return dynamic_cast<QivWizard*>(dialog) != nullptr ? int(wxID_NONE) : answer(dialog);
    });
    WizardTest::runWizard(controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(WizardTest::waitForPage(wizard, 0));
      auto* page = WizardTest::pageAs<QivWizardPageOperationList>(wizard);
      WizardTest::setTick(page, kWipe, true);
      WizardTest::click(wizard.getCancelButton());
    });
  }

  // The warning the repair wizard shows as the wipe of the device is
  // ticked, answered No; shown for real and saved when a name is given.
  Question wipeWarning(const std::string& kernelName, const std::string& screenshot = "") {
    Question seen;
    tickWipe(kernelName, [&](wxDialog* dialog) {
      seen = AppTest::questionIn(dialog);
      if (screenshot.empty()) return int(wxNO);
      dialog->CallAfter([dialog, screenshot] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        GuiTest::saveScreenshot(dialog, screenshot);
        dialog->EndModal(wxNO);
      });
      return int(wxID_NONE);
    });
    return seen;
  }

  QivMain* open() {
    main = new QivMain(nullptr);
    main->Show();
    GuiTest::pumpUntil([&] { return main->FindWindow(QivMain::ID_BUTTON_START) != nullptr; });
    return main;
  }

  Operation* queue(Operation* operation) {
    theController->getOperationManager().addOperation(operation);
    return operation;
  }

  // A line of the operation's row in the queue, as the queue's renderer
  // makes it: "OperationList.Header" or "OperationList.Status".
  static std::string rowLine(const Operation* operation, const char* id) {
    Translation::VariableSet vars;
    operation->getVariables(vars);
    return Utils::toUTF8(theController->translateW(id, vars));
  }

  // Presses Start and answers its question as showThenReturn does, saving
  // a screenshot of it when a name is given. Returns what it asked; a
  // question that did not come, or that Return did not end, fails the test.
  Question questionAtStart(const std::string& screenshot = "") {
    Question seen;
    bool endedByReturn = false;
    {
      GuiTest::ModalAnswer boxes(showThenReturn(seen, endedByReturn, [&screenshot](wxDialog* dialog) {
        if (!screenshot.empty()) GuiTest::saveScreenshot(dialog, screenshot);
      }));
      EXPECT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_START));
    }
    EXPECT_TRUE(seen.asked);
    EXPECT_TRUE(endedByReturn);
    return seen;
  }

  bool runToEnd() {
    return GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000);
  }

  // A partition table written anew puts the partition, its size kept, at
  // the sector of its disk, holding a FAT file system of that label; once
  // the window is open, its Rescan lists it there.
  void moveTo(const std::string& kernelName, uint64_t sector, const std::string& label) {
    app.devices().move(kernelName, sector);
    app.rawDevices().setStart(app.devices().node(kernelName), sector * 512);
    app.devices().format(kernelName, "vfat", label);
    if (!main) return;
    ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
    ASSERT_TRUE(GuiTest::pumpUntil([&] {
      QivDevice* listed = app.disk(kernelName);
      return listed != nullptr && listed->getDevice()->getStartOnDisk() == sector * 512;
    }));
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

}  // namespace

TEST_F(WriteConfirmationTest, TheWizardsWarningNamesTheDeviceAndWhatTheSystemRunsFrom) {
  const std::string lost = " Everything stored on it will be lost. Do you want to select it?";
  const std::string system =
      " Writing to it wrecks the system this computer is running and everything stored on it. ";
  struct Case {
    const char* name;
    std::string warning;
  };
  const Case cases[] = {
      {"sdc1",
       "Wipe writes to the volume “Data” (2.1 MB, sdc1) on the disk “Fixture Archive”, mounted "
       "at /media/data." + lost},
      {"sdc2",
       "Wipe writes to the volume “USB” (1.0 MB, sdc2) on the disk “Fixture Archive”." + lost},
      {"sdc",
       "Wipe writes to the disk “Fixture Archive” (4.2 MB, sdc), holding Data, USB, mounted at "
       "/media/data." + lost},
      {"sda",
       "WARNING: THE RUNNING SYSTEM USES THIS DISK (/, swap)." + system +
           "Wipe writes to the disk “Fixture SSD” (4.2 MB, sda), holding sda1, sda2, mounted at /." +
           lost},
      {"sda2",
       "WARNING: THE RUNNING SYSTEM USES THIS VOLUME (swap)." + system +
           "Wipe writes to the volume “sda2” (1.0 MB, sda2) on the disk “Fixture SSD”." + lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Question seen = wipeWarning(c.name);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.caption, "Data will be lost");
    EXPECT_EQ(seen.message, c.warning);
  }
}

// Where the system also swaps to a file whose device is not known (a chroot's
// mount table lists no file system that holds it), a device not known to
// hold swap is never called free of it: the wizard's warning and Start's
// question say it may swap to it, and of one known to hold swap they say
// that alone.
TEST_F(WriteConfirmationTest, ADeviceTheSystemMaySwapToIsSaidToBeOne) {
  app.devices().swapUnplaced();
  theController->updateDevices();
  const struct {
    const char* name;
    std::string warning;
  } cases[] = {
      {"sdc",
       "WARNING: THE RUNNING SYSTEM MAY SWAP TO THIS DISK: it swaps to a file on a file system the mount table "
       "does not list, which may lie on it. If it does, writing to it wrecks the system this computer is "
       "running. Wipe writes to the disk “Fixture Archive” (4.2 MB, sdc), holding Data, USB, mounted at "
       "/media/data. Everything stored on it will be lost. Do you want to select it?"},
      {"sda2",
       "WARNING: THE RUNNING SYSTEM USES THIS VOLUME (swap). Writing to it wrecks the system this computer is "
       "running and everything stored on it. Wipe writes to the volume “sda2” (1.0 MB, sda2) on the disk "
       "“Fixture SSD”. Everything stored on it will be lost. Do you want to select it?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Question seen = wipeWarning(c.name, std::string("confirm-erase-swap-perhaps-") + c.name);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.message, c.warning);
  }

  open();
  queue(new OperationWipe(identifierOf("sdc2")));
  const struct {
    const char* language;
    const char* message;
  } questions[] = {
      {"en",
       "Everything stored on the device sdc2 will be lost: "
       "• Wipe with zeros: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number "
       "FA-2024-0001 THE RUNNING SYSTEM MAY SWAP TO IT (to a file on a file system the mount table does "
       "not list) "
       "Do you want to start?"},
      {"de",
       "Alles, was auf dem Gerät sdc2 gespeichert ist, geht verloren: "
       "• Löschen mit Nullen: Volume „USB“, 1,0 MB (sdc2), auf Datenträger „Fixture Archive“, Seriennummer "
       "FA-2024-0001 DAS LAUFENDE SYSTEM LAGERT VIELLEICHT DARAUF AUS (in eine Datei auf einem Dateisystem, "
       "das die Einhängetabelle nicht nennt) "
       "Möchten Sie starten?"},
  };
  for (const auto& c : questions) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(questionAtStart(std::string("start-question-swap-perhaps-") + c.language).message, c.message);
  }
  EXPECT_FALSE(theController->isOperationRunning());
}

TEST_F(WriteConfirmationTest, StartAsksOnceListingEveryWriteWithItsDisk) {
  open();
  Operation* wipe = queue(new OperationWipe(identifierOf("sdc")));
  Operation* format = queue(new OperationFormat(identifierOf("sdc2")));
  Operation* read = queue(new OperationDiagnosticSequentialRead(identifierOf("sdb1")));

  const Question refused = AppTest::pressStart(*main, wxNO);
  ASSERT_TRUE(refused.asked);
  EXPECT_EQ(refused.caption, "Start writing?");
  EXPECT_EQ(refused.message,
            "Everything stored on the devices sdc, sdc2 will be lost: "
            "• Wipe with zeros: disk “Fixture Archive”, serial number FA-2024-0001, 4.2 MB (sdc) "
            "mounted at /media/data "
            "• Format: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number "
            "FA-2024-0001 "
            "Do you want to start?");
  GuiTest::pumpFor(100);
  EXPECT_FALSE(theController->isOperationRunning());
  for (const Operation* operation : {wipe, format, read})
    EXPECT_EQ(operation->getStatus().state, Pending) << operation->getId();

  const Question agreed = AppTest::pressStart(*main, wxYES);
  EXPECT_TRUE(agreed.asked);
  ASSERT_TRUE(runToEnd());
  for (const Operation* operation : {wipe, format, read})
    EXPECT_EQ(operation->getStatus().state, Completed) << operation->getId();

  // Only reads: nothing to ask.
  Operation* again = queue(new OperationDiagnosticSequentialRead(identifierOf("sdb1")));
  EXPECT_FALSE(AppTest::pressStart(*main, wxNO).asked);
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(again->getStatus().state, Completed);
}

// Start names where each volume it writes to is mounted, as the question
// when the write was ticked does, and what a write benchmark writes over: the
// region it measures, from its start on, not everything on the device; in
// either language.
TEST_F(WriteConfirmationTest, StartNamesWhereVolumesAreMountedAndWhatABenchmarkWritesOver) {
  open();
  queue(new OperationWipe(identifierOf("sdc1")));
  queue(new OperationFormat(identifierOf("sdc2")));
  auto* benchmark = new OperationBenchmarkSequentialWrite(identifierOf("sdc"));
  // Of the disk's 4 MiB: 1 MiB from the middle on.
  benchmark->setStartPositionPercent(50);
  benchmark->setMaxMB(1);
  queue(benchmark);
  const struct {
    const char* language;
    std::string message;
  } cases[] = {
      {"en",
       "What is stored where these operations write will be lost: "
       "• Wipe with zeros: volume “Data”, 2.1 MB (sdc1), on disk “Fixture Archive”, serial number "
       "FA-2024-0001 mounted at /media/data "
       "• Format: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number FA-2024-0001 "
       "• Sequential write speed: disk “Fixture Archive”, serial number FA-2024-0001, 4.2 MB (sdc) "
       "mounted at /media/data it writes over the region it measures, 1.0 MB from 2.1 MB to 3.1 MB of the "
       "device, or less when its time limit ends it first: a file system there will be damaged, and a "
       "volume taken off for it stays unmounted "
       "Do you want to start?"},
      {"de",
       "Was dort gespeichert ist, wohin diese Vorgänge schreiben, geht verloren: "
       "• Löschen mit Nullen: Volume „Data“, 2,1 MB (sdc1), auf Datenträger „Fixture Archive“, "
       "Seriennummer FA-2024-0001 eingehängt unter /media/data "
       "• Formatieren: Volume „USB“, 1,0 MB (sdc2), auf Datenträger „Fixture Archive“, Seriennummer "
       "FA-2024-0001 "
       "• Sequenzielle Schreibgeschwindigkeit: Datenträger „Fixture Archive“, Seriennummer "
       "FA-2024-0001, 4,2 MB (sdc) eingehängt unter /media/data überschreibt den gemessenen Bereich, "
       "1,0 MB von 2,1 MB bis 3,1 MB des Geräts, oder weniger, wenn die Zeitgrenze vorher erreicht ist: ein "
       "Dateisystem dort wird beschädigt, und ein dafür ausgehängtes Volume bleibt ausgehängt "
       "Möchten Sie starten?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-region-") + c.language);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.message, c.message);
  }
  EXPECT_FALSE(theController->isOperationRunning());
}

// Far into a large disk the region a write benchmark writes over has ends
// that read apart, in the unit of its length, and the length comes first:
// 5,000 MiB from 99 % of an 8.8 TB disk on.
TEST_F(WriteConfirmationTest, AWriteBenchmarkFarIntoALargeDiskNamesARegionWithEndsApart) {
  app.stop();
  app.devices().addDisk({"sdd", AppTest::DiskSpec::SATA, 17187500000ull, false, false, {}, "Fixture Huge Disk"});
  app.start()->updateDevices();
  open();
  auto* benchmark = new OperationBenchmarkSequentialWrite(identifierOf("sdd"));
  benchmark->setStartPositionPercent(99);
  benchmark->setMaxMB(5000);
  queue(benchmark);
  const struct {
    const char* language;
    const char* region;
  } cases[] = {
      {"en", " it writes over the region it measures, 5.2 GB from 8,712.0 GB to 8,717.2 GB of the device, "},
      {"de", " überschreibt den gemessenen Bereich, 5,2 GB von 8.712,0 GB bis 8.717,2 GB des Geräts, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-large-disk-region-") + c.language);
    ASSERT_TRUE(seen.asked);
    EXPECT_NE(seen.message.find(c.region), std::string::npos) << seen.message;
  }
  EXPECT_FALSE(theController->isOperationRunning());
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A format moves no data of its own: its row and its report entry give the
// time it took, where the wipe beside it gives the bytes it wrote.
TEST_F(WriteConfirmationTest, AFormatsRowAndReportEntryGiveItsTime) {
  open();
  Operation* format = queue(new OperationFormat(identifierOf("sdc2")));
  Operation* wipe = queue(new OperationWipe(identifierOf("sdc1")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(format->getStatus().state, Completed);
  ASSERT_EQ(wipe->getStatus().state, Completed);

  const auto rowStatus = [](const Operation* operation) { return rowLine(operation, "OperationList.Status"); };
  // Times and rates vary with the machine.
  EXPECT_TRUE(std::regex_match(rowStatus(format), std::regex("Completed in \\d+:\\d\\d")))
      << rowStatus(format);
  EXPECT_TRUE(std::regex_match(rowStatus(wipe),
                               std::regex("Completed in \\d+:\\d\\d, 2\\.1 MB transferred.*")))
      << rowStatus(wipe);
  GuiTest::saveScreenshot(main, "main-window-format-done");

  // The report as the Report window saves it.
  const std::string html = AppTest::saveReport(main, app.path("home") + "/report.html");
  EXPECT_TRUE(std::regex_search(html, std::regex("<b>Format</b><br>Completed in \\d+:\\d\\d<br>")))
      << html;
  EXPECT_EQ(html.find("0 bytes transferred"), std::string::npos);
  EXPECT_NE(html.find("2.1 MB transferred"), std::string::npos);
}

// Wipes in one queue are told apart by how they write: the row and the
// question before the start name each one's method, in every language.
TEST_F(WriteConfirmationTest, EachWipeNamesItsMethodInItsRowAndAtStart) {
  open();
  const struct {
    const char* device;
    EWipeMethod method;
    const char* english;
    const char* german;
  } cases[] = {
      {"sdc1", Zero, "Wipe with zeros", "Löschen mit Nullen"},
      {"sdc2", Random, "Wipe with random data", "Löschen mit Zufallsdaten"},
      {"sdc", TwoPassRandom, "Wipe with random data, twice", "Löschen mit Zufallsdaten, zweimal"},
  };
  std::vector<const Operation*> wipes;
  for (const auto& c : cases) {
    auto* wipe = new OperationWipe(identifierOf(c.device));
    wipe->setMethod(c.method);
    wipes.push_back(queue(wipe));
  }
  for (const std::string language : {"en", "de"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    const Question start = questionAtStart("confirm-start-wipes-" + language);
    ASSERT_TRUE(start.asked);
    GuiTest::saveScreenshot(main, "main-window-wipes-" + language);
    for (size_t i = 0; i < wipes.size(); ++i) {
      const std::string name = language == "en" ? cases[i].english : cases[i].german;
      const std::string header = rowLine(wipes[i], "OperationList.Header");
      EXPECT_EQ(header.rfind(name + " · ", 0), 0u) << header;
      EXPECT_NE(start.message.find("• " + name + ": "), std::string::npos) << start.message;
    }
  }
  GuiTest::pumpFor(100);
  EXPECT_FALSE(theController->isOperationRunning());
}

// A backup that did not complete leaves the device's data unsaved: a write
// queued on that device afterwards says so at Start.
TEST_F(WriteConfirmationTest, StartSaysWhenABackupOfTheSameDeviceFailed) {
  open();
  OperationBackup* backup = new OperationBackup(identifierOf("sdc1"));
  // Its folder cannot be made: a file stands in the way.
  writeWholeFile(app.path("home") + "/blocked", "");
  backup->setFileName(app.path("home") + "/blocked/sdc1.img");
  queue(backup);
  EXPECT_FALSE(AppTest::pressStart(*main, wxNO).asked) << "a backup only reads";
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(backup->getStatus().state, Failed);

  queue(new OperationWipe(identifierOf("sdc1")));
  queue(new OperationWipe(identifierOf("sdc2")));
  queue(new OperationFormat(identifierOf("sda1")));
  const Question seen = AppTest::pressStart(*main, wxNO);
  ASSERT_TRUE(seen.asked);
  EXPECT_EQ(seen.message,
            "Everything stored on the devices sdc1, sdc2, sda1 will be lost: "
            "• Wipe with zeros: volume “Data”, 2.1 MB (sdc1), on disk “Fixture Archive”, serial number "
            "FA-2024-0001 mounted at /media/data Its backup failed or was cancelled in this session: its "
            "data is not saved. "
            "• Wipe with zeros: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number "
            "FA-2024-0001 "
            "• Format: volume “sda1”, 2.1 MB (sda1), on disk “Fixture SSD”, no serial number "
            "mounted at / THE RUNNING SYSTEM USES IT (/) "
            "Do you want to start?");
  EXPECT_FALSE(theController->isOperationRunning());
}

// A backup of the device queued before the write runs first in the same
// run, and the write runs only once that one has saved the data: the
// question does not call its data unsaved then, in either language. A
// backup queued after the write does not save it first.
TEST_F(WriteConfirmationTest, StartSaysABackupFailedOnlyWhenNoBackupOfItRunsFirst) {
  open();
  writeWholeFile(app.path("home") + "/blocked", "");
  auto* failed = new OperationBackup(identifierOf("sdc1"));
  failed->setFileName(app.path("home") + "/blocked/sdc1.img");
  queue(failed);
  AppTest::pressStart(*main, wxYES);
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(failed->getStatus().state, Failed);

  const auto backup = [&] {
    auto* made = new OperationBackup(identifierOf("sdc1"));
    made->setFileName(app.path("home") + "/sdc1.img");
    return made;
  };
  const struct {
    const char* language;
    bool backupFirst;
    const char* unsaved;
  } cases[] = {
      {"en", true, "Its backup failed or was cancelled in this session: its data is not saved."},
      {"de", true, "Seine Sicherung ist in dieser Sitzung fehlgeschlagen oder wurde abgebrochen: seine Daten "
                   "sind nicht gesichert."},
      {"en", false, "Its backup failed or was cancelled in this session: its data is not saved."},
  };
  OperationManager& manager = theController->getOperationManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.backupFirst ? " backup first" : " backup after"));
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    while (manager.getOperationCount() > 1) manager.removeOperation(manager.getOperation(1)->getId());
    if (c.backupFirst) queue(backup());
    queue(new OperationWipe(identifierOf("sdc1")));
    if (!c.backupFirst) queue(backup());
    const Question seen = questionAtStart(
        std::string("confirm-start-wipe-after-") + (c.backupFirst ? "a-new-backup-" : "a-failed-backup-") + c.language);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.message.find(c.unsaved) == std::string::npos, c.backupFirst) << seen.message;
    EXPECT_FALSE(theController->isOperationRunning());
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// The opening sentences of a question over writes on some devices and
// backups of others mounted read-write name the device each speaks of, in
// either language: "this device" twice would be two devices.
TEST_F(WriteConfirmationTest, StartNamesTheDeviceEachOpeningSentenceSpeaksOf) {
  open();
  app.diskTool().setMounted(app.devices().node("sdc1"));
  auto* backup = new OperationBackup(identifierOf("sdc1"));
  backup->setFileName(app.path("home") + "/data.img");
  queue(backup);
  queue(new OperationWipe(identifierOf("sdc2")));
  const struct {
    const char* language;
    std::string opening;
  } cases[] = {
      {"en",
       "Everything stored on the device sdc2 will be lost. The device sdc1 is mounted read-write: what is "
       "written to it during the backup can leave the image inconsistent. Unmount it first for a consistent "
       "image. • Back up to an image file: volume “Data”"},
      {"de",
       "Alles, was auf dem Gerät sdc2 gespeichert ist, geht verloren. Das Gerät sdc1 ist mit Schreibzugriff "
       "eingehängt: was während der Sicherung darauf geschrieben wird, kann das Abbild unbrauchbar machen. "
       "Hängen Sie es vorher aus, um ein konsistentes Abbild zu erhalten. • Sicherung in eine Abbilddatei: "
       "Volume „Data“"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-backup-and-wipe-of-two-devices-") + c.language);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.message.rfind(c.opening, 0), 0u) << seen.message;
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_FALSE(theController->isOperationRunning());
}

// Only the last backup of a device that ended counts: once a later backup
// of it completed, its data is saved, and the question no longer says that
// it is not; a backup that fails after that one is said again.
TEST_F(WriteConfirmationTest, StartSaysABackupFailedOnlyUntilALaterOneCompleted) {
  open();
  writeWholeFile(app.path("home") + "/blocked", "");
  const auto backupInto = [&](const std::string& file) {
    auto* backup = new OperationBackup(identifierOf("sdc1"));
    backup->setFileName(app.path("home") + "/" + file);
    queue(backup);
    AppTest::pressStart(*main, wxYES);
    EXPECT_TRUE(runToEnd());
    return backup;
  };
  const std::string failed = "Its backup failed or was cancelled in this session: its data is not saved.";
  const struct {
    const char* image;
    EOperationState state;
    bool said;
    const char* screenshot;
  } steps[] = {{"blocked/first.img", Failed, true, nullptr},
               {"second.img", Completed, false, "confirm-start-after-a-backup-completed"},
               {"blocked/third.img", Failed, true, nullptr}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.image);
    ASSERT_EQ(backupInto(step.image)->getStatus().state, step.state);
    Operation* wipe = queue(new OperationWipe(identifierOf("sdc1")));
    const Question seen = questionAtStart(step.screenshot != nullptr ? step.screenshot : "");
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.message.find(failed) != std::string::npos, step.said) << seen.message;
    EXPECT_FALSE(theController->isOperationRunning());
    theController->getOperationManager().removeOperation(wipe->getId());
  }
}

// A backup that failed is one of the medium it was queued for. Once a
// partition table written anew has put another partition at its device's
// node, a write queued for that one is not said to lose data a backup failed
// to save; one queued for the medium backed up, back in its place, is.
TEST_F(WriteConfirmationTest, StartSaysABackupFailedOnlyOfTheMediumItWasQueuedFor) {
  moveTo("sdc2", 6144, "PTWO");
  app.controller()->updateDevices();
  open();
  auto* backup = new OperationBackup(identifierOf("sdc2"));
  backup->setFileName(app.path("home") + "/ptwo.img");
  queue(backup);
  moveTo("sdc2", 2048, "PTHREE");
  AppTest::pressStart(*main, wxYES);
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(backup->getStatus().state, Failed);
  ASSERT_EQ(backup->getStatus().result, resNotReady);
  const std::string unsaved = "Its backup failed or was cancelled in this session: its data is not saved.";
  const struct {
    uint64_t sector;
    const char* label;
    bool said;
  } cases[] = {{2048, "PTHREE", false}, {6144, "PTWO", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    moveTo("sdc2", c.sector, c.label);
    Operation* wipe = queue(new OperationWipe(identifierOf("sdc2")));
    const Question seen = AppTest::pressStart(*main, wxNO);
    ASSERT_TRUE(seen.asked);
    EXPECT_NE(seen.message.find(std::string("• Wipe with zeros: volume “") + c.label + "”"), std::string::npos)
        << seen.message;
    EXPECT_EQ(seen.message.find(unsaved) != std::string::npos, c.said) << seen.message;
    theController->getOperationManager().removeOperation(wipe->getId());
  }
  EXPECT_FALSE(theController->isOperationRunning());
}

// A write that will not run, because another medium took its device's node
// since it was queued (a partition table written anew moved the partition)
// or because its device is gone (the stick was pulled), is named as it was
// queued, and said not to run and why, and nothing else. A device gone
// keeps the whole run from beginning, and a write that would have run waits
// for the next Start: the opening sentences, which speak only of the
// devices that will be written, say that these operations will not run; in
// either language.
TEST_F(WriteConfirmationTest, StartNamesAWriteThatWillNotRunAsItWasQueued) {
  moveTo("sdc2", 6144, "USB");
  app.controller()->updateDevices();
  open();
  queue(new OperationWipe(identifierOf("sdc2")));
  queue(new OperationFormat(identifierOf("sdb1")));
  moveTo("sdc2", 2048, "OTHER");
  app.devices().removeDisk("sdb");
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sdb1") == nullptr; }));
  const std::string moved =
      "• Wipe with zeros: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number FA-2024-0001 the "
      "medium in sdc2 changed since it was queued: it starts at 1.0 MB on its disk now, 3.1 MB then; it will not "
      "run on the medium there now";
  const std::string gone =
      "• Format: volume “sdb1”, 2.0 MB (sdb1), on disk “Fixture Stick”, no serial number the device is no longer "
      "present; it will not run, and the run stops before it begins";
  const struct {
    const char* language;
    bool withAWriteThatRuns;
    std::string caption, message;
  } cases[] = {
      {"en", false, "Start anyway?", "These operations will not run: " + moved + " " + gone + " Do you want to start?"},
      {"de", false, "Trotzdem starten?",
       "Diese Vorgänge laufen nicht: • Löschen mit Nullen: Volume „USB“, 1,0 MB (sdc2), auf Datenträger „Fixture "
       "Archive“, Seriennummer FA-2024-0001 das Medium in sdc2 hat sich geändert, seit der Vorgang eingereiht "
       "wurde: es beginnt jetzt bei 1,0 MB seines Datenträgers, damals bei 3,1 MB; auf dem Medium, das jetzt dort "
       "ist, läuft der Vorgang nicht • Formatieren: Volume „sdb1“, 2,0 MB (sdb1), auf Datenträger „Fixture "
       "Stick“, ohne Seriennummer das Gerät ist nicht mehr vorhanden; der Vorgang läuft nicht, und der Lauf hält "
       "an, bevor er beginnt Möchten Sie starten?"},
      {"en", true, "Start anyway?",
       "These operations will not run: " + moved + " " + gone +
           " • Wipe with zeros: volume “Data”, 2.1 MB (sdc1), on disk “Fixture Archive”, serial number "
           "FA-2024-0001 it waits for the next Start Do you want to start?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.withAWriteThatRuns ? " with a write that runs" : ""));
    if (c.withAWriteThatRuns) queue(new OperationWipe(identifierOf("sdc1")));
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-will-not-run-") + c.language +
                                          (c.withAWriteThatRuns ? "-beside-a-write" : ""));
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.message, c.message);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_FALSE(theController->isOperationRunning());
}

// Start asks each queued device as the run will find it, not as the list
// read it last: with no Rescan since another card went into the reader, a
// partition table written anew moved a partition, or a stick was pulled,
// it says that the wipe queued for it will not run and why, in either
// language, and calls nothing lost. After Yes the wipe writes nothing, and
// its row says why as Start did.
TEST_F(WriteConfirmationTest, StartAsksEachDeviceAsTheRunWillFindItNotAsLastListed) {
  moveTo("sdc2", 6144, "USB");
  app.controller()->updateDevices();
  open();
  const std::string kept(2048 * 512, 'k');
  const struct {
    const char* device;
    std::function<void()> change;
    std::string en, de, row;
  } cases[] = {
      {"mmcblk0", [&] { app.devices().resize("mmcblk0", 131072); },
       "• Wipe with zeros: disk “SD16G”, no serial number, 1.0 MB (mmcblk0) the medium in mmcblk0 changed since "
       "it was queued: 1.0 MB then, 67.1 MB now; it will not run on the medium there now",
       "• Löschen mit Nullen: Datenträger „SD16G“, ohne Seriennummer, 1,0 MB (mmcblk0) das Medium in mmcblk0 hat "
       "sich geändert, seit der Vorgang eingereiht wurde: damals 1,0 MB, jetzt 67,1 MB; auf dem Medium, das jetzt "
       "dort ist, läuft der Vorgang nicht",
       "Did not run: the medium in mmcblk0 changed since it was queued: 1.0 MB then, 67.1 MB now"},
      {"sdc2",
       [&] {
         app.devices().move("sdc2", 2048);
         app.rawDevices().setStart(app.devices().node("sdc2"), 2048 * 512);
       },
       "• Wipe with zeros: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number FA-2024-0001 "
       "the medium in sdc2 changed since it was queued: it starts at 1.0 MB on its disk now, 3.1 MB then; it will "
       "not run on the medium there now",
       "• Löschen mit Nullen: Volume „USB“, 1,0 MB (sdc2), auf Datenträger „Fixture Archive“, Seriennummer "
       "FA-2024-0001 das Medium in sdc2 hat sich geändert, seit der Vorgang eingereiht wurde: es beginnt jetzt "
       "bei 1,0 MB seines Datenträgers, damals bei 3,1 MB; auf dem Medium, das jetzt dort ist, läuft der Vorgang "
       "nicht",
       "Did not run: the medium in sdc2 changed since it was queued: it starts at 1.0 MB on its disk now, 3.1 MB then"},
      {"sdb1",
       [&] {
         app.devices().removeDisk("sdb");
         std::filesystem::remove(app.devices().node("sdb"));
         std::filesystem::remove(app.devices().node("sdb1"));
       },
       "• Wipe with zeros: volume “sdb1”, 2.0 MB (sdb1), on disk “Fixture Stick”, no serial number the device "
       "cannot be opened: not found; it will not run",
       "• Löschen mit Nullen: Volume „sdb1“, 2,0 MB (sdb1), auf Datenträger „Fixture Stick“, ohne Seriennummer das "
       "Gerät lässt sich nicht öffnen: nicht gefunden; der Vorgang läuft nicht",
       "Did not run: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string node = app.devices().node(c.device);
    writeWholeFile(node, kept);
    Operation* wipe = queue(new OperationWipe(identifierOf(c.device)));
    c.change();
    for (const char* language : {"en", "de"}) {
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
      const bool en = std::string(language) == "en";
      const Question seen = questionAtStart(std::string("confirm-start-changed-since-listed-") + c.device + "-" +
                                            language);
      EXPECT_EQ(seen.message, en ? "This operation will not run: " + c.en + " Do you want to start?"
                                 : "Dieser Vorgang läuft nicht: " + c.de + " Möchten Sie starten?");
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
    AppTest::pressStart(*main, wxYES);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(wipe->getStatus().state, Failed);
    EXPECT_EQ(describeOperation(*wipe).status, c.row);
    if (std::filesystem::exists(node)) {
      EXPECT_EQ(readWholeFile(node).compare(0, kept.size(), kept), 0) << "written";
    }
  }
}

// Where no asking program may run, no device can be checked before the
// start: Start says so of each operation (a wipe, a backup, a format
// behind it), with the file that may not run and why, in either language,
// and after Yes nothing of it runs, even though the devices themselves
// would open: nothing is written, no node opened, no image made. The rows,
// tooltips and ends in the log of the wipe and the backup say why as Start
// did, not that access was denied; the format the refused backup left
// waiting says that the backup was refused, not that it failed.
TEST_F(WriteConfirmationTest, StartRefusesWhatItCannotCheckWhereNoAskerMayRunAndSaysWhy) {
  open();
  app.rawDevices().setAskingProgram(Platform::AskingProgramFile::refuse(
      "/opt/qiv/libexec/qiv/qiv-ask", Platform::arWritable, "/opt/qiv/libexec"));
  const std::string node = app.devices().node("sdc2");
  const std::string kept(2048 * 512, 'k');
  writeWholeFile(node, kept);
  Operation* wipe = queue(new OperationWipe(identifierOf("sdc2")));
  auto* backup = new OperationBackup(identifierOf("sdb1"));
  const std::string image = app.path("home") + "/stick.img";
  backup->setFileName(image);
  queue(backup);
  Operation* format = queue(new OperationFormat(identifierOf("mmcblk0p1")));
  const struct {
    const char* language;
    std::string message;
  } questions[] = {
      {"en",
       "These operations will not run: "
       "• Wipe with zeros: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number FA-2024-0001 it "
       "cannot be checked, since the program that reads the disks may not run (/opt/qiv/libexec: another user may "
       "change it); it will not run "
       "• Back up to an image file: volume “sdb1”, 2.0 MB (sdb1), on disk “Fixture Stick”, no serial number it "
       "cannot be checked, since the program that reads the disks may not run (/opt/qiv/libexec: another user may "
       "change it); it will not run, and the run stops with it "
       "• Format: volume “mmcblk0p1”, 1.0 MB (mmcblk0p1), on disk “SD16G”, no serial number it cannot be checked, "
       "since the program that reads the disks may not run (/opt/qiv/libexec: another user may change it); it will "
       "not run "
       "Do you want to start?"},
      {"de",
       "Diese Vorgänge laufen nicht: "
       "• Löschen mit Nullen: Volume „USB“, 1,0 MB (sdc2), auf Datenträger „Fixture Archive“, Seriennummer "
       "FA-2024-0001 es lässt sich nicht prüfen, da das Programm, das die Datenträger liest, nicht laufen darf "
       "(/opt/qiv/libexec: ein anderer Benutzer darf es ändern); der Vorgang läuft nicht "
       "• Sicherung in eine Abbilddatei: Volume „sdb1“, 2,0 MB (sdb1), auf Datenträger „Fixture Stick“, ohne "
       "Seriennummer es lässt sich nicht prüfen, da das Programm, das die Datenträger liest, nicht laufen darf "
       "(/opt/qiv/libexec: ein anderer Benutzer darf es ändern); der Vorgang läuft nicht, und der Lauf hält mit "
       "ihm an "
       "• Formatieren: Volume „mmcblk0p1“, 1,0 MB (mmcblk0p1), auf Datenträger „SD16G“, ohne Seriennummer es "
       "lässt sich nicht prüfen, da das Programm, das die Datenträger liest, nicht laufen darf (/opt/qiv/libexec: "
       "ein anderer Benutzer darf es ändern); der Vorgang läuft nicht "
       "Möchten Sie starten?"},
  };
  for (const auto& c : questions) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(questionAtStart(std::string("confirm-start-no-asker-") + c.language).message, c.message);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  LogTest::ScopedLogCapture log;
  AppTest::pressStart(*main, wxYES);
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(wipe->getStatus().state, Failed);
  ASSERT_EQ(backup->getStatus().state, Failed);
  ASSERT_EQ(format->getStatus().state, Pending);
  EXPECT_EQ(readWholeFile(node), kept) << "written";
  EXPECT_FALSE(std::filesystem::exists(image));
  for (const char* device : {"sdc2", "sdb1", "mmcblk0p1"}) {
    for (const std::string& call : app.rawDevices().getCalls()) {
      EXPECT_EQ(call.find(app.devices().node(device)), std::string::npos) << call;
    }
  }
  const struct {
    const char* language;
    std::string refused, waiting;
  } texts[] = {
      {"en",
       "Did not run: its device could not be checked at Start, since the program that reads the disks may not run "
       "(/opt/qiv/libexec: another user may change it)",
       "Waiting to start: the run stopped when the backup before it was refused at Start: its device could not be "
       "checked; the next Start runs it"},
      {"de",
       "Nicht ausgeführt: sein Gerät ließ sich beim Start nicht prüfen, da das Programm, das die Datenträger liest, "
       "nicht laufen darf (/opt/qiv/libexec: ein anderer Benutzer darf es ändern)",
       "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor beim Start abgelehnt wurde: ihr Gerät ließ "
       "sich nicht prüfen; der nächste Start führt ihn aus"},
  };
  // The ends in the log, in the language of the run.
  for (const Operation* refused : {wipe, static_cast<Operation*>(backup)}) {
    std::vector<std::string> ends;
    for (const LogTest::CapturedRecord& record : log.records()) {
      if (record.message.rfind("Ended ", 0) == 0 && record.message.find(refused->getId()) != std::string::npos) {
        ends.push_back(record.message.substr(record.message.find("): ") + 3));
      }
    }
    EXPECT_EQ(ends, std::vector<std::string>{texts[0].refused});
  }
  const std::pair<const Operation*, int> rows[] = {{wipe, 0}, {backup, 1}, {format, 2}};
  for (const auto& c : texts) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    for (const auto& [operation, row] : rows) {
      const OperationTexts said = describeOperation(*operation);
      const std::string& expected = operation == format ? c.waiting : c.refused;
      EXPECT_EQ(said.status, expected);
      EXPECT_EQ(said.fullStatus, expected);
      EXPECT_EQ(AppTest::queueToolTip(*main, row), said.toolTip());
    }
    main->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-no-asker-refused-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A backup Start refused did not fail, nor was it cancelled: it never ran.
// A wipe of another device that the run it stopped leaves waiting says that
// the backup was refused, and why; so does the wipe of the backup's device
// behind it that it ended, in its end in the log too, whose data was not
// saved since the backup did not run; once what refused it has gone,
// Start's next question says of a wipe of the backup's device that its
// backup was refused, and why, so that its data is not saved; in either
// language. For a node that was not the listed device, and for a device
// that could not be checked, no asking program being allowed to run.
TEST_F(WriteConfirmationTest, ABackupStartRefusedIsSaidToHaveBeenRefusedAndWhyNotToHaveFailed) {
  open();
  const std::string node = app.devices().node("sdb1");
  const struct {
    const char* name;
    std::function<void(bool)> refuse;
    std::string en, de;
  } cases[] = {
      {"not the device", [&](bool refused) { app.rawDevices().setNotTheDevice(node, refused); },
       "its device was no longer the listed device", "ihr Gerät war nicht mehr das Gerät der Liste"},
      {"no asker",
       [&](bool refused) {
         app.rawDevices().setAskingProgram(refused ? Platform::AskingProgramFile::refuse(
                                                         "/opt/qiv/libexec/qiv/qiv-ask", Platform::arWritable,
                                                         "/opt/qiv/libexec")
                                                   : nullptr);
       },
       "its device could not be checked", "ihr Gerät ließ sich nicht prüfen"},
  };
  OperationManager& manager = theController->getOperationManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.refuse(true);
    auto* backup = new OperationBackup(identifierOf("sdb1"));
    backup->setFileName(app.path("home") + "/stick.img");
    queue(backup);
    Operation* ended = queue(new OperationWipe(identifierOf("sdb1")));
    Operation* waiting = queue(new OperationWipe(identifierOf("sdc2")));
    LogTest::ScopedLogCapture log;
    AppTest::pressStart(*main, wxYES);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(backup->getStatus().state, Failed);
    ASSERT_EQ(ended->getStatus().state, Failed);
    ASSERT_EQ(waiting->getStatus().state, Pending);
    const struct {
      const char* language;
      std::string waits, notSaved, unsaved;
    } texts[] = {
        {"en",
         "Waiting to start: the run stopped when the backup before it was refused at Start: " + c.en +
             "; the next Start runs it",
         "Cancelled before it started: the backup of its device before it was refused at Start: " + c.en +
             "; it did not run, so its data is not saved",
         "Its backup was refused at Start in this session: " + c.en + ". It did not run: its data is not saved."},
        {"de",
         "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor beim Start abgelehnt wurde: " + c.de +
             "; der nächste Start führt ihn aus",
         "Abgebrochen vor dem Start: die Sicherung seines Geräts davor wurde beim Start abgelehnt: " + c.de +
             "; sie lief nicht, seine Daten sind also nicht gesichert",
         "Seine Sicherung wurde in dieser Sitzung beim Start abgelehnt: " + c.de +
             ". Sie lief nicht: seine Daten sind nicht gesichert."},
    };
    // Its end in the log, in the language of the run.
    std::vector<std::string> ends;
    for (const LogTest::CapturedRecord& record : log.records()) {
      if (record.message.rfind("Ended " + ended->getId(), 0) == 0) {
        ends.push_back(record.message.substr(record.message.find("): ") + 3));
      }
    }
    EXPECT_EQ(ends, std::vector<std::string>{texts[0].notSaved});
    for (const auto& t : texts) {
      SCOPED_TRACE(t.language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(t.language));
      const OperationTexts said = describeOperation(*waiting);
      EXPECT_EQ(said.status, t.waits);
      EXPECT_EQ(said.fullStatus, t.waits);
      EXPECT_EQ(describeOperation(*ended).fullStatus, t.notSaved);
    }
    c.refuse(false);
    manager.removeOperation(waiting->getId());
    queue(new OperationWipe(identifierOf("sdb1")));
    for (const auto& t : texts) {
      SCOPED_TRACE(t.language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(t.language));
      const Question seen = questionAtStart();
      ASSERT_TRUE(seen.asked);
      EXPECT_NE(seen.message.find(t.unsaved), std::string::npos) << seen.message;
      EXPECT_EQ(seen.message.find(t.language == std::string("en") ? "failed" : "fehlgeschlagen"), std::string::npos)
          << seen.message;
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
    EXPECT_FALSE(theController->isOperationRunning());
    while (manager.getOperationCount() > 0) manager.removeOperation(manager.getOperation(0)->getId());
  }
}

// An operation that will not run and stops the run there (a backup, whose
// failure ends the run, of a partition a table written anew moved since it
// was queued) is named, and said to stop the run; what the run then leaves
// for the next Start is named and said to wait, not to be erased; a read
// that will not run is named too, in either language. After Yes the run
// stops there: nothing after it runs, and the volume it spared holds what
// it held.
TEST_F(WriteConfirmationTest, StartNamesWhatWillNotRunAndWhatTheRunThenLeavesWaiting) {
  moveTo("sdc2", 6144, "PONE");
  app.controller()->updateDevices();
  open();
  Operation* read = queue(new OperationDiagnosticSequentialRead(identifierOf("mmcblk0")));
  auto* backup = new OperationBackup(identifierOf("sdc2"));
  backup->setFileName(app.path("home") + "/pone.img");
  queue(backup);
  Operation* wipe = queue(new OperationWipe(identifierOf("sdc1")));
  const std::string kept(4096 * 512, 'k');
  writeWholeFile(app.devices().node("sdc1"), kept);
  app.devices().resize("mmcblk0", 131072);
  moveTo("sdc2", 2048, "OTHER");
  const struct {
    const char* language;
    std::string caption, message;
  } cases[] = {
      {"en", "Start anyway?",
       "These operations will not run: "
       "• Sequential read test: disk “SD16G”, no serial number, 1.0 MB (mmcblk0) the medium in mmcblk0 changed "
       "since it was queued: 1.0 MB then, 67.1 MB now; it will not run on the medium there now "
       "• Back up to an image file: volume “PONE”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number "
       "FA-2024-0001 the medium in sdc2 changed since it was queued: it starts at 1.0 MB on its disk now, 3.1 MB "
       "then; it will not run on the medium there now, and the run stops with it "
       "• Wipe with zeros: volume “Data”, 2.1 MB (sdc1), on disk “Fixture Archive”, serial number FA-2024-0001 "
       "it waits for the next Start "
       "Do you want to start?"},
      {"de", "Trotzdem starten?",
       "Diese Vorgänge laufen nicht: "
       "• Sequenzieller Lesetest: Datenträger „SD16G“, ohne Seriennummer, 1,0 MB (mmcblk0) das Medium in mmcblk0 "
       "hat sich geändert, seit der Vorgang eingereiht wurde: damals 1,0 MB, jetzt 67,1 MB; auf dem Medium, das "
       "jetzt dort ist, läuft der Vorgang nicht "
       "• Sicherung in eine Abbilddatei: Volume „PONE“, 1,0 MB (sdc2), auf Datenträger „Fixture Archive“, "
       "Seriennummer FA-2024-0001 das Medium in sdc2 hat sich geändert, seit der Vorgang eingereiht wurde: es "
       "beginnt jetzt bei 1,0 MB seines Datenträgers, damals bei 3,1 MB; auf dem Medium, das jetzt dort ist, "
       "läuft der Vorgang nicht, und der Lauf hält mit ihm an "
       "• Löschen mit Nullen: Volume „Data“, 2,1 MB (sdc1), auf Datenträger „Fixture Archive“, Seriennummer "
       "FA-2024-0001 der Vorgang wartet auf den nächsten Start "
       "Möchten Sie starten?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-stops-the-run-") + c.language);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.message, c.message);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  AppTest::pressStart(*main, wxYES);
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(read->getStatus().state, Failed);
  EXPECT_EQ(backup->getStatus().state, Failed);
  EXPECT_EQ(backup->getStatus().result, resNotReady);
  EXPECT_EQ(wipe->getStatus().state, Pending);
  EXPECT_TRUE(readWholeFile(app.devices().node("sdc1")) == kept) << "sdc1 was written";
}

// A disk without a partition table whose whole medium holds a file system
// goes by that file system's name at Start too, as a partition's volume
// does; in either language.
TEST_F(WriteConfirmationTest, StartNamesTheVolumeOfADiskWithoutAPartitionTable) {
  app.stop();
  app.devices().addDisk({"sdd", AppTest::DiskSpec::SATA, 8192, false, false, {}, "Fixture Whole"});
  app.devices().format("sdd", "ext4", "BIGSRC");
  app.start()->updateDevices();
  open();
  std::string disk;
  for (int i = 0; i < theController->getPhysicalDeviceCount(); ++i) {
    QivDevice* listed = theController->getPhysicalDevice(i);
    if (listed->getUniquePath() == app.devices().node("sdd")) disk = listed->getIdentifier();
  }
  ASSERT_FALSE(disk.empty());
  queue(new OperationWipe(disk));
  const struct {
    const char* language;
    std::string message;
  } cases[] = {
      {"en",
       "Everything stored on the device sdd will be lost: • Wipe with zeros: disk “Fixture Whole”, no serial "
       "number, 4.2 MB (sdd), holding the volume “BIGSRC” Do you want to start?"},
      {"de",
       "Alles, was auf dem Gerät sdd gespeichert ist, geht verloren: • Löschen mit Nullen: Datenträger „Fixture "
       "Whole“, ohne Seriennummer, 4,2 MB (sdd), mit dem Volume „BIGSRC“ Möchten Sie starten?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-whole-disk-volume-") + c.language);
    EXPECT_EQ(seen.message, c.message);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_FALSE(theController->isOperationRunning());
}

// A backup of a volume mounted read-write copies a file system that may
// change meanwhile: its wizard page and the Start question say so before
// it runs, and its row and report entry afterwards, each naming the folder
// where the volume is mounted. Each asks the mount table at that moment,
// not the list: a volume mounted after the question is still named (by its
// node: the list has no folder for it), one mounted read-only never is.
TEST_F(WriteConfirmationTest, ABackupOfAVolumeMountedReadWriteIsCalledInconsistentBeforeAndAfter) {
  open();
  const std::string data = app.devices().node("sdc1");
  const std::string usb = app.devices().node("sdc2");
  app.diskTool().setMounted(data);
  app.diskTool().setMounted(usb, true);
  const std::string warning = " is mounted read-write: what is written to it during the backup "
                              "can leave the image inconsistent.";

  // The wizard's backup page, for the volume mounted read-write and for the
  // one mounted read-only.
  for (const std::string& kernelName : {std::string("sdc1"), std::string("sdc2")}) {
    SCOPED_TRACE(kernelName);
    WizardControllerRepair controller(device(kernelName));
    std::string footer;
    WizardTest::runWizard(controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(WizardTest::waitForPage(wizard, 0));
      WizardTest::click(wizard.getNextButton());
      ASSERT_TRUE(WizardTest::waitForPage(wizard, 1));
      auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
      ASSERT_NE(page, nullptr);
      footer = AppTest::collapseBlanks(page->getFooterText());
      if (kernelName == "sdc1") GuiTest::saveScreenshot(&wizard, "wizard-backup-mounted-read-write");
      WizardTest::click(wizard.getCancelButton());
    });
    EXPECT_EQ(footer.find("/media/data" + warning) != std::string::npos, kernelName == "sdc1")
        << footer;
    EXPECT_EQ(footer.find(data), std::string::npos) << footer;
  }

  // Start asks for a backup alone, naming the volume and why.
  OperationBackup* backup = new OperationBackup(identifierOf("sdc1"));
  backup->setFileName(app.path("home") + "/data.img");
  queue(backup);
  OperationBackup* readOnly = new OperationBackup(identifierOf("sdc2"));
  readOnly->setFileName(app.path("home") + "/usb.img");
  queue(readOnly);
  Question seen = AppTest::pressStart(*main, wxNO);
  ASSERT_TRUE(seen.asked);
  EXPECT_EQ(seen.caption, "Start the backup?");
  EXPECT_EQ(seen.message,
            "The device sdc1 is mounted read-write: what is written to it during the backup "
            "can leave the image inconsistent. Unmount it first for a consistent image. "
            "• Back up to an image file: volume “Data”, 2.1 MB (sdc1), on disk “Fixture Archive”, "
            "serial number FA-2024-0001 to the image file " + app.path("home") + "/data.img "
            "mounted read-write at /media/data "
            "Do you want to start?");
  GuiTest::pumpFor(50);
  EXPECT_FALSE(theController->isOperationRunning());
  EXPECT_EQ(backup->getStatus().state, Pending);

  // The read-only volume is mounted read-write as its backup starts, after
  // the question.
  struct MountAtStart : OperationManagerEventHandler {
    MountAtStart(Platform::RecordingDiskTool& tool, std::string id, std::string path)
        : tool(tool), id(std::move(id)), path(std::move(path)) {}
    void operationAdded(const std::string&) override {}
    void operationRemoved(const std::string&) override {}
    void operationStatusChanged(const std::string&) override {}
    bool operationFinished(const std::string&) override { return true; }
    // The worker waits for the answer: the tool is not in its hands now.
    bool operationStarted(const std::string& started) override {
      if (started == id) tool.setMounted(path);
      return true;
    }
    void allOperationsFinished() override {}
    Platform::RecordingDiskTool& tool;
    std::string id;
    std::string path;
  } mountAtStart(app.diskTool(), readOnly->getId(), usb);
  theController->getOperationManager().addHandler(&mountAtStart);
  seen = AppTest::pressStart(*main, wxYES);
  EXPECT_TRUE(seen.asked);
  ASSERT_TRUE(runToEnd());
  theController->getOperationManager().removeHandler(&mountAtStart);
  ASSERT_EQ(backup->getStatus().state, Completed);
  ASSERT_EQ(readOnly->getStatus().state, Completed);
  EXPECT_EQ(backup->getStatus().mountedReadWrite, "/media/data");
  EXPECT_EQ(readOnly->getStatus().mountedReadWrite, usb);

  const auto rowStatus = [](const Operation* operation, const char* id) {
    Translation::VariableSet vars;
    operation->getVariables(vars);
    return Utils::toUTF8(theController->translateW(id, vars));
  };
  // The figures first, as in every completed row, then the warning.
  const std::string row = rowStatus(backup, "OperationList.Status");
  EXPECT_EQ(row.rfind("Completed in 0:0", 0), 0u) << row;
  EXPECT_NE(row.find(" transferred ("), std::string::npos) << row;
  EXPECT_EQ(row.substr(std::min(row.size(), row.find("; "))), "; the image may be inconsistent");
  EXPECT_NE(rowStatus(backup, "OperationList.ToolTip")
                .find("; the image may be inconsistent: /media/data was mounted read-write while "
                      "it was read"),
            std::string::npos);
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-backup-mounted-read-write");

  // The report as the Report window saves it.
  const std::string html = AppTest::saveReport(main, app.path("home") + "/report.html");
  for (const std::string& path : {std::string("/media/data"), usb}) {
    EXPECT_NE(html.find("; the image may be inconsistent: " + path +
                        " was mounted read-write while it was read"),
              std::string::npos)
        << html;
  }
}

// A backup onto an image file that is there replaces it once complete:
// Start asks first and names the file, however its path came (here typed
// into the wizard's field, for a volume that is not mounted and so is asked
// nothing else), in either language. No, the default, keeps the old image
// as it was.
TEST_F(WriteConfirmationTest, StartAsksBeforeABackupReplacesAFileThatIsThere) {
  open();
  const std::string image = app.path("home") + "/usb.img";
  writeWholeFile(image, "the old image");
  ASSERT_TRUE(AppTest::selectDevice(*main, identifierOf("sdc2")));
  ASSERT_TRUE(WizardTest::throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 1));
    auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    ASSERT_NE(page, nullptr);
    page->getFileNameText()->SetValue(wxString::FromUTF8(image));
    WizardTest::nextToFinish(wizard);
  }));
  OperationManager& manager = theController->getOperationManager();
  ASSERT_EQ(manager.getOperationCount(), 1);
  const Operation* backup = manager.getOperation(0);
  ASSERT_EQ(backup->getType(), RepairBackup);

  const struct {
    const char* language;
    std::string caption, message;
  } cases[] = {
      {"en", "Start the backup?",
       "This backup replaces an existing file: what the file holds now is lost once the backup is complete. "
       "• Back up to an image file: volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number "
       "FA-2024-0001 replaces the existing file " + image + " Do you want to start?"},
      {"de", "Sicherung starten?",
       "Diese Sicherung ersetzt eine vorhandene Datei: Was die Datei jetzt enthält, geht verloren, sobald die "
       "Sicherung abgeschlossen ist. • Sicherung in eine Abbilddatei: Volume „USB“, 1,0 MB (sdc2), auf Datenträger "
       "„Fixture Archive“, Seriennummer FA-2024-0001 ersetzt die vorhandene Datei " + image +
           " Möchten Sie starten?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-replace-") + c.language);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.message, c.message);
    GuiTest::pumpFor(100);
    EXPECT_FALSE(theController->isOperationRunning());
    EXPECT_EQ(backup->getStatus().state, Pending);
    EXPECT_EQ(readWholeFile(image), "the old image");
  }

  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_TRUE(AppTest::pressStart(*main, wxYES).asked);
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(backup->getStatus().state, Completed);
  EXPECT_TRUE(readWholeFile(image) == readWholeFile(app.devices().node("sdc2")));
}

// The question speaks of one device, and of one operation, in the
// singular: two writes or two backups of one volume are still of one
// device. That backups replace files that are there (or that a backup
// before them in the queue makes) is said after what makes an image
// inconsistent, in the singular for one.
TEST_F(WriteConfirmationTest, StartSpeaksOfOneDeviceInTheSingular) {
  open();
  app.diskTool().setMounted(app.devices().node("sdc1"));
  const auto backupOf = [&](const char* file) {
    auto* backup = new OperationBackup(identifierOf("sdc1"));
    backup->setFileName(app.path("home") + "/" + file);
    return backup;
  };
  // Of the volume that is not mounted, onto a file that is there.
  const auto replacing = [&](const char* file) {
    writeWholeFile(app.path("home") + "/" + file, "old");
    auto* backup = new OperationBackup(identifierOf("sdc2"));
    backup->setFileName(app.path("home") + "/" + file);
    return backup;
  };
  // Of the volume that is not mounted, onto a file no backup made yet.
  const auto intoNew = [&](const char* file) {
    auto* backup = new OperationBackup(identifierOf("sdc2"));
    backup->setFileName(app.path("home") + "/" + file);
    return backup;
  };
  const auto benchmark = [&] {
    auto* write = new OperationBenchmarkSequentialWrite(identifierOf("sdc"));
    write->setMaxMB(1);
    return write;
  };
  const struct {
    std::vector<std::function<Operation*()>> queued;
    std::string opening;
  } cases[] = {
      {{[&] { return new OperationWipe(identifierOf("sdc1")); },
        [&] { return new OperationFormat(identifierOf("sdc1")); }},
       "Everything stored on the device sdc1 will be lost: • Wipe with zeros: volume “Data”"},
      {{[&] { return backupOf("one.img"); }, [&] { return backupOf("two.img"); }},
       "The device sdc1 is mounted read-write: what is written to it during the backup can leave the "
       "image inconsistent. Unmount it first for a consistent image. • Back up to an image file: "},
      {{[&] { return backupOf("one.img"); }, [&] { return replacing("usb.img"); }},
       "The device sdc1 is mounted read-write: what is written to it during the backup can leave the image "
       "inconsistent. Unmount it first for a consistent image. This backup replaces an existing file: what the "
       "file holds now is lost once the backup is complete. • Back up to an image file: "},
      {{[&] { return replacing("usb.img"); }, [&] { return replacing("old.img"); }},
       "These backups replace existing files: what each file holds now is lost once its backup is complete. "
       "• Back up to an image file: "},
      // The second replaces the image the first makes.
      {{[&] { return intoNew("twice.img"); }, [&] { return intoNew("twice.img"); }},
       "A backup replaces the image a backup before it in this run makes: that image is lost once the later "
       "backup is complete. • Back up to an image file: "},
      {{[&] { return backupOf("same.img"); }, [&] { return backupOf("same.img"); }},
       "The device sdc1 is mounted read-write: what is written to it during the backup can leave the image "
       "inconsistent. Unmount it first for a consistent image. A backup replaces the image a backup before it "
       "in this run makes: that image is lost once the later backup is complete. • Back up to an image file: "},
      {{benchmark}, "What is stored where this operation writes will be lost: • Sequential write speed: "},
      {{benchmark, [&] { return new OperationWipe(identifierOf("sdc2")); }},
       "What is stored where these operations write will be lost: • Sequential write speed: "},
      {{[&] { return new OperationWipe(identifierOf("sdc1")); },
        [&] { return new OperationWipe(identifierOf("sdc2")); }},
       "Everything stored on the devices sdc1, sdc2 will be lost: • Wipe with zeros: volume “Data”"},
  };
  OperationManager& manager = theController->getOperationManager();
  for (const auto& c : cases) {
    while (manager.getOperationCount() > 0) manager.removeOperation(manager.getOperation(0)->getId());
    for (const auto& make : c.queued) queue(make());
    const Question seen = AppTest::pressStart(*main, wxNO);
    ASSERT_TRUE(seen.asked) << c.opening;
    EXPECT_EQ(seen.message.rfind(c.opening, 0), 0u) << seen.message;
  }
  EXPECT_FALSE(theController->isOperationRunning());
}

// Two backups onto one image file, however the second path is spelled (a
// doubled slash, "./", "..", a linked folder): the second replaces what the
// first makes, and Start names it as it names a file that is there.
TEST_F(WriteConfirmationTest, StartNamesABackupOntoTheImageOneBeforeItMakesHoweverThePathIsSpelled) {
  open();
  const std::string home = app.path("home");
  ASSERT_EQ(mkdir((home + "/imgs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home + "/imgs/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((home + "/imgs").c_str(), (home + "/linked").c_str()), 0);
  const std::string first = home + "/imgs/new2.img";
  const std::string usb = "volume “USB”, 1.0 MB (sdc2), on disk “Fixture Archive”, serial number FA-2024-0001";
  OperationManager& manager = theController->getOperationManager();
  for (const std::string& second : {home + "/imgs//new2.img", home + "/imgs/./new2.img",
                                    home + "/imgs/sub/../new2.img", home + "/linked/new2.img"}) {
    SCOPED_TRACE(second);
    while (manager.getOperationCount() > 0) manager.removeOperation(manager.getOperation(0)->getId());
    for (const std::string& image : {first, second}) {
      auto* backup = new OperationBackup(identifierOf("sdc2"));
      backup->setFileName(image);
      queue(backup);
    }
    const Question seen = AppTest::pressStart(*main, wxNO);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.caption, "Start the backup?");
    EXPECT_EQ(seen.message,
              "A backup replaces the image a backup before it in this run makes: that image is lost once the "
              "later backup is complete. • Back up to an image file: " + usb +
                  " replaces the image a backup before it in this run makes, " + second + " Do you want to start?");
  }
  // Where the first image's file holds something now, the first backup
  // replaces that file and the second the first one's image: the opening
  // sentences say both.
  {
    const int made = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_NE(made, -1);
    close(made);
    const Question seen = AppTest::pressStart(*main, wxNO);
    EXPECT_EQ(seen.message,
              "This backup replaces an existing file: what the file holds now is lost once the backup is "
              "complete. A backup replaces the image a backup before it in this run makes: that image is lost "
              "once the later backup is complete. • Back up to an image file: " + usb +
                  " replaces the existing file " + first + " • Back up to an image file: " + usb +
                  " replaces the image a backup before it in this run makes, " + home +
                  "/linked/new2.img Do you want to start?");
    ASSERT_EQ(unlink(first.c_str()), 0);
  }
  // In German as in English, with a screenshot of the question.
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  const Question german = questionAtStart("confirm-start-backup-onto-the-image-before-it-de");
  EXPECT_NE(german.message.find(" ersetzt das Abbild, das eine Sicherung davor in diesem Lauf anlegt, " + home +
                                "/linked/new2.img Möchten Sie starten?"),
            std::string::npos)
      << german.message;
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  questionAtStart("confirm-start-backup-onto-the-image-before-it-en");
  // Another name in that folder is another file: nothing to ask.
  while (manager.getOperationCount() > 0) manager.removeOperation(manager.getOperation(0)->getId());
  for (const std::string& image : {first, home + "/linked/new3.img"}) {
    auto* backup = new OperationBackup(identifierOf("sdc2"));
    backup->setFileName(image);
    queue(backup);
  }
  EXPECT_FALSE(AppTest::pressStart(*main, wxNO).asked);
  ASSERT_TRUE(runToEnd());
}

// The question lists what it asks about in the order the run runs it, a
// backup of a volume before the wipe of that volume queued after it, and
// its title counts what it asks about: one backup, several, writes alone,
// or writes and backups.
TEST_F(WriteConfirmationTest, StartListsInTheOrderOfTheRunAndItsTitleCountsWhatItAsks) {
  open();
  app.diskTool().setMounted(app.devices().node("sdc1"));
  const std::string home = app.path("home");
  const auto backup = [&](const std::string& file) {
    auto* made = new OperationBackup(identifierOf("sdc1"));
    made->setFileName(home + "/" + file);
    return made;
  };
  OperationManager& manager = theController->getOperationManager();
  const auto requeue = [&](const std::vector<Operation*>& operations) {
    while (manager.getOperationCount() > 0) manager.removeOperation(manager.getOperation(0)->getId());
    for (Operation* operation : operations) queue(operation);
  };
  requeue({backup("one.img"), backup("two.img"), backup("three.img")});
  Question seen = AppTest::pressStart(*main, wxNO);
  EXPECT_EQ(seen.caption, "Start the backups?");
  requeue({backup("one.img")});
  EXPECT_EQ(AppTest::pressStart(*main, wxNO).caption, "Start the backup?");
  requeue({new OperationWipe(identifierOf("sdc2"))});
  EXPECT_EQ(AppTest::pressStart(*main, wxNO).caption, "Start writing?");

  requeue({backup("data.img"), new OperationWipe(identifierOf("sdc1"))});
  const std::string data = "volume “Data”, 2.1 MB (sdc1), on disk “Fixture Archive”, serial number FA-2024-0001";
  const struct {
    const char* language;
    std::string caption, message;
  } cases[] = {
      {"en", "Start these operations?",
       "Everything stored on the device sdc1 will be lost. The device sdc1 is mounted read-write: what is written "
       "to it during the backup can leave the image inconsistent. Unmount it first for a consistent image. "
       "• Back up to an image file: " + data + " to the image file " + home + "/data.img mounted read-write "
       "at /media/data • Wipe with zeros: " + data + " mounted at /media/data Do you want to start?"},
      {"de", "Diese Vorgänge starten?",
       "Alles, was auf dem Gerät sdc1 gespeichert ist, geht verloren. Das Gerät sdc1 ist mit Schreibzugriff "
       "eingehängt: was während der Sicherung darauf geschrieben wird, kann das Abbild unbrauchbar machen. "
       "Hängen Sie es vorher aus, um ein konsistentes Abbild zu erhalten. • Sicherung in eine Abbilddatei: "
       "Volume „Data“, 2,1 MB (sdc1), auf Datenträger „Fixture Archive“, Seriennummer FA-2024-0001 in die "
       "Abbilddatei " + home + "/data.img mit Schreibzugriff eingehängt unter /media/data • Löschen mit "
       "Nullen: Volume „Data“, 2,1 MB (sdc1), auf Datenträger „Fixture Archive“, Seriennummer FA-2024-0001 "
       "eingehängt unter /media/data Möchten Sie starten?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    seen = questionAtStart(std::string("confirm-start-backup-then-wipe-") + c.language);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.message, c.message);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_FALSE(theController->isOperationRunning());
}

// A volume mounted read-write in another mount namespace only may change
// under its backup as one mounted here does: the wizard's page and Start
// say so before, by its node and a process of that namespace, and its row
// and tooltip after. One mounted read-only there asks nothing.
TEST_F(WriteConfirmationTest, ABackupOfAVolumeMountedReadWriteInAnotherNamespaceIsCalledInconsistent) {
  const Platform::DeviceOpener sleeper(4242, "sleep", "", Platform::hkMountedElsewhere);
  // The list knows it from the watcher of the other namespaces; the window
  // takes that rather than wait for a look at every namespace's table.
  app.devices().mountElsewhere("sdc2", sleeper);
  open();
  const std::string usb = app.devices().node("sdc2");
  // The window takes the watcher's news at its next look, not at once: a
  // run or a wizard started before it would see no mount elsewhere.
  ASSERT_TRUE(GuiTest::pumpUntil([&] {
    std::string name;
    return device("sdc2")->getMountedElsewhere(usb, name) == sleeper.processID;
  }));
  app.diskTool().setMountedElsewhere(usb, sleeper, true);
  auto* readOnly = new OperationBackup(identifierOf("sdc2"));
  readOnly->setFileName(app.path("home") + "/read-only.img");
  queue(readOnly);
  EXPECT_FALSE(AppTest::pressStart(*main, wxNO).asked) << "mounted read-only there";
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(readOnly->getStatus().state, Completed);
  EXPECT_EQ(rowLine(readOnly, "OperationList.Status").find("inconsistent"), std::string::npos);

  app.diskTool().setMountedElsewhere(usb, sleeper);
  // The run's backup looked afresh before it read; the window does not.
  const int looksOfTheRun = app.diskTool().getLooksElsewhere();
  EXPECT_GT(looksOfTheRun, 0);
  std::string footer;
  {
    WizardControllerRepair controller(device("sdc2"));
    WizardTest::runWizard(controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(WizardTest::waitForPage(wizard, 0));
      WizardTest::click(wizard.getNextButton());
      ASSERT_TRUE(WizardTest::waitForPage(wizard, 1));
      auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
      ASSERT_NE(page, nullptr);
      footer = AppTest::collapseBlanks(page->getFooterText());
      GuiTest::saveScreenshot(&wizard, "wizard-backup-mounted-read-write-elsewhere");
      WizardTest::click(wizard.getCancelButton());
    });
  }
  EXPECT_NE(footer.find(usb + " is mounted read-write in another mount namespace (sleep, process 4242): what "
                              "is written to it during the backup can leave the image inconsistent."),
            std::string::npos)
      << footer;

  auto* backup = new OperationBackup(identifierOf("sdc2"));
  backup->setFileName(app.path("home") + "/usb.img");
  queue(backup);
  const struct {
    const char* language;
    std::string caption, message;
  } cases[] = {
      {"en", "Start the backup?",
       "The device sdc2 is mounted read-write: what is written to it during the backup can leave the image "
       "inconsistent. Unmount it first for a consistent image. • Back up to an image file: volume “USB”, "
       "1.0 MB (sdc2), on disk “Fixture Archive”, serial number FA-2024-0001 to the image file " +
           app.path("home") + "/usb.img " + usb +
           " mounted read-write in another mount namespace (sleep, process 4242) Do you want to start?"},
      {"de", "Sicherung starten?",
       "Das Gerät sdc2 ist mit Schreibzugriff eingehängt: was während der Sicherung darauf geschrieben wird, "
       "kann das Abbild unbrauchbar machen. Hängen Sie es vorher aus, um ein konsistentes Abbild zu erhalten. "
       "• Sicherung in eine Abbilddatei: Volume „USB“, 1,0 MB (sdc2), auf Datenträger „Fixture Archive“, "
       "Seriennummer FA-2024-0001 in die Abbilddatei " +
           app.path("home") + "/usb.img " + usb +
           " in einem anderen Einhängenamensraum mit Schreibzugriff eingehängt (sleep, Prozess 4242) "
           "Möchten Sie starten?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const Question seen = questionAtStart(std::string("confirm-start-backup-mounted-elsewhere-") + c.language);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.message, c.message);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_EQ(app.diskTool().getLooksElsewhere(), looksOfTheRun) << "the window looked at every namespace";
  EXPECT_TRUE(AppTest::pressStart(*main, wxYES).asked);
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(backup->getStatus().state, Completed);
  const std::string row = rowLine(backup, "OperationList.Status");
  EXPECT_EQ(row.substr(std::min(row.size(), row.find("; "))), "; the image may be inconsistent");
  EXPECT_NE(rowLine(backup, "OperationList.ToolTip")
                .find("; the image may be inconsistent: " + usb +
                      " was mounted read-write in another mount namespace, that of sleep, process 4242, "
                      "while it was read"),
            std::string::npos);
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-backup-mounted-read-write-elsewhere");
}

// The boxes as the user sees them, in English and in German; Return answers
// No, so a user who only presses Return erases nothing.
TEST_F(WriteConfirmationTest, ScreenshotsOfBothQuestionsInEveryLanguageAndReturnAnswersNo) {
  open();
  Operation* wipe = queue(new OperationWipe(identifierOf("sdc")));
  queue(new OperationFormat(identifierOf("sda1")));
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    Question warning;
    bool endedByReturn = false;
    bool ticked = true;
    {
      QivDevice* target = device("sda");
      ASSERT_NE(target, nullptr);
      WizardControllerRepair controller(target);
      GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
        if (dynamic_cast<QivWizard*>(dialog) != nullptr) return int(wxID_NONE);
        return showThenReturn(warning, endedByReturn, [&](wxDialog* box) {
          GuiTest::saveScreenshot(box, std::string("confirm-erase-system-disk-") + language);
        })(dialog);
      });
      WizardTest::runWizard(controller, [&](QivWizard& wizard) {
        ASSERT_TRUE(WizardTest::waitForPage(wizard, 0));
        auto* page = WizardTest::pageAs<QivWizardPageOperationList>(wizard);
        WizardTest::setTick(page, kWipe, true);
        ticked = page->isOperationChecked(kWipe);
        WizardTest::click(wizard.getCancelButton());
      });
    }
    EXPECT_TRUE(warning.asked);
    EXPECT_TRUE(endedByReturn);
    EXPECT_FALSE(ticked);

    EXPECT_TRUE(questionAtStart(std::string("confirm-start-writes-") + language).asked);
    GuiTest::pumpFor(100);
    EXPECT_FALSE(theController->isOperationRunning());
    EXPECT_EQ(wipe->getStatus().state, Pending);
  }
  EXPECT_NE(AppTest::pressStart(*main, wxNO).message.find("DAS LAUFENDE SYSTEM NUTZT ES (/)"),
            std::string::npos);
}
