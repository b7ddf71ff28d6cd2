// The windows driven from the keyboard alone, as on a desktop: a window
// manager runs on the display (the program is run with --window-manager) and
// the pointer is parked off the windows, so keys go wherever the keyboard
// focus is and nowhere else.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/html/htmlwin.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
// After the native label, whose header it needs first.
#include <wx/generic/stattextg.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../AppTestSupport.h"
#include "OperationBackupRestore.h"
#include "OperationPatternIO.h"
#include "Process.h"
#include "PushButtonController.h"
#include "QivMain.h"
#include "QivReport.h"
#include "ReportHTMLWindow.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"
#include "SkinStyles.h"
#include "VariableSet.h"

namespace {

class KeyboardTest : public testing::Test {
 protected:
  KeyboardTest() {
    app.devices().addDisk(
        {"sdc", AppTest::DiskSpec::SATA, 4 * 1024 * 1024, false, false, {}, "Fixture Big Disk"});
    app.start();
  }
  ~KeyboardTest() override {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  void SetUp() override {
    if (!GuiTest::WindowManager::started()) GTEST_SKIP() << GuiTest::WindowManager::whyNotStarted();
  }

  // The main window, shown and active, its list filled, the pointer away.
  void open() {
    main = new QivMain(nullptr);
    main->Show();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return devices()->GetNumberRows() > 1; }));
    GuiTest::parkPointer();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->IsActive(); }));
  }

  wxGrid* devices() const { return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES)); }
  wxGrid* operations() const {
    return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_OPERATIONS));
  }
  // The control holding the keyboard: a list counts as itself, not as its
  // cell window.
  static int focusedId() {
    wxWindow* focused = wxWindow::FindFocus();
    if (focused == nullptr) return -1;
    auto* grid = dynamic_cast<wxGrid*>(focused->GetParent());
    if (grid != nullptr && focused == grid->GetGridWindow()) return grid->GetId();
    return focused->GetId();
  }
  // Presses the key and waits until the window has handled it: what it
  // moved, opened or pressed is done.
  void key(int code, int modifiers = wxMOD_NONE) {
    EXPECT_TRUE(GuiTest::typeKeyAndWait(code, modifiers)) << "key " << code << " reached no window";
  }
  // Waits until the main window has the keyboard again after a dialog
  // closed: the window manager done with the dialog (as it lets it go it
  // may move the focus once more) and the window active. A key pressed
  // before goes to whatever held the keyboard last.
  bool keyboardBackInMain() {
    EXPECT_TRUE(GuiTest::WindowManager::caughtUp()) << "the window manager answers";
    return GuiTest::pumpUntil([&] { return main->IsActive(); });
  }
  // Gives the control of the main window the keyboard and waits until it
  // has it.
  void focusInMain(int id) {
    ASSERT_TRUE(keyboardBackInMain()) << "the main window has the keyboard";
    main->FindWindow(id)->SetFocus();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->IsActive() && focusedId() == id; })) << id;
  }
  // Tabs (or shift-tabs) until the control has the keyboard; answers the
  // controls passed on the way, the last one included.
  std::vector<int> tabTo(int id, int modifiers = wxMOD_NONE) {
    std::vector<int> passed;
    for (int step = 0; step < 20 && focusedId() != id; ++step) {
      key(WXK_TAB, modifiers);
      passed.push_back(focusedId());
    }
    return passed;
  }
  std::vector<int> selectedRows() const {
    const wxArrayInt rows = devices()->GetSelectedRows();
    return std::vector<int>(rows.begin(), rows.end());
  }
  // The device the details describe: the one whose lines they show, "" when
  // they show none.
  std::string detailedDevice() const {
    std::vector<wxString> shown;
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren())
      shown.push_back(dynamic_cast<wxStaticText*>(child)->GetLabelText());
    for (int i = 0; i < theController->getDeviceCount(); ++i) {
      QivDevice* device = theController->getDevice(i);
      Translation::VariableSet vars;
      device->getInfo(vars);
      const std::string kind = device->getDeviceClass() == Devices::dcPhysical ? "Physical" : "Logical";
      std::vector<wxString> lines;
      for (int n = 1; n <= 6; ++n)
        lines.push_back(theController->translateW("WindowMain." + kind + "DeviceInfoLine" + std::to_string(n), vars));
      if (lines == shown) return device->getIdentifier();
    }
    return "";
  }
  // Presses the main window's button from the keyboard and runs the steps
  // inside the dialog it opens, once that has the keyboard; a dialog the
  // steps leave open is cancelled. Message windows the steps meet are
  // answered OK and recorded.
  void inDialog(int button, const std::function<void(wxDialog&)>& steps) {
    // A button the toolkit still has off does not take the keyboard.
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->FindWindow(button)->IsEnabled(); }));
    focusInMain(button);
    bool ran = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      if (wxString(dialog->GetClassInfo()->GetClassName()) == "MessageWindow") {
        messages.push_back(dialog->GetTitle());
        return int(wxID_OK);
      }
      dialog->CallAfter([&, dialog] {
        const bool active = GuiTest::pumpUntil([dialog] { return dialog->IsActive(); });
        EXPECT_TRUE(active) << "the dialog has the keyboard";
        if (active) steps(*dialog);
        ran = true;
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      });
      return int(wxID_NONE);
    });
    key(WXK_SPACE);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return ran; }));
  }
  // Pixels of the colour in the band of 3 pixels round the window, on its
  // parent: where a focus ring is drawn.
  static int ringPixels(wxWindow* window, const wxColour& colour) {
    const wxImage parent = GuiTest::captureWindow(window->GetParent());
    const wxRect inner = window->GetRect();
    const wxRect outer = wxRect(inner).Inflate(3);
    int count = 0;
    for (int y = outer.GetTop(); y <= outer.GetBottom(); ++y) {
      for (int x = outer.GetLeft(); x <= outer.GetRight(); ++x) {
        if (inner.Contains(x, y)) continue;
        const wxColour pixel = GuiTest::pixelAt(parent, x, y);
        if (pixel.IsOk() && std::abs(pixel.Red() - colour.Red()) <= 8 && std::abs(pixel.Green() - colour.Green()) <= 8 &&
            std::abs(pixel.Blue() - colour.Blue()) <= 8)
          ++count;
      }
    }
    return count;
  }
  static wxColour focusColour(const char* buttonGroup) {
    return WXUtils::WXPushButtonController::focusColour(*theController->getOEM()->getGroup(buttonGroup));
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
  std::vector<wxString> messages;
};

