#include "QivMain.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/control.h>
#include <wx/dcmemory.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../engine/FailingTransfers.h"
#include "../../src/ChildReaper.h"
#include "../../src/LogCapture.h"
#include "../../ui/SkinTestSupport.h"
#include "../AppTestSupport.h"
#include "DesktopOpener.h"
#include "GridCellRendererDevice.h"
#include "GridCellRendererOperation.h"
#include "GridCellRendererReportSelection.h"
#include "Group.h"
#include "MessageWindow.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationPatternIO.h"
#include "OperationTexts.h"
#include "OperationWipe.h"
#include "QivReport.h"
#include "ReportHTMLWindow.h"
#include "TextConversion.h"
#include "TranslationManager.h"
#include "WXLoaders.h"

namespace {

// The main window over the fixture devices, plus a disk large enough that a
// random read of it runs until the test cancels it.
class MainWindowTest : public testing::Test {
 protected:
  MainWindowTest() {
    app.devices().addDisk(
        {"sdc", AppTest::DiskSpec::SATA, 4 * 1024 * 1024, false, false, {}, "Fixture Big Disk"});
    app.start();
  }
  // The window goes before the controller it observes.
  ~MainWindowTest() override { closeWindow(); }

  QivMain* open() {
    main = new QivMain(nullptr);
    main->Show();
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return devices()->GetNumberRows() > 1; }));
    return main;
  }
  void closeWindow() {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  template <typename T>
  T* find(int id) const {
    return dynamic_cast<T*>(main->FindWindow(id));
  }
  wxGrid* devices() const { return find<wxGrid>(QivMain::ID_GRID_DEVICES); }
  wxGrid* operations() const { return find<wxGrid>(QivMain::ID_GRID_OPERATIONS); }
  wxWindow* button(int id) const { return main->FindWindow(id); }
  // The caption under a skinned button: the text child of its group panel.
  wxString caption(int panelId) const {
    for (wxWindow* child : main->FindWindow(panelId)->GetChildren()) {
      if (wxStaticText* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabelText();
    }
    return "<none>";
  }
  std::vector<wxString> detailLines() const {
    std::vector<wxString> lines;
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren()) {
      if (wxStaticText* text = dynamic_cast<wxStaticText*>(child)) {
        lines.push_back(text->GetLabelText());
      }
    }
    return lines;
  }
  std::vector<wxStaticText*> detailLabels() const {
    std::vector<wxStaticText*> labels;
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren())
      labels.push_back(dynamic_cast<wxStaticText*>(child));
    return labels;
  }
  // Whether the line was shortened, as the toolkit's own layout of it says.
  static bool ellipsized(wxStaticText* line) {
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(line->GetHandle()));
    return layout != nullptr && pango_layout_is_ellipsized(layout);
  }
  // The six lines the window should show for a device.
  static std::vector<wxString> expectedLines(QivDevice* device) {
    Translation::VariableSet vars;
    device->getInfo(vars);
    const std::string kind =
        device->getDeviceClass() == Devices::dcPhysical ? "Physical" : "Logical";
    std::vector<wxString> lines;
    for (int n = 1; n <= 6; ++n) {
      lines.push_back(theController->translateW(
          "WindowMain." + kind + "DeviceInfoLine" + std::to_string(n), vars));
    }
    return lines;
  }
  int rowOf(const std::string& kernelName) const {
    const std::vector<std::string> rows = app.rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == kernelName) return static_cast<int>(i);
    }
    ADD_FAILURE() << kernelName << " is not listed";
    return -1;
  }
  // What the toolkit does on a click: the select event first, then the row
  // selection.
  void selectRow(int row) {
    wxGridEvent event(devices()->GetId(), wxEVT_GRID_SELECT_CELL, devices(), row, 0);
    devices()->GetEventHandler()->ProcessEvent(event);
    devices()->SelectRow(row);
  }
  void press(int id) {
    wxWindow* target = button(id);
    ASSERT_TRUE(target->IsEnabled()) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
    // Start asks, and starts, once a child has checked the queued devices.
    if (id == QivMain::ID_BUTTON_START) {
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main || !main->isCheckingBeforeStart(); }));
    }
    // Rescan reads the devices in children: the list shows what they told
    // once it is taken in.
    if (id == QivMain::ID_BUTTON_RESCAN) {
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main || !main->isRescanning(); }));
    }
  }
  // Enabled states of the buttons from options to cancel, in bar order.
  std::string enabledButtons() const {
    const std::pair<int, const char*> buttons[] = {{QivMain::ID_BUTTON_OPTIONS, "options"},
                                                   {QivMain::ID_BUTTON_DIAGNOSTICS, "diagnostics"},
                                                   {QivMain::ID_BUTTON_BENCHMARK, "benchmark"},
                                                   {QivMain::ID_BUTTON_REPAIR, "repair"},
                                                   {QivMain::ID_BUTTON_REPORT, "report"},
                                                   {QivMain::ID_BUTTON_RESCAN, "rescan"},
                                                   {QivMain::ID_BUTTON_HELP, "help"},
                                                   {QivMain::ID_BUTTON_ABOUT, "about"},
                                                   {QivMain::ID_BUTTON_EXIT, "exit"},
                                                   {QivMain::ID_BUTTON_START, "start"},
                                                   {QivMain::ID_BUTTON_CANCEL, "cancel"}};
    std::string names;
    for (const auto& entry : buttons) {
      if (!main->FindWindow(entry.first)->IsEnabled()) continue;
      names += names.empty() ? "" : " ";
      names += entry.second;
    }
    return names;
  }
  OperationManager& manager() const { return theController->getOperationManager(); }
  template <typename T>
  T* queue(T* operation) {
    manager().addOperation(operation);
    return operation;
  }
  static bool hasState(const Operation* operation, EOperationState state) {
    return operation->getStatus().state == state;
  }
  int pixelsOf(const char* style, wxWindow* window) const {
    return GuiTest::countPixels(GuiTest::captureWindow(window),
                                theController->getStyleBackgroundColor(style));
  }
  std::string toolTipOver(int row) const { return AppTest::queueToolTip(*main, row); }
  std::string identifierOf(const std::string& kernelName) const {
    QivDevice* device = app.disk(kernelName);
    return device != nullptr ? device->getIdentifier() : std::string();
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

// The text's words, whatever the line breaks between them.
std::vector<wxString> words(const wxString& text) {
  std::vector<wxString> found;
  wxString word;
  for (const wxUniChar c : text + " ") {
    if (c != ' ' && c != '\n') {
      word += c;
    } else if (!word.empty()) {
      found.push_back(word);
      word.clear();
    }
  }
  return found;
}

}  // namespace

TEST_F(MainWindowTest, FirstIdleFillsTheListAndTheSelectionDrivesDetailsAndButtons) {
  open();
  ASSERT_EQ(devices()->GetNumberRows(), theController->getDeviceCount());
  for (int i = 0; i < theController->getDeviceCount(); ++i) {
    EXPECT_EQ(std::string(devices()->GetCellValue(i, 0).utf8_str()),
              theController->getDevice(i)->getIdentifier());
  }
  EXPECT_EQ(operations()->GetNumberRows(), 0);
  EXPECT_EQ(detailLines(), std::vector<wxString>(6));
  EXPECT_EQ(enabledButtons(), "options report rescan help about exit");

  // The toolkit announces the click before the row is selected: the lines
  // follow the row once it is.
  const int disk = rowOf("sda");
  selectRow(disk);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("sda")); }));
  EXPECT_EQ(main->getSelectedDevice(), identifierOf("sda"));
  EXPECT_EQ(enabledButtons(), "options diagnostics benchmark repair report rescan help about exit");
  const int volume = rowOf("sdb1");
  selectRow(volume);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("sdb1")); }));

  // A real click on whatever row lies under the middle of the list.
  wxWindow* cells = devices()->GetGridWindow();
  const int clicked = devices()->YToRow(cells->GetClientSize().GetHeight() / 2);
  ASSERT_GE(clicked, 0);
  const std::string identifier = theController->getDevice(clicked)->getIdentifier();
  EXPECT_TRUE(GuiTest::click(cells, [&] { return main->getSelectedDevice() == identifier; }));
  EXPECT_TRUE(GuiTest::pumpUntil(
      [&] { return detailLines() == expectedLines(theController->getDevice(clicked)); }));

  // A pending operation enables Start.
  queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  EXPECT_EQ(operations()->GetNumberRows(), 1);
  EXPECT_NE(enabledButtons().find("start"), std::string::npos);

  // More rows than fit: the vertical scroll bar comes, the single column
  // still fills the list exactly and settles there.
  for (int i = 0; i < 30; ++i) queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  GuiTest::pumpFor(200);
  const int settled = operations()->GetColSize(0);
  EXPECT_EQ(settled, operations()->GetClientSize().GetWidth());
  GuiTest::pumpFor(200);
  EXPECT_EQ(operations()->GetColSize(0), settled);
}

TEST_F(MainWindowTest, RescanKeepsTheSelectedDeviceAndDropsAVanishedOne) {
  open();
  selectRow(rowOf("sdb"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->getSelectedDevice() == identifierOf("sdb"); }));
  // sda goes: sdb moves up and stays selected.
  app.devices().removeDisk("sda");
  const int before = devices()->GetNumberRows();
  press(QivMain::ID_BUTTON_RESCAN);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return devices()->GetNumberRows() < before; }));
  EXPECT_EQ(main->getSelectedDevice(), identifierOf("sdb"));
  EXPECT_EQ(devices()->GetSelectedRows().front(), rowOf("sdb"));
  // Now sdb goes: nothing is selected, the lines are empty, the device
  // buttons are off.
  app.devices().removeDisk("sdb");
  press(QivMain::ID_BUTTON_RESCAN);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return main->getSelectedDevice().empty(); }));
  EXPECT_EQ(detailLines(), std::vector<wxString>(6));
  EXPECT_EQ(enabledButtons(), "options report rescan help about exit");
}

TEST_F(MainWindowTest, ARunShowsItsProgressThenItsStatusAndCancelStopsIt) {
  open();
  selectRow(rowOf("sdc"));
  Operation* quick = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(quick, Completed));
  EXPECT_EQ(pixelsOf("ProgressBarRight", operations()), 0);
  EXPECT_EQ(enabledButtons(), "options diagnostics benchmark repair report rescan help about exit");

  Operation* slow = queue(new OperationDiagnosticSequentialRead(identifierOf("sdc")));
  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil(
      [&] { return hasState(slow, Running) && slow->getStatus().progress > 0.0f; }, 60000));
  // Let a repaint after the status change come through.
  GuiTest::pumpFor(100);
  EXPECT_GT(pixelsOf("ProgressBarRight", operations()), 0);
  EXPECT_EQ(enabledButtons(), "report help about cancel");
  // A rescan asked for during the run waits for its end: the worker reads
  // the device models.
  const int listed = devices()->GetNumberRows();
  app.devices().removeDisk("sdb");
  main->onDevicesChanged();
  GuiTest::pumpFor(100);
  EXPECT_EQ(devices()->GetNumberRows(), listed);
  EXPECT_TRUE(hasState(slow, Running));
  GuiTest::saveScreenshot(main, "main-window-running");

  // Cancel asks the run to stop and returns at once; until the worker has
  // ended there is nothing more to cancel.
  press(QivMain::ID_BUTTON_CANCEL);
  EXPECT_EQ(enabledButtons(), "report help about");
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }));
  EXPECT_TRUE(hasState(slow, Failed));
  EXPECT_EQ(slow->getStatus().result, resCancelled);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return devices()->GetNumberRows() < listed; }));
  GuiTest::pumpFor(100);
  EXPECT_EQ(pixelsOf("ProgressBarRight", operations()), 0);
  EXPECT_EQ(enabledButtons(), "options diagnostics benchmark repair report rescan help about exit");
  GuiTest::saveScreenshot(main, "main-window-after-run");
}

// Closing during a run asks first; No keeps it running (the geometry is
// saved all the same). A close that cannot be refused (the session ends)
// cancels the run and waits for the worker before the window goes.
TEST_F(MainWindowTest, CloseDuringARunAsksAndNoKeepsItRunning) {
  open();
  Operation* slow = queue(new OperationDiagnosticSequentialRead(identifierOf("sdc")));
  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return hasState(slow, Running); }, 60000));
  main->SetSize(wxRect(50, 40, 1010, 700));
  {
    GuiTest::ModalAnswer answer(wxNO);
    EXPECT_FALSE(main->Close(false));
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].caption, theController->translateW("WindowMain.QuitDuringRunTitle"));
  }
  GuiTest::pumpFor(50);
  ASSERT_TRUE(main);
  EXPECT_EQ(theController->getConfigInt("Windows/QivMain/W", -1), 1010);
  EXPECT_EQ(theController->getConfigInt("Windows/QivMain/H", -1), 700);
  EXPECT_NE(theController->getConfigInt("Windows/QivMain/SashPosition", -1), -1);
  EXPECT_TRUE(hasState(slow, Running));
  EXPECT_EQ(enabledButtons(), "report help about cancel");

  main->Close(true);
  EXPECT_TRUE(hasState(slow, Failed));
  EXPECT_EQ(slow->getStatus().result, resCancelled);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return !main && !theController->isOperationRunning(); }));
}

// Input queued behind a moment the window's thread was busy (a slow disk,
// a long look at the mount tables) arrives all at once: the window
// manager's close, then a click on About. Without a run the close ends the
// window, and the click must not open About on it, which the toolkit would
// delete inside About's own loop; during a run the close asks whether to
// quit, which keeps the click from the window, and No leaves it as it was.
// Either way one clean state, and About never opens on a closing window.
TEST_F(MainWindowTest, ACloseAndAClickQueuedBehindABusyMomentEndInOneCleanState) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "during a run" : "without a run");
    open();
    Operation* slow = nullptr;
    if (running) {
      slow = queue(new OperationDiagnosticSequentialRead(identifierOf("sdc")));
      press(QivMain::ID_BUTTON_START);
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return hasState(slow, Running); }, 60000));
    }
    std::vector<wxString> entered;
    // A dialog that opens really shows, with its own loop, until the next
    // turn of that loop ends it: a window deleted meanwhile takes it along.
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      entered.push_back(dialog->GetClassInfo()->GetClassName());
      wxWeakRef<wxDialog> shown(dialog);
      const int reply = dynamic_cast<MessageWindow*>(dialog) != nullptr ? wxNO : wxID_CANCEL;
      dialog->CallAfter([shown, reply] {
        if (shown) shown->EndModal(reply);
      });
      return wxID_NONE;
    });
    GuiTest::sendWhileBusy({{GuiTest::BusyInput::Close, main}, {GuiTest::BusyInput::Click, button(QivMain::ID_BUTTON_ABOUT)}});
    if (!running) {
      EXPECT_TRUE(GuiTest::pumpUntil([&] { return !main; }));
      EXPECT_EQ(entered, std::vector<wxString>()) << "About opened on a closed window";
      continue;
    }
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !entered.empty(); }));
    GuiTest::pumpFor(200);
    EXPECT_EQ(entered, std::vector<wxString>{"MessageWindow"});
    ASSERT_TRUE(main);
    EXPECT_TRUE(hasState(slow, Running));
    press(QivMain::ID_BUTTON_CANCEL);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }));
    closeWindow();
  }
}

