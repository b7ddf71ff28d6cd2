// Labels, models and mount paths come from whatever a user plugs in. The
// windows show them as they are or not at all: never turned into a number,
// never cut at a byte that is not UTF-8, never turning the text around them.

#include <gtest/gtest.h>
#include <wx/dc.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/grid.h>
#include <wx/html/htmlwin.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "GridCellRendererDevice.h"
#include "OperationPatternIO.h"
#include "QivMain.h"
#include "QivReport.h"
#include "QivWizard.h"
#include "QivWizardPage.h"
#include "QivWizardPageOperationList.h"
#include "ReportHTMLWindow.h"
#include "TextConversion.h"
#include "WizardControllerRepair.h"
#include "WizardTestSupport.h"

namespace {

enum RepairRow { kWipe = 1 };

// A drawing surface that keeps every text drawn on it, in order, and draws
// onto the memory DC's bitmap as well.
class TextRecordingDC : public wxDC {
 public:
  explicit TextRecordingDC(const wxMemoryDC& target) : wxDC(new Impl(this, target)) {}
  const std::vector<std::string>& texts() const { return static_cast<const Impl*>(GetImpl())->texts; }

 private:
  class Impl : public wxGCDCImpl {
   public:
    Impl(wxDC* owner, const wxMemoryDC& target) : wxGCDCImpl(owner, target) {}
    void DoDrawText(const wxString& text, wxCoord x, wxCoord y) override {
      texts.push_back(text.utf8_string());
      wxGCDCImpl::DoDrawText(text, x, y);
    }
    std::vector<std::string> texts;
  };
};

// The direction marks a window must never show from a medium.
bool holdsDirectionMark(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
      return true;
  }
  return false;
}

// The default fixture disks and the main window over them.
class MediumTextsTest : public testing::Test {
 protected:
  ~MediumTextsTest() override {
    report.reset();
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  void start() {
    app.start()->updateDevices();
    main = new QivMain(nullptr);
    main->Show();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return devices()->GetNumberRows() > 1; }));
  }

  wxGrid* devices() const { return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES)); }

  QivDevice* device(const std::string& kernelName) {
    QivDevice* found = app.disk(kernelName);
    EXPECT_NE(found, nullptr) << kernelName << " is not listed";
    return found;
  }

  // The lines the device list draws in the device's row.
  std::vector<std::string> listLines(const std::string& kernelName) {
    const std::vector<std::string> rows = app.rows();
    const auto row = std::find(rows.begin(), rows.end(), kernelName);
    if (row == rows.end()) return {};
    const wxGridCellRendererPtr installed(devices()->GetDefaultRendererForType(wxGRID_VALUE_STRING));
    auto* renderer = dynamic_cast<GridCellRendererDevice*>(installed.get());
    if (renderer == nullptr) return {};
    const wxRect cell(0, 0, 400, renderer->FItemHeight);
    wxBitmap bitmap(cell.width, cell.height);
    wxMemoryDC target(bitmap);
    TextRecordingDC dc(target);
    const int index = static_cast<int>(row - rows.begin());
    wxGridCellAttr* attr = devices()->GetOrCreateCellAttr(index, 0);
    renderer->Draw(*devices(), *attr, dc, cell, index, 0, false);
    attr->DecRef();
    return dc.texts();
  }

  // The lines of the window's details once the device is selected and the
  // first line reads as expected (or the wait is over).
  std::vector<std::string> details(const std::string& kernelName, const std::string& expectedHeading) {
    QivDevice* target = device(kernelName);
    if (target == nullptr || !AppTest::selectDevice(*main, target->getIdentifier())) return {};
    const auto lines = [&] {
      std::vector<std::string> shown;
      for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) shown.push_back(text->GetLabelText().utf8_string());
      return shown;
    };
    GuiTest::pumpUntil([&] { return !lines().empty() && lines()[0] == expectedHeading; });
    return lines();
  }
  std::string detailsHeading(const std::string& kernelName, const std::string& expected) {
    const std::vector<std::string> lines = details(kernelName, expected);
    return lines.empty() ? std::string() : lines[0];
  }

  // Ticks the wipe in the device's repair wizard: the header of its first
  // page, and the warning the tick asks (answered No).
  struct Wizard {
    std::string header;
    wxString warning;
    // The warning as the user reads it, whatever its line breaks.
    std::string reads() const { return AppTest::collapseBlanks(warning); }
  };
  Wizard tickWipe(const std::string& kernelName, const std::string& screenshot = "") {
    Wizard seen;
    QivDevice* target = device(kernelName);
    if (target == nullptr) return seen;
    WizardControllerRepair controller(target);
    GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
      if (dynamic_cast<QivWizard*>(dialog) != nullptr) return int(wxID_NONE);
      if (auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(wxID_STATIC)))
        seen.warning = text->GetLabelText();
      if (screenshot.empty()) return int(wxNO);
      // Shown for real, for the picture; then No.
      dialog->CallAfter([dialog, screenshot] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        GuiTest::pumpFor(200);
        GuiTest::saveScreenshot(dialog, screenshot);
        dialog->EndModal(wxNO);
      });
      return int(wxID_NONE);
    });
    WizardTest::runWizard(controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(WizardTest::waitForPage(wizard, 0));
      if (auto* page = dynamic_cast<QivWizardPage*>(wizard.getPage()))
        seen.header = page->getHeaderLabel()->GetLabelText().utf8_string();
      WizardTest::setTick(WizardTest::pageAs<QivWizardPageOperationList>(wizard), kWipe, true);
      WizardTest::click(wizard.getCancelButton());
    });
    return seen;
  }

  // The page the Report window shows, once it holds the text.
  std::string reportShowing(const std::string& text) {
    if (!report) {
      report.reset(new QivReport(nullptr, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560),
                                 wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL));
      report->Show();
    }
    const auto page = [&] {
      const wxString* source = report->getHTMLWindow()->GetParser()->GetSource();
      return source != nullptr ? source->utf8_string() : std::string();
    };
    GuiTest::pumpUntil([&] { return page().find(text) != std::string::npos; });
    return page();
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
  std::unique_ptr<QivReport> report;
};

}  // namespace