// A read that goes on until it is cancelled, however fast the machine reads:
// it is still running when the test presses Cancel.
class ReadUntilCancelled : public OperationDiagnosticSequentialRead {
 public:
  using OperationDiagnosticSequentialRead::OperationDiagnosticSequentialRead;
  bool tick(int) override {
    std::this_thread::yield();
    return true;
  }
};

// Records the addresses opened.
struct Opener : Utils::DocumentOpener {
  Opener() { Utils::setDocumentOpener(this); }
  ~Opener() override { Utils::setDocumentOpener(nullptr); }
  bool open(const std::string& file, const std::string&) override {
    opened.push_back(file);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace

// Tab goes through the button bar (skipping what is off), the device list,
// the queue and Start, and round again; Shift+Tab goes back the same way.
TEST_F(KeyboardTest, TabReachesEveryPartOfTheMainWindowInOrder) {
  open();
  theController->getOperationManager().addOperation(
      new OperationDiagnosticSequentialRead(app.disk("sda")->getIdentifier()));
  focusInMain(QivMain::ID_BUTTON_OPTIONS);
  const std::vector<int> forward = {
      QivMain::ID_BUTTON_REPORT,     QivMain::ID_BUTTON_RESCAN,   QivMain::ID_BUTTON_HELP,
      QivMain::ID_BUTTON_ABOUT,      QivMain::ID_BUTTON_EXIT,     QivMain::ID_GRID_DEVICES,
      QivMain::ID_GRID_OPERATIONS,   QivMain::ID_BUTTON_START,    QivMain::ID_BUTTON_OPTIONS};
  std::vector<int> seen;
  for (size_t i = 0; i < forward.size(); ++i) {
    key(WXK_TAB);
    seen.push_back(focusedId());
  }
  EXPECT_EQ(seen, forward);
  EXPECT_TRUE(main->getSelectedDevice().empty()) << "passing the list selects nothing";
  std::vector<int> back;
  for (int i = 0; i < 4; ++i) {
    key(WXK_TAB, wxMOD_SHIFT);
    back.push_back(focusedId());
  }
  EXPECT_EQ(back, (std::vector<int>{QivMain::ID_BUTTON_START, QivMain::ID_GRID_OPERATIONS,
                                    QivMain::ID_GRID_DEVICES, QivMain::ID_BUTTON_EXIT}));
}

// After a click on a row the arrow keys move the selection; they never clear
// it, also at the ends of the list; the details follow.
TEST_F(KeyboardTest, ArrowsMoveTheDeviceSelection) {
  open();
  // A real click on the row under the middle of the list.
  wxWindow* cells = devices()->GetGridWindow();
  const int clicked = devices()->YToRow(cells->GetClientSize().GetHeight() / 2);
  ASSERT_GE(clicked, 1);
  ASSERT_TRUE(GuiTest::click(cells, [&] { return selectedRows() == std::vector<int>{clicked}; }));
  // The click left the pointer on the list: away with it again.
  GuiTest::parkPointer();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->IsActive(); }));
  const struct {
    int key;
    int row;
  } steps[] = {{WXK_DOWN, clicked + 1}, {WXK_DOWN, clicked + 2}, {WXK_UP, clicked + 1}};
  for (const auto& step : steps) {
    key(step.key);
    EXPECT_EQ(selectedRows(), std::vector<int>{step.row}) << step.key;
    EXPECT_EQ(main->getSelectedDevice(), theController->getDevice(step.row)->getIdentifier());
  }
  // Past either end the selection stays on the first or last row.
  const int last = devices()->GetNumberRows() - 1;
  for (int i = 0; i <= last; ++i) key(WXK_UP);
  EXPECT_EQ(selectedRows(), std::vector<int>{0});
  for (int i = 0; i <= last; ++i) key(WXK_DOWN);
  EXPECT_EQ(selectedRows(), std::vector<int>{last});
}