// Start looks at the queued devices as the run will find them, off the
// window's thread: an open that waits on the hardware (a drive checking its
// medium, a disk that does not answer) keeps the window answering, and
// About opens while Start waits. Devices that do not answer cost one time
// together, however many they are; then the question says they did not
// answer and will not run; on Yes the run ends them without touching the
// devices, whatever they do by then, and runs the rest.
TEST_F(MainWindowTest, StartsLookAtDevicesThatDoNotAnswerLeavesTheWindowAnswering) {
  open();
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  std::vector<std::string> stalled;
  for (const char* name : {"sdb", "sdc"}) {
    stalled.push_back(theController->findDevice(identifierOf(name))->getUniquePath());
    app.rawDevices().setOpenWaitsWhile(stalled.back(), flag);
  }
  // Long enough for a busy machine to make the child; one after another,
  // the two would take twice as long.
  const int time = 3000;
  theController->getOperationManager().setMediumCheckTime(time);
  const std::vector<Operation*> stalling{queue(new OperationWipe(identifierOf("sdb"))),
                                         queue(new OperationDiagnosticSequentialRead(identifierOf("sdc")))};
  Operation* read = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  std::vector<wxString> whileChecking;
  std::string question;
  std::chrono::steady_clock::time_point asked;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    if (main->isCheckingBeforeStart()) whileChecking.push_back(dialog->GetClassInfo()->GetClassName());
    auto* box = dynamic_cast<MessageWindow*>(dialog);
    if (box == nullptr) return int(wxID_CANCEL);
    question = AppTest::questionIn(dialog).message;
    asked = std::chrono::steady_clock::now();
    return int(wxYES);
  });
  wxCommandEvent start(wxEVT_BUTTON, QivMain::ID_BUTTON_START);
  start.SetEventObject(button(QivMain::ID_BUTTON_START));
  const auto pressed = std::chrono::steady_clock::now();
  button(QivMain::ID_BUTTON_START)->GetEventHandler()->ProcessEvent(start);
  EXPECT_TRUE(GuiTest::click(button(QivMain::ID_BUTTON_ABOUT), [&] { return !whileChecking.empty(); }));
  EXPECT_EQ(whileChecking, std::vector<wxString>{"WindowAbout"});
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main->isCheckingBeforeStart() && !theController->isOperationRunning(); },
                                 60000));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(asked - pressed).count(),
            2 * time);
  EXPECT_NE(question.find("the device cannot be opened: the device did not answer in time; it will not run"),
            std::string::npos)
      << question;
  for (Operation* operation : stalling) {
    EXPECT_EQ(operation->getStatus().state, Failed);
    EXPECT_EQ(operation->getStatus().result, resTimeout);
    EXPECT_EQ(describeOperation(*operation).fullStatus, "Did not run: the device did not answer in time");
  }
  EXPECT_EQ(read->getStatus().state, Completed);
  for (const std::string& call : app.rawDevices().getCalls()) {
    for (const std::string& path : stalled) EXPECT_EQ(call.find(path), std::string::npos) << call;
  }
  unlink(flag.c_str());
}

// The program ends well, with status 0 and nothing for the sanitizers to
// find, when its window is closed while Start's check still waits on a
// device that does not answer: the check's asker, given up on as the
// window goes, ends with the program, which waits for it nowhere. The
// program runs in a child process and ends there as it ends; what asked
// for it comes to this process once it has gone, and must have ended.
TEST_F(MainWindowTest, ClosingTheWindowWhileStartsCheckWaitsEndsTheProgramWell) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::set<pid_t> before = childrenOfThisProcess();
  EXPECT_EXIT(
      {
        open();
        TempFolder folder;
        const std::string flag = folder.path("stalled");
        writeWholeFile(flag, "");
        app.rawDevices().setOpenWaitsWhile(theController->findDevice(identifierOf("sdb"))->getUniquePath(), flag);
        // Longer than the test runs: the window closes while the check waits.
        theController->getOperationManager().setMediumCheckTime(15 * 60 * 1000);
        queue(new OperationWipe(identifierOf("sdb")));
        wxCommandEvent start(wxEVT_BUTTON, QivMain::ID_BUTTON_START);
        start.SetEventObject(button(QivMain::ID_BUTTON_START));
        button(QivMain::ID_BUTTON_START)->GetEventHandler()->ProcessEvent(start);
        const bool waits = GuiTest::pumpUntil(
            [&] { return main->isCheckingBeforeStart() && !childrenOfThisProcess().empty(); });
        // As the window's close box does.
        main->Close();
        const bool closed = GuiTest::pumpUntil([&] { return !main; });
        app.stop();
        fflush(nullptr);
        wxTheApp->OnExit();
        wxEntryCleanup();
        exit(waits && closed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Its asker, and anything else the program left, ends.
  EXPECT_TRUE(GuiTest::pumpUntil([&] {
    for (const pid_t child : childrenOfThisProcess()) {
      if (before.count(child) == 0 && waitpid(child, nullptr, WNOHANG) == 0) return false;
    }
    return true;
  }, 60000)) << "what the program started is left";
  EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

// A device whose node is not the listed device at Start (a link, a FIFO or
// another file put in its place, another device's node) is said not to
// run, and why; on Yes the run ends its operation without opening the
// node, which its own open would not tell apart (a FIFO would hold it for
// good), and runs the rest. Its row says why in each language.
TEST_F(MainWindowTest, StartSaysANodeThatIsNotTheListedDeviceIsNotOpenedAndTheRunKeepsToThat) {
  open();
  const std::string path = theController->findDevice(identifierOf("sdb"))->getUniquePath();
  app.rawDevices().setNotTheDevice(path);
  Operation* wipe = queue(new OperationWipe(identifierOf("sdb")));
  Operation* read = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  const std::string question = AppTest::pressStart(*main).message;
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_NE(question.find("sdb is no longer the listed device, and is not opened; it will not run"), std::string::npos)
      << question;
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resNotReady);
  EXPECT_EQ(read->getStatus().state, Completed);
  for (const std::string& call : app.rawDevices().getCalls()) EXPECT_EQ(call.find(path), std::string::npos) << call;
  const struct {
    const char* language;
    std::string full;
  } cases[] = {
      {"en", "Did not run: sdb was no longer the listed device at Start, and was not opened"},
      {"de", "Nicht ausgeführt: sdb war beim Start nicht mehr das Gerät der Liste und wurde nicht geöffnet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(describeOperation(*wipe).fullStatus, c.full);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Yes cancels the run without waiting for it: the window stays and its loop
// goes on while the worker stops, nothing more starts or opens, and the
// window closes once the worker has ended. What was queued behind stays
// untouched.
TEST_F(MainWindowTest, CloseDuringARunQuitsOnceTheCancelledRunHasStopped) {
  open();
  Operation* slow = queue(new OperationDiagnosticSequentialRead(identifierOf("sdc")));
  Operation* behind = queue(new OperationWipe(identifierOf("sdb")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return hasState(slow, Running); }, 60000));
  {
    GuiTest::ModalAnswer answer(wxYES);
    EXPECT_FALSE(main->Close(false)) << "the window waits for the worker";
    EXPECT_EQ(answer.seen().size(), 1u);
  }
  ASSERT_TRUE(main);
  EXPECT_EQ(enabledButtons(), "");
  {
    // Closing again while it stops asks nothing more.
    GuiTest::ModalAnswer answer(wxNO);
    main->Close(false);
    EXPECT_TRUE(answer.seen().empty());
  }
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return !main; }, 60000));
  EXPECT_FALSE(theController->isOperationRunning());
  EXPECT_TRUE(hasState(slow, Failed));
  EXPECT_EQ(slow->getStatus().result, resCancelled);
  EXPECT_TRUE(hasState(behind, Pending));
}

namespace {

// A read of a disk that stops answering at its first block and, once told
// to, fails it, as a disk that gives up does: the run lasts until then,
// however fast or slow the machine.
class ReadOfADiskThatGivesUp : public OperationDiagnosticSequentialRead {
 public:
  using OperationDiagnosticSequentialRead::OperationDiagnosticSequentialRead;
  void giveUp() {
    std::lock_guard<std::mutex> lock(FMutex);
    FGivenUp = true;
    FGiven.notify_all();
  }

 protected:
  ssize_t readDevice(int, void*, size_t, uint64_t) override {
    std::unique_lock<std::mutex> lock(FMutex);
    FGiven.wait(lock, [this] { return FGivenUp; });
    errno = EIO;
    return -1;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FGiven;
  bool FGivenUp = false;
};

}  // namespace

// The run ends while the question whether to quit is still open, here as
// its disk fails. The question answered itself Yes and the window closed,
// so the user never saw how the run had ended, which the question warns
// of. Now the question goes by itself, the window stays, showing how the
// run ended, and closes when the user closes it, asking nothing more.
TEST_F(MainWindowTest, ARunEndingWhileTheQuitQuestionIsOpenLeavesTheWindowShowingHowItEnded) {
  open();
  auto* read = queue(new ReadOfADiskThatGivesUp(identifierOf("sdc")));
  // However the test ends, the disk gives up before the window and the
  // worker go.
  struct GiveUpAtTheEnd {
    ReadOfADiskThatGivesUp* read;
    ~GiveUpAtTheEnd() { read->giveUp(); }
  } giveUpAtTheEnd{read};
  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return hasState(read, Running); }, 60000));
  {
    bool asked = false;
    bool goneWithTheRun = false;
    GuiTest::ModalAnswer answer([&](wxDialog* question) {
      question->CallAfter([&, question] {
        asked = GuiTest::pumpUntil([question] { return question->IsShownOnScreen(); });
        read->giveUp();
        goneWithTheRun = GuiTest::pumpUntil([question] { return !question->IsModal(); }, 60000);
        if (question->IsModal()) question->EndModal(wxNO);
      });
      return int(wxID_NONE);
    });
    EXPECT_FALSE(main->Close(false));
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].caption, theController->translateW("WindowMain.QuitDuringRunTitle"));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(goneWithTheRun);
  }
  // What the end of the question set off has run, and the idle time after
  // it, once a call queued after it has run.
  bool settled = false;
  wxTheApp->CallAfter([&] { settled = true; });
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return settled; }));
  ASSERT_TRUE(main) << "the window closed with the run";
  EXPECT_TRUE(main->IsShown());
  EXPECT_FALSE(theController->isOperationRunning());
  ASSERT_TRUE(hasState(read, Failed));
  EXPECT_EQ(read->getStatus().result, resIOError);
  EXPECT_EQ(toolTipOver(0), describeOperation(*read).toolTip());
  EXPECT_EQ(enabledButtons(), "options report rescan help about exit");
  GuiTest::saveScreenshot(main, "main-window-run-ended-while-asked-to-quit");

  // Closed now, the window goes without a question: nothing runs.
  GuiTest::ModalAnswer none(wxNO);
  EXPECT_TRUE(main->Close(false));
  EXPECT_TRUE(none.seen().empty());
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return !main; }));
}

namespace {

// Looks at the window when the manager announces an operation's end: the
// worker waits for that announcement, so the run is still on, however fast
// or slow the machine.
class AtTheEndOf : public OperationManagerEventHandler {
 public:
  AtTheEndOf(const std::string& id, std::function<void()> look) : FId(id), FLook(std::move(look)) {
    theController->getOperationManager().addHandler(this);
  }
  ~AtTheEndOf() override { theController->getOperationManager().removeHandler(this); }
  void operationAdded(const std::string&) override {}
  void operationRemoved(const std::string&) override {}
  void operationStatusChanged(const std::string&) override {}
  bool operationFinished(const std::string& id) override {
    if (id == FId) FLook();
    return true;
  }
  bool operationStarted(const std::string&) override { return true; }
  void allOperationsFinished() override {}

 private:
  std::string FId;
  std::function<void()> FLook;
};

}  // namespace

// A queue longer than the list: the list follows the row that runs, and
// when the run is over it shows the first row that failed.
TEST_F(MainWindowTest, TheQueueFollowsTheRunningRowAndShowsTheFirstFailureAtTheEnd) {
  open();
  // Its device node is gone before the start: Start says that the first
  // read will not run, which then fails at once; the others run.
  Operation* failing = queue(new OperationDiagnosticSequentialRead(identifierOf("sdb")));
  for (int i = 0; i < 30; ++i) queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  ASSERT_EQ(std::remove(app.devices().node("sdb").c_str()), 0);
  const int last = operations()->GetNumberRows() - 1;
  // In sight when any of it shows: the one column is as wide as the list.
  auto shown = [this](int row) { return operations()->IsVisible(row, 0, false); };
  ASSERT_FALSE(shown(last)) << "the queue is longer than the list";
  // The window has seen the last operation start by the time its end is
  // announced, and the run goes on until the announcement is answered.
  bool looked = false;
  bool lastShownWhileRunning = false;
  AtTheEndOf end(manager().getOperation(last)->getId(), [&] {
    looked = true;
    lastShownWhileRunning = theController->isOperationRunning() && shown(last);
  });
  const AppTest::Question asked = AppTest::pressStart(*main);
  EXPECT_EQ(asked.message.rfind("This operation will not run: • Sequential read test: disk", 0), 0u) << asked.message;
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(looked);
  EXPECT_TRUE(lastShownWhileRunning);
  ASSERT_TRUE(hasState(failing, Failed));
  EXPECT_TRUE(hasState(manager().getOperation(last), Completed));
  EXPECT_TRUE(shown(0)) << "the failed row";
  EXPECT_FALSE(shown(last));
}

// What a run wrote shows once the run has ended, without Rescan: the
// devices are read again then, and never while the worker runs, which
// reads the device objects without a lock. An operation queued during the
// run for a volume that has gone since names it as gone and fails at the
// next start without running.
TEST_F(MainWindowTest, TheDevicesAreReadAgainWhenARunThatWroteHasEnded) {
  int rescans = 0;
  int rescansDuringARun = 0;
  app.devices().onRescan([&] {
    ++rescans;
    if (theController->getOperationManager().isRunning()) ++rescansDuringARun;
  });
  app.devices().format("sda1", "ext4", "PAYLOAD", "0c1f2a3b-5d6e-4f70-8192-a3b4c5d6e7f8");
  open();
  const std::string volume = identifierOf("sda1");
  const std::string card = identifierOf("mmcblk0p1");
  selectRow(rowOf("sda1"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("sda1")); }));
  ASSERT_EQ(detailLines()[0], "Volume: PAYLOAD");

  // The wipe erases the volume's file system; the card is pulled while it
  // runs, after a format was queued for its volume.
  Operation* wipe = queue(new OperationWipe(volume));
  Operation* format = nullptr;
  AtTheEndOf end(wipe->getId(), [&] {
    app.devices().format("sda1", "");
    format = queue(new OperationFormat(card));
    app.devices().removeDisk("mmcblk0");
  });
  const int before = rescans;
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(wipe, Completed));
  EXPECT_GT(rescans, before);
  EXPECT_EQ(rescansDuringARun, 0);
  EXPECT_EQ(main->getSelectedDevice(), volume);
  const std::vector<wxString> lines = detailLines();
  EXPECT_EQ(lines, expectedLines(app.disk("sda1")));
  for (const wxString& line : lines) {
    EXPECT_EQ(line.find("PAYLOAD"), wxString::npos) << line;
    EXPECT_EQ(line.find("0c1f2a3b"), wxString::npos) << line;
  }
  EXPECT_NE(lines[1].find("Formatted: no"), wxString::npos) << lines[1];
  GuiTest::saveScreenshot(main, "main-window-after-a-wipe-fixture");

  ASSERT_NE(format, nullptr);
  EXPECT_EQ(theController->findDevice(card), nullptr);
  EXPECT_TRUE(hasState(format, Pending));
  const AppTest::Question asked = AppTest::pressStart(*main);
  EXPECT_NE(asked.message.find(theController->translate("OperationStatus.DeviceGone", {}) + "; it will not run"),
            std::string::npos)
      << asked.message;
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(format, Failed));
  EXPECT_EQ(format->getStatus().result, resNotReady);
  EXPECT_EQ(rescansDuringARun, 0);
}