// A label that starts with U+202E would turn the warning before an erase
// around, so that it names another device; such a label is not shown, and
// the volume goes by its node's name.
TEST_F(MediumTextsTest, ALabelWithADirectionMarkIsNotShown) {
  app.devices().format("sdb1", "vfat", "\xE2\x80\xAE" "atad kcots");
  app.devices().format("sda1", "ext4", "Data\xE2\x81\xA6");
  start();
  const Wizard wizard = tickWipe("sdb1", "confirm-erase-direction-mark-label");
  EXPECT_FALSE(holdsDirectionMark(wizard.warning.ToStdWstring()));
  EXPECT_EQ(wizard.reads(),
            "Wipe writes to the volume “sdb1” (2.0 MB, sdb1) on the disk “Fixture Stick”, mounted "
            "at /media/stick. Everything stored on it will be lost. Do you want to select it?");
  EXPECT_EQ(wizard.header, "Choose what to run on sdb1");
  EXPECT_EQ(listLines("sdb1"), (std::vector<std::string>{"sdb1", "2.0 MB · Removable volume",
                                                         "sdb1 · Mounted at /media/stick"}));
  EXPECT_EQ(listLines("sda1").at(0), "sda1");
  EXPECT_EQ(detailsHeading("sda1", "Volume: sda1"), "Volume: sda1");
}