// The list with the keyboard outlines its current row in the skin's colour
// for selected text; a list without it shows no outline.
TEST_F(KeyboardTest, TheListWithTheKeyboardOutlinesItsCurrentRow) {
  open();
  // A row in the queue makes it the next stop after the device list.
  theController->getOperationManager().addOperation(
      new OperationDiagnosticSequentialRead(app.disk("sda")->getIdentifier()));
  ASSERT_TRUE(AppTest::selectDevice(*main, theController->getDevice(0)->getIdentifier()));
  const wxColour outline = theController->getStyleTextColor("DeviceListSelection");
  // The first row's left edge, where no text or icon is drawn.
  const auto outlined = [&] {
    const wxImage cells = GuiTest::captureWindow(devices()->GetGridWindow());
    const int height = devices()->GetRowSize(0);
    return GuiTest::countPixels(cells.GetSubImage(wxRect(0, 0, 2, height)), outline, 8);
  };
  tabTo(QivMain::ID_GRID_DEVICES);
  ASSERT_EQ(focusedId(), QivMain::ID_GRID_DEVICES);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return outlined() > devices()->GetRowSize(0); })) << outlined();
  key(WXK_TAB);
  ASSERT_EQ(focusedId(), QivMain::ID_GRID_OPERATIONS);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return outlined() == 0; })) << outlined();
}

// Space and Enter press the skinned button that has the keyboard, and the
// button shows that it has it: a ring in the skin's highlight colour.
TEST_F(KeyboardTest, SpaceAndEnterPressTheFocusedButtonWhichShowsTheFocus) {
  open();
  wxWindow* about = main->FindWindow(QivMain::ID_BUTTON_ABOUT);
  const wxColour ring = WXUtils::skinColour(
      theController->getOEM()->getValue("UI/Graphics/WindowMain/ButtonAbout/HoverTextColor")->getVariant().getInt());
  focusInMain(QivMain::ID_BUTTON_OPTIONS);
  const int unfocused = GuiTest::countPixels(GuiTest::captureWindow(about), ring, 8);
  tabTo(QivMain::ID_BUTTON_ABOUT);
  ASSERT_EQ(focusedId(), QivMain::ID_BUTTON_ABOUT);
  // Round a 48-pixel picture a 2-pixel ring adds well over 100 pixels.
  const auto ringed = [&] { return GuiTest::countPixels(GuiTest::captureWindow(about), ring, 8); };
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return ringed() > unfocused + 100; })) << ringed() << " " << unfocused;

  GuiTest::ModalAnswer answer(wxID_OK);
  key(WXK_SPACE);
  key(WXK_RETURN);
  ASSERT_EQ(answer.seen().size(), 2u);
  EXPECT_EQ(answer.seen()[0].className, "WindowAbout");
  EXPECT_EQ(answer.seen()[1].className, "WindowAbout");
}

// Escape ends each dialog as its Cancel (or Close) does, and the main window
// has the keyboard again afterwards: the next Tab moves on from the button
// that opened the dialog.
TEST_F(KeyboardTest, EscapeClosesEveryDialogAndTheKeyboardComesBack) {
  open();
  ASSERT_TRUE(AppTest::selectDevice(*main, app.disk("sda")->getIdentifier()));
  const struct {
    int button;
    const char* dialog;
    int next;  // the button after it in the bar
  } cases[] = {
      {QivMain::ID_BUTTON_OPTIONS, "QivOptions", QivMain::ID_BUTTON_DIAGNOSTICS},
      {QivMain::ID_BUTTON_DIAGNOSTICS, "QivWizard", QivMain::ID_BUTTON_BENCHMARK},
      {QivMain::ID_BUTTON_BENCHMARK, "QivWizard", QivMain::ID_BUTTON_REPAIR},
      {QivMain::ID_BUTTON_REPAIR, "QivWizard", QivMain::ID_BUTTON_REPORT},
      {QivMain::ID_BUTTON_REPORT, "QivReport", QivMain::ID_BUTTON_RESCAN},
      {QivMain::ID_BUTTON_ABOUT, "WindowAbout", QivMain::ID_BUTTON_EXIT},
  };
  for (const auto& c : cases) {
    focusInMain(c.button);
    bool shown = false;
    bool closed = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      dialog->CallAfter([&, dialog] {
        shown = GuiTest::pumpUntil([dialog] {
          wxWindow* focused = wxWindow::FindFocus();
          return dialog->IsActive() && focused != nullptr && wxGetTopLevelParent(focused) == dialog;
        });
        GuiTest::typeKey(WXK_ESCAPE);
        closed = GuiTest::pumpUntil([dialog] { return !dialog->IsModal(); });
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      });
      return int(wxID_NONE);
    });
    key(WXK_SPACE);
    ASSERT_EQ(answer.seen().size(), 1u) << c.dialog;
    EXPECT_EQ(answer.seen()[0].className, c.dialog);
    EXPECT_TRUE(shown) << c.dialog << " took the keyboard";
    EXPECT_TRUE(closed) << c.dialog << " closed on Escape";
    EXPECT_TRUE(keyboardBackInMain()) << c.dialog;
    key(WXK_TAB);
    EXPECT_EQ(focusedId(), c.next) << "after " << c.dialog;
  }
  EXPECT_EQ(theController->getOperationManager().getOperationCount(), 0) << "every wizard cancelled";
}