TEST_F(MainWindowTest, GeometryAndSashComeBackAfterARestart) {
  open();
  // The first start: the customisation's minimum size and default sash.
  EXPECT_EQ(main->GetSize(), wxSize(920, 620));
  wxSplitterWindow* splitter = find<wxSplitterWindow>(QivMain::ID_SPLITTER);
  EXPECT_EQ(splitter->GetSashPosition(), 480);
  main->SetSize(wxRect(60, 50, 1100, 760));
  splitter->SetSashPosition(371);
  GuiTest::pumpFor(50);
  press(QivMain::ID_BUTTON_EXIT);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main; }));
  app.stop();

  app.start();
  open();
  GuiTest::pumpFor(100);
  EXPECT_EQ(main->GetPosition(), wxPoint(60, 50));
  EXPECT_EQ(main->GetSize(), wxSize(1100, 760));
  EXPECT_EQ(find<wxSplitterWindow>(QivMain::ID_SPLITTER)->GetSashPosition(), 371);
}

TEST_F(MainWindowTest, ALanguageChangeRelabelsEverything) {
  open();
  selectRow(rowOf("sda"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("sda")); }));
  EXPECT_EQ(caption(QivMain::ID_PANEL_OPTIONS), "Options");
  const std::vector<wxString> english = detailLines();

  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(caption(QivMain::ID_PANEL_OPTIONS), "Optionen");
  EXPECT_EQ(caption(QivMain::ID_PANEL_EXIT), "Beenden");
  EXPECT_EQ(main->GetTitle(), wxString(theController->translateW("WindowMain.Title", {})));
  EXPECT_EQ(detailLines(), expectedLines(app.disk("sda")));
  EXPECT_NE(detailLines(), english);
}

// The skin applied again rebuilds the operation rows from the queue and
// gives every bar group the configured size.
TEST_F(MainWindowTest, SkinAppliedAgainKeepsOneRowPerOperation) {
  open();
  const Operation* first = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  const Operation* second = queue(new OperationWipe(identifierOf("sdb")));
  main->onOEMChanged();
  ASSERT_EQ(operations()->GetNumberRows(), 2);
  EXPECT_EQ(std::string(operations()->GetCellValue(0, 0).utf8_str()), first->getId());
  EXPECT_EQ(std::string(operations()->GetCellValue(1, 0).utf8_str()), second->getId());
  const auto value = [](const char* key) {
    return theController->getOEM()->getValue(key)->getVariant().getInt();
  };
  const wxSize group(value("UI/Config/ButtonBar/ButtonLabelWidth"),
                     value("UI/Config/ButtonBar/ButtonAreaHeight"));
  for (int panel : {QivMain::ID_PANEL_OPTIONS, QivMain::ID_PANEL_RESCAN, QivMain::ID_PANEL_EXIT}) {
    EXPECT_EQ(main->FindWindow(panel)->GetSize(), group) << panel;
  }
}

// The help opens relative to the resources, through the document opener.
TEST_F(MainWindowTest, HelpOpensTheTranslatedAddress) {
  open();
  press(QivMain::ID_BUTTON_HELP);
  EXPECT_EQ(app.opened(), std::vector<std::string>{
                              Utils::toUTF8(theController->translateW("WindowMain.HelpURL", {}))});
}

// A help the desktop cannot open says so, naming its whole path (to open it
// another way), in a box over the window once the opener has given up; an
// opener that shows it says nothing.
TEST_F(MainWindowTest, HelpTheDesktopCannotOpenSaysSo) {
  open();
  const std::string url = Utils::toUTF8(theController->translateW("WindowMain.HelpURL", {}));
  struct Case {
    const char* name;
    const char* status;  // the opener's exit status; null for no opener at all
    bool box;
  };
  const Case cases[] = {{"no opener", nullptr, true}, {"fails", "3", true}, {"opens", "0", false}};
  for (const Case& c : cases) {
    const std::string program = app.path("bin") + "/opener-" + (c.status ? c.status : "none");
    const std::string ran = program + ".ran";
    if (c.status != nullptr) {
      writeWholeFile(program, std::string("#!/bin/sh\necho \"$1\" > ") + ran + "\nexit " + c.status + "\n");
      chmod(program.c_str(), 0700);
    }
    Platform::DesktopOpener opener(program);
    Utils::setDocumentOpener(&opener);
    std::vector<std::pair<wxString, wxString>> seen;  // caption, text
    wxWindow* parent = nullptr;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      if (wxString(dialog->GetClassInfo()->GetClassName()) != "MessageWindow") return int(wxID_NONE);
      dialog->CallAfter([&, dialog] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
        seen.emplace_back(dialog->GetTitle(), text != nullptr ? text->GetLabel() : wxString());
        parent = dialog->GetParent();
        GuiTest::saveScreenshot(dialog, "open-failed");
        dialog->EndModal(wxOK);
      });
      return int(wxID_NONE);
    });
    EXPECT_TRUE(GuiTest::click(button(QivMain::ID_BUTTON_HELP), [&] {
      return !seen.empty() || std::filesystem::exists(ran);
    })) << c.name;
    // The opener has ended and been reaped, and a box had time to come.
    EXPECT_TRUE(GuiTest::pumpUntil([&] {
      siginfo_t info;
      return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    })) << c.name;
    GuiTest::pumpFor(200);
    Utils::setDocumentOpener(nullptr);
    // The help's name relative to the resources, as a file URL.
    if (c.status != nullptr) {
      EXPECT_EQ(readWholeFile(ran),
                "file://" + theController->getApplicationResourcePath() + "/" + url + "\n")
          << c.name;
    }
    if (!c.box) {
      EXPECT_TRUE(seen.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << c.name;
    const std::string path = theController->getApplicationResourcePath() + "/" + url;
    Translation::VariableSet vars;
    vars.set("Document", path);
    EXPECT_EQ(seen[0].first, wxString(theController->translateW("Document.OpenFailedTitle", vars)));
    // The window wraps long lines.
    EXPECT_EQ(words(seen[0].second),
              words(theController->translateW("Document.OpenFailedMessage", vars)));
    EXPECT_NE(seen[0].second.Find(wxString::FromUTF8(path)), wxNOT_FOUND) << c.name;
    EXPECT_EQ(parent, main) << c.name;
  }
}

// The main window and every dialog carry the program's own icon, drawn from
// its SVG: also a message without a parent window, which takes no icon from
// a window below.
TEST_F(MainWindowTest, TheWindowsCarryTheProgramsIcon) {
  open();
  const wxIconBundle icons = main->GetIcons();
  ASSERT_FALSE(icons.IsEmpty());
  const wxIcon icon = icons.GetIcon(wxSize(64, 64), wxIconBundle::FALLBACK_NONE);
  ASSERT_TRUE(icon.IsOk());
  wxBitmap bitmap;
  bitmap.CopyFromIcon(icon);
  const wxImage image = bitmap.ConvertToImage();
  // data/qiv.svg: a blue rounded square on nothing, holding a white screen.
  ASSERT_TRUE(image.HasAlpha());
  EXPECT_EQ(image.GetAlpha(1, 1), 0);
  EXPECT_GT(image.GetBlue(32, 8), image.GetRed(32, 8) + 60);
  for (const int x : {20, 40}) {
    EXPECT_GT(image.GetRed(x, 22), 230);
    EXPECT_GT(image.GetGreen(x, 22), 230);
    EXPECT_GT(image.GetBlue(x, 22), 230);
  }

  std::vector<std::pair<wxString, size_t>> dialogs;  // class, icons
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    dialogs.emplace_back(dialog->GetClassInfo()->GetClassName(), dialog->GetIcons().GetIconCount());
    return int(wxID_CANCEL);
  });
  selectRow(rowOf("sda"));
  for (int button : {QivMain::ID_BUTTON_OPTIONS, QivMain::ID_BUTTON_DIAGNOSTICS, QivMain::ID_BUTTON_REPORT,
                     QivMain::ID_BUTTON_ABOUT})
    press(button);
  theController->messageBox("text", "caption", wxOK, nullptr);
  const std::vector<std::pair<wxString, size_t>> expected = {
      {"QivOptions", icons.GetIconCount()}, {"QivWizard", icons.GetIconCount()},
      {"QivReport", icons.GetIconCount()},  {"WindowAbout", icons.GetIconCount()},
      {"MessageWindow", icons.GetIconCount()}};
  EXPECT_EQ(dialogs, expected);
}

// An "&" in a device's text is shown, not taken for a mnemonic.
// Numbers in the devices' names count as numbers: loop2 is listed before
// loop10 and loop108, disks and volumes alike, also when it was attached
// after loop108 was listed.
TEST_F(MainWindowTest, NumbersInTheDevicesNamesAreSortedAsNumbers) {
  app.stop();
  app.devices().addDisk({"loop108", AppTest::DiskSpec::Loop, 4096, false, false, {2048}});
  app.start();
  open();
  // The names of the rows the list shows, top down.
  const auto listed = [&] {
    std::vector<std::string> names;
    for (int row = 0; row < devices()->GetNumberRows(); ++row) {
      QivDevice* device = theController->findDevice(devices()->GetCellValue(row, 0).utf8_string());
      const std::string path = device != nullptr ? device->getUniquePath() : "?";
      names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
  };
  const auto position = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return position(listed(), "loop108p1") < int(listed().size()); }));
  for (const char* name : {"loop2", "loop10"})
    app.devices().addDisk({name, AppTest::DiskSpec::Loop, 4096, false, false, {2048}});
  press(QivMain::ID_BUTTON_RESCAN);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return position(listed(), "loop2p1") < int(listed().size()); }));
  const std::vector<std::string> names = listed();
  const std::vector<std::vector<std::string>> orders = {{"loop2", "loop10", "loop108", "mmcblk0", "sda", "sdc"},
                                                        {"loop2p1", "loop10p1", "loop108p1", "sda1", "sda2"}};
  for (const std::vector<std::string>& order : orders) {
    for (size_t i = 0; i + 1 < order.size(); ++i)
      EXPECT_LT(position(names, order[i]), position(names, order[i + 1]))
          << order[i] << " before " << order[i + 1] << " in " << testing::PrintToString(names);
  }
  GuiTest::saveScreenshot(devices(), "device-list-numbers");
}

TEST_F(MainWindowTest, DetailLinesShowAmpersands) {
  app.stop();
  app.devices().addDisk({"sdd", AppTest::DiskSpec::SATA, 4096, false, false, {}, "Salt & Pepper"});
  app.start();
  open();
  selectRow(rowOf("sdd"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !detailLines()[0].empty(); }));
  EXPECT_NE(detailLines()[0].find("Salt & Pepper"), wxString::npos) << detailLines()[0];
}

// A detail line wider than the pane (a volume's serial number is a long
// UUID) ends in an ellipsis instead of being cut off at the edge, in either
// language; the line's text is the whole serial as the volume gives it.
TEST_F(MainWindowTest, ADetailLineTooWideForThePaneEndsInAnEllipsis) {
  const std::string uuid = "6b1e0d45-3f5c-4a3e-9a53-7c2d1f0e8b9a";
  app.devices().format("sda1", "ext4", "Data", uuid);
  open();
  auto* splitter = find<wxSplitterWindow>(QivMain::ID_SPLITTER);
  splitter->SetSashPosition(splitter->GetMinimumPaneSize());
  selectRow(rowOf("sda1"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("sda1")); }));
  const std::vector<wxStaticText*> lines = detailLabels();
  ASSERT_EQ(lines.size(), 6u);
  wxStaticText* serialLine = lines[5];
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    ASSERT_EQ(detailLines(), expectedLines(app.disk("sda1")));
    EXPECT_NE(serialLine->GetLabelText().Find(wxString::FromUTF8(uuid)), wxNOT_FOUND);
    ASSERT_GT(serialLine->GetTextExtent(serialLine->GetLabelText()).GetWidth(), serialLine->GetClientSize().GetWidth());
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return ellipsized(serialLine); }));
    // A line that fits is shown whole.
    EXPECT_FALSE(ellipsized(lines[0])) << lines[0]->GetLabelText();
    EXPECT_FALSE(
        GuiTest::saveScreenshot(main->FindWindow(QivMain::ID_PANEL_DEVICES), std::string("details-long-serial-") + language)
            .empty());
  }
}

// A volume's serial number is its file system's identifier, and is called
// that. It begins its own line, so that where the pane has room for it, it
// is shown whole; in either language.
TEST_F(MainWindowTest, AVolumesFileSystemIDIsShownWholeWhereThePaneHasRoom) {
  const std::string uuid = "6b1e0d45-3f5c-4a3e-9a53-7c2d1f0e8b9a";
  app.devices().format("mmcblk0p1", "ext4", "Data", uuid);
  open();
  selectRow(rowOf("mmcblk0p1"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("mmcblk0p1")); }));
  wxWindow* pane = main->FindWindow(QivMain::ID_PANEL_DEVICEINFO);
  auto* line = dynamic_cast<wxStaticText*>(pane->GetChildren().back());
  ASSERT_NE(line, nullptr);
  const struct {
    const char* language;
    const char* name;
  } cases[] = {{"en", "File system ID: "}, {"de", "Dateisystem-ID: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    ASSERT_EQ(detailLines(), expectedLines(app.disk("mmcblk0p1")));
    const wxString identity = wxString::FromUTF8(std::string(c.name) + uuid);
    EXPECT_TRUE(line->GetLabelText().StartsWith(identity)) << line->GetLabelText();
    // The toolkit's own measure of the line up to the identifier's end.
    auto* probe = new wxStaticText(pane, wxID_ANY, identity);
    probe->SetFont(line->GetFont());
    const int needed = probe->GetBestSize().GetWidth();
    probe->Destroy();
    EXPECT_LE(needed, line->GetClientSize().GetWidth());
    GuiTest::saveScreenshot(main->FindWindow(QivMain::ID_PANEL_DEVICES), std::string("details-identifier-") + c.language);
  }
}

// The details name the device node whole at the window's default width,
// also beside a long file system ID, and wherever the pane has room for
// the node at all, in either language.
TEST_F(MainWindowTest, TheDetailsShowTheDeviceNodeWholeAtTheDefaultWidth) {
  app.stop();
  app.devices().addDisk({"loop108", AppTest::DiskSpec::Loop, 4096, false, false, {2048}});
  app.devices().format("loop108p1", "ext4", "Data", "6b1e0d45-3f5c-4a3e-9a53-7c2d1f0e8b9a");
  app.devices().mount("loop108p1", "/media/user/Data");
  app.start();
  open();
  selectRow(rowOf("loop108p1"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("loop108p1")); }));
  auto* splitter = find<wxSplitterWindow>(QivMain::ID_SPLITTER);
  const struct {
    const char* width;
    int sash;
  } widths[] = {{"default", splitter->GetSashPosition()}, {"narrowest", splitter->GetMinimumPaneSize()}};
  for (const auto& width : widths) {
    splitter->SetSashPosition(width.sash);
    for (const char* language : {"en", "de"}) {
      SCOPED_TRACE(std::string(width.width) + ", " + language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
      ASSERT_EQ(detailLines(), expectedLines(app.disk("loop108p1")));
      wxStaticText* line = nullptr;
      for (wxStaticText* label : detailLabels())
        if (label->GetLabelText().Find("loop108p1") != wxNOT_FOUND) line = label;
      ASSERT_NE(line, nullptr);
      // The toolkit's own measure of the line up to the node's end.
      const wxString text = line->GetLabelText();
      auto* probe = new wxStaticText(line->GetParent(), wxID_ANY, text.Left(text.Find("loop108p1") + 9));
      probe->SetFont(line->GetFont());
      const int needed = probe->GetBestSize().GetWidth();
      probe->Destroy();
      EXPECT_TRUE(GuiTest::pumpUntil([&] { return needed <= line->GetClientSize().GetWidth(); }))
          << needed << " pixels for " << text << ", " << line->GetClientSize().GetWidth() << " there";
      GuiTest::saveScreenshot(main->FindWindow(QivMain::ID_PANEL_DEVICES),
                              std::string("details-") + width.width + "-width-" + language);
    }
  }
}