// The desktop mounts a volume under a folder named after its label, so a
// label refused for a direction mark still reaches the windows through the
// mount path. The path shows each such mark as U+FFFD: the warning before an
// erase and the details still read in order and name where it is mounted.
TEST_F(MediumTextsTest, AMountPathWithADirectionMarkCannotTurnTheTextAround) {
  app.devices().format("sda1", "vfat", "\xE2\x80\xAE" "atad");
  app.devices().mount("sda1", "/media/user/\xE2\x80\xAE" "atad");
  start();
  const Wizard wizard = tickWipe("sda1", "confirm-erase-direction-mark-path");
  EXPECT_FALSE(holdsDirectionMark(wizard.warning.ToStdWstring()));
  EXPECT_EQ(wizard.reads(),
            "Wipe writes to the volume “sda1” (2.1 MB, sda1) on the disk “Fixture SSD”, mounted at "
            "/media/user/\xEF\xBF\xBD" "atad. Everything stored on it will be lost. Do you want to select it?");
  const std::vector<std::string> lines = details("sda1", "Volume: sda1");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "Device: sda1    Mounted at /media/user/\xEF\xBF\xBD" "atad");
  for (const std::string& line : lines) EXPECT_FALSE(holdsDirectionMark(Utils::fromUTF8(line))) << line;
  EXPECT_EQ(listLines("sda1").at(2), "sda1 · Mounted at /media/user/\xEF\xBF\xBD" "atad");
}

// A label may hold a line feed or an escape sequence, and the folder a
// desktop names after it holds them too: the list, the details and the
// warning before an erase show each such character as U+FFFD, on the line
// it belongs to, and name no other folder.
TEST_F(MediumTextsTest, AMountPathWithControlCharactersStaysOnItsLine) {
  app.devices().mount("sda1", "/media/user/new\nline\x1b[2Jgone");
  start();
  const std::string shown = "/media/user/new\xEF\xBF\xBDline\xEF\xBF\xBD[2Jgone";
  const Wizard wizard = tickWipe("sda1", "confirm-erase-control-characters-path");
  EXPECT_EQ(wizard.reads(),
            "Wipe writes to the volume “sda1” (2.1 MB, sda1) on the disk “Fixture SSD”, mounted at " + shown +
                ". Everything stored on it will be lost. Do you want to select it?");
  const std::vector<std::string> lines = details("sda1", "Volume: sda1");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "Device: sda1    Mounted at " + shown);
  EXPECT_EQ(listLines("sda1").at(2), "sda1 · Mounted at " + shown);
  GuiTest::saveScreenshot(main, "main-window-control-characters-path");
}

// What looks like a number is shown as it was typed: in the list, the
// details, the wizard, the warning before an erase and the report.
TEST_F(MediumTextsTest, LabelsAndModelsThatLookLikeNumbersShowAsTyped) {
  const struct {
    const char* kernelName;
    const char* label;
  } volumes[] = {
      {"sdb1", "007"},
      {"mmcblk0p1", "12345678901234567890"},
      {"sda1", "0X10"},
      {"sda2", "1.50"},
  };
  for (const auto& v : volumes) app.devices().format(v.kernelName, "vfat", v.label);
  app.devices().addDisk({"sdc", AppTest::DiskSpec::USB, 4096, true, false, {4000}, "1E3"});
  start();
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.kernelName);
    const std::string label = v.label;
    EXPECT_EQ(listLines(v.kernelName).at(0), label);
    EXPECT_EQ(detailsHeading(v.kernelName, "Volume: " + label), "Volume: " + label);
    const Wizard wizard = tickWipe(v.kernelName);
    EXPECT_EQ(wizard.header, "Choose what to run on " + label);
    EXPECT_NE(wizard.reads().find("Wipe writes to the volume “" + label + "” ("), std::string::npos)
        << wizard.reads();
    theController->getOperationManager().addOperation(
        new OperationDiagnosticSequentialRead(device(v.kernelName)->getIdentifier()));
  }
  EXPECT_EQ(listLines("sdc").at(0), "1E3");
  EXPECT_EQ(tickWipe("sdc").header, "Choose what to run on 1E3");

  ASSERT_TRUE(AppTest::selectDevice(*main, device("sdb1")->getIdentifier()));
  const std::vector<std::string> rows = app.rows();
  devices()->MakeCellVisible(static_cast<int>(std::find(rows.begin(), rows.end(), "sdb1") - rows.begin()), 0);
  GuiTest::pumpFor(300);
  GuiTest::saveScreenshot(main, "main-window-label-007");

  const std::string page = reportShowing("Device: 1.50, ");
  for (const auto& v : volumes)
    EXPECT_NE(page.find(std::string("Device: ") + v.label + ", "), std::string::npos) << v.label << "\n" << page;
}