// Start from the keyboard turns Start off: the keyboard goes on to Cancel,
// and from there, once the run has ended, to the device list.
TEST_F(KeyboardTest, TheKeyboardFollowsStartToCancelAndBack) {
  open();
  Operation* slow = new ReadUntilCancelled(app.disk("sdc")->getIdentifier());
  theController->getOperationManager().addOperation(slow);
  focusInMain(QivMain::ID_BUTTON_START);
  key(WXK_SPACE);
  // The run begins once a child has checked the queued device.
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main->isCheckingBeforeStart(); }));
  ASSERT_TRUE(theController->isOperationRunning());
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_BUTTON_CANCEL; }));
  // Cancelled before the worker has begun it, it would not have run at all.
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return slow->getStatus().state == Running; }));
  key(WXK_SPACE);
  // Cancel asks the run to stop and returns: the worker ends it.
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return slow->getStatus().result == resCancelled; }));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }));
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_GRID_DEVICES; }));
  EXPECT_TRUE(main->IsActive());
}

// The Report window from the keyboard alone, in every language: the list has
// the keyboard first and outlines its current row; Space ticks that row and
// the arrows move on; Tab goes on over the tick buttons and the preview to
// Save (which shows its ring), Print and Close and round to the list;
// Shift+Tab goes back the same way; Escape closes the window.
TEST_F(KeyboardTest, TheReportWindowWorksFromTheKeyboard) {
  enum {
    kList = 11007,
    kSelectAll = 11003,
    kSelectNone = 11004,
    kToggle = 11005,
    kPreview = 11006,
    kSave = 11009,
    kPrint = 11010,
    kClose = 11008
  };
  open();
  for (const char* disk : {"sda", "sdc"}) {
    theController->getOperationManager().addOperation(
        new OperationDiagnosticSequentialRead(app.disk(disk)->getIdentifier()));
  }
  const wxColour outline = theController->getStyleTextColor("ReportSelectionListSelection");
  const wxColour ring = WXUtils::skinColour(
      theController->getOEM()->getValue("UI/Graphics/WindowReport/ButtonSave/HoverTextColor")->getVariant().getInt());
  for (const std::string language : {"en", "de"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    focusInMain(QivMain::ID_BUTTON_REPORT);
    bool closed = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      dialog->CallAfter([&, dialog] {
        auto* report = dynamic_cast<QivReport*>(dialog);
        ASSERT_NE(report, nullptr);
        wxGrid* list = report->getSelectionGrid();
        const auto cells = [list] {
          std::vector<std::string> texts;
          for (int row = 0; row < list->GetNumberRows(); ++row)
            texts.push_back(list->GetCellValue(row, 0).utf8_string());
          return texts;
        };
        // Presses the key and waits until the window shows what it must.
        const auto keyUntil = [](int code, int modifiers, const std::function<bool()>& done) {
          GuiTest::typeKey(code, modifiers);
          return GuiTest::pumpUntil(done);
        };
        // The outline at the left edge of the first row, where the row
        // draws nothing of its own.
        const auto outlined = [&] {
          const wxImage cellsImage = GuiTest::captureWindow(list->GetGridWindow());
          return GuiTest::countPixels(cellsImage.GetSubImage(wxRect(0, 0, 2, list->GetRowSize(0))), outline, 8);
        };
        wxWindow* save = dialog->FindWindow(kSave);
        EXPECT_TRUE(GuiTest::pumpUntil([dialog] { return dialog->IsActive(); }));
        EXPECT_TRUE(GuiTest::pumpUntil([] { return focusedId() == kList; })) << "the list has the keyboard at first";
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return outlined() > list->GetRowSize(0); })) << outlined();
        GuiTest::saveScreenshot(dialog, "report-keyboard-row-" + language);
        const int saveUnfocused = GuiTest::countPixels(GuiTest::captureWindow(save), ring, 8);

        EXPECT_TRUE(keyUntil(WXK_SPACE, wxMOD_NONE, [&] { return cells()[0] == "0:off"; }));
        EXPECT_TRUE(keyUntil(WXK_DOWN, wxMOD_NONE, [&] { return list->IsInSelection(1, 0); }));
        EXPECT_TRUE(keyUntil(WXK_SPACE, wxMOD_NONE, [&] { return cells()[1] == "1:off"; }));
        EXPECT_TRUE(keyUntil(WXK_SPACE, wxMOD_NONE, [&] { return cells()[1] == "1:on"; }));
        EXPECT_EQ(cells(), (std::vector<std::string>{"0:off", "1:on"}));

        for (int id : {kSelectAll, kSelectNone, kToggle, kPreview, kSave})
          EXPECT_TRUE(keyUntil(WXK_TAB, wxMOD_NONE, [id] { return focusedId() == id; })) << id;
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return outlined() == 0; }))
            << "no outline while the list has not the keyboard";
        // Round a 32-pixel picture a 2-pixel ring adds well over 50 pixels.
        EXPECT_TRUE(GuiTest::pumpUntil(
            [&] { return GuiTest::countPixels(GuiTest::captureWindow(save), ring, 8) > saveUnfocused + 50; }));
        GuiTest::saveScreenshot(dialog, "report-keyboard-save-" + language);
        for (int id : {kPrint, kClose, kList})
          EXPECT_TRUE(keyUntil(WXK_TAB, wxMOD_NONE, [id] { return focusedId() == id; })) << id;
        for (int id : {kClose, kPrint, kSave, kPreview, kToggle, kSelectNone, kSelectAll, kList})
          EXPECT_TRUE(keyUntil(WXK_TAB, wxMOD_SHIFT, [id] { return focusedId() == id; })) << id;

        closed = keyUntil(WXK_ESCAPE, wxMOD_NONE, [dialog] { return !dialog->IsModal(); });
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      });
      return int(wxID_NONE);
    });
    key(WXK_SPACE);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].className, "QivReport");
    EXPECT_TRUE(closed);
  }
}