// The details of a disk of one block and of its empty medium say "1 block",
// and the disk holds no volumes in the words of its row, not "Volumes: 0".
TEST_F(MainWindowTest, TheDetailsOfATinyEmptyDiskCountAsItsRowDoes) {
  app.stop();
  app.devices().addDisk({"sdd", AppTest::DiskSpec::SATA, 1, false, false, {}, "Fixture Tiny Disk"});
  app.start();
  open();
  // The disk and its whole medium go by one node.
  int disk = -1, medium = -1;
  for (int i = 0; i < theController->getDeviceCount(); ++i) {
    QivDevice* device = theController->getDevice(i);
    if (device->getUniquePath() != app.devices().node("sdd")) continue;
    (device->getDeviceClass() == Devices::dcPhysical ? disk : medium) = i;
  }
  ASSERT_GE(disk, 0);
  ASSERT_GE(medium, 0);
  const auto linesOf = [&](int row) {
    selectRow(row);
    const std::vector<wxString> expected = expectedLines(theController->getDevice(row));
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expected; }));
    std::vector<std::string> lines;
    for (const wxString& line : detailLines()) lines.push_back(line.utf8_string());
    return lines;
  };
  const struct {
    const char* language;
    const char* capacity;
    const char* volumes;
    const char* row;
  } cases[] = {
      {"en", "Capacity: 512 bytes (1 block of 512 bytes)",
       "Device: sdd    Medium: yes, no partitions or file system",
       "sdd · no partitions or file system"},
      {"de", "Kapazität: 512 Bytes (1 Block zu 512 Bytes)",
       "Gerät: sdd    Medium: ja, keine Partitionen, kein Dateisystem",
       "sdd · keine Partitionen, kein Dateisystem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    std::vector<std::string> lines = linesOf(disk);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], c.capacity);
    EXPECT_EQ(lines[5], c.volumes);
    Translation::VariableSet vars;
    theController->getDevice(disk)->getInfo(vars);
    EXPECT_EQ(theController->translate("WindowMain.PhysicalDeviceLine3", vars), c.row);
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-tiny-empty-disk-") + c.language);
    lines = linesOf(medium);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], c.capacity);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// On a device of one block, what moves data in transfers of several blocks
// says that the device is smaller than one transfer, not that a setting is
// invalid, and its whole status that it did not run; a wipe and a backup,
// which move what there is, complete.
TEST_F(MainWindowTest, OnADeviceOfOneBlockTheTestsSayItIsSmallerThanOneTransfer) {
  app.stop();
  app.devices().addDisk({"sdd", AppTest::DiskSpec::SATA, 1, false, false, {}, "Fixture Tiny Disk"});
  app.start();
  open();
  const std::string tiny = identifierOf("sdd");
  // As the wizards set them up: transfers of the customisation's 32 blocks.
  const auto transfersOf32 = [](OperationPatternIO* operation) {
    operation->setBlocksPerOperation(32);
    return operation;
  };
  auto* read = queue(transfersOf32(new OperationDiagnosticSequentialRead(tiny)));
  auto* benchmark = queue(transfersOf32(new OperationBenchmarkRandomRead(tiny)));
  auto* write = queue(transfersOf32(new OperationBenchmarkSequentialWrite(tiny)));
  auto* wipe = queue(new OperationWipe(tiny));
  auto* backup = new OperationBackup(tiny);
  backup->setFileName(app.path("home") + "/tiny.img");
  queue(backup);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(wipe, Completed));
  EXPECT_TRUE(hasState(backup, Completed));
  const struct {
    const char* language;
    std::string row, full;
  } cases[] = {
      {"en", "Did not run: the device is smaller than one transfer (32 blocks, 16.4 kB)",
       "Did not run: the device is smaller than one transfer (32 blocks, 16.4 kB)"},
      {"de", "Nicht ausgeführt: das Gerät ist kleiner als eine Übertragung (32 Blöcke, 16,4 kB)",
       "Nicht ausgeführt: das Gerät ist kleiner als eine Übertragung (32 Blöcke, 16,4 kB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    for (const Operation* operation : {static_cast<const Operation*>(read), static_cast<const Operation*>(benchmark),
                                       static_cast<const Operation*>(write)}) {
      const OperationTexts texts = describeOperation(*operation);
      EXPECT_EQ(texts.status, c.row) << texts.header;
      EXPECT_EQ(texts.fullStatus, c.full) << texts.header;
    }
    EXPECT_EQ(toolTipOver(0), describeOperation(*read).toolTip());
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-device-of-one-block-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A backup that fails leaves the device's data unsaved: the wipe queued
// behind it ends without running, and its row says it was cancelled; its
// whole status says why, since no one cancelled it.
TEST_F(MainWindowTest, AFailedBackupEndsTheWritesQueuedBehindIt) {
  open();
  OperationBackup* backup = new OperationBackup(identifierOf("sda"));
  // Its folder cannot be made: a file stands in the way.
  writeWholeFile(app.path("home") + "/blocked", "");
  backup->setFileName(app.path("home") + "/blocked/sda.img");
  queue(backup);
  Operation* wipe = queue(new OperationWipe(identifierOf("sda")));
  Operation* read = queue(new OperationDiagnosticSequentialRead(identifierOf("sdb")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(backup, Failed));
  EXPECT_TRUE(hasState(wipe, Failed));
  EXPECT_EQ(wipe->getStatus().result, resCancelled);
  // The window stopped the run after the failed backup; what is left is the
  // read on the other disk.
  EXPECT_TRUE(hasState(read, Pending));

  EXPECT_EQ(describeOperation(*wipe).status, "Cancelled before it started");
  EXPECT_EQ(describeOperation(*wipe).fullStatus,
            "Cancelled before it started: the backup of its device before it failed or was "
            "cancelled; its data is not saved");

  // The next start runs the read only: sda is never opened for writing.
  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(read, Completed));
  EXPECT_TRUE(hasState(wipe, Failed));
  for (const std::string& call : app.rawDevices().getCalls()) {
    EXPECT_EQ(call.find(" rw"), std::string::npos) << call;
  }
  EXPECT_EQ(enabledButtons(), "options report rescan help about exit");
}

// After a failed restore the window stops the run; what it leaves waiting
// says, in its row, its tooltip and the report, that the run stopped there
// and that the next Start runs it; that Start does, and the words go.
TEST_F(MainWindowTest, WhatAFailedRestoreLeftWaitingSaysTheRunStoppedThere) {
  open();
  auto* restore = new OperationRestore(identifierOf("sda1"));
  restore->setFileName(app.path("home") + "/missing.img");
  queue(restore);
  Operation* read = queue(new OperationDiagnosticSequentialRead(identifierOf("sdb")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(restore, Failed));
  ASSERT_TRUE(hasState(read, Pending));
  EXPECT_TRUE(button(QivMain::ID_BUTTON_START)->IsEnabled());

  const struct {
    const char* language;
    std::string waiting;
  } cases[] = {
      {"en", "Waiting to start: the run stopped when the restore before it failed; the next Start runs it"},
      {"de", "Wartet auf den Start: der Lauf hielt an, als die Wiederherstellung davor fehlschlug; der "
             "nächste Start führt ihn aus"},
  };
  QivReport report(main, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560),
                   wxCAPTION | wxTAB_TRAVERSAL);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*read);
    EXPECT_EQ(texts.status, c.waiting);
    EXPECT_EQ(texts.fullStatus, c.waiting);
    EXPECT_EQ(toolTipOver(1), texts.toolTip());
    wxString html;
    report.generateReport(html, Utils::fromUTF8(app.path("home")));
    EXPECT_NE(html.utf8_string().find("<br>" + c.waiting + "<br>"), std::string::npos);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-run-stopped-at-a-failure-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));

  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(read, Completed));
  EXPECT_EQ(describeOperation(*read).status.rfind("Completed in ", 0), 0u);
}

// What a run left waiting says why the run stopped where more is known than
// that something failed: the backup it stopped at found another card in
// the reader, or the device of an operation in it was gone, which keeps the
// whole run from beginning. Its row and its tooltip say so in either
// language; the next Start runs it.
TEST_F(MainWindowTest, WhatARunLeftWaitingSaysWhyTheRunStopped) {
  open();
  const struct {
    const char* name;
    std::function<Operation*()> queueStopper;
    std::function<void()> change;
    std::string en, de;
  } cases[] = {
      {"medium changed",
       [&] {
         auto* backup = new OperationBackup(identifierOf("mmcblk0"));
         backup->setFileName(app.path("home") + "/card.img");
         return queue(backup);
       },
       [&] { app.devices().resize("mmcblk0", 131072); },
       "Waiting to start: the run stopped when the backup before it failed: the medium in mmcblk0 had changed; "
       "the next Start runs it",
       "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor fehlschlug: das Medium in mmcblk0 hatte "
       "sich geändert; der nächste Start führt ihn aus"},
      {"device gone", [&] { return queue(new OperationWipe(identifierOf("sdb1"))); },
       [&] {
         app.devices().removeDisk("sdb");
         press(QivMain::ID_BUTTON_RESCAN);
         ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sdb1") == nullptr; }));
       },
       "Waiting to start: the run stopped before it began: the device of another operation in it was no longer "
       "present; the next Start runs it",
       "Wartet auf den Start: der Lauf hielt an, bevor er begann: das Gerät eines anderen Vorgangs darin war "
       "nicht mehr vorhanden; der nächste Start führt ihn aus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Operation* stopper = c.queueStopper();
    Operation* waiting = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
    const int row = manager().getOperationCount() - 1;
    c.change();
    AppTest::pressStart(*main);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    ASSERT_TRUE(hasState(stopper, Failed));
    ASSERT_TRUE(hasState(waiting, Pending));
    for (const auto& [language, text] : {std::make_pair("en", c.en), std::make_pair("de", c.de)}) {
      SCOPED_TRACE(language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
      const OperationTexts texts = describeOperation(*waiting);
      EXPECT_EQ(texts.status, text);
      EXPECT_EQ(texts.fullStatus, text);
      EXPECT_EQ(toolTipOver(row), texts.toolTip());
      operations()->Refresh();
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(main, std::string("main-window-run-stopped-") +
                                        (c.name[0] == 'm' ? "medium-changed-" : "device-gone-") + language);
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
    AppTest::pressStart(*main);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    EXPECT_TRUE(hasState(waiting, Completed));
  }
}

// A backup in one run with a wipe of its volume meets the checks the wipe
// needs, the run opening the device once for both: refused for a working
// folder on the volume that the backup alone never minds, its row says
// that the wipe after it needs the device to itself. Alone, the backup
// completes.
TEST_F(MainWindowTest, ABackupRefusedForTheWipeAfterItNamesTheWipe) {
  open();
  const std::string volume = app.devices().node("sdb1");
  app.diskTool().setMounted(volume);
  app.rawDevices().addOpener(volume, {5325, "sh", "/media/stick", Platform::hkWorkingFolder});
  const auto backupOf = [&](const char* image) {
    auto* backup = new OperationBackup(identifierOf("sdb1"));
    backup->setFileName(app.path("home") + "/" + image);
    return queue(backup);
  };
  Operation* backup = backupOf("stick.img");
  auto* wipe = new OperationWipe(identifierOf("sdb1"));
  wipe->setMethod(Random);
  queue(wipe);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(backup, Failed));
  ASSERT_EQ(backup->getStatus().result, resBusy);
  const struct {
    const char* language;
    std::string row, inShort;
  } cases[] = {
      {"en", "Did not run: Wipe with random data, after it in this run, writes to the device and needs it to "
             "itself: the working folder of sh, process 5325, is on /media/stick",
       "Did not run: Wipe with random data after it needs the device alone"},
      {"de", "Nicht ausgeführt: Löschen mit Zufallsdaten, danach in diesem Lauf, schreibt auf das Gerät und "
             "braucht es für sich allein: der Arbeitsordner von sh, Prozess 5325, liegt unter /media/stick",
       "Nicht ausgeführt: Löschen mit Zufallsdaten danach braucht das Gerät allein"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*backup);
    EXPECT_EQ(texts.status, c.row);
    // What a row too narrow for it all shows.
    EXPECT_EQ(describeStatusInShort(*backup), c.inShort);
    EXPECT_NE(toolTipOver(0).find(c.row.substr(c.row.find(": ") + 2)), std::string::npos) << toolTipOver(0);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-backup-refused-for-the-wipe-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));

  Operation* alone = backupOf("alone.img");
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(alone, Completed));
  EXPECT_FALSE(alone->getStatus().writeAfter);
}

// The medium in a card reader changed after a backup of it was queued
// (another card): the backup does not run on it, and its row says why, in
// the sizes of both. The list shows the card as it is now once the run is
// over, and so does Rescan; a backup queued then runs on it.
TEST_F(MainWindowTest, AMediumChangedAfterQueueingIsNamedAndRescanShowsItAsItIsNow) {
  open();
  const std::string card = identifierOf("mmcblk0");
  const auto backupOf = [&](const char* image) {
    auto* backup = new OperationBackup(card);
    backup->setFileName(app.path("home") + "/" + image);
    return queue(backup);
  };
  Operation* backup = backupOf("old-card.img");
  app.devices().resize("mmcblk0", 131072);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(backup, Failed));
  EXPECT_EQ(backup->getStatus().result, resNotReady);
  const struct {
    const char* language;
    std::string row, inShort;
  } cases[] = {
      {"en", "Did not run: the medium in mmcblk0 changed since it was queued: 1.0 MB then, 67.1 MB now",
       "Did not run: the medium in mmcblk0 changed"},
      {"de", "Nicht ausgeführt: das Medium in mmcblk0 hat sich geändert, seit der Vorgang eingereiht wurde: "
             "damals 1,0 MB, jetzt 67,1 MB",
       "Nicht ausgeführt: Medium in mmcblk0 geändert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(describeOperation(*backup).status, c.row);
    // What a row too narrow for it all shows.
    EXPECT_EQ(describeStatusInShort(*backup), c.inShort);
    EXPECT_NE(toolTipOver(0).find(c.row.substr(c.row.find(": ") + 2)), std::string::npos) << toolTipOver(0);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-medium-changed-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));

  selectRow(rowOf("mmcblk0"));
  const auto shownAsItIsNow = [&] {
    const std::vector<wxString> lines = detailLines();
    return lines == expectedLines(app.disk("mmcblk0")) && lines[3].find("131,072 blocks") != wxString::npos;
  };
  EXPECT_TRUE(GuiTest::pumpUntil(shownAsItIsNow, 60000)) << detailLines()[3];
  press(QivMain::ID_BUTTON_RESCAN);
  ASSERT_TRUE(GuiTest::pumpUntil(shownAsItIsNow, 60000)) << detailLines()[3];
  Operation* again = backupOf("new-card.img");
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(again, Completed)) << describeOperation(*again).status;
}

