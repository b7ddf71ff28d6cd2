// The windows driven from the keyboard alone, as on a desktop: a window
// manager runs on the display (the program is run with --window-manager) and
// the pointer is parked off the windows, so keys go wherever the keyboard
// focus is and nowhere else.

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "OperationPatternIO.h"
#include "QivMain.h"
#include "QivReport.h"
#include "SkinStyles.h"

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
    if (!GuiTest::WindowManager::started()) GTEST_SKIP() << "no window manager (evilwm) on the display";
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
  // Presses the key and waits until the focus has settled.
  void key(int code, int modifiers = wxMOD_NONE) {
    GuiTest::typeKey(code, modifiers);
    GuiTest::pumpFor(150);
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

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

}  // namespace

// Tab goes through the button bar (skipping what is off), the device list,
// the queue and Start, and round again; Shift+Tab goes back the same way.
TEST_F(KeyboardTest, TabReachesEveryPartOfTheMainWindowInOrder) {
  open();
  theController->getOperationManager().addOperation(
      new OperationDiagnosticSequentialRead(app.disk("sda")->getIdentifier()));
  main->FindWindow(QivMain::ID_BUTTON_OPTIONS)->SetFocus();
  GuiTest::pumpFor(100);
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
  ASSERT_TRUE(AppTest::selectDevice(*main, theController->getDevice(0)->getIdentifier()));
  const wxColour outline = theController->getStyleTextColor("DeviceListSelection");
  // The first row's left edge, where no text or icon is drawn.
  const auto outlined = [&] {
    GuiTest::pumpFor(100);
    const wxImage cells = GuiTest::captureWindow(devices()->GetGridWindow());
    const int height = devices()->GetRowSize(0);
    return GuiTest::countPixels(cells.GetSubImage(wxRect(0, 0, 2, height)), outline, 8);
  };
  tabTo(QivMain::ID_GRID_DEVICES);
  ASSERT_EQ(focusedId(), QivMain::ID_GRID_DEVICES);
  EXPECT_GT(outlined(), devices()->GetRowSize(0));
  key(WXK_TAB);
  ASSERT_EQ(focusedId(), QivMain::ID_GRID_OPERATIONS);
  EXPECT_EQ(outlined(), 0);
}

// Space and Enter press the skinned button that has the keyboard, and the
// button shows that it has it: a ring in the skin's highlight colour.
TEST_F(KeyboardTest, SpaceAndEnterPressTheFocusedButtonWhichShowsTheFocus) {
  open();
  wxWindow* about = main->FindWindow(QivMain::ID_BUTTON_ABOUT);
  const wxColour ring = WXUtils::skinColour(
      theController->getOEM()->getValue("UI/Graphics/WindowMain/ButtonAbout/HoverTextColor")->getVariant().getInt());
  main->FindWindow(QivMain::ID_BUTTON_OPTIONS)->SetFocus();
  GuiTest::pumpFor(100);
  const int unfocused = GuiTest::countPixels(GuiTest::captureWindow(about), ring, 8);
  tabTo(QivMain::ID_BUTTON_ABOUT);
  ASSERT_EQ(focusedId(), QivMain::ID_BUTTON_ABOUT);
  // Round a 48-pixel picture a 2-pixel ring adds well over 100 pixels.
  EXPECT_GT(GuiTest::countPixels(GuiTest::captureWindow(about), ring, 8), unfocused + 100);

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
    main->FindWindow(c.button)->SetFocus();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == c.button; })) << c.dialog;
    bool shown = false;
    bool closed = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      dialog->CallAfter([&, dialog] {
        shown = GuiTest::pumpUntil([dialog] { return dialog->IsActive(); });
        GuiTest::pumpFor(100);
        GuiTest::typeKey(WXK_ESCAPE);
        closed = GuiTest::pumpUntil([dialog] { return !dialog->IsModal(); }, 2000);
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      });
      return int(wxID_NONE);
    });
    key(WXK_SPACE);
    ASSERT_EQ(answer.seen().size(), 1u) << c.dialog;
    EXPECT_EQ(answer.seen()[0].className, c.dialog);
    EXPECT_TRUE(shown) << c.dialog << " took the keyboard";
    EXPECT_TRUE(closed) << c.dialog << " closed on Escape";
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return main->IsActive(); }, 2000)) << c.dialog;
    key(WXK_TAB);
    EXPECT_EQ(focusedId(), c.next) << "after " << c.dialog;
  }
  EXPECT_EQ(theController->getOperationManager().getOperationCount(), 0) << "every wizard cancelled";
}