// A report longer than its preview is read from the keyboard: Tab reaches
// the preview, which shows a ring while it has the keyboard, and the arrows
// and page keys scroll it.
TEST_F(KeyboardTest, TheReportPreviewScrollsFromTheKeyboard) {
  open();
  for (int i = 0; i < 12; ++i) {
    theController->getOperationManager().addOperation(
        new OperationDiagnosticSequentialRead(app.disk(i % 2 == 0 ? "sda" : "sdc")->getIdentifier()));
  }
  inDialog(QivMain::ID_BUTTON_REPORT, [&](wxDialog& dialog) {
    auto* report = dynamic_cast<QivReport*>(&dialog);
    ASSERT_NE(report, nullptr);
    wxHtmlWindow* preview = report->getHTMLWindow();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !report->isRefreshPending(); }));
    ASSERT_TRUE(GuiTest::pumpUntil([&] {
      return preview->GetVirtualSize().GetHeight() > 2 * preview->GetClientSize().GetHeight();
    })) << "the report is longer than its preview";
    const wxColour ring = focusColour("UI/Graphics/WindowReport/ButtonSave");
    const int unfocused = ringPixels(preview, ring);
    // From the list, where the keyboard starts, over the tick buttons.
    for (int step = 0; step < 10 && wxWindow::FindFocus() != preview; ++step) {
      wxWindow* before = wxWindow::FindFocus();
      GuiTest::typeKey(WXK_TAB);
      GuiTest::pumpUntil([&] { return wxWindow::FindFocus() != before; });
    }
    ASSERT_EQ(wxWindow::FindFocus(), preview);
    // A 2-pixel ring round the preview is far more than 100 pixels.
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return ringPixels(preview, ring) > unfocused + 100; }));
    GuiTest::saveScreenshot(&dialog, "report-preview-focused");
    const struct {
      int key;
      bool down;
    } steps[] = {{WXK_PAGEDOWN, true}, {WXK_DOWN, true}, {WXK_UP, false}, {WXK_PAGEUP, false}};
    for (const auto& step : steps) {
      const int top = preview->GetViewStart().y;
      GuiTest::typeKey(step.key);
      EXPECT_TRUE(GuiTest::pumpUntil([&] {
        const int now = preview->GetViewStart().y;
        return step.down ? now > top : now < top;
      })) << step.key;
    }
    EXPECT_EQ(wxWindow::FindFocus(), preview);
    EXPECT_TRUE(dialog.IsModal()) << "no key ended the window";
  });
}

