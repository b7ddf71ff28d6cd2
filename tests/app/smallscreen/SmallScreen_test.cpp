// The windows on a small screen: 1024 x 768, with a window manager that puts
// a frame round each window. Every dialog the program opens lies inside the
// display's work area, so that its fields and buttons can be reached; the
// toolkit's own dialogs too (the file chooser, the print dialog), which
// choose their size themselves.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/printdlg.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "FileSelector.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "QivMain.h"
#include "QivReport.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"

namespace {

// Buttons of the report window.
constexpr int kReportSave = 11009;
constexpr int kReportPrint = 11010;
// The options' button that chooses the debug log's file.
constexpr int kOptionsLogFile = 10312;

std::string describe(const std::vector<wxRect>& frames) {
  std::ostringstream text;
  for (const wxRect& frame : frames)
    text << " " << frame.width << "x" << frame.height << "+" << frame.x << "+" << frame.y;
  return text.str();
}

// One dialog on the way to the one a case is about, and what is done in it
// once it is on show (open the next dialog); it is cancelled afterwards.
struct Step {
  std::string className;
  std::function<void(wxDialog&)> then;
};

class SmallScreen : public testing::Test {
 protected:
  SmallScreen() {
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }
  ~SmallScreen() override {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  void SetUp() override {
    if (!GuiTest::WindowManager::started()) GTEST_SKIP() << GuiTest::WindowManager::whyNotStarted();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->IsShownOnScreen(); }));
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sda1") != nullptr; }));
    ASSERT_TRUE(AppTest::selectDevice(*main, app.disk("sda1")->getIdentifier()));
  }

  // The frames on the screen that reach past the work area, once the window
  // manager has placed the windows; none when every window fits.
  static std::vector<wxRect> framesOutside(const wxRect& area) {
    std::vector<wxRect> outside;
    GuiTest::pumpUntil([&] {
      outside.clear();
      for (const wxRect& frame : GuiTest::shownWindowFrames())
        if (!area.Contains(frame)) outside.push_back(frame);
      return outside.empty();
    });
    return outside;
  }

  // Presses the main window's button and walks the steps, one per dialog as
  // it opens. Each dialog, once on show and placed, must lie inside the work
  // area, with every other window; the screen is saved as
  // small-screen-<name>-<step>. Answers the class names of the dialogs met.
  std::vector<std::string> walk(const std::string& name, int button, const std::vector<Step>& steps) {
    const wxRect area = wxDisplay(main.get()).GetClientArea();
    std::vector<std::string> met;
    std::vector<wxDialog*> entered;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      // The toolkit's file dialog enters twice: its own ShowModal, then the
      // dialog's it calls.
      if (!entered.empty() && entered.back() == dialog) return int(wxID_NONE);
      entered.push_back(dialog);
      const size_t index = met.size();
      met.push_back(wxString(dialog->GetClassInfo()->GetClassName()).utf8_string());
      if (index >= steps.size() || met.back() != steps[index].className) return int(wxID_CANCEL);
      const size_t shown = GuiTest::shownWindowFrames().size();
      dialog->CallAfter([&, dialog, index, shown] {
        const bool mapped = GuiTest::pumpUntil([&] { return GuiTest::shownWindowFrames().size() > shown; });
        EXPECT_TRUE(mapped) << met[index] << " did not show";
        EXPECT_TRUE(GuiTest::WindowManager::caughtUp());
        const std::vector<wxRect> outside = framesOutside(area);
        EXPECT_TRUE(outside.empty()) << met[index] << " on a " << area.width << "x" << area.height
                                     << " work area; reaching past it:" << describe(outside);
        // Time to draw, for the picture alone.
        GuiTest::pumpFor(300);
        GuiTest::saveScreenshot(nullptr, "small-screen-" + name + "-" + std::to_string(index));
        if (steps[index].then) steps[index].then(*dialog);
        close(*dialog);
      });
      return int(wxID_NONE);
    });
    WizardTest::press(main, button);
    return met;
  }

  // Cancels the dialog. The print dialog is the toolkit's own, run inside
  // the print dialog object, and no window of ours stands for it: it is
  // closed as its title bar's close button would, and goes once this call
  // has returned to the toolkit's loop that runs it.
  static void close(wxDialog& dialog) {
    if (!dialog.GetClassInfo()->IsKindOf(wxCLASSINFO(wxPrintDialogBase))) {
      if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
      return;
    }
    for (GtkWidget* window : GuiTest::shownToolkitWindows()) {
      bool ours = false;
      for (wxWindow* topLevel : wxTopLevelWindows) ours = ours || topLevel->GetHandle() == window;
      if (!ours) gtk_window_close(GTK_WINDOW(window));
    }
  }

  static void pressIn(wxDialog& dialog, int id) { EXPECT_TRUE(WizardTest::press(&dialog, id)) << id; }

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

