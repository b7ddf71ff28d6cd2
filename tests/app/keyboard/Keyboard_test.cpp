// The windows driven from the keyboard alone, as on a desktop: a window
// manager runs on the display (the program is run with --window-manager) and
// the pointer is parked off the windows, so keys go wherever the keyboard
// focus is and nowhere else.

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "OperationPatternIO.h"
#include "QivMain.h"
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
  int focusedId() const {
    wxWindow* focused = wxWindow::FindFocus();
    if (focused == nullptr) return -1;
    if (focused == devices()->GetGridWindow()) return QivMain::ID_GRID_DEVICES;
    if (focused == operations()->GetGridWindow()) return QivMain::ID_GRID_OPERATIONS;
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