// Space in the device list selects the row the keyboard is on and keeps it
// selected: the list and the details always name the same device.
TEST_F(KeyboardTest, SpaceInTheDeviceListKeepsListAndDetailsAgreeing) {
  open();
  tabTo(QivMain::ID_GRID_DEVICES);
  ASSERT_EQ(focusedId(), QivMain::ID_GRID_DEVICES);
  ASSERT_TRUE(selectedRows().empty());
  const int first = std::max(0, devices()->GetGridCursorRow());
  const struct {
    int key;
    int row;
  } steps[] = {{WXK_SPACE, first}, {WXK_SPACE, first}, {WXK_DOWN, first + 1}, {WXK_SPACE, first + 1},
               {WXK_SPACE, first + 1}};
  for (const auto& step : steps) {
    key(step.key);
    const std::string device = theController->getDevice(step.row)->getIdentifier();
    EXPECT_EQ(selectedRows(), std::vector<int>{step.row}) << step.key;
    EXPECT_EQ(main->getSelectedDevice(), device) << step.key;
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailedDevice() == device; })) << step.key;
  }
}

// Left and Right have nowhere to go in a list of one column: the selected
// device stays selected, and the list, the details and the buttons that work
// on it go on agreeing.
TEST_F(KeyboardTest, LeftAndRightKeepTheDeviceSelected) {
  open();
  tabTo(QivMain::ID_GRID_DEVICES);
  ASSERT_EQ(focusedId(), QivMain::ID_GRID_DEVICES);
  GuiTest::typeKey(WXK_DOWN);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return selectedRows().size() == 1; }));
  const int row = selectedRows()[0];
  const std::string device = theController->getDevice(row)->getIdentifier();
  wxWindow* diagnostics = main->FindWindow(QivMain::ID_BUTTON_DIAGNOSTICS);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailedDevice() == device && diagnostics->IsEnabled(); }));
  const struct {
    int key;
    int modifiers;
  } keys[] = {{WXK_LEFT, wxMOD_NONE}, {WXK_RIGHT, wxMOD_NONE}, {WXK_LEFT, wxMOD_CONTROL},
              {WXK_RIGHT, wxMOD_SHIFT}};
  for (const auto& k : keys) {
    SCOPED_TRACE(testing::Message() << k.key << " with " << k.modifiers);
    ASSERT_EQ(focusedId(), QivMain::ID_GRID_DEVICES);
    GuiTest::typeKey(k.key, k.modifiers);
    // Keys are handled in turn: once Tab has moved on, the arrow was handled.
    GuiTest::typeKey(WXK_TAB);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return focusedId() != QivMain::ID_GRID_DEVICES; }));
    EXPECT_EQ(selectedRows(), std::vector<int>{row});
    EXPECT_EQ(main->getSelectedDevice(), device);
    EXPECT_EQ(detailedDevice(), device);
    EXPECT_TRUE(diagnostics->IsEnabled());
    GuiTest::typeKey(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_GRID_DEVICES; }));
  }
}

// An empty queue is no stop on the way round; once it holds a row, it is.
TEST_F(KeyboardTest, TabPassesAnEmptyQueue) {
  open();
  const struct {
    bool queued;
    int afterList;  // where Tab goes from the device list
  } cases[] = {{false, QivMain::ID_BUTTON_OPTIONS}, {true, QivMain::ID_GRID_OPERATIONS}};
  for (const auto& c : cases) {
    if (c.queued)
      theController->getOperationManager().addOperation(
          new OperationDiagnosticSequentialRead(app.disk("sda")->getIdentifier()));
    tabTo(QivMain::ID_GRID_DEVICES);
    ASSERT_EQ(focusedId(), QivMain::ID_GRID_DEVICES);
    key(WXK_TAB);
    EXPECT_EQ(focusedId(), c.afterList) << c.queued;
    key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(focusedId(), QivMain::ID_GRID_DEVICES) << c.queued;
  }
}