// The report's Save dialog, the toolkit's file chooser, which of itself
// opens 1096 x 822 (sized from its font), larger than the screen.
TEST_F(SmallScreen, TheReportsSaveDialogFitsTheWorkArea) {
  const std::vector<std::string> met =
      walk("save", QivMain::ID_BUTTON_REPORT,
           {{"QivReport", [](wxDialog& report) { pressIn(report, kReportSave); }}, {"wxFileDialog", nullptr}});
  EXPECT_EQ(met, (std::vector<std::string>{"QivReport", "wxFileDialog"}));
}

TEST_F(SmallScreen, EveryDialogFitsTheWorkArea) {
  using WizardTest::click;
  using WizardTest::waitForPage;
  // The repair wizard's page of the backup and its image chooser.
  const auto chooseImage = [](wxDialog& dialog) {
    auto& wizard = static_cast<QivWizard&>(dialog);
    ASSERT_TRUE(waitForPage(wizard, 0));
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    ASSERT_NE(page, nullptr);
    click(page->getBrowseButton());
  };
  const struct {
    std::string name;
    int button;
    std::vector<Step> steps;
  } cases[] = {
      {"options", QivMain::ID_BUTTON_OPTIONS, {{"QivOptions", nullptr}}},
      {"log",
       QivMain::ID_BUTTON_OPTIONS,
       {{"QivOptions", [](wxDialog& options) { pressIn(options, kOptionsLogFile); }}, {"wxFileDialog", nullptr}}},
      {"about", QivMain::ID_BUTTON_ABOUT, {{"WindowAbout", nullptr}}},
      {"report", QivMain::ID_BUTTON_REPORT, {{"QivReport", nullptr}}},
      {"print",
       QivMain::ID_BUTTON_REPORT,
       {{"QivReport", [](wxDialog& report) { pressIn(report, kReportPrint); }}, {"wxGtkPrintDialog", nullptr}}},
      {"diagnostics", QivMain::ID_BUTTON_DIAGNOSTICS, {{"QivWizard", nullptr}}},
      {"benchmark", QivMain::ID_BUTTON_BENCHMARK, {{"QivWizard", nullptr}}},
      {"image", QivMain::ID_BUTTON_REPAIR, {{"QivWizard", chooseImage}, {"wxFileDialog", nullptr}}},
      // The question before writes start, naming every volume written.
      {"question", QivMain::ID_BUTTON_START, {{"MessageWindow", nullptr}}},
  };
  for (const char* volume : {"sda1", "sda2", "sdb1", "mmcblk0p1"})
    theController->getOperationManager().addOperation(new OperationWipe(app.disk(volume)->getIdentifier()));
  for (const auto& opening : cases) {
    SCOPED_TRACE(opening.name);
    std::vector<std::string> expected;
    for (const Step& step : opening.steps) expected.push_back(step.className);
    EXPECT_EQ(walk(opening.name, opening.button, opening.steps), expected);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !theController->isWizardOpen(); }));
  }
}

// Forty writes make a question taller than the screen: its list scrolls,
// and the question it asks and its buttons stay in view, inside the work
// area and not cut off by the window.
TEST_F(SmallScreen, AStartQuestionTallerThanTheScreenKeepsItsQuestionAndButtonsInView) {
  for (int round = 0; round < 10; ++round)
    for (const char* volume : {"sda1", "sda2", "sdb1", "mmcblk0p1"})
      theController->getOperationManager().addOperation(new OperationWipe(app.disk(volume)->getIdentifier()));
  const wxRect area = wxDisplay(main.get()).GetClientArea();
  // The part of the window on the screen that the windows holding it show.
  const auto shownPart = [](wxWindow* window) {
    wxRect shown = window->GetScreenRect();
    for (wxWindow* holder = window->GetParent(); holder != nullptr; holder = holder->GetParent()) {
      shown.Intersect(wxRect(holder->ClientToScreen(wxPoint(0, 0)), holder->GetClientSize()));
      if (holder->IsTopLevel()) break;
    }
    return shown;
  };
  std::vector<std::string> inView;
  const auto seeQuestion = [&](wxDialog& dialog) {
    std::vector<wxWindow*> parts;
    std::function<void(wxWindow*)> collect = [&](wxWindow* window) {
      for (wxWindow* child : window->GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        if (label != nullptr && child->IsShown() &&
            AppTest::collapseBlanks(label->GetLabelText()).find("Do you want to start?") != std::string::npos)
          parts.push_back(child);
        if (dynamic_cast<wxButton*>(child) != nullptr) parts.push_back(child);
        collect(child);
      }
    };
    collect(&dialog);
    for (wxWindow* part : parts) {
      const wxRect rect = part->GetScreenRect();
      if (shownPart(part) == rect && area.Contains(rect))
        inView.push_back(AppTest::collapseBlanks(part->GetLabel()).substr(0, 24));
      else
        ADD_FAILURE() << "not in view: \"" << AppTest::collapseBlanks(part->GetLabel()).substr(0, 24) << "\" at "
                      << describe({rect}) << ", shown" << describe({shownPart(part)}) << ", work area"
                      << describe({area});
    }
    // The list scrolls to its end.
    auto* list = dynamic_cast<wxStaticText*>(dialog.FindWindow(wxID_STATIC));
    auto* scrolled = list != nullptr ? dynamic_cast<wxScrolledWindow*>(list->GetParent()) : nullptr;
    ASSERT_NE(scrolled, nullptr) << "the list does not scroll";
    const auto endShown = [&] { return shownPart(list).GetBottom() == list->GetScreenRect().GetBottom(); };
    EXPECT_FALSE(endShown());
    scrolled->Scroll(0, scrolled->GetVirtualSize().GetHeight());
    EXPECT_TRUE(GuiTest::pumpUntil(endShown));
  };
  EXPECT_EQ(walk("long-question", QivMain::ID_BUTTON_START, {{"MessageWindow", seeQuestion}}),
            std::vector<std::string>{"MessageWindow"});
  EXPECT_EQ(inView, (std::vector<std::string>{"Do you want to start?", "Yes", "No"}));
}