// Start from the keyboard turns Start off: the keyboard goes on to Cancel,
// and from there, once the run has ended, to the device list.
TEST_F(KeyboardTest, TheKeyboardFollowsStartToCancelAndBack) {
  open();
  Operation* slow = new OperationDiagnosticSequentialRead(app.disk("sdc")->getIdentifier());
  theController->getOperationManager().addOperation(slow);
  main->FindWindow(QivMain::ID_BUTTON_START)->SetFocus();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_BUTTON_START; }));
  key(WXK_SPACE);
  ASSERT_TRUE(theController->isOperationRunning());
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_BUTTON_CANCEL; }));
  key(WXK_SPACE);
  EXPECT_EQ(slow->getStatus().result, resCancelled);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }));
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_GRID_DEVICES; }));
  EXPECT_TRUE(main->IsActive());
}

// The Report window from the keyboard alone, in every language: the list has
// the keyboard first and outlines its current row; Space ticks that row and
// the arrows move on; Tab goes on over the tick buttons to Save (which shows
// its ring), Print and Close and round to the list; Shift+Tab goes back the
// same way; Escape closes the window.
TEST_F(KeyboardTest, TheReportWindowWorksFromTheKeyboard) {
  enum {
    kList = 11007,
    kSelectAll = 11003,
    kSelectNone = 11004,
    kToggle = 11005,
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
    main->FindWindow(QivMain::ID_BUTTON_REPORT)->SetFocus();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return focusedId() == QivMain::ID_BUTTON_REPORT; }));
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
          return GuiTest::pumpUntil(done, 2000);
        };
        // The outline at the left edge of the first row, where the row
        // draws nothing of its own.
        const auto outlined = [&] {
          GuiTest::pumpFor(100);
          const wxImage cellsImage = GuiTest::captureWindow(list->GetGridWindow());
          return GuiTest::countPixels(cellsImage.GetSubImage(wxRect(0, 0, 2, list->GetRowSize(0))), outline, 8);
        };
        wxWindow* save = dialog->FindWindow(kSave);
        EXPECT_TRUE(GuiTest::pumpUntil([dialog] { return dialog->IsActive(); }));
        EXPECT_TRUE(GuiTest::pumpUntil([] { return focusedId() == kList; })) << "the list has the keyboard at first";
        EXPECT_GT(outlined(), list->GetRowSize(0));
        GuiTest::saveScreenshot(dialog, "report-keyboard-row-" + language);
        const int saveUnfocused = GuiTest::countPixels(GuiTest::captureWindow(save), ring, 8);

        EXPECT_TRUE(keyUntil(WXK_SPACE, wxMOD_NONE, [&] { return cells()[0] == "0:off"; }));
        EXPECT_TRUE(keyUntil(WXK_DOWN, wxMOD_NONE, [&] { return list->IsInSelection(1, 0); }));
        EXPECT_TRUE(keyUntil(WXK_SPACE, wxMOD_NONE, [&] { return cells()[1] == "1:off"; }));
        EXPECT_TRUE(keyUntil(WXK_SPACE, wxMOD_NONE, [&] { return cells()[1] == "1:on"; }));
        EXPECT_EQ(cells(), (std::vector<std::string>{"0:off", "1:on"}));

        for (int id : {kSelectAll, kSelectNone, kToggle, kSave})
          EXPECT_TRUE(keyUntil(WXK_TAB, wxMOD_NONE, [id] { return focusedId() == id; })) << id;
        EXPECT_EQ(outlined(), 0) << "no outline while the list has not the keyboard";
        // Round a 32-pixel picture a 2-pixel ring adds well over 50 pixels.
        EXPECT_GT(GuiTest::countPixels(GuiTest::captureWindow(save), ring, 8), saveUnfocused + 50);
        GuiTest::saveScreenshot(dialog, "report-keyboard-save-" + language);
        for (int id : {kPrint, kClose, kList})
          EXPECT_TRUE(keyUntil(WXK_TAB, wxMOD_NONE, [id] { return focusedId() == id; })) << id;
        for (int id : {kClose, kPrint, kSave, kToggle, kSelectNone, kSelectAll, kList})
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