// Tab reaches the two link lines and the licence of the About window as well
// as Close, which has the keyboard at once; each shows a ring while it has
// the keyboard. Enter or Space opens a link, the page keys scroll the
// licence.
TEST_F(KeyboardTest, AboutsLinksAndLicenceTakeTheKeyboard) {
  open();
  Opener opener;
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    theController->applyLanguage(language);
    opener.opened.clear();
    inDialog(QivMain::ID_BUTTON_ABOUT, [&](wxDialog& about) {
      wxWindow* close = about.FindWindow(11103);
      wxWindow* licence = nullptr;
      ASSERT_TRUE(GuiTest::pumpUntil([&] {
        wxWindow* panel = about.FindWindow(11101);
        licence = panel->GetChildren().empty() ? nullptr : panel->GetChildren().front();
        return licence != nullptr;
      }));
      std::vector<wxWindow*> links;
      for (wxWindow* child : about.GetChildren())
        if (dynamic_cast<wxGenericStaticText*>(child) != nullptr) links.push_back(child);
      ASSERT_EQ(links.size(), 2u);
      EXPECT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == close; })) << "at once";
      const wxColour ring = focusColour("UI/Graphics/WindowAbout/ButtonClose");
      // Each stop in turn, the licence framed by its panel; round to Close.
      const std::pair<wxWindow*, wxWindow*> stops[] = {
          {links[0], links[0]}, {links[1], links[1]}, {licence, licence->GetParent()}, {close, nullptr}};
      for (const auto& [stop, frame] : stops) {
        const int before = frame != nullptr ? ringPixels(frame, ring) : 0;
        key(WXK_TAB);
        ASSERT_EQ(wxWindow::FindFocus(), stop);
        if (frame == nullptr) continue;
        // A 2-pixel ring round even the shortest line is well over 100 pixels.
        EXPECT_TRUE(GuiTest::pumpUntil([&, frame = frame] { return ringPixels(frame, ring) > before + 100; }))
            << ringPixels(frame, ring) << " " << before;
        if (stop == links[0]) {
          EXPECT_FALSE(GuiTest::saveScreenshot(&about, std::string("about-link-focused-") + language).empty());
        }
      }
      links[0]->SetFocus();
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == links[0]; }));
      key(WXK_RETURN);
      key(WXK_TAB);
      key(WXK_SPACE);
      EXPECT_EQ(opener.opened, (std::vector<std::string>{theController->translate("WindowAbout.ClickWebURL"),
                                                         theController->translate("WindowAbout.ClickEMailURL")}));
      auto* view = dynamic_cast<wxHtmlWindow*>(licence);
      ASSERT_NE(view, nullptr);
      view->SetFocus();
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == view; }));
      const int top = view->GetViewStart().y;
      key(WXK_PAGEDOWN);
      EXPECT_TRUE(GuiTest::pumpUntil([&] { return view->GetViewStart().y > top; }));
      EXPECT_TRUE(about.IsModal()) << "no key ended the dialog";
    });
  }
}

// A wizard opened with the pointer shows at once which control has the
// keyboard: the first one of its page, drawn otherwise than without it. (The
// toolkit hides the focus of a window no key was pressed in, and a dialog
// takes that over from the window below.)
TEST_F(KeyboardTest, AWizardShowsTheKeyboardAtOnce) {
  open();
  ASSERT_TRUE(AppTest::selectDevice(*main, app.disk("sda")->getIdentifier()));
  wxWindow* button = main->FindWindow(QivMain::ID_BUTTON_DIAGNOSTICS);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return button->IsEnabled(); }));
  // The first box of the page takes the keyboard; drawn with it, it must look
  // otherwise than without it, and no key is pressed all the while.
  bool startedOnTheBox = false;
  bool drawnWithTheKeyboard = false;
  const auto look = [&](QivWizard& wizard) {
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.IsActive() && wizard.getPage() != nullptr; }));
    wxCheckBox* first = nullptr;
    startedOnTheBox = GuiTest::pumpUntil([&] { return (first = dynamic_cast<wxCheckBox*>(wxWindow::FindFocus())) != nullptr; });
    ASSERT_TRUE(startedOnTheBox);
    EXPECT_TRUE(wizard.getPage()->IsDescendant(first));
    // The toolkit draws the focus frame just outside the box, on its panel,
    // where nothing else is drawn (inside, the box may still be moving from
    // one look to another).
    const wxRect box = first->GetRect();
    const wxRect around = wxRect(box).Inflate(3);
    const auto picture = [&] { return GuiTest::captureWindow(first->GetParent()).GetSubImage(around); };
    wizard.getCancelButton()->SetFocus();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == wizard.getCancelButton(); }));
    const wxImage without = picture();
    first->SetFocus();
    drawnWithTheKeyboard = GuiTest::pumpUntil([&] {
      const wxImage with = picture();
      if (with.GetSize() != without.GetSize()) return false;
      int differing = 0;
      for (int y = 0; y < with.GetHeight(); ++y) {
        for (int x = 0; x < with.GetWidth(); ++x) {
          if (box.Contains(around.GetPosition() + wxPoint(x, y))) continue;
          differing += GuiTest::pixelAt(with, x, y) != GuiTest::pixelAt(without, x, y);
        }
      }
      // A dotted frame round the box and its text.
      return differing > 100;
    });
  };
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    dialog->CallAfter([&, dialog] {
      if (auto* wizard = dynamic_cast<QivWizard*>(dialog)) look(*wizard);
      dialog->EndModal(wxID_CANCEL);
    });
    return int(wxID_NONE);
  });
  // What a click on the button sends; no key has been pressed in the window.
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(startedOnTheBox);
  EXPECT_TRUE(drawnWithTheKeyboard) << "the box with the keyboard looks as it does without it";
}