// A read that goes on until the run is cancelled, as far as the test says.
class ReadAsFarAsTold : public OperationDiagnosticSequentialRead {
 public:
  using OperationDiagnosticSequentialRead::OperationDiagnosticSequentialRead;
  bool tick(int) override {
    OperationStatus status = getStatus();
    status.progress = static_cast<float>(percent) / 100;
    setStatus(status);
    std::this_thread::yield();
    return true;
  }
  std::atomic<int> percent{0};
};

// A message the Report window opens while a run goes on (a save refused:
// a pipe shows in the file chooser like a file, and is never written) is
// painted at once, as any window is, and the Report's list goes on showing
// how far the run is, before the message and behind it.
TEST_F(SmallScreen, AMessageFromTheReportIsPaintedAndTheListFollowsTheRun) {
  auto* read = new ReadAsFarAsTold(app.disk("sda")->getIdentifier());
  theController->getOperationManager().addOperation(read);
  theController->getOperationManager().start();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return read->getStatus().state == Running; }));
  TempFolder folder;
  const std::string pipe = folder.path("report.html");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  wxGrid* list = nullptr;
  // The run moves on; the list's row on the screen shows it as the list
  // draws it now, with the new figure (the message, wherever the window
  // manager puts it, leaves the row's first line in view).
  const auto listFollows = [&](int percent) {
    read->percent = percent;
    if (!GuiTest::pumpUntil([&] { return read->getStatus().progress * 100 > percent - 0.5f; })) return false;
    const wxRect firstLine(list->CellToRect(0, 0).GetPosition(), wxSize(list->CellToRect(0, 0).width, 20));
    return GuiTest::pumpUntil([&] { return GuiTest::pixelsUnlikeOnScreen(list->GetGridWindow(), firstLine) == 0; },
                              10000);
  };
  // Chosen as in the file chooser (whose own leaks of the toolkit's file
  // objects would fail the test).
  const WXUtils::FileSelector chooser =
      WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest&) { return pipe; });
  const std::vector<std::string> met = walk(
      "report-message", QivMain::ID_BUTTON_REPORT,
      {{"QivReport",
        [&](wxDialog& report) {
          list = dynamic_cast<QivReport&>(report).getSelectionGrid();
          EXPECT_TRUE(listFollows(20)) << "the list follows the run";
          pressIn(report, kReportSave);
        }},
       {"MessageWindow",
        [&](wxDialog& message) {
          EXPECT_TRUE(GuiTest::pumpUntil([&] { return GuiTest::pixelsUnlikeOnScreen(&message) == 0; }, 10000))
              << GuiTest::pixelsUnlikeOnScreen(&message) << " pixels of the message are not what it draws";
          EXPECT_TRUE(listFollows(40)) << "the list behind the message follows the run";
          GuiTest::saveScreenshot(nullptr, "small-screen-report-message-list-at-40");
        }}});
  WXUtils::setFileSelector(chooser);
  EXPECT_EQ(met, (std::vector<std::string>{"QivReport", "MessageWindow"}));
  theController->getOperationManager().cancel();
  EXPECT_TRUE(GuiTest::pumpUntil([] { return !theController->isOperationRunning(); }, 20000));
}

}  // namespace