// A partition table written anew after a wipe of the second partition was
// queued moved that partition onto the first one's old place, with its size
// and its disk's number kept; or the medium in the card reader changed its
// size. After a Rescan the list shows what is there now, but the row goes
// on naming the device as it was queued, Start says the medium changed and
// how, and the wipe writes nothing there; the row says why.
TEST_F(MainWindowTest, AMediumChangedAfterQueueingIsSaidSoAtStartAndTheRowKeepsWhatWasQueued) {
  const std::string sda2 = app.devices().node("sda2");
  const auto moveSda2 = [&](uint64_t sector, const char* label) {
    app.devices().move("sda2", sector);
    app.rawDevices().setStart(sda2, sector * 512);
    app.devices().format("sda2", "vfat", label);
  };
  moveSda2(6144, "PTWO");
  const std::string kept(2048 * 512, 'k');
  writeWholeFile(sda2, kept);
  open();
  const struct {
    const char* device;
    std::function<void()> change;
    std::function<bool(QivDevice*)> listedAnew;
    std::string queuedHeader, question, row, rowDe;
  } cases[] = {
      {"sda2", [&] { moveSda2(2048, "NEWP2"); },
       [](QivDevice* listed) { return listed->getDevice()->getStartOnDisk() == 2048 * 512; },
       "Wipe with zeros · PTWO",
       "the medium in sda2 changed since it was queued: it starts at 1.0 MB on its disk now, "
       "3.1 MB then; it will not run on the medium there now",
       "Did not run: the medium in sda2 changed since it was queued: it starts at 1.0 MB on its disk "
       "now, 3.1 MB then",
       "Nicht ausgeführt: das Medium in sda2 hat sich geändert, seit der Vorgang eingereiht wurde: "
       "es beginnt jetzt bei 1,0 MB seines Datenträgers, damals bei 3,1 MB"},
      {"mmcblk0", [&] { app.devices().resize("mmcblk0", 131072); },
       [](QivDevice* listed) { return listed->getBlockCount() == 131072; },
       "Wipe with zeros · SD16G",
       "the medium in mmcblk0 changed since it was queued: 1.0 MB then, 67.1 MB now; it will not "
       "run on the medium there now",
       "Did not run: the medium in mmcblk0 changed since it was queued: 1.0 MB then, 67.1 MB now",
       "Nicht ausgeführt: das Medium in mmcblk0 hat sich geändert, seit der Vorgang eingereiht "
       "wurde: damals 1,0 MB, jetzt 67,1 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Operation* wipe = queue(new OperationWipe(identifierOf(c.device)));
    ASSERT_EQ(describeOperation(*wipe).header, c.queuedHeader);
    c.change();
    press(QivMain::ID_BUTTON_RESCAN);
    ASSERT_TRUE(GuiTest::pumpUntil([&] {
      QivDevice* listed = app.disk(c.device);
      return listed != nullptr && c.listedAnew(listed);
    }));
    EXPECT_EQ(describeOperation(*wipe).header, c.queuedHeader);
    const AppTest::Question seen = AppTest::pressStart(*main);
    EXPECT_NE(seen.message.find(c.question), std::string::npos) << seen.message;
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    ASSERT_TRUE(hasState(wipe, Failed));
    EXPECT_EQ(wipe->getStatus().result, resNotReady);
    EXPECT_EQ(describeOperation(*wipe).header, c.queuedHeader);
    EXPECT_EQ(describeOperation(*wipe).status, c.row);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
    EXPECT_EQ(describeOperation(*wipe).status, c.rowDe);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  }
  EXPECT_TRUE(readWholeFile(sda2) == kept) << "sda2 was written";
  operations()->Refresh();
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-partition-moved");
}

// A device gone before the run (the stick was pulled, and a rescan no
// longer lists it): the wipe queued for it fails without running, and its
// row, its tooltip and its report entry go on naming the volume it was
// queued for, and say that it is gone, in either language.
TEST_F(MainWindowTest, ADeviceGoneBeforeTheRunIsNamedAsItWasQueued) {
  app.devices().format("sdb1", "vfat", "STICK");
  open();
  Operation* wipe = queue(new OperationWipe(identifierOf("sdb1")));
  app.devices().removeDisk("sdb");
  press(QivMain::ID_BUTTON_RESCAN);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sdb1") == nullptr; }));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(wipe, Failed));
  EXPECT_EQ(wipe->getStatus().result, resNotReady);
  const struct {
    const char* language;
    std::string header, row, full, device;
  } cases[] = {
      {"en", "Wipe with zeros · STICK (no longer present)", "Did not run: the device is no longer present",
       "Did not run: the device is no longer present",
       "Device: STICK, 2.0 MB, Removable volume (no longer present)"},
      {"de", "Löschen mit Nullen · STICK (nicht mehr vorhanden)",
       "Nicht ausgeführt: das Gerät ist nicht mehr vorhanden", "Nicht ausgeführt: das Gerät ist nicht mehr vorhanden",
       "Gerät: STICK, 2,0 MB, Wechselvolume (nicht mehr vorhanden)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*wipe);
    EXPECT_EQ(texts.header, c.header);
    EXPECT_EQ(texts.status, c.row);
    EXPECT_EQ(texts.fullStatus, c.full);
    EXPECT_EQ(toolTipOver(0), c.header + "\n" + c.full);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-device-gone-") + c.language);
    const std::string html =
        AppTest::saveReport(main, app.path("home") + "/report-" + c.language + ".html", [&](wxDialog& report) {
          GuiTest::pumpFor(1500);
          GuiTest::saveScreenshot(&report, std::string("report-window-device-gone-") + c.language);
        });
    EXPECT_NE(html.find("<br>" + c.full + "<br>"), std::string::npos) << html;
    EXPECT_NE(html.find(c.device), std::string::npos) << html;
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A card pulled from its reader, or a loop device detached, after a backup
// of it was queued leaves its node answering with 0 bytes: no medium at
// all, not another one. Start says the device holds no medium now and that
// the backup will not run and stops the run there; after Yes the backup's
// row (whole and in short), its tooltip, the Report window's list and the
// report say that it did not run because the device holds no medium, and
// the read the run left waiting says the device held none; in either
// language, and nothing calls the medium changed. The next Start runs the
// read.
TEST_F(MainWindowTest, ADeviceWhoseNodeHoldsNothingNowIsSaidToHoldNoMedium) {
  app.stop();
  app.devices().addDisk({"loop201", AppTest::DiskSpec::Loop, 65536, false, false, {}});
  app.start();
  open();
  struct Case {
    const char* device;
    uint64_t sectors;
    const char* language;
    std::string question, full, waiting;
  };
  const Case cases[] = {
      {"mmcblk0", 2048, "en", "mmcblk0 holds no medium now; it will not run, and the run stops with it",
       "Did not run: mmcblk0 holds no medium now",
       "Waiting to start: the run stopped when the backup before it failed: mmcblk0 held no medium; the next "
       "Start runs it"},
      {"mmcblk0", 2048, "de",
       "mmcblk0 enthält jetzt kein Medium; der Vorgang läuft nicht, und der Lauf hält mit ihm an",
       "Nicht ausgeführt: mmcblk0 enthält jetzt kein Medium",
       "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor fehlschlug: mmcblk0 enthielt kein "
       "Medium; der nächste Start führt ihn aus"},
      {"loop201", 65536, "en", "loop201 holds no medium now; it will not run, and the run stops with it",
       "Did not run: loop201 holds no medium now",
       "Waiting to start: the run stopped when the backup before it failed: loop201 held no medium; the next "
       "Start runs it"},
      {"loop201", 65536, "de",
       "loop201 enthält jetzt kein Medium; der Vorgang läuft nicht, und der Lauf hält mit ihm an",
       "Nicht ausgeführt: loop201 enthält jetzt kein Medium",
       "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor fehlschlug: loop201 enthielt kein "
       "Medium; der nächste Start führt ihn aus"},
  };
  // Each device in turn: Start asks in each of its languages, answered No
  // but for the last, which starts the run.
  for (const char* device : {"mmcblk0", "loop201"}) {
    SCOPED_TRACE(device);
    std::vector<const Case*> ofDevice;
    for (const Case& c : cases)
      if (std::string(c.device) == device) ofDevice.push_back(&c);
    // Listed with its medium in, as it was queued.
    app.devices().resize(device, ofDevice[0]->sectors);
    press(QivMain::ID_BUTTON_RESCAN);
    ASSERT_TRUE(GuiTest::pumpUntil([&] {
      QivDevice* listed = app.disk(device);
      return listed != nullptr && listed->getBlockCount() == ofDevice[0]->sectors;
    }));
    auto* backup = new OperationBackup(identifierOf(device));
    backup->setFileName(app.path("home") + "/" + device + ".img");
    queue(backup);
    const int row = manager().getOperationCount() - 1;
    Operation* waiting = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
    app.devices().resize(device, 0);
    for (size_t k = 0; k < ofDevice.size(); ++k) {
      const Case& c = *ofDevice[k];
      SCOPED_TRACE(c.language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
      const AppTest::Question seen = AppTest::pressStart(*main, k + 1 < ofDevice.size() ? wxNO : wxYES);
      EXPECT_NE(seen.message.find(c.question), std::string::npos) << seen.message;
      for (const char* changed : {"changed", "geändert"})
        EXPECT_EQ(seen.message.find(changed), std::string::npos) << seen.message;
    }
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    ASSERT_TRUE(hasState(backup, Failed));
    EXPECT_EQ(backup->getStatus().result, resNotReady);
    ASSERT_TRUE(hasState(waiting, Pending));
    for (const Case* each : ofDevice) {
      const Case& c = *each;
      SCOPED_TRACE(c.language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
      const OperationTexts texts = describeOperation(*backup);
      EXPECT_EQ(texts.status, c.full);
      EXPECT_EQ(describeStatusInShort(*backup), c.full);
      EXPECT_EQ(texts.fullStatus, c.full);
      EXPECT_EQ(toolTipOver(row), texts.toolTip());
      EXPECT_EQ(describeOperation(*waiting).status, c.waiting);
      EXPECT_EQ(toolTipOver(row + 1), describeOperation(*waiting).header + "\n" + c.waiting);
      operations()->Refresh();
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(main, std::string("main-window-no-medium-") + device + "-" + c.language);
      const std::string html = AppTest::saveReport(
          main, app.path("home") + "/report-" + device + "-" + c.language + ".html", [&](wxDialog& dialog) {
            auto* report = dynamic_cast<QivReport*>(&dialog);
            ASSERT_NE(report, nullptr);
            EXPECT_EQ(AppTest::gridToolTip(report->getSelectionGrid(), row), texts.toolTip());
          });
      EXPECT_NE(html.find("<br>" + c.full + "<br>"), std::string::npos) << html;
      EXPECT_NE(html.find("<br>" + c.waiting + "<br>"), std::string::npos) << html;
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
    AppTest::pressStart(*main);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    EXPECT_TRUE(hasState(waiting, Completed));
  }
}

// A row's title wider than the row (a German one, "… (nicht mehr
// vorhanden)", at the window's first width) ends in an ellipsis where the
// row ends, as its status line does, instead of stopping at the edge in the
// middle of a word; the tooltip has it whole. In either language.
TEST_F(MainWindowTest, ARowsTitleWiderThanTheRowEndsInAnEllipsis) {
  app.devices().format("sdb1", "vfat", "PTWO");
  open();
  auto* backup = new OperationBackup(identifierOf("sdb1"));
  backup->setFileName(app.path("home") + "/ptwo.img");
  Operation* queued = queue(backup);
  app.devices().removeDisk("sdb");
  press(QivMain::ID_BUTTON_RESCAN);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sdb1") == nullptr; }));
  const wxGridCellRendererPtr installed(operations()->GetDefaultRendererForType(wxGRID_VALUE_STRING));
  auto* renderer = dynamic_cast<GridCellRendererOperation*>(installed.get());
  ASSERT_NE(renderer, nullptr);
  const std::string style = "OperationList";
  const int x = renderer->FIconWidth + 2 * renderer->FHorizontalSpace;
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    const wxString header = wxString::FromUTF8(describeOperation(*queued).header);
    EXPECT_NE(header.Find(wxString::FromUTF8(std::string(language) == "de" ? "PTWO (nicht mehr vorhanden)"
                                                                          : "PTWO (no longer present)")),
              wxNOT_FOUND)
        << header;
    // A row with room for about half the title.
    wxBitmap drawn(1, 1), expected(1, 1);
    int room = 0, height = 0;
    {
      wxMemoryDC dc(drawn);
      dc.SetFont(theController->getStyleFont(style));
      room = dc.GetTextExtent(header).GetWidth() / 2;
      height = dc.GetTextExtent(header).GetHeight();
    }
    const wxRect cell(0, 0, x + room + renderer->FHorizontalSpace, operations()->CellToRect(0, 0).GetHeight());
    drawn = wxBitmap(cell.width, cell.height);
    expected = wxBitmap(cell.width, cell.height);
    {
      wxMemoryDC dc(drawn);
      wxGridCellAttr* attr = operations()->GetOrCreateCellAttr(0, 0);
      renderer->Draw(*operations(), *attr, dc, cell, 0, 0, false);
      attr->DecRef();
    }
    wxString cut;
    {
      wxMemoryDC dc(expected);
      dc.SetFont(theController->getStyleFont(style));
      cut = wxControl::Ellipsize(header, dc, wxELLIPSIZE_END, room);
      dc.SetBrush(wxBrush(theController->getStyleBackgroundColor(style)));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(0, 0, cell.width, cell.height);
      dc.SetTextBackground(theController->getStyleBackgroundColor(style));
      dc.SetTextForeground(theController->getStyleTextColor(style));
      dc.DrawText(cut, x, renderer->FVerticalSpace);
    }
    // The toolkit's ellipsis, as the status lines have it.
    EXPECT_TRUE(cut.EndsWith("...")) << cut;
    const wxRect line(x, renderer->FVerticalSpace, cell.width - x, height);
    const wxImage shown = drawn.ConvertToImage().GetSubImage(line);
    const wxImage meant = expected.ConvertToImage().GetSubImage(line);
    EXPECT_EQ(memcmp(shown.GetData(), meant.GetData(), size_t(line.width) * line.height * 3), 0)
        << "the row's title is not \"" << cut << "\"";
    EXPECT_EQ(toolTipOver(0).rfind(header.utf8_string() + "\n", 0), 0u) << toolTipOver(0);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-title-cut-") + language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// The Report window's list shows each operation's lines as its row in the
// queue does: where the whole status has no room, the status in short
// (the device whose medium changed, without the sizes), not the start of
// the whole status cut off; in either language.
TEST_F(MainWindowTest, TheReportWindowsListShowsTheStatusInShortWhereTheQueueDoes) {
  open();
  auto* backup = new OperationBackup(identifierOf("mmcblk0"));
  backup->setFileName(app.path("home") + "/card.img");
  queue(backup);
  app.devices().resize("mmcblk0", 131072);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(backup, Failed));
  QivReport report(main, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560), wxCAPTION | wxTAB_TRAVERSAL);
  report.Show();
  wxGrid* list = report.getSelectionGrid();
  const wxGridCellRendererPtr installed(list->GetDefaultRendererForType(wxGRID_VALUE_STRING));
  auto* renderer = dynamic_cast<GridCellRendererReportSelection*>(installed.get());
  ASSERT_NE(renderer, nullptr);
  const std::string style = "ReportSelectionList";
  const wxBitmap box =
      WXUtils::loadBitmap(*theController->getOEM()->getValue("UI/Graphics/WindowReport/CheckboxOn"));
  const wxRect cell(0, 0, 420, list->CellToRect(0, 0).GetHeight());
  const int x = renderer->FHorizontalSpace + box.GetWidth() + renderer->FHorizontalSpace;
  const int room = cell.width - x - renderer->FHorizontalSpace;
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    const OperationTexts texts = describeOperation(*backup);
    const wxString inShort = wxString::FromUTF8(describeStatusInShort(*backup));
    // The row as the list draws it, and the header with the status in
    // short below it.
    wxBitmap drawn(cell.width, cell.height), expected(cell.width, cell.height);
    {
      wxMemoryDC dc(drawn);
      wxGridCellAttr* attr = list->GetOrCreateCellAttr(0, 0);
      renderer->Draw(*list, *attr, dc, cell, 0, 0, false);
      attr->DecRef();
    }
    int y = renderer->FVerticalSpace;
    {
      wxMemoryDC dc(expected);
      dc.SetFont(theController->getStyleFont(style));
      y += dc.GetTextExtent(wxString::FromUTF8(texts.header)).GetHeight() + renderer->FVerticalSpace;
      EXPECT_GT(dc.GetTextExtent(wxString::FromUTF8(texts.status)).GetWidth(), room);
      EXPECT_LE(dc.GetTextExtent(inShort).GetWidth(), room);
      dc.SetBrush(wxBrush(theController->getStyleBackgroundColor(style)));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(0, 0, cell.width, cell.height);
      dc.SetTextBackground(theController->getStyleBackgroundColor(style));
      dc.SetTextForeground(theController->getStyleTextColor(style));
      dc.DrawText(inShort, x, y);
    }
    const wxRect line(x, y, cell.width - x, cell.height - y);
    const wxImage shown = drawn.ConvertToImage().GetSubImage(line);
    const wxImage meant = expected.ConvertToImage().GetSubImage(line);
    EXPECT_EQ(memcmp(shown.GetData(), meant.GetData(), size_t(line.width) * line.height * 3), 0)
        << "the list does not say \"" << inShort << "\"";
    report.refreshReport();
    list->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(&report, std::string("report-window-medium-changed-") + language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Before a write, the look for other programs that use the device reads
// every process and every mount namespace's table, which can take long:
// its row says so meanwhile, and the window answers.
TEST_F(MainWindowTest, AWriteSaysWhileItLooksForOtherProgramsThatUseTheDevice) {
  open();
  std::atomic<bool> seen{false};
  app.rawDevices().onFindOpeners = [&] {
    for (int i = 0; i < 600000 && !seen; ++i) usleep(100);
  };
  Operation* wipe = queue(new OperationWipe(identifierOf("sda1")));
  AppTest::pressStart(*main);
  const struct {
    const char* language;
    std::string row;
  } cases[] = {
      {"en", "Preparing: checking what else uses the device"},
      {"de", "Wird vorbereitet: prüft, wer das Gerät benutzt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return describeOperation(*wipe).status == c.row; }, 60000))
        << describeOperation(*wipe).status;
    EXPECT_EQ(toolTipOver(0), describeOperation(*wipe).toolTip());
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-checking-for-other-programs-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  seen = true;
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(wipe, Completed)) << describeOperation(*wipe).status;
  app.rawDevices().onFindOpeners = nullptr;
}

// A backup looks afresh at every mount namespace for a volume of its device
// mounted read-write there, before it reads and once it has read, which can
// take as long as a write's look for other programs: its row says so
// meanwhile, in place of a bar that does not move, in either language.
TEST_F(MainWindowTest, ABackupSaysWhileItLooksAtEveryMountNamespace) {
  open();
  std::atomic<bool> seen{false};
  std::atomic<int> looks{0};
  app.diskTool().onFindMountedElsewhere = [&] {
    ++looks;
    for (int i = 0; i < 600000 && !seen; ++i) usleep(100);
  };
  auto* backup = new OperationBackup(identifierOf("sdb1"));
  backup->setFileName(app.path("home") + "/sdb1.img");
  queue(backup);
  AppTest::pressStart(*main);
  const struct {
    const char* language;
    std::string row;
  } cases[] = {
      {"en", "Running: checking what else uses the device"},
      {"de", "Läuft: prüft, wer das Gerät benutzt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return describeOperation(*backup).status == c.row; }, 60000))
        << describeOperation(*backup).status;
    EXPECT_EQ(toolTipOver(0), describeOperation(*backup).toolTip());
    operations()->Refresh();
    GuiTest::pumpFor(100);
    // The row shows the line, not a bar standing at its start.
    EXPECT_EQ(pixelsOf("ProgressBarRight", operations()), 0);
    GuiTest::saveScreenshot(main, std::string("main-window-backup-checking-namespaces-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  seen = true;
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(backup, Completed)) << describeOperation(*backup).status;
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(describeOperation(*backup).status.find("checking"), std::string::npos);
  app.diskTool().onFindMountedElsewhere = nullptr;
}

// A format whose tool failed says why in the tool's own words, the last
// line it wrote to its error output, in its row, its tooltip, the Report
// window's list and the report, in either language. The words are shown as
// they are: nothing in them is read as a text of the program's, a snippet
// or mark-up, a byte that is not UTF-8, a NUL and every other control
// character (an escape sequence, C1's CSI) show as a mark of their own and
// the rest still follows, and no mark in them turns the sentence around.
TEST_F(MainWindowTest, AFormatWhoseToolFailedSaysWhatTheToolSaid) {
  open();
  app.diskTool().setEraseProgram(
      {"/bin/sh", "-c",
       "echo 'mkfs.fat 4.2 (2021-01-31)'; echo 'mkfs.vfat: warning' >&2; "
       "printf 'mkfs.vfat: unable to synchronize /dev/sdb1: Input/output error \\377 <b>${x}</b> "
       "$[WindowMain.Title] \\033]0;owned\\007 \\302\\233 \\342\\200\\256end\\000 of it\\n' >&2; exit 1"});
  Operation* format = queue(new OperationFormat(identifierOf("sdb1")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(format, Failed));
  const std::string said = "mkfs.vfat: unable to synchronize /dev/sdb1: Input/output error \ufffd <b>${x}</b> "
                           "$[WindowMain.Title] \ufffd]0;owned\ufffd \ufffd \ufffdend\ufffd of it";
  const std::string saidInHTML = "mkfs.vfat: unable to synchronize /dev/sdb1: Input/output error \ufffd "
                                 "&lt;b&gt;${x}&lt;/b&gt; $[WindowMain.Title] \ufffd]0;owned\ufffd \ufffd \ufffdend\ufffd of it";
  const std::vector<AppTest::ToolSaidTexts> cases = AppTest::toolSaidTexts(said);
  const std::vector<AppTest::ToolSaidTexts> inHTML = AppTest::toolSaidTexts(saidInHTML);
  for (size_t i = 0; i < cases.size(); ++i) {
    const AppTest::ToolSaidTexts& c = cases[i];
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*format);
    EXPECT_EQ(texts.status, c.row);
    // A row too narrow for it gives the tool's words alone.
    EXPECT_EQ(describeStatusInShort(*format), c.inShort);
    EXPECT_EQ(AppTest::untimed(texts.fullStatus), c.full);
    EXPECT_EQ(toolTipOver(0), texts.toolTip());
    const std::string html = AppTest::saveReport(main, app.path("home") + "/report.html", [&](wxDialog& dialog) {
      auto* report = dynamic_cast<QivReport*>(&dialog);
      ASSERT_NE(report, nullptr);
      EXPECT_EQ(AppTest::gridToolTip(report->getSelectionGrid(), 0), texts.toolTip());
      report->getSelectionGrid()->Refresh();
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(&dialog, std::string("report-window-format-tool-failed-") + c.language);
    });
    EXPECT_NE(AppTest::untimed(html).find("<br>" + inHTML[i].full), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>${x}"), std::string::npos) << html;
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-format-tool-failed-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// What is mounted in other mount namespaces is watched off the window's
// thread: a volume mounted there later shows so in the details without
// a Rescan.
TEST_F(MainWindowTest, AVolumeMountedInAnotherNamespaceLaterShowsWithoutARescan) {
  open();
  selectRow(rowOf("mmcblk0p1"));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(app.disk("mmcblk0p1")); }));
  ASSERT_EQ(detailLines()[4].find("another namespace"), wxString::npos) << detailLines()[4];
  app.devices().mountElsewhere("mmcblk0p1", {4242, "sleep", "", Platform::hkMountedElsewhere});
  EXPECT_TRUE(GuiTest::pumpUntil([&] {
    return detailLines()[4].find("Mounted in another namespace (process 4242)") != wxString::npos;
  }, 60000)) << detailLines()[4];
  EXPECT_EQ(main->getSelectedDevice(), identifierOf("mmcblk0p1"));
}

// A volume mounted in another mount namespace only is in use all the same:
// the list and the details do not call it not mounted but name the
// namespace by a process of it, the Start question says so, and a write
// refused for that mount names it.
TEST_F(MainWindowTest, AVolumeMountedInAnotherMountNamespaceIsNamedSo) {
  app.stop();
  app.devices().mountElsewhere("mmcblk0p1", {4242, "sleep", "", Platform::hkMountedElsewhere});
  app.start();
  open();
  app.rawDevices().addOpener(app.devices().node("mmcblk0p1"),
                             {4242, "sleep", "", Platform::hkMountedElsewhere});
  auto* wipe = new OperationWipe(identifierOf("mmcblk0p1"));
  queue(wipe);
  const struct {
    const char* language;
    std::string row, details, question, refused;
  } cases[] = {
      {"en", "mmcblk0p1 · Mounted in another namespace (process 4242)",
       "Device: mmcblk0p1    Mounted in another namespace (process 4242)",
       " mounted in another mount namespace (sleep, process 4242) ",
       "Did not run: the device is in use (mounted in another mount namespace, that of sleep, process 4242)"},
      {"de", "mmcblk0p1 · In anderem Namensraum eingehängt (Prozess 4242)",
       "Gerät: mmcblk0p1    In anderem Namensraum eingehängt (Prozess 4242)",
       " in einem anderen Einhängenamensraum eingehängt (sleep, Prozess 4242) ",
       "Nicht ausgeführt: das Gerät wird gerade benutzt (in einem anderen Einhängenamensraum eingehängt, dem "
       "von sleep, Prozess 4242)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    QivDevice* volume = app.disk("mmcblk0p1");
    ASSERT_NE(volume, nullptr);
    Translation::VariableSet vars;
    volume->getInfo(vars);
    EXPECT_EQ(theController->translate("WindowMain.LogicalDeviceLine3", vars), c.row);
    selectRow(rowOf("mmcblk0p1"));
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailLines() == expectedLines(volume); }));
    EXPECT_EQ(detailLines()[4].utf8_string(), c.details);
    devices()->MakeCellVisible(rowOf("mmcblk0p1"), 0);
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-mounted-in-another-namespace-") + c.language);
    AppTest::Question seen;
    {
      GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
        dialog->CallAfter([&seen, dialog, &c] {
          GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
          GuiTest::pumpFor(200);
          seen = AppTest::questionIn(dialog);
          GuiTest::saveScreenshot(dialog, std::string("confirm-start-mounted-in-another-namespace-") + c.language);
          dialog->EndModal(wxNO);
        });
        return int(wxID_NONE);
      });
      press(QivMain::ID_BUTTON_START);
    }
    ASSERT_TRUE(seen.asked);
    EXPECT_NE(seen.message.find(c.question), std::string::npos) << seen.message;
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(wipe, Failed));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(describeOperation(*wipe).status, c.refused);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-refused-mounted-in-another-namespace-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A loop device that did not tell in time what it is made of is not named
// as the holder of a device a write was refused for: where nothing else was
// found, the row says only that it may be made of it, not that the device
// is in use, in either language.
TEST_F(MainWindowTest, ARefusalForALoopDeviceThatDidNotTellWhatItIsMadeOfSaysSo) {
  open();
  app.rawDevices().addOpener(app.devices().node("sdb1"), {0, "loop14", "", Platform::hkUnanswered});
  auto* wipe = new OperationWipe(identifierOf("sdb1"));
  queue(wipe);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(wipe, Failed));
  const struct {
    const char* language;
    std::string refused;
  } cases[] = {
      {"en", "Did not run: loop14 did not tell in time what it is made of, so it may be made of this device"},
      {"de", "Nicht ausgeführt: loop14 hat nicht rechtzeitig mitgeteilt, woraus es besteht, also besteht es "
             "womöglich aus diesem Gerät"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(describeOperation(*wipe).status, c.refused);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-refused-for-an-untold-loop-device-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A cancelled operation is one state with one word wherever it is named:
// its row, its tooltip, the report window's list and the report say
// "Cancelled after" its time, and a write the cancel ended in the queue
// (behind the cancelled backup of its disk) "Cancelled before it started",
// its tooltip and report entry with the reason.
TEST_F(MainWindowTest, ACancelledOperationReadsTheSameInRowTooltipListAndReport) {
  open();
  OperationBackup* backup = new OperationBackup(identifierOf("sdc"));
  backup->setFileName(app.path("home") + "/sdc.img");
  queue(backup);
  Operation* wipe = queue(new OperationWipe(identifierOf("sdc")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil(
      [&] { return hasState(backup, Running) && backup->getStatus().progress > 0.0f; }, 60000));
  press(QivMain::ID_BUTTON_CANCEL);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_EQ(backup->getStatus().result, resCancelled);
  ASSERT_EQ(wipe->getStatus().result, resCancelled);

  QivReport report(main, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560),
                   wxCAPTION | wxTAB_TRAVERSAL);
  report.Show();
  const struct {
    const char* language;
    std::string cancelled, notStarted, why;
  } words[] = {{"en", "Cancelled after 0:", "Cancelled before it started",
                ": the backup of its device before it failed or was cancelled; its data is not "
                "saved"},
               {"de", "Abgebrochen nach 0:", "Abgebrochen vor dem Start",
                ": die Sicherung seines Geräts davor ist fehlgeschlagen oder wurde abgebrochen; "
                "seine Daten sind nicht gesichert"}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(w.language));
    wxString html;
    report.generateReport(html, Utils::fromUTF8(app.path("home")));
    const std::string document = html.utf8_string();
    for (int row : {0, 1}) {
      const Operation* operation = manager().getOperation(row);
      const OperationTexts texts = describeOperation(*operation);
      if (operation == backup) {
        EXPECT_EQ(texts.status.rfind(w.cancelled, 0), 0u) << texts.status;
        EXPECT_EQ(texts.fullStatus, texts.status);
      } else {
        EXPECT_EQ(texts.status, w.notStarted);
        EXPECT_EQ(texts.fullStatus, w.notStarted + w.why);
      }
      EXPECT_EQ(toolTipOver(row), texts.toolTip());
      EXPECT_EQ(AppTest::gridToolTip(report.getSelectionGrid(), row), toolTipOver(row));
      EXPECT_NE(document.find("<br>" + texts.fullStatus + "<br>"), std::string::npos) << document;
    }
    report.refreshReport();
    report.getSelectionGrid()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(&report, std::string("report-window-cancelled-") + w.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A read benchmark whose start moved back, so that its data limit fits,
// says where it measured in its row's tooltip and its report entry.
TEST_F(MainWindowTest, AReadBenchmarkWhoseStartMovedBackSaysWhereItMeasured) {
  open();
  auto* benchmark = queue(new OperationBenchmarkSequentialRead(identifierOf("sda")));
  benchmark->setStartPositionPercent(99);
  benchmark->setMaxMB(200);
  press(QivMain::ID_BUTTON_START);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(benchmark, Completed));
  const std::string where =
      "; measured from 0 % to 100 % of the device (0 bytes to 4.2 MB), not from the chosen "
      "start at 99 %";
  const std::string tip = toolTipOver(0);
  EXPECT_EQ(tip.substr(tip.size() - std::min(tip.size(), where.size())), where) << tip;
  Translation::VariableSet vars;
  benchmark->getVariables(vars, true);
  EXPECT_NE(theController->translate("WindowReport.HTMLReportEntry", vars).find(where + "<br>"),
            std::string::npos);
}

namespace {

// A restore of the volume from an image of its own: a completed restore is
// the write whose volumes the batch mounts back.
OperationRestore* restoreOf(const std::string& identifier, const std::string& node,
                            const std::string& image) {
  std::filesystem::copy_file(node, image);
  OperationRestore* restore = new OperationRestore(identifier);
  restore->setFileName(image);
  return restore;
}

}  // namespace

// What the worker found outside a write shows in its row, in short where
// the row has room, and after the figures in its report entry: a volume it
// took off and could not mount again, by the folder it was to go back on,
// with the mount tool's words, and the other program that had a disk open.
TEST_F(MainWindowTest, ARowNamesAVolumeNotMountedAgainAndAProgramThatHeldTheDisk) {
  open();
  const std::string volume = app.devices().node("sda1");
  app.diskTool().setMounted(volume);
  app.diskTool().setMountPath(volume, "/media/user/DATA");
  app.diskTool().setMountFailure(volume, "mount: /media/user/DATA: wrong fs type");
  app.rawDevices().addOpener(app.devices().node("sdb1"), {4321, "dd"});
  Operation* restored =
      queue(restoreOf(identifierOf("sda1"), volume, app.path("home") + "/sda1.img"));
  Operation* refused = queue(new OperationWipe(identifierOf("sdb")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(restored, Completed));
  EXPECT_TRUE(hasState(refused, Failed));
  const auto text = [&](const char* id, Operation* operation, bool html) {
    Translation::VariableSet vars;
    operation->getVariables(vars, html);
    return Utils::toUTF8(theController->translateW(id, vars));
  };
  // The row gives its figures and then what is not mounted; the mount
  // tool's words follow the figures in its tooltip and its report entry.
  const std::string row = text("OperationList.Status", restored, false);
  EXPECT_TRUE(std::regex_match(row, std::regex("Completed in \\d+:\\d\\d, [0-9.]+ [kMGT]B transferred \\(.+/s\\); "
                                               "not mounted again on .*")))
      << row;
  EXPECT_EQ(row.substr(std::min(row.size(), row.find("; "))), "; not mounted again on /media/user/DATA");
  EXPECT_EQ(text("OperationList.Status", refused, false),
            "Did not run: the device is in use (open in dd, process 4321)");
  const std::string notMounted =
      "; not mounted again on /media/user/DATA: mount: /media/user/DATA: wrong fs type";
  EXPECT_NE(text("WindowReport.HTMLReportEntry", restored, true).find(notMounted),
            std::string::npos);
  const std::string tip = toolTipOver(0);
  EXPECT_EQ(tip.find(describeOperation(*restored).header + "\nImage file: " + app.path("home") +
                     "/sda1.img\nCompleted in 0:0"),
            0u)
      << tip;
  EXPECT_NE(tip.find(notMounted), std::string::npos) << tip;
  // Refused before it began: it did not run.
  EXPECT_EQ(toolTipOver(1), describeOperation(*refused).header +
                                "\nDid not run: the device is in use (open in dd, process 4321)");
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-not-mounted-again");
}

// A volume the batch took off that came back short of how it was, only
// with the generic mount options (the mount tool refused its own) or
// without the mounts it shared with, is named after the figures: in short
// in the row, whole in its tooltip and the report entry.
TEST_F(MainWindowTest, ARowSaysAVolumeCameBackShortOfHowItWas) {
  open();
  const std::string fewerVolume = app.devices().node("sda1");
  const std::string peersVolume = app.devices().node("sdb1");
  app.diskTool().setFewerOptions(fewerVolume);
  app.diskTool().setWithoutPeers(peersVolume, {"/mnt/p2"});
  const struct {
    const char* kernelName;
    std::string row;   // after the figures in the row
    std::string note;  // at the end of the full status
    const char* screenshot;
  } cases[] = {
      {"sda1", "; mounted again with fewer options: " + fewerVolume,
       "; " + fewerVolume + " came back with fewer mount options than before",
       "main-window-fewer-options"},
      {"sdb1", "; mounted again, not shared with /mnt/p2",
       "; mounted again without the mounts it shared with: /mnt/p2, so what is mounted in one no "
       "longer shows in the other",
       "main-window-without-peers"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.kernelName);
    const std::string volume = app.devices().node(c.kernelName);
    app.diskTool().setMounted(volume);
    Operation* restored = queue(restoreOf(identifierOf(c.kernelName), volume,
                                          app.path("home") + "/" + c.kernelName + ".img"));
    AppTest::pressStart(*main);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    EXPECT_TRUE(hasState(restored, Completed));
    const auto text = [&](const char* id, bool html) {
      Translation::VariableSet vars;
      restored->getVariables(vars, html);
      return Utils::toUTF8(theController->translateW(id, vars));
    };
    const std::string row = text("OperationList.Status", false);
    EXPECT_EQ(row.rfind("Completed in 0:0", 0), 0u) << row;
    EXPECT_NE(row.find(" transferred ("), std::string::npos) << row;
    EXPECT_EQ(row.substr(std::min(row.size(), row.find("; "))), c.row);
    const std::string tip = toolTipOver(static_cast<int>(i));
    EXPECT_EQ(tip.rfind(describeOperation(*restored).header + "\nImage file: " + app.path("home") +
                            "/" + c.kernelName + ".img\nCompleted in ",
                        0),
              0u)
        << tip;
    EXPECT_GE(tip.size(), c.note.size());
    EXPECT_EQ(tip.substr(tip.size() - std::min(tip.size(), c.note.size())), c.note) << tip;
    EXPECT_NE(text("WindowReport.HTMLReportEntry", true).find(c.note), std::string::npos);
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, c.screenshot);
  }
}

// A backup and a restore name their image file, whole and as it is, in the
// Start question, the row's tooltip, the report entry (escaped there) and
// the log's start line; a name that is not UTF-8 shows U+FFFD for the byte
// that is not, and what follows it. A failure of the image file names it.
// A backup's image replaces only what Start asked about and the user
// agreed to: a file there (the first backup), and the image a backup before
// it makes (the second). A file made at a third backup's image name after
// Start asked (by another program, or a name a file system such as FAT
// takes for one already there) stays as it is; that backup fails, and its
// row says why, by the file's name, and speaks of names that differ only in
// case only where the folder takes them for one (the test's home does not).
TEST_F(MainWindowTest, ABackupReplacesNoFileStartDidNotAskAbout) {
  const std::string home = app.path("home");
  const std::string old = home + "/old.img", made = home + "/new.img";
  writeWholeFile(old, "old");
  const std::string second(2048 * 512, 'b');
  writeWholeFile(app.devices().node("sda1"), std::string(4096 * 512, 'a'));
  writeWholeFile(app.devices().node("sda2"), second);
  open();
  const auto backupOf = [&](const char* device, const std::string& image) {
    auto* backup = new OperationBackup(identifierOf(device));
    backup->setFileName(image);
    return queue(backup);
  };
  Operation* first = backupOf("sda1", old);
  Operation* then = backupOf("sda2", old);
  Operation* third = backupOf("sdb1", made);
  AppTest::Question seen;
  {
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      seen = AppTest::questionIn(dialog);
      writeWholeFile(made, "planted");
      return int(wxYES);
    });
    press(QivMain::ID_BUTTON_START);
  }
  ASSERT_TRUE(seen.asked);
  EXPECT_EQ(seen.message.find(made), std::string::npos) << seen.message;
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  EXPECT_TRUE(hasState(first, Completed)) << describeOperation(*first).status;
  EXPECT_TRUE(hasState(then, Completed)) << describeOperation(*then).status;
  EXPECT_TRUE(readWholeFile(old) == second);
  ASSERT_TRUE(hasState(third, Failed));
  EXPECT_EQ(third->getStatus().result, resAlreadyExists);
  EXPECT_EQ(readWholeFile(made), "planted");
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "old.img" || name == "new.img" || name[0] == '.') << name;
  }
  const struct {
    const char* language;
    std::string row;
  } cases[] = {
      {"en", "Failed: the image file " + made + " was not put in place: a file Start did not ask "
             "about holds that name now, and stays as it is"},
      {"de", "Fehlgeschlagen: die Abbilddatei " + made + " wurde nicht an ihren Platz gelegt: eine "
             "Datei, nach der beim Start nicht gefragt wurde, trägt jetzt diesen Namen und bleibt, wie sie ist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    EXPECT_EQ(describeOperation(*third).status, c.row);
    EXPECT_NE(toolTipOver(2).find(c.row.substr(c.row.find(": ") + 2)), std::string::npos)
        << toolTipOver(2);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-image-name-taken-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

TEST_F(MainWindowTest, ABackupAndARestoreNameTheirImageFile) {
  open();
  const std::string home = app.path("home");
  // Mounted read-write: the backup is asked about at Start.
  app.diskTool().setMounted(app.devices().node("sdb1"));
  auto* backup = new OperationBackup(identifierOf("sdb1"));
  const std::string backupImage = home + "/it's <b> & co.img";
  backup->setFileName(backupImage);
  queue(backup);
  // The wizard refuses such a name; one queued all the same is shown.
  const std::string restoreImage = home + "/CAF\xC9.img";
  const std::string restoreShown = home + "/CAF\xEF\xBF\xBD.img";
  Operation* restore = queue(restoreOf(identifierOf("sda1"), app.devices().node("sda1"), restoreImage));
  // Its folder cannot be made: a file stands in the way.
  writeWholeFile(home + "/blocked", "");
  auto* failing = new OperationBackup(identifierOf("sda2"));
  failing->setFileName(home + "/blocked/sda2.img");
  queue(failing);

  AppTest::Question seen;
  {
    GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
      dialog->CallAfter([&seen, dialog] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        GuiTest::pumpFor(200);
        seen = AppTest::questionIn(dialog);
        GuiTest::saveScreenshot(dialog, "confirm-start-image-files");
        dialog->EndModal(wxNO);
      });
      return int(wxID_NONE);
    });
    press(QivMain::ID_BUTTON_START);
  }
  ASSERT_TRUE(seen.asked);
  EXPECT_NE(seen.message.find("(sda1), on disk “Fixture SSD”, no serial number from the image file " +
                              restoreShown + " "),
            std::string::npos)
      << seen.message;
  EXPECT_NE(seen.message.find("(sdb1), on disk “Fixture Stick”, no serial number to the image file " +
                              backupImage + " mounted read-write at /media/stick "),
            std::string::npos)
      << seen.message;
  EXPECT_FALSE(theController->isOperationRunning());

  LogTest::ScopedLogCapture capture;
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(backup, Completed));
  ASSERT_TRUE(hasState(restore, Completed));
  ASSERT_TRUE(hasState(failing, Failed));

  const std::string madeNot =
      "the image file " + home + "/blocked/sda2.img could not be made: its folder does not exist";
  const struct {
    const Operation* operation;
    std::string shown;
  } images[] = {{backup, backupImage}, {restore, restoreShown}, {failing, home + "/blocked/sda2.img"}};
  for (size_t row = 0; row < 3; ++row) {
    const std::string tip = toolTipOver(static_cast<int>(row));
    EXPECT_NE(tip.find("\nImage file: " + images[row].shown + "\n"), std::string::npos) << tip;
  }
  EXPECT_NE(toolTipOver(2).find("\nDid not run: " + madeNot), std::string::npos) << toolTipOver(2);

  std::vector<std::string> started;
  for (const LogTest::CapturedRecord& record : capture.records())
    if (record.file.find("OperationLog") != std::string::npos && record.message.rfind("Started ", 0) == 0)
      started.push_back(record.message);
  ASSERT_EQ(started.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const std::string& line = started[i];
    EXPECT_NE(line.find(images[i].operation->getId()), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), images[i].shown.size() + 12)),
              "Image file: " + images[i].shown)
        << line;
  }

  QivReport report(main, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560),
                   wxCAPTION | wxTAB_TRAVERSAL);
  report.Show();
  wxString html;
  report.generateReport(html, Utils::fromUTF8(home));
  const std::string document = html.utf8_string();
  for (const std::string& named :
       {"Image file: " + home + "/it&#39;s &lt;b&gt; &amp; co.img<", "Image file: " + restoreShown + "<",
        "Result: " + madeNot + "<"}) {
    EXPECT_NE(document.find(named), std::string::npos) << named << "\n" << document;
  }
  EXPECT_EQ(document.find("<b> &"), std::string::npos);
  report.refreshReport();
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(&report, "report-window-image-files");
}

// A write benchmark that left the volume it measured on unmounted gives its
// result first in its row, as every completed row does, and then that the
// volume was left off and why; its tooltip has the whole status.
TEST_F(MainWindowTest, AWriteBenchmarkThatLeftItsVolumeOffGivesItsRateFirst) {
  open();
  app.diskTool().setMounted(app.devices().node("sdb1"));
  auto* benchmark = queue(new OperationBenchmarkSequentialWrite(identifierOf("sdb1")));
  benchmark->setMaxMB(1);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(benchmark, Completed));
  ASSERT_EQ(benchmark->getStatus().leftUnmounted, "/media/sdb1");
  const struct {
    const char* language;
    const char* pattern;
  } cases[] = {
      {"en", "Completed in \\d+:\\d\\d, 1\\.0 MB transferred \\(([0-9.]+ [kMGT]B|\\d+ bytes)/s\\); left unmounted: the region "
             "it measured was written over: /media/sdb1"},
      {"de", "Abgeschlossen in \\d+:\\d\\d, 1,0 MB übertragen \\(([0-9,]+ [kMGT]B|\\d+ Bytes)/s\\); ausgehängt gelassen: der "
             "gemessene Bereich wurde überschrieben: /media/sdb1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*benchmark);
    EXPECT_TRUE(std::regex_match(texts.status, std::regex(c.pattern))) << texts.status;
    EXPECT_EQ(texts.status, texts.fullStatus);
    EXPECT_EQ(toolTipOver(0), texts.header + "\n" + texts.fullStatus);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-benchmark-left-unmounted-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// At the window's first width the queue has no room for the whole reason a
// write was refused in German: the row names who holds the device, whole,
// instead of the start of the reason cut off.
TEST_F(MainWindowTest, ARowTooNarrowForTheWholeRefusalNamesWhoHoldsTheDevice) {
  open();
  app.rawDevices().addOpener(app.devices().node("sdb1"), {4321, "dd"});
  Operation* refused = queue(new OperationWipe(identifierOf("sdb")));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  ASSERT_TRUE(hasState(refused, Failed));
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  const wxGridCellRendererPtr installed(operations()->GetDefaultRendererForType(wxGRID_VALUE_STRING));
  GridCellRendererOperation* renderer = dynamic_cast<GridCellRendererOperation*>(installed.get());
  ASSERT_NE(renderer, nullptr);
  const wxRect cell(wxPoint(0, 0), operations()->CellToRect(0, 0).GetSize());
  const std::string style = "OperationList";
  const wxString held = wxString::FromUTF8("Nicht ausgeführt: belegt von dd, Prozess 4321");
  // The row as the list draws it, and the header with that line below it.
  wxBitmap drawn(cell.width, cell.height), expected(cell.width, cell.height);
  {
    wxMemoryDC dc(drawn);
    wxGridCellAttr* attr = operations()->GetOrCreateCellAttr(0, 0);
    renderer->Draw(*operations(), *attr, dc, cell, 0, 0, false);
    attr->DecRef();
  }
  const int x = renderer->FIconWidth + 2 * renderer->FHorizontalSpace;
  int y = renderer->FVerticalSpace;
  {
    wxMemoryDC dc(expected);
    dc.SetFont(theController->getStyleFont(style));
    y += dc.GetTextExtent(wxString::FromUTF8(describeOperation(*refused).header)).GetHeight() +
         renderer->FVerticalSpace;
    // The whole reason is wider than the row.
    EXPECT_GT(dc.GetTextExtent(wxString::FromUTF8(describeOperation(*refused).status)).GetWidth(),
              cell.width - x - renderer->FHorizontalSpace);
    EXPECT_LE(dc.GetTextExtent(held).GetWidth(), cell.width - x - renderer->FHorizontalSpace);
    dc.SetBrush(wxBrush(theController->getStyleBackgroundColor(style)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, cell.width, cell.height);
    dc.SetTextBackground(theController->getStyleBackgroundColor(style));
    dc.SetTextForeground(theController->getStyleTextColor(style));
    dc.DrawText(held, x, y);
  }
  const wxRect line(x, y, cell.width - x, cell.height - y);
  const wxImage shown = drawn.ConvertToImage().GetSubImage(line);
  const wxImage meant = expected.ConvertToImage().GetSubImage(line);
  EXPECT_EQ(memcmp(shown.GetData(), meant.GetData(), size_t(line.width) * line.height * 3), 0)
      << "the row does not say \"" << held << "\"";
  operations()->Refresh();
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-refusal-in-short-de");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A cancelled restore says how much of the image it wrote, in its row and
// to the block in its tooltip, so that the half-restored volume is not
// taken for whole.
TEST_F(MainWindowTest, ACancelledRestoreSaysHowMuchOfTheImageItWrote) {
  open();
  // An image of the big disk's size; cancelled long before its end.
  const std::string image = app.path("home") + "/sdc.img";
  writeWholeFile(image, "");
  std::filesystem::resize_file(image, std::filesystem::file_size(app.devices().node("sdc")));
  auto* restore = new OperationRestore(identifierOf("sdc"));
  restore->setFileName(image);
  queue(restore);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil(
      [&] { return hasState(restore, Running) && restore->getStatus().currentSector > 0; }, 60000));
  press(QivMain::ID_BUTTON_CANCEL);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  const OperationStatus status = restore->getStatus();
  ASSERT_EQ(status.result, resCancelled);
  ASSERT_GT(status.currentSector, 0u);
  ASSERT_LT(status.currentSector, 4u * 1024 * 1024);

  const struct {
    const char* language;
    const char* row;
    const char* full;
    const char* imageFile;
  } cases[] = {
      {"en", "Cancelled after \\d+:\\d\\d, ([0-9.]+ [kMG]B) of 2\\.1 GB written",
       "Cancelled after \\d+:\\d\\d, ([0-9.]+ [kMG]B) of the image's 2\\.1 GB written \\(blocks 0 to ([0-9,]+) "
       "of 4,194,304\\)",
       "Image file: "},
      {"de", "Abgebrochen nach \\d+:\\d\\d, ([0-9,]+ [kMG]B) von 2,1 GB geschrieben",
       "Abgebrochen nach \\d+:\\d\\d, ([0-9,]+ [kMG]B) der 2,1 GB des Abbilds geschrieben \\(Blöcke 0 bis "
       "([0-9.]+) von 4\\.194\\.304\\)",
       "Abbilddatei: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*restore);
    std::smatch row, full;
    ASSERT_TRUE(std::regex_match(texts.status, row, std::regex(c.row))) << texts.status;
    ASSERT_TRUE(std::regex_match(texts.fullStatus, full, std::regex(c.full))) << texts.fullStatus;
    EXPECT_EQ(row[1], full[1]);
    std::string last = full[2];
    last.erase(std::remove_if(last.begin(), last.end(), [](char d) { return d == ',' || d == '.'; }), last.end());
    EXPECT_EQ(std::stoull(last) + 1, status.currentSector);
    EXPECT_EQ(toolTipOver(0), texts.toolTip());
    EXPECT_NE(toolTipOver(0).find(std::string("\n") + c.imageFile + image + "\n"), std::string::npos);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-cancelled-restore-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A cancelled write benchmark says how much of its region it wrote over,
// and how fast, after its time, as a completed one does; so does a
// cancelled write test, of the device.
TEST_F(MainWindowTest, ACancelledWriteBenchmarkOrTestSaysHowMuchItWroteOver) {
  open();
  const struct {
    const char* screenshot;
    std::function<Operation*()> make;
  } kinds[] = {
      {"main-window-cancelled-write-benchmark-",
       [&] { return new OperationBenchmarkSequentialWrite(identifierOf("sdc")); }},
      {"main-window-cancelled-write-test-",
       [&] { return new OperationDiagnosticSequentialWrite(identifierOf("sdc")); }},
  };
  for (size_t row = 0; row < std::size(kinds); ++row) {
    SCOPED_TRACE(kinds[row].screenshot);
    Operation* write = queue(kinds[row].make());
    AppTest::pressStart(*main);
    ASSERT_TRUE(GuiTest::pumpUntil(
        [&] { return hasState(write, Running) && write->getStatus().ioByteCount > 0; }, 60000));
    press(QivMain::ID_BUTTON_CANCEL);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
    const OperationStatus status = write->getStatus();
    ASSERT_EQ(status.result, resCancelled);
    ASSERT_GT(status.ioByteCount, 0u);
    const struct {
      const char* language;
      const char* row;
    } cases[] = {
        {"en", "Cancelled after \\d+:\\d\\d, ([0-9.]+ [kMG]B) transferred \\(([0-9.]+ [kMGT]B|\\d+ bytes)/s\\)"},
        {"de", "Abgebrochen nach \\d+:\\d\\d, ([0-9,]+ [kMG]B) übertragen \\(([0-9,]+ [kMGT]B|\\d+ Bytes)/s\\)"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
      const OperationTexts texts = describeOperation(*write);
      EXPECT_TRUE(std::regex_match(texts.status, std::regex(c.row))) << texts.status;
      // The volume-less disk leaves nothing off: the full status is the row's.
      EXPECT_EQ(texts.fullStatus, texts.status);
      EXPECT_EQ(toolTipOver(static_cast<int>(row)), texts.toolTip());
      operations()->Refresh();
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(main, kinds[row].screenshot + std::string(c.language));
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  }
}

// A device that cannot read or write some of its blocks: each operation
// stops at the first transfer it cannot make, and its row, its tooltip, the
// Report window's list and the report name that transfer's way and blocks
// and where they lie; the write test and the wipe say in their tooltips and
// the report how much they had written. A backup's failure is the device's
// read, not its image file's.
TEST_F(MainWindowTest, AFailingDeviceNamesTheTransferItCouldNotMake) {
  open();
  auto* read = new EngineTest::FailingTransfers<OperationDiagnosticSequentialRead>(identifierOf("sda"));
  read->setBlocksPerOperation(32);
  read->failReads(5000, 1);
  queue(read);
  auto* write = new EngineTest::FailingTransfers<OperationDiagnosticSequentialWrite>(identifierOf("mmcblk0"));
  write->setBlocksPerOperation(32);
  write->failWrites(1500, 1);
  queue(write);
  auto* wipe = new EngineTest::FailingTransfers<OperationWipe>(identifierOf("sda2"));
  wipe->failWrites(1500, 1);
  queue(wipe);
  auto* backup = new EngineTest::FailingTransfers<OperationBackup>(identifierOf("sda"));
  backup->setFileName(app.path("home") + "/sda.img");
  backup->failReads(5000, 1);
  queue(backup);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 60000));
  for (const Operation* operation : {static_cast<Operation*>(read), static_cast<Operation*>(write),
                                     static_cast<Operation*>(wipe), static_cast<Operation*>(backup)}) {
    ASSERT_TRUE(hasState(operation, Failed)) << operation->getType();
    ASSERT_EQ(operation->getStatus().result, resIOError) << operation->getType();
  }

  QivReport report(main, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560),
                   wxCAPTION | wxTAB_TRAVERSAL);
  report.Show();
  const struct {
    const char* language;
    const char* failed;
    const char* failedAfter;
    std::vector<std::string> causes;
    const char* wroteOver;
    const char* wiped;
    const char* readInShort;
  } cases[] = {
      {"en", "Failed: ", "Failed after ",
       {"could not read blocks 4,992 to 5,023 (2.6 MB from the start)",
        "could not write blocks 1,472 to 1,503 (753.7 kB from the start)",
        "could not write blocks 1,024 to 2,047 (524.3 kB from the start)",
        "could not read blocks 4,096 to 5,119 (2.1 MB from the start)"},
       "; 753.7 kB had been written", "; 524.3 kB had been written", "Failed: could not read blocks 4,992 to 5,023"},
      {"de", "Fehlgeschlagen: ", "Fehlgeschlagen nach ",
       {"Lesefehler in den Blöcken 4.992 bis 5.023 (2,6 MB vom Anfang)",
        "Schreibfehler in den Blöcken 1.472 bis 1.503 (753,7 kB vom Anfang)",
        "Schreibfehler in den Blöcken 1.024 bis 2.047 (524,3 kB vom Anfang)",
        "Lesefehler in den Blöcken 4.096 bis 5.119 (2,1 MB vom Anfang)"},
       "; 753,7 kB waren geschrieben", "; 524,3 kB waren geschrieben",
       "Fehlgeschlagen: Lesefehler in den Blöcken 4.992 bis 5.023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    wxString html;
    report.generateReport(html, Utils::fromUTF8(app.path("home")));
    const std::string document = html.utf8_string();
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      const OperationTexts texts = describeOperation(*manager().getOperation(row));
      EXPECT_EQ(texts.status, c.failed + c.causes[row]);
      const std::string written = row == 1 ? c.wroteOver : row == 2 ? c.wiped : "";
      const std::regex full(c.failedAfter + std::string("\\d+:\\d\\d: ") + "(.*)");
      std::smatch found;
      ASSERT_TRUE(std::regex_match(texts.fullStatus, found, full)) << texts.fullStatus;
      EXPECT_EQ(found[1], c.causes[row] + written);
      EXPECT_EQ(toolTipOver(row), texts.toolTip());
      EXPECT_EQ(AppTest::gridToolTip(report.getSelectionGrid(), row), toolTipOver(row));
      EXPECT_NE(document.find("<br>" + texts.fullStatus + "<br>"), std::string::npos) << document;
      EXPECT_NE(document.find(": " + c.causes[row] + " · "), std::string::npos) << document;
    }
    // What a row too narrow for it all shows: the blocks, not where they lie.
    EXPECT_EQ(describeStatusInShort(*read), c.readInShort);
    operations()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("main-window-failing-device-") + c.language);
    report.refreshReport();
    report.getSelectionGrid()->Refresh();
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(&report, std::string("report-window-failing-device-") + c.language);
    // The wipe's and the backup's entries, further down.
    report.getHTMLWindow()->Scroll(0, report.getHTMLWindow()->GetScrollRange(wxVERTICAL));
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(&report, std::string("report-window-failing-device-end-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

TEST_F(MainWindowTest, OperationRowsFillTheBarFromTheLeftInTheSkinsColours) {
  open();
  Operation* operation = queue(new OperationDiagnosticSequentialRead(identifierOf("sda")));
  // The grid keeps its default renderer as the one of the text cells.
  const wxGridCellRendererPtr installed(
      operations()->GetDefaultRendererForType(wxGRID_VALUE_STRING));
  GridCellRendererOperation* renderer = dynamic_cast<GridCellRendererOperation*>(installed.get());
  ASSERT_NE(renderer, nullptr);
  const wxColour left = theController->getStyleBackgroundColor("ProgressBarLeft");
  const wxColour right = theController->getStyleBackgroundColor("ProgressBarRight");
  const wxColour border = theController->getStyleBorderColor("ProgressBarLeft");
  const wxRect cell(0, 0, 400, renderer->FItemHeight);

  for (const float progress : {0.0f, 0.5f, 1.0f}) {
    OperationStatus status;
    status.state = Running;
    status.progress = progress;
    operation->setStatus(status);
    wxBitmap bitmap(cell.width, cell.height);
    wxMemoryDC dc(bitmap);
    wxGridCellAttr* attr = operations()->GetOrCreateCellAttr(0, 0);
    renderer->Draw(*operations(), *attr, dc, cell, 0, 0, false);
    attr->DecRef();
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    // The bar's top and bottom border lines, below the header, give its rows.
    const int x = renderer->FIconWidth + 2 * renderer->FHorizontalSpace;
    int top = -1, bottom = -1;
    for (int y = 0; y < cell.height; ++y) {
      if (GuiTest::pixelAt(image, x + 1, y) != border) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    ASSERT_GT(bottom, top) << progress;
    EXPECT_EQ(bottom, cell.height - renderer->FVerticalSpace - 1);
    const int width = cell.width - x - renderer->FHorizontalSpace;
    int finished = 0;
    for (int px = x + 1; px < x + width - 1; ++px) {
      if (GuiTest::pixelAt(image, px, (top + bottom) / 2) == left) ++finished;
    }
    // Inside the border: none, half, all of it.
    const int inside = width - 2;
    EXPECT_NEAR(finished, inside * progress, 1) << progress;
    EXPECT_EQ(GuiTest::countPixels(image, right) == 0, progress == 1.0f) << progress;
  }

  // Pending: no bar, the status line instead.
  operation->setStatus(OperationStatus());
  wxBitmap bitmap(cell.width, cell.height);
  wxMemoryDC dc(bitmap);
  wxGridCellAttr* attr = operations()->GetOrCreateCellAttr(0, 0);
  renderer->Draw(*operations(), *attr, dc, cell, 0, 0, true);
  attr->DecRef();
  dc.SelectObject(wxNullBitmap);
  const wxImage image = bitmap.ConvertToImage();
  EXPECT_EQ(GuiTest::countPixels(image, right), 0);
  EXPECT_EQ(GuiTest::pixelAt(image, cell.width - 1, 0),
            theController->getStyleBackgroundColor("OperationListSelection"));
}

// Where both exist, the category's icon (RepairRead) wins over the type's
// (RepairBackup).
TEST(MainWindowIcons, TheCategoryIconWinsOverTheTypeIcon) {
  const wxColour typeColour(200, 30, 30), categoryColour(30, 30, 200);
  AppTest::App app([&](OEM::OEMData& data) {
    AppTest::setValue(data, "UI/Graphics/OperationIcons/RepairBackup",
                      SkinTest::png(SkinTest::solidImage(32, 32, typeColour)));
    AppTest::setValue(data, "UI/Graphics/OperationIcons/RepairRead",
                      SkinTest::png(SkinTest::solidImage(32, 32, categoryColour)));
  });
  app.start();
  wxWeakRef<QivMain> main = new QivMain(nullptr);
  main->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sda") != nullptr; }));
  theController->getOperationManager().addOperation(
      new OperationBackup(app.disk("sda")->getIdentifier()));
  wxGrid* grid = dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_OPERATIONS));
  const wxGridCellRendererPtr installed(grid->GetDefaultRendererForType(wxGRID_VALUE_STRING));
  GridCellRendererOperation* renderer = dynamic_cast<GridCellRendererOperation*>(installed.get());
  ASSERT_NE(renderer, nullptr);
  wxBitmap bitmap(300, renderer->FItemHeight);
  {
    wxMemoryDC dc(bitmap);
    wxGridCellAttr* attr = grid->GetOrCreateCellAttr(0, 0);
    renderer->Draw(*grid, *attr, dc, wxRect(0, 0, 300, renderer->FItemHeight), 0, 0, false);
    attr->DecRef();
  }
  const wxImage row = bitmap.ConvertToImage();
  // The icon is centred in its column.
  const wxPoint centre(renderer->FIconWidth / 2, renderer->FItemHeight / 2);
  EXPECT_EQ(GuiTest::pixelAt(row, centre.x, centre.y), categoryColour);
  EXPECT_EQ(GuiTest::countPixels(row, categoryColour), 32 * 32);
  EXPECT_EQ(GuiTest::countPixels(row, typeColour), 0);
  main->Destroy();
  GuiTest::pumpUntil([&] { return !main; });
}

TEST_F(MainWindowTest, DeviceRowsTakeTheSelectionStyleAndSkipEmptyCells) {
  open();
  const wxGridCellRendererPtr installed(devices()->GetDefaultRendererForType(wxGRID_VALUE_STRING));
  GridCellRendererDevice* renderer = dynamic_cast<GridCellRendererDevice*>(installed.get());
  ASSERT_NE(renderer, nullptr);
  const int row = rowOf("sda");
  for (bool selected : {false, true}) {
    const wxRect cell(0, 0, 300, renderer->FItemHeight);
    wxBitmap bitmap(cell.width, cell.height);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
    dc.Clear();
    wxGridCellAttr* attr = devices()->GetOrCreateCellAttr(row, 0);
    renderer->Draw(*devices(), *attr, dc, cell, row, 0, selected);
    // A cell of no size draws nothing (and asks nothing of the skin).
    renderer->Draw(*devices(), *attr, dc, wxRect(5, 5, 0, 10), row, 0, selected);
    attr->DecRef();
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    EXPECT_EQ(
        GuiTest::pixelAt(image, cell.width - 1, cell.height - 1),
        theController->getStyleBackgroundColor(selected ? "DeviceListSelection" : "DeviceList"));
    // The icon sits in the icon column: something there is not background.
    const wxColour background = GuiTest::pixelAt(image, cell.width - 1, cell.height - 1);
    const wxImage icon = image.GetSubImage(wxRect(0, 0, renderer->FIconWidth, cell.height));
    EXPECT_LT(GuiTest::countPixels(icon, background), renderer->FIconWidth * cell.height);
  }
}