// The benchmark's sliders, reached with Tab, show a ring in the colour of
// the wizard's button ring while they have the keyboard.
TEST_F(KeyboardTest, ASliderWithTheKeyboardShowsARing) {
  open();
  ASSERT_TRUE(AppTest::selectDevice(*main, app.disk("sda")->getIdentifier()));
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    theController->applyLanguage(language);
    inDialog(QivMain::ID_BUTTON_BENCHMARK, [&](wxDialog& dialog) {
      ASSERT_NE(dynamic_cast<QivWizard*>(&dialog), nullptr);
      auto& wizard = static_cast<QivWizard&>(dialog);
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.getPage() != nullptr && !wizard.isPagePending(); }));
      // Page 0 ticks the reading benchmarks: Next goes to the first one's settings.
      wizard.getNextButton()->SetFocus();
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == wizard.getNextButton(); }));
      key(WXK_SPACE);
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.getPageIndex() == 1 && !wizard.isPagePending(); }));
      std::vector<wxSlider*> sliders;
      for (wxWindow* child : wizard.getPage()->GetChildren().front()->GetChildren())
        for (wxWindow* control : child->GetChildren())
          if (auto* slider = dynamic_cast<wxSlider*>(control)) sliders.push_back(slider);
      ASSERT_EQ(sliders.size(), 3u);
      const wxColour ring = focusColour("UI/Graphics/Wizard/ButtonNext");
      for (wxSlider* slider : sliders) {
        const int before = ringPixels(slider, ring);
        for (int step = 0; step < 10 && wxWindow::FindFocus() != slider; ++step) key(WXK_TAB);
        ASSERT_EQ(wxWindow::FindFocus(), slider);
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return ringPixels(slider, ring) > before + 100; }))
            << ringPixels(slider, ring) << " " << before;
        if (slider == sliders[0]) {
          EXPECT_FALSE(GuiTest::saveScreenshot(&wizard, std::string("wizard-slider-focused-") + language).empty());
        }
      }
    });
  }
}

// A path typed into the image field of the repair wizard is taken on Enter,
// or on Next, after the checks a path chosen in the file dialog gets; a
// refused one stays on the page with its reason told.
TEST_F(KeyboardTest, APathTypedIntoTheImageFieldIsTakenAsAChosenOneIs) {
  open();
  // Typed key by key: a folder of its own with a name of plain letters.
  TempFolder folder;
  const std::string link = folder.path("link.img");
  ASSERT_EQ(symlink("/etc/hostname", link.c_str()), 0);
  ASSERT_TRUE(AppTest::selectDevice(*main, app.disk("sda1")->getIdentifier()));
  inDialog(QivMain::ID_BUTTON_REPAIR, [&](wxDialog& dialog) {
    ASSERT_NE(dynamic_cast<QivWizard*>(&dialog), nullptr);
    auto& wizard = static_cast<QivWizard&>(dialog);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.getPage() != nullptr && !wizard.isPagePending(); }));
    wizard.getNextButton()->SetFocus();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == wizard.getNextButton(); }));
    key(WXK_SPACE);
    QivWizardPageBackupRestore* page = nullptr;
    ASSERT_TRUE(GuiTest::pumpUntil([&] {
      page = dynamic_cast<QivWizardPageBackupRestore*>(wizard.getPage());
      return page != nullptr && !wizard.isPagePending();
    }));
    wxTextCtrl* field = page->getFileNameText();
    OperationBackupRestore* backup = page->getOperation();
    // Replaces what the field holds by the text, typed.
    const auto type = [&](const std::string& text) {
      field->SetFocus();
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == field; }));
      key('A', wxMOD_CONTROL);
      GuiTest::typeText(text);
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return field->GetValue().utf8_string() == text; }));
    };
    const struct {
      std::string path;
      int confirm;          // Enter in the field, or Space on Next (Finish)
      const char* refusal;  // the window's title when refused
    } cases[] = {
        {folder.path("first.img"), WXK_RETURN, nullptr},
        {link, WXK_RETURN, "Image file not usable"},
        {folder.path("no/such.img"), WXK_RETURN, "Image file not usable"},
        {"relative.img", WXK_SPACE, "Image file not usable"},
        {folder.path("second.img"), WXK_SPACE, nullptr},
    };
    std::string taken;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      messages.clear();
      type(c.path);
      if (c.confirm == WXK_SPACE) {
        // Next is on for what was typed, also where nothing was taken yet.
        ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.getNextButton()->IsEnabled(); }));
        wizard.getNextButton()->SetFocus();
        ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == wizard.getNextButton(); }));
      }
      key(c.confirm);
      if (c.refusal != nullptr) {
        EXPECT_EQ(messages, std::vector<wxString>{c.refusal});
        EXPECT_EQ(backup->getFileName(), taken);
        EXPECT_EQ(field->GetValue().utf8_string(), c.path) << "kept to be corrected";
        EXPECT_EQ(wizard.getPage(), page) << "still on the page";
        continue;
      }
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(backup->getFileName(), c.path);
      taken = c.path;
    }
    // The backup alone was ticked: its page was the last, and Next finished.
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !wizard.IsModal(); })) << "Finish went on with the path taken";
  });
  const OperationManager& queue = theController->getOperationManager();
  ASSERT_EQ(queue.getOperationCount(), 1);
  auto* queued = dynamic_cast<const OperationBackupRestore*>(queue.getOperation(0));
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->getFileName(), folder.path("second.img"));
}