// A mount path holding a Latin-1 byte shows it as U+FFFD, and the sentences
// after it are still there; so does a computer's name (the network may
// choose it) in the report.
TEST_F(MediumTextsTest, TextThatIsNotUTF8ShowsWithWhatFollowsIt) {
  app.devices().format("sda1", "vfat", "CAFE");
  app.devices().mount("sda1", "/media/user/CAF\xC9");
  start();
  const Wizard wizard = tickWipe("sda1");
  EXPECT_EQ(wizard.reads(),
            "Wipe writes to the volume “CAFE” (2.1 MB, sda1) on the disk “Fixture SSD”, mounted at "
            "/media/user/CAF\xEF\xBF\xBD. Everything stored on it will be lost. Do you want to select it?");
  EXPECT_EQ(listLines("sda1").at(2), "sda1 · Mounted at /media/user/CAF\xEF\xBF\xBD");

  theController->getTranslationManager()->getGlobalVariables().assign("ComputerName", "CAF\xC9");
  theController->getOperationManager().addOperation(
      new OperationDiagnosticSequentialRead(device("sda1")->getIdentifier()));
  const std::string page = reportShowing("Device: CAFE, ");
  EXPECT_NE(page.find(" on CAF\xEF\xBF\xBD</font>"), std::string::npos) << page;
  EXPECT_NE(page.find("Device: CAFE, "), std::string::npos) << page;
}

// A label that is not UTF-8 is the volume's name all the same: a FAT label
// DOS wrote in its code page ("MÜLL" in code page 850) and an ext4 label in
// Latin-1 show U+FFFD for the byte that is not UTF-8, in the list, the
// details, the wizard, the warning before an erase and the report, with
// everything around them, in every language.
TEST_F(MediumTextsTest, ALabelThatIsNotUTF8ShowsWithU_FFFDForTheByte) {
  app.devices().format("sdb1", "vfat", "M\x9ALL");
  app.devices().format("sda1", "ext4", "Caf\xE9");
  start();
  const std::string muell = "M\xEF\xBF\xBDLL", cafe = "Caf\xEF\xBF\xBD";
  EXPECT_EQ(listLines("sdb1"), (std::vector<std::string>{muell, "2.0 MB · Removable volume",
                                                         "sdb1 · Mounted at /media/stick"}));
  EXPECT_EQ(listLines("sda1").at(0), cafe);
  EXPECT_EQ(detailsHeading("sda1", "Volume: " + cafe), "Volume: " + cafe);
  const Wizard wizard = tickWipe("sdb1", "confirm-erase-label-not-utf8-en");
  EXPECT_EQ(wizard.header, "Choose what to run on " + muell);
  EXPECT_EQ(wizard.reads(),
            "Wipe writes to the volume “" + muell + "” (2.0 MB, sdb1) on the disk “Fixture Stick”, mounted "
            "at /media/stick. Everything stored on it will be lost. Do you want to select it?");
  ASSERT_TRUE(AppTest::selectDevice(*main, device("sdb1")->getIdentifier()));
  GuiTest::pumpFor(300);
  GuiTest::saveScreenshot(main, "main-window-label-not-utf8-en");

  theController->getOperationManager().addOperation(
      new OperationDiagnosticSequentialRead(device("sdb1")->getIdentifier()));
  const std::string page = reportShowing("Device: " + muell + ", ");
  EXPECT_NE(page.find("Device: " + muell + ", "), std::string::npos) << page;
  report.reset();

  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(listLines("sdb1").at(0), muell);
  EXPECT_EQ(detailsHeading("sdb1", "Volume: " + muell), "Volume: " + muell);
  const Wizard german = tickWipe("sdb1", "confirm-erase-label-not-utf8-de");
  EXPECT_NE(german.reads().find("„" + muell + "“"), std::string::npos) << german.reads();
  GuiTest::pumpFor(300);
  GuiTest::saveScreenshot(main, "main-window-label-not-utf8-de");
}
