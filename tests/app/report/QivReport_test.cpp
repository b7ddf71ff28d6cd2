#include "QivReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filesys.h>
#include <wx/gtk/print.h>
#include <wx/html/htmlpars.h>
#include <wx/html/htmlwin.h>
#include <wx/printdlg.h>
#include <wx/regex.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "Configuration.h"
#include "FileSelector.h"
#include "GridCellRendererReportSelection.h"
#include "Group.h"
#include "OperationPatternIO.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationWipe.h"
#include "Paths.h"
#include "Process.h"
#include "QivMain.h"
#include "ReportHTMLWindow.h"
#include "TextConversion.h"
#include "WXLoaders.h"

namespace {

using AppTest::App;

// The report window over a started application, shown without a modal loop
// so the test can drive it; it goes before the application does.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FController = FApp.start();
    FController->updateDevices();
  }

  void TearDown() override {
    WXUtils::setFileSelector(nullptr);
    FReport.reset();
  }

  // Queues a sequential read of the fixture device.
  Operation* queueRead(const std::string& kernelName) {
    QivDevice* device = FApp.disk(kernelName);
    EXPECT_NE(device, nullptr) << kernelName;
    auto* operation = new OperationDiagnosticSequentialRead(device->getIdentifier());
    operation->setBlocksPerOperation(8);
    FController->getOperationManager().addOperation(operation);
    return operation;
  }

  // Runs the queued operations on the fixture nodes to their end.
  void runAll() {
    FController->getOperationManager().start();
    ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FController->isOperationRunning(); }, 20000));
  }

  QivReport* open() {
    FReport.reset(new QivReport(nullptr, 11000, "QivReport", wxDefaultPosition, wxSize(800, 560),
                                wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL));
    FReport->Show();
    return FReport.get();
  }

  // Sends a click of one of the window's buttons.
  void press(int id) {
    wxWindow* button = FReport->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  }

  std::vector<std::string> cells() const {
    std::vector<std::string> texts;
    wxGrid* grid = FReport->getSelectionGrid();
    for (int row = 0; row < grid->GetNumberRows(); ++row) texts.push_back(grid->GetCellValue(row, 0).utf8_string());
    return texts;
  }

  std::string userFolder() const { return FController->getAppUserDataPath(); }

  // Where the preview finds the icon file of that bare name.
  std::string previewIcon(const std::string& name) const {
    wxString redirect;
    if (FReport->getHTMLWindow()->OnOpeningURL(wxHTML_URL_IMAGE, wxString::FromUTF8(name), &redirect) !=
        wxHTML_REDIRECT)
      return std::string();
    return wxFileSystem::URLToFileName(redirect).GetFullPath().utf8_string();
  }

  // The page the preview shows.
  std::string previewSource() const {
    const wxString* source = FReport->getHTMLWindow()->GetParser()->GetSource();
    return source != nullptr ? source->utf8_string() : std::string();
  }

  App FApp;
  QivController* FController = nullptr;
  std::unique_ptr<QivReport> FReport;
};

// While it lives, the calling thread may not trace processes of other
// users (CAP_SYS_PTRACE), as an ordinary user may not: root may read where
// every process's links under /proc lead. Nothing for anyone but root.
class WithoutTracingRight {
 public:
  WithoutTracingRight() { FTaken = geteuid() == 0 && setTracing(false); }
  ~WithoutTracingRight() {
    if (FTaken) {
      EXPECT_TRUE(setTracing(true));
    }
  }
  WithoutTracingRight(const WithoutTracingRight&) = delete;
  WithoutTracingRight& operator=(const WithoutTracingRight&) = delete;

 private:
  // The system calls act on the calling thread alone.
  static bool setTracing(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t bit = 1u << CAP_SYS_PTRACE;
    data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
    return syscall(SYS_capset, &header, data) == 0;
  }

  bool FTaken = false;
};

// The icon file names (32 upper-case hexadecimal digits) a page names.
std::set<std::string> iconNames(const std::string& html) {
  std::set<std::string> names;
  wxRegEx icon("src=\"([0-9A-F]{32})\"");
  wxString rest = wxString::FromUTF8(html);
  while (icon.Matches(rest)) {
    size_t start, length;
    icon.GetMatch(&start, &length, 1);
    names.insert(rest.Mid(start, length).utf8_string());
    rest = rest.Mid(start + length);
  }
  return names;
}

TEST_F(ReportTest, RowsStartTickedAndTheButtonsChangeThem) {
  queueRead("sda1");
  queueRead("sdb1");
  open();
  EXPECT_EQ(cells(), (std::vector<std::string>{"0", "1"}));
  // The one column fills the list.
  wxGrid* list = FReport->getSelectionGrid();
  EXPECT_TRUE(GuiTest::pumpUntil([list] { return list->GetColSize(0) == list->GetClientSize().x; }));
  struct Step {
    std::function<void()> act;
    std::vector<std::string> cells;
  };
  wxGrid* grid = FReport->getSelectionGrid();
  const Step steps[] = {
      {[&] { grid->SetCellValue(1, 0, "1:off"); }, {"0", "1:off"}},
      {[&] { press(11005); }, {"0:off", "1:on"}},
      {[&] { press(11003); }, {"0:on", "1:on"}},
      {[&] { press(11004); }, {"0:off", "1:off"}},
  };
  for (const Step& step : steps) {
    FReport->refreshReport();
    step.act();
    EXPECT_EQ(cells(), step.cells);
  }
  EXPECT_TRUE(FReport->isRefreshPending());
}

TEST_F(ReportTest, CellTexts) {
  struct Case {
    const char* text;
    bool ticked;
    const char* on;
    const char* off;
  };
  const Case cases[] = {
      {"3", true, "3:on", "3:off"},       {"3:off", false, "3:on", "3:off"},
      {"3:on", true, "3:on", "3:off"},    {"  -7:on", true, "-7:on", "-7:off"},
      {"x", true, "0:on", "0:off"},       {"", true, "0:on", "0:off"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QivReport::isSelectedCell(c.text), c.ticked) << c.text;
    wxString on = c.text, off = c.text;
    QivReport::setCellSelected(on, true);
    QivReport::setCellSelected(off, false);
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(off, c.off);
  }
}

// Only a click on the tick box itself toggles: not left of it, not right of it.
TEST_F(ReportTest, AClickOnTheTickBoxTogglesTheRow) {
  queueRead("sda1");
  open();
  const OEM::OEMData& oem = *FController->getOEM();
  const int space = oem.getValue("UI/Config/ReportSelectionList/HorizontalSpace")->getVariant().getInt();
  const int box = WXUtils::loadBitmap(*oem.getValue("UI/Graphics/WindowReport/CheckboxOn")).GetWidth();
  ASSERT_GT(space, 0);
  ASSERT_GT(box, 0);
  struct Case {
    int x;
    const char* cell;
  };
  const Case cases[] = {{space - 1, "0"}, {space, "0:off"}, {space + box - 1, "0:on"}, {space + box, "0:on"}};
  wxGrid* grid = FReport->getSelectionGrid();
  for (const Case& c : cases) {
    FReport->refreshReport();
    wxGridEvent click(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, 0, 0, c.x, 5);
    grid->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(grid->GetCellValue(0, 0), c.cell) << c.x;
    EXPECT_EQ(FReport->isRefreshPending(), c.x >= space && c.x < space + box) << c.x;
  }
}

TEST_F(ReportTest, ThePreviewShowsTheTickedOperationsWithTheirIcons) {
  queueRead("sda1");
  queueRead("sdb1");
  runAll();
  open();
  ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FReport->isRefreshPending(); }));
  const std::string page = previewSource();
  const std::set<std::string> icons = iconNames(page);
  // The operation's icon and the devices' icons.
  EXPECT_GE(icons.size(), 2u) << page;
  for (const std::string& name : icons) EXPECT_TRUE(Files::isFile(previewIcon(name))) << name;
  const wxString name(FController->translateW("Operation.DiagnosticSequentialRead", Translation::emptyVariables()));
  const wxString text = FReport->getHTMLWindow()->ToText();
  EXPECT_NE(text.Find(name), wxNOT_FOUND) << text;
  auto entries = [&name](wxString shown) {
    int count = 0;
    for (int at = shown.Find(name); at != wxNOT_FOUND; at = shown.Find(name)) {
      ++count;
      shown = shown.Mid(at + name.length());
    }
    return count;
  };
  EXPECT_EQ(entries(text), 2);

  // The icons are shown, not the toolkit's picture of a missing image: the
  // skin's accent colour is only in them.
  GuiTest::pumpFor(300);
  const wxImage shown = GuiTest::captureWindow(FReport->getHTMLWindow());
  EXPECT_GT(GuiTest::countPixels(shown, wxColour(0x2b, 0x6c, 0xb0), 12), 30);
  GuiTest::saveScreenshot(FReport.get(), "report-window");

  // An unticked row leaves the report.
  FReport->getSelectionGrid()->SetCellValue(1, 0, "1:off");
  FReport->refreshReport();
  EXPECT_EQ(entries(FReport->getHTMLWindow()->ToText()), 1);
}

// Only an operation that ran to its end has a result. A report made before
// the start says of every operation that it waits, and nothing of a result,
// in every language; after a cancelled run the operation that completed
// has its result, the cancelled one says so and nothing more, and the one
// behind it still waits.
TEST_F(ReportTest, OnlyAnOperationThatRanHasAResult) {
  FApp.devices().addDisk({"sdc", AppTest::DiskSpec::SATA, 4 * 1024 * 1024, false, false, {}, "Fixture Big Disk"});
  FController->updateDevices();
  const Operation* done = queueRead("sda1");
  const Operation* cancelled = queueRead("sdc");
  const Operation* waiting = queueRead("sdb1");
  open();
  const struct {
    const char* language;
    std::string waits, cancelled, result, noError;
  } words[] = {{"en", "Waiting to start", "Cancelled after ", "Result:", "no error"},
               {"de", "Wartet auf den Start", "Abgebrochen nach ", "Ergebnis:", "kein Fehler"}};
  // The report's entries in queue order.
  const auto entries = [this] {
    wxString html;
    FReport->generateReport(html, Utils::fromUTF8(userFolder()));
    std::vector<std::string> parts;
    const std::string text = html.utf8_string();
    for (size_t at = text.find("<table"); at != std::string::npos;) {
      const size_t next = text.find("<table", at + 1);
      parts.push_back(text.substr(at, next - at));
      at = next;
    }
    return parts;
  };
  for (const auto& w : words) {
    ASSERT_TRUE(FController->getTranslationManager()->setLanguage(w.language));
    const std::vector<std::string> before = entries();
    ASSERT_EQ(before.size(), 3u) << w.language;
    for (const std::string& entry : before) {
      EXPECT_NE(entry.find("<br>" + w.waits + "<br>"), std::string::npos) << entry;
      EXPECT_EQ(entry.find(w.result), std::string::npos) << entry;
      EXPECT_EQ(entry.find(w.noError), std::string::npos) << entry;
    }
  }

  FController->getOperationManager().start();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return cancelled->getStatus().state == Running; }, 20000));
  FController->getOperationManager().cancel();
  ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FController->isOperationRunning(); }, 20000));
  ASSERT_EQ(done->getStatus().state, Completed);
  ASSERT_EQ(cancelled->getStatus().result, resCancelled);
  ASSERT_EQ(waiting->getStatus().state, Pending);
  for (const auto& w : words) {
    ASSERT_TRUE(FController->getTranslationManager()->setLanguage(w.language));
    const std::vector<std::string> after = entries();
    ASSERT_EQ(after.size(), 3u) << w.language;
    EXPECT_NE(after[0].find(w.result + " " + w.noError), std::string::npos) << after[0];
    EXPECT_NE(after[1].find("<br>" + w.cancelled), std::string::npos) << after[1];
    EXPECT_NE(after[2].find("<br>" + w.waits + "<br>"), std::string::npos) << after[2];
    for (size_t i : {1, 2}) EXPECT_EQ(after[i].find(w.result), std::string::npos) << after[i];
  }
}

// The passes an operation made are part of its result only when it ran: a
// write refused before its first transfer made none.
TEST_F(ReportTest, OnlyAnOperationThatRanCountsItsPasses) {
  FApp.diskTool().setMounted(FApp.devices().node("sdb1"));
  FApp.rawDevices().addOpener(FApp.devices().node("sdb1"), {4321, "dd"});
  const Operation* read = queueRead("sda1");
  auto* wipe = new OperationWipe(FApp.disk("sda2")->getIdentifier());
  wipe->setMethod(TwoPassRandom);
  FController->getOperationManager().addOperation(wipe);
  auto* refused = new OperationWipe(FApp.disk("sdb1")->getIdentifier());
  FController->getOperationManager().addOperation(refused);
  runAll();
  ASSERT_EQ(read->getStatus().state, Completed);
  ASSERT_EQ(wipe->getStatus().state, Completed);
  ASSERT_EQ(refused->getStatus().state, Failed);
  ASSERT_EQ(refused->getStatus().result, resBusy);
  open();
  const struct {
    const char* language;
    std::string read, wipe, refused;
  } words[] = {
      {"en", "Result: no error · Passes: 1<", "Result: no error · Passes: 2<",
       "Result: the device is in use<"},
      {"de", "Ergebnis: kein Fehler · Durchgänge: 1<", "Ergebnis: kein Fehler · Durchgänge: 2<",
       "Ergebnis: das Gerät wird gerade benutzt<"},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.language);
    ASSERT_TRUE(FController->getTranslationManager()->setLanguage(w.language));
    wxString html;
    FReport->generateReport(html, Utils::fromUTF8(userFolder()));
    const std::string page = html.utf8_string();
    for (const std::string* result : {&w.read, &w.wipe, &w.refused})
      EXPECT_NE(page.find(*result), std::string::npos) << *result << "\n" << page;
    FReport->refreshReport();
    ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FReport->isRefreshPending(); }));
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(FReport.get(), std::string("report-window-passes-") + w.language);
  }
  ASSERT_TRUE(FController->getTranslationManager()->setLanguage("en"));
}

// An operation Start could not check, since no asking program may run, was
// refused: its entry says so, and which file may not run and why, as Start
// said, in its status and its result, in every language; the path of that
// file shows as it is, never read as mark-up.
TEST_F(ReportTest, AnOperationStartCouldNotCheckSaysWhichProgramMayNotRunAndWhy) {
  FApp.rawDevices().setAskingProgram(Platform::AskingProgramFile::refuse(
      "/opt/R&D <1>/libexec/qiv/qiv-ask", Platform::arOwner, "/opt/R&D <1>/libexec/qiv/qiv-ask"));
  auto* wipe = new OperationWipe(FApp.disk("sdb1")->getIdentifier());
  OperationManager& manager = FController->getOperationManager();
  manager.addOperation(wipe);
  // As Start checks it and the main window refuses it once the user agreed.
  std::unique_ptr<OperationManager::MediumChecks> checks = manager.beginMediumChecks({{wipe, FApp.disk("sdb1")}});
  ASSERT_TRUE(checks->collect(-1));
  const OperationManager::MediumChecks::Answer answer = checks->answer(0);
  ASSERT_NE(answer.refusedAsker, nullptr);
  wipe->setRefusedAtStart(answer.result, "", answer.refusedAsker);
  runAll();
  ASSERT_EQ(wipe->getStatus().state, Failed);
  open();
  const struct {
    const char* language;
    std::string why, status, result;
  } words[] = {
      {"en",
       "its device could not be checked at Start, since the program that reads the disks may not run "
       "(/opt/R&amp;D &lt;1&gt;/libexec/qiv/qiv-ask: it belongs to another user)",
       "<br>Did not run: ", "Result: "},
      {"de",
       "sein Gerät ließ sich beim Start nicht prüfen, da das Programm, das die Datenträger liest, nicht laufen "
       "darf (/opt/R&amp;D &lt;1&gt;/libexec/qiv/qiv-ask: es gehört einem anderen Benutzer)",
       "<br>Nicht ausgeführt: ", "Ergebnis: "},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.language);
    ASSERT_TRUE(FController->getTranslationManager()->setLanguage(w.language));
    wxString html;
    FReport->generateReport(html, Utils::fromUTF8(userFolder()));
    const std::string page = html.utf8_string();
    EXPECT_NE(page.find(w.status + w.why + "<br>"), std::string::npos) << page;
    EXPECT_NE(page.find(w.result + w.why + "<"), std::string::npos) << page;
  }
  ASSERT_TRUE(FController->getTranslationManager()->setLanguage("en"));
}

// The report is dated in the language's own form of a date.
TEST_F(ReportTest, TheReportIsDatedInTheLanguagesOwnForm) {
  open();
  const struct {
    const char* language;
    std::function<std::string(const Utils::DateTime&)> date;
  } forms[] = {
      {"en", [](const Utils::DateTime& d) { return wxString::Format("%d-%02d-%02d ", d.FYear, d.FMonth + 1, d.FDay).utf8_string(); }},
      {"de", [](const Utils::DateTime& d) { return wxString::Format("%02d.%02d.%d, ", d.FDay, d.FMonth + 1, d.FYear).utf8_string(); }},
  };
  for (const auto& form : forms) {
    ASSERT_TRUE(FController->getTranslationManager()->setLanguage(form.language));
    // The day may change while the report is made.
    const std::string first = form.date(Utils::Time(true).toLocalDateTime());
    wxString html;
    FReport->generateReport(html, Utils::fromUTF8(userFolder()));
    const std::string last = form.date(Utils::Time(true).toLocalDateTime());
    const std::string text = html.utf8_string();
    EXPECT_TRUE(text.find(first) != std::string::npos || text.find(last) != std::string::npos)
        << form.language << ": " << text;
  }
}

TEST_F(ReportTest, ThePreviewIsRegeneratedAtMostOncePerSecondAndOnlyAfterAChange) {
  queueRead("sda1");
  open();
  ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FReport->isRefreshPending(); }));
  // A change right after a regeneration waits for the next second.
  FReport->refreshReport();
  const uint64_t first = FReport->getLastRefreshTime().getMicroseconds();
  FReport->operationStatusChanged("ID00001");
  ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FReport->isRefreshPending(); }, 3000));
  const uint64_t second = FReport->getLastRefreshTime().getMicroseconds();
  EXPECT_NE(first / 1000000, second / 1000000);
  // Nothing changed: nothing is regenerated, however long the window idles.
  GuiTest::pumpFor(1300);
  EXPECT_EQ(FReport->getLastRefreshTime().getMicroseconds(), second);
  // Every notification of the engine marks the report out of date; none
  // cancels a run.
  const std::vector<std::function<void()>> notifications = {
      [this] { EXPECT_TRUE(FReport->operationStarted("ID00001")); },
      [this] { EXPECT_TRUE(FReport->operationFinished("ID00001")); },
      [this] { FReport->allOperationsFinished(); },
  };
  for (const auto& notify : notifications) {
    FReport->refreshReport();
    notify();
    EXPECT_TRUE(FReport->isRefreshPending());
  }
}

TEST(ReportHTMLWindow, ImagesByBareNameComeFromTheFolder) {
  struct Case {
    const char* url;
    bool redirected;
    const char* name;  // the file the redirect names in the folder
  };
  const Case cases[] = {
      {"0CC175B9C0F1B6A831C399E269772661", true, "0CC175B9C0F1B6A831C399E269772661"},
      {"file:logo.png", true, "logo.png"},
      {"logo.png", true, "logo.png"},
      {"file:/icons/logo.png", false, ""},
      {"http://example.org/x.png", false, ""},
      {"icons/logo.png", false, ""},
      {"a\\b.png", false, ""},
  };
  // A folder whose name would end or change a URL made by joining texts.
  const wxString folder = wxString::FromUTF8("/home/u s#1/100%/data");
  for (const Case& c : cases) {
    wxString redirect;
    EXPECT_EQ(ReportHTMLWindow::redirectImage(c.url, folder, redirect), c.redirected) << c.url;
    if (!c.redirected) continue;
    EXPECT_TRUE(redirect.StartsWith("file:///home/u%20s%231/100%25/data/")) << redirect;
    EXPECT_EQ(wxFileSystem::URLToFileName(redirect).GetFullPath(), folder + "/" + c.name);
  }
}

// A path too long for a line of the preview wraps inside the window,
// where it was cut at the window's edge.
TEST_F(ReportTest, ALongPathWrapsInThePreview) {
  auto* backup = new OperationBackup(FApp.disk("sdb1")->getIdentifier());
  backup->setFileName("/home/user/" + std::string(150, 'x') + "/images/very-long-image-name.img");
  FController->getOperationManager().addOperation(backup);
  open();
  FReport->refreshReport();
  ReportHTMLWindow* view = FReport->getHTMLWindow();
  ASSERT_TRUE(GuiTest::pumpUntil([view] { return view->GetClientSize().x > 0; }));
  EXPECT_LE(view->GetInternalRepresentation()->GetWidth(), view->GetClientSize().x);
  EXPECT_NE(view->ToText().Find(wxString::FromUTF8(backup->getFileName())), wxNOT_FOUND);
  view->Scroll(0, view->GetScrollRange(wxVERTICAL));
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(FReport.get(), "report-preview-long-path");
}

// A long path of letters with their accents written apart (as a file made
// on some systems names itself), flags and emoji sequences wraps in the
// preview between whole characters only: no piece of it on the page begins
// with a code point that only goes on a character.
TEST_F(ReportTest, ALongPathWrapsBetweenWholeCharacters) {
  const std::string emoji = "\U0001F1E9\U0001F1EA\U0001F469\u200D\U0001F4BB\u2764\uFE0F";
  auto* backup = new OperationBackup(FApp.disk("sdb1")->getIdentifier());
  backup->setFileName("/home/user/Kopie-Sicherungskopie-fu\u0308r-Ba\u0308rbel-Mu\u0308ller-U\u0308berweisungen-"
                      "Gescha\u0308ftsfu\u0308hrung-Rechnungspru\u0308fung/Ok-Urlaub-2025-X" + emoji + emoji +
                      "-Sommer/abc.img");
  FController->getOperationManager().addOperation(backup);
  open();
  FReport->refreshReport();
  ReportHTMLWindow* view = FReport->getHTMLWindow();
  ASSERT_TRUE(GuiTest::pumpUntil([view] { return view->GetClientSize().x > 0; }));
  EXPECT_LE(view->GetInternalRepresentation()->GetWidth(), view->GetClientSize().x);
  EXPECT_NE(view->ToText().Find(wxString::FromUTF8(backup->getFileName())), wxNOT_FOUND);
  // The code points of this path that never begin a character.
  const std::u32string goingOn = U"\u0308\u200D\uFE0F\U0001F1EA\U0001F4BB";
  std::vector<std::string> pieces;
  const std::function<void(const wxHtmlCell*)> walk = [&](const wxHtmlCell* cell) {
    for (; cell != nullptr; cell = cell->GetNext()) {
      walk(cell->GetFirstChild());
      const wxString text = cell->ConvertToText(nullptr);
      if (!text.empty() && goingOn.find(static_cast<char32_t>(text[0].GetValue())) != std::u32string::npos)
        pieces.push_back(text.utf8_string());
    }
  };
  walk(view->GetInternalRepresentation());
  EXPECT_THAT(pieces, testing::IsEmpty());
  GuiTest::saveScreenshot(FReport.get(), "report-preview-whole-characters");
}

TEST_F(ReportTest, OnlyImagesAreRedirected) {
  open();
  ReportHTMLWindow* view = FReport->getHTMLWindow();
  wxString redirect;
  EXPECT_EQ(view->OnOpeningURL(wxHTML_URL_PAGE, "0CC175B9C0F1B6A831C399E269772661", &redirect), wxHTML_OPEN);
  EXPECT_EQ(view->OnOpeningURL(wxHTML_URL_IMAGE, "0CC175B9C0F1B6A831C399E269772661", &redirect), wxHTML_REDIRECT);
  // Into a folder of the program's own data folder.
  const wxFileName icon = wxFileSystem::URLToFileName(redirect);
  EXPECT_EQ(icon.GetFullName(), "0CC175B9C0F1B6A831C399E269772661");
  EXPECT_EQ(wxFileName(icon.GetPath()).GetPath().utf8_string(), userFolder());
}

// The icon files of the preview and the printout go when the window goes:
// nothing of them stays in the program's data folder.
TEST_F(ReportTest, TheIconFilesGoWithTheWindow) {
  queueRead("sda1");
  runAll();
  const auto entries = [this] {
    std::set<std::string> names;
    for (Files::DirectoryIterator it(userFolder()); !it.atEnd(); it.next())
      if (it.getName() != "." && it.getName() != "..") names.insert(it.getName());
    return names;
  };
  const std::set<std::string> before = entries();
  open();
  ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FReport->isRefreshPending(); }));
  std::vector<std::string> icons;
  for (const std::string& name : iconNames(previewSource())) icons.push_back(previewIcon(name));
  ASSERT_FALSE(icons.empty());
  for (const std::string& icon : icons) ASSERT_TRUE(Files::isFile(icon)) << icon;
  {
    GuiTest::ModalAnswer cancel(wxID_CANCEL);
    press(11010);
  }
  FReport.reset();
  for (const std::string& icon : icons) EXPECT_FALSE(Files::isFile(icon)) << icon;
  EXPECT_EQ(entries(), before);
}

// A long word may break after each '/' and within long runs; the page
// reads the same, and no mark-up or character reference is split: a '>' in
// a quoted attribute value or in a comment (a translation may bring either)
// ends neither, and a "<!--" that nothing closes is followed by text, as
// the toolkit reads them.
TEST(ReportHTMLWindowTest, OnlyLongWordsGetPlacesToBreak) {
  const std::string run(30, 'x');
  const std::string link = "<a href=\"abcdef/hijklm/opqrst/vwxy>za/cdefgh/jklmno/qrstuv/x\">";
  const std::string image = "<img alt='a>bcdefghijklmnopqrstuvwxyz/0123456789' src=x>";
  const std::string comment = "<!-- zzzz > " + std::string(49, 'y') + " -- >";
  const struct {
    std::string page, broken;
  } cases[] = {
      {link + "link</a>", link + "link</a>"},
      {image + run, image + run.substr(0, 24) + "<wbr>" + run.substr(24)},
      {comment + run, comment + run.substr(0, 24) + "<wbr>" + run.substr(24)},
      {"<!--" + run, "<!--" + run.substr(0, 24) + "<wbr>" + run.substr(24)},
      {"<p>Device: sdb1, 2.0 MB, /media/user/USB</p>", "<p>Device: sdb1, 2.0 MB, /media/user/USB</p>"},
      {"Image file: /home/user/" + run + ".img<br>",
       "Image file: /<wbr>home/<wbr>user/<wbr>" + run.substr(0, 24) + "<wbr>" + run.substr(24) + ".img<br>"},
      {"<img src=\"0CC175B9C0F1B6A831C399E269772661\"> it&#39;s" + run + "&amp;co",
       "<img src=\"0CC175B9C0F1B6A831C399E269772661\"> it&#39;s" + run.substr(0, 20) + "<wbr>" +
           run.substr(20) + "&amp;co"},
  };
  for (const auto& c : cases) {
    const std::string broken = ReportHTMLWindow::withWordBreaks(wxString::FromUTF8(c.page)).utf8_string();
    EXPECT_EQ(broken, c.broken);
  }
}

// A character reference is never split, with or without its ';' (the
// toolkit reads "&amp" and "&#233" as references too; a translation or a
// customisation may hold them), and counts as the character it names; nor
// is an '&' that names nothing parted from the name after it ("&ampx" shows
// as it stands, "&amp" as "&"), nor from the character after it, another
// '&' too: the toolkit reads a text that ends in an '&' as everything since
// the reference before it, twice. The toolkit reads the references of the text
// on each side of a break on their own: the page reads the same with its
// breaks.
TEST(ReportHTMLWindowTest, PlacesToBreakFallOutsideCharacterReferences) {
  const auto times = [](const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
  };
  // The text a page of text and breaks shows.
  const auto shown = [](const std::string& page) {
    const wxHtmlEntitiesParser entities;
    std::string text;
    for (size_t at = 0;;) {
      const size_t wordBreak = page.find("<wbr>", at);
      text += entities.Parse(wxString::FromUTF8(page.substr(at, wordBreak - at))).utf8_string();
      if (wordBreak == std::string::npos) return text;
      at = wordBreak + 5;
    }
  };
  const struct {
    std::string page, broken;
  } cases[] = {
      {"AT" + times("&amp", 30), "AT" + times("&amp", 22) + "<wbr>" + times("&amp", 8)},
      {times("&#233", 30), times("&#233", 24) + "<wbr>" + times("&#233", 6)},
      // "&#x301" before a letter would read as "&#x301e", U+301E.
      {"x" + times(".&#x301", 30), "x" + times(".&#x301", 23) + "<wbr>" + times(".&#x301", 7)},
      {times("&#233abc", 30), times("&#233abc", 24) + "<wbr>" + times("&#233abc", 6)},
      {times("&ampx", 10), times("&ampx", 5) + "<wbr>" + times("&ampx", 5)},
      {"&" + std::string(40, 'q'), "&" + std::string(40, 'q')},
      {"&amp;" + std::string(22, 'a') + "&" + std::string(26, 'b'), "&amp;" + std::string(22, 'a') + "&" + std::string(26, 'b')},
      {"&amp;" + std::string(22, 'x') + "&-" + std::string(10, 'y'),
       "&amp;" + std::string(22, 'x') + "&-<wbr>" + std::string(10, 'y')},
      // Nor after a bare '&' before another.
      {"&amp;" + std::string(22, 'a') + "&&bbb", "&amp;" + std::string(22, 'a') + "&&bbb"},
      {"&amp;" + std::string(22, 'a') + "&&#", "&amp;" + std::string(22, 'a') + "&&#"},
      {"&amp;" + std::string(22, 'a') + "&&&&#x", "&amp;" + std::string(22, 'a') + "&&&&#x"},
      {"&amp;" + std::string(22, 'x') + "&&-" + std::string(10, 'y'),
       "&amp;" + std::string(22, 'x') + "&&-<wbr>" + std::string(10, 'y')},
  };
  for (const auto& c : cases) {
    const std::string broken = ReportHTMLWindow::withWordBreaks(wxString::FromUTF8(c.page)).utf8_string();
    EXPECT_EQ(broken, c.broken);
    EXPECT_EQ(shown(broken), shown(c.page)) << broken;
  }
}

// A character as a reader sees it is never split, and counts as one: a
// letter with its accent (also given as a reference), a flag of two
// regional indicators, an emoji sequence joined by U+200D, an emoji with
// its variation selector, a '/' with an accent.
TEST(ReportHTMLWindowTest, PlacesToBreakFallBetweenWholeCharacters) {
  const auto times = [](const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
  };
  const std::string accented = "e\u0301", flag = "\U0001F1E9\U0001F1EA", coder = "\U0001F469\u200D\U0001F4BB",
                    heart = "\u2764\uFE0F", referenced = "e&#x301;";
  const struct {
    std::string page, broken;
  } cases[] = {
      // 13 characters of 26 code points: short enough.
      {"<p>" + times(accented, 13) + "</p>", "<p>" + times(accented, 13) + "</p>"},
      {"x" + times(accented, 30), "x" + times(accented, 23) + "<wbr>" + times(accented, 7)},
      {"x" + times(flag, 30), "x" + times(flag, 23) + "<wbr>" + times(flag, 7)},
      {"x" + times(coder, 30), "x" + times(coder, 23) + "<wbr>" + times(coder, 7)},
      {"x" + times(heart, 30), "x" + times(heart, 23) + "<wbr>" + times(heart, 7)},
      {"x" + times(referenced, 30), "x" + times(referenced, 23) + "<wbr>" + times(referenced, 7)},
      {"/\u0301" + times("x", 30), "/\u0301<wbr>" + times("x", 24) + "<wbr>" + times("x", 6)},
  };
  for (const auto& c : cases) {
    const std::string broken = ReportHTMLWindow::withWordBreaks(wxString::FromUTF8(c.page)).utf8_string();
    EXPECT_EQ(broken, c.broken);
  }
}

// ---------------------------------------------------------------- save

// The name Save offers today: what the file is and the day it was made;
// Print to File offers it as a PDF.
std::string todaysReport(const std::string& extension = "html") {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char name[64];
  strftime(name, sizeof(name), ("qiv-report-%Y-%m-%d." + extension).c_str(), &local);
  return name;
}

class ReportSaveTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    queueRead("sda1");
    queueRead("sdb1");
    runAll();
    open();
    WXUtils::setFileSelector([this](const WXUtils::FileSelectorRequest& request) {
      FAsked.push_back(request.folder + "|" + request.fileName.utf8_string());
      EXPECT_EQ(request.message, "Save the report as");
      EXPECT_EQ(request.wildcard, "HTML documents (*.html)|*.html|All files (*.*)|*.*");
      EXPECT_EQ(request.flags, wxFD_SAVE);
      EXPECT_EQ(request.parent, FReport.get());
      return FChosen;
    });
  }

  // Saves with the path chosen; answers the message windows that came up
  // and keeps their texts. With a screenshot name they show first, and a
  // screenshot of each is saved under that name.
  std::vector<GuiTest::ModalSeen> save(const std::string& path, int answer = wxNO,
                                       const std::string& screenshot = std::string()) {
    FChosen = path;
    FMessages.clear();
    GuiTest::ModalAnswer modal(
        [this, answer, screenshot](wxDialog* dialog) { return keepMessage(dialog, answer, screenshot); });
    press(11009);
    return modal.seen();
  }

  // Keeps what a message window says and answers it; with a screenshot
  // name, once it shows, after a screenshot of it is saved.
  int keepMessage(wxDialog* dialog, int answer, const std::string& screenshot) {
    auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
    FMessages.push_back(text != nullptr ? text->GetLabel() : wxString());
    return GuiTest::answerAfterScreenshot(dialog, answer, screenshot);
  }

  // The folder the last Save was offered in.
  std::string offeredFolder() const {
    return FAsked.empty() ? std::string("nothing") : FAsked.back().substr(0, FAsked.back().find('|'));
  }

  // Ends the program, which writes its configuration, and starts it again
  // with the window open.
  void restart() {
    FReport.reset();
    FApp.stop();
    FController = FApp.start();
    FController->updateDevices();
    open();
  }

  std::string FChosen;
  std::vector<std::string> FAsked;
  std::vector<wxString> FMessages;
  TempFolder FFolder;
};

TEST_F(ReportSaveTest, TheReportAndItsIconsAreWrittenBesideEachOther) {
  // "#" and "%" in the folder must not matter to the saved report.
  const std::string folder = FFolder.path("my #1 100% reports");
  ASSERT_TRUE(Files::createDirectory(folder));
  const std::string path = folder + "/report.html";
  EXPECT_TRUE(save(path).empty());
  const std::string html = readWholeFile(path);
  EXPECT_NE(html.find("<html>"), std::string::npos);
  EXPECT_EQ(html.find("%REPORT%"), std::string::npos);
  const std::set<std::string> icons = iconNames(html);
  EXPECT_GE(icons.size(), 2u);
  for (const std::string& name : icons) EXPECT_GT(Files::getFileSize(folder + "/" + name), 0) << name;
  // No temporary file is left beside them.
  size_t files = 0;
  for (Files::DirectoryIterator it(folder); !it.atEnd(); it.next()) files += it.isFile() ? 1 : 0;
  EXPECT_EQ(files, icons.size() + 1);

  // The next save offers the last folder, with the name of today's report.
  const std::string before = todaysReport();
  save("");
  EXPECT_THAT(FAsked.back(), testing::AnyOf(folder + "|" + before, folder + "|" + todaysReport()));
  Configuration::Group* configuration = FController->getConfiguration();
  ASSERT_NE(configuration, nullptr);
  EXPECT_EQ(configuration->getValue("ReportFileName").getString(), path);

  // A copy beside the screenshots, for a look in a real browser
  // (tools/report/screenshot).
  const std::string picture = GuiTest::saveScreenshot(FReport.get(), "report-window-saved");
  if (!picture.empty()) {
    const std::string copy = Files::getDirectory(picture) + "/saved-report #1";
    Files::createDirectory(copy);
    save(copy + "/index.html", wxYES);
  }
}

// Save opens where the user keeps files, never in the folder the program
// was started in (root's home under pkexec): the folder of the last report
// while it is there, else the home of the user who raised the program
// (root's own is not theirs), else the user's own; the name says what the
// file is and when.
// The raising user comes from the environment: the cases run in a child.
TEST_F(ReportSaveTest, SaveOpensInTheUsersFolderWithTodaysName) {
  const std::string last = FFolder.path("reports");
  ASSERT_TRUE(Files::createDirectory(last));
  struct passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  const std::string raiserHome = self->pw_dir;
  const std::string ownHome = FApp.path("home");
  ASSERT_NE(raiserHome, ownHome);
  struct Case {
    const char* what;
    std::string lastReport;  // "" when none was saved
    std::string raisedBy;    // SUDO_UID; "" when unset
    std::string folder;
  };
  const std::string me = std::to_string(geteuid());
  std::vector<Case> cases = {
      {"first save", "", "", ownHome},
      {"last folder", last + "/old.html", "", last},
      {"last folder gone", FFolder.path("gone/old.html"), "", ownHome},
  };
  // Only root takes a raising user from the environment. Raised by an id
  // that names nobody, nothing is saved for anyone: no folder is proposed,
  // root's home least of all.
  if (geteuid() == 0) {
    cases.push_back({"raised", "", me, raiserHome});
    cases.push_back({"raised, last folder", last + "/old.html", me, last});
    cases.push_back({"raised by nobody", "", "4000000000", ""});
  }
  EXPECT_EXIT(
      {
        int failed = 0;
        for (const Case& c : cases) {
          unsetenv("PKEXEC_UID");
          unsetenv("SUDO_GID");
          if (!c.raisedBy.empty())
            setenv("SUDO_UID", c.raisedBy.c_str(), 1);
          else
            unsetenv("SUDO_UID");
          Configuration::Group* configuration = FController->getConfiguration();
          if (c.lastReport.empty())
            configuration->removeValue("ReportFileName");
          else
            configuration->getValue("ReportFileName").setString(c.lastReport);
          FAsked.clear();
          const std::string before = todaysReport();
          save("");
          const std::string after = todaysReport();
          const bool right = FAsked.size() == 1 &&
                             (FAsked[0] == c.folder + "|" + before || FAsked[0] == c.folder + "|" + after);
          if (!right) {
            ++failed;
            fprintf(stderr, "%s: offered %s, not %s|%s\n", c.what, FAsked.empty() ? "nothing" : FAsked[0].c_str(),
                    c.folder.c_str(), after.c_str());
          }
        }
        fflush(stderr);
        exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every raised start and root started alone share root's one
// configuration: the folder a user raising the program saved a report in
// (one only they may enter) is offered again in their own later starts,
// never in a start raised by someone else nor in root's own.
TEST_F(ReportSaveTest, TheLastReportsFolderIsOfferedOnlyToTheUserWhoSavedThere) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is raised";
  const std::string theirs = FFolder.path("theirs");
  const std::vector<AppTest::RaisedStart> starts =
      AppTest::raisedOneAfterAnother(FFolder.path(), theirs, FApp.path("home"));
  ASSERT_FALSE(starts.empty()) << "a user is missing";
  for (const AppTest::RaisedStart& start : starts) {
    SCOPED_TRACE(start.what);
    std::unique_ptr<RaisedBy> raised(start.raisedBy != 0 ? new RaisedBy(start.raisedBy) : nullptr);
    restart();
    save("");
    EXPECT_EQ(offeredFolder(), start.offered);
    if (start.choosing) {
      EXPECT_TRUE(save(theirs + "/report.html").empty());
      EXPECT_NE(readWholeFile(theirs + "/report.html").find("<html>"), std::string::npos);
    }
  }
}

// Only a place a report went is offered again: not one whose save was
// refused, nor one where the user would not replace the file there.
TEST_F(ReportSaveTest, OnlyTheFolderOfAReportThatWasWrittenIsOfferedAgain) {
  const std::string locked = FFolder.path("locked"), kept = FFolder.path("kept"), named = FFolder.path("named");
  for (const std::string& folder : {locked, kept, named}) ASSERT_TRUE(Files::createDirectory(folder));
  writeWholeFile(kept + "/report.html", "old");
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const struct {
    const char* what;
    std::string path;
    int answer;
    bool raised;  // root may write anywhere; a user who raised it may not
  } cases[] = {
      {"its name is too long", named + "/" + std::string(300, 'r') + ".html", wxOK, false},
      {"replacing the file there was declined", kept + "/report.html", wxNO, false},
      {"its folder may not be written to", locked + "/report.html", wxOK, geteuid() == 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<RaisedBy> raised(c.raised ? new RaisedBy : nullptr);
    save("");
    const std::string offered = offeredFolder();
    EXPECT_EQ(save(c.path, c.answer).size(), 1u);
    save("");
    EXPECT_EQ(offeredFolder(), offered);
  }
  EXPECT_EQ(readWholeFile(kept + "/report.html"), "old");
  EXPECT_TRUE(save(named + "/report.html").empty());
  save("");
  EXPECT_EQ(offeredFolder(), named);
}

// A name that is not UTF-8 is where the report goes, byte for byte; the
// question before it is replaced shows the name with U+FFFD.
TEST_F(ReportSaveTest, ANameThatIsNotUTF8IsSavedByteForByte) {
  const std::string path = FFolder.path("Bericht-f\xFCr-CAF\xC9.html");
  EXPECT_TRUE(save(path).empty());
  EXPECT_NE(readWholeFile(path).find("<html>"), std::string::npos);
  const std::vector<GuiTest::ModalSeen> asked = save(path, wxNO);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Replace the file?");
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].Find(wxString::FromUTF8("/Bericht-f\xEF\xBF\xBDr-CAF\xEF\xBF\xBD.html")), wxNOT_FOUND)
      << FMessages[0];
  size_t files = 0;
  for (Files::DirectoryIterator it(FFolder.path()); !it.atEnd(); it.next()) files += it.getName() == Files::getFileName(path);
  EXPECT_EQ(files, 1u);
}

// Saved through the toolkit's own dialog into a folder whose name is not
// UTF-8, the report is written there, and the next Save is offered there:
// the dialog used to hand over nothing, closed and wrote nothing without a
// word.
TEST_F(ReportSaveTest, TheToolkitsDialogSavesIntoAFolderWhoseNameIsNotUTF8) {
  WXUtils::FileSelector standIn = WXUtils::setFileSelector(nullptr);
  const std::string folder = FFolder.path("CAF\xC9");
  ASSERT_TRUE(Files::createDirectory(folder));
  {
    GuiTest::ModalAnswer answer(
        [&](wxDialog* dialog) { return GuiTest::chooseInFileDialog(dialog, folder + "/report.html"); });
    press(11009);
    ASSERT_EQ(answer.seen().size(), 1u) << "a message came up";
  }
  const std::string html = readWholeFile(folder + "/report.html");
  EXPECT_NE(html.find("<html>"), std::string::npos);
  EXPECT_FALSE(iconNames(html).empty());
  WXUtils::setFileSelector(standIn);
  const std::string before = todaysReport();
  save("");
  EXPECT_THAT(FAsked.back(), testing::AnyOf(folder + "|" + before, folder + "|" + todaysReport()));
}

// The file the toolkit's print dialog offers for Print to File; "" for none.
std::string printFileOf(wxPrintData& data) {
  auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
  if (native == nullptr) return "";
  const char* uri = gtk_print_settings_get(native->GetPrintConfig(), "output-uri");
  gchar* path = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  const std::string file = path != nullptr ? path : "";
  g_free(path);
  return file;
}

// Print to File offers the file Save would, as a PDF: in the user's folder,
// then in the folder of the last report saved (its name byte for byte),
// never in the program's working folder.
TEST_F(ReportSaveTest, PrintToFileOffersTheFolderAndTheNameSaveWould) {
  const std::string folder = FFolder.path("my #1 100% Ber\xFC" "chte");
  ASSERT_TRUE(Files::createDirectory(folder));
  for (const std::string& expected : {FController->getUserFolder(), folder}) {
    SCOPED_TRACE(expected);
    if (expected == folder) {
      ASSERT_TRUE(save(folder + "/report.html").empty());
    }
    std::string offered;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      auto* print = dynamic_cast<wxPrintDialogBase*>(dialog);
      if (print != nullptr) offered = printFileOf(print->GetPrintDialogData().GetPrintData());
      return int(wxID_CANCEL);
    });
    const std::string before = todaysReport("pdf");
    press(11010);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_THAT(offered, testing::AnyOf(expected + "/" + before, expected + "/" + todaysReport("pdf")));
  }
}

TEST_F(ReportSaveTest, AnExistingReportIsReplacedOnlyAfterYes) {
  const std::string path = FFolder.path("report.html");
  writeWholeFile(path, "old");
  const std::vector<GuiTest::ModalSeen> asked = save(path, wxNO);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Replace the file?");
  EXPECT_EQ(readWholeFile(path), "old");
  EXPECT_EQ(save(path, wxYES).size(), 1u);
  EXPECT_NE(readWholeFile(path).find("<html>"), std::string::npos);
}

// A pipe or a folder shows in the chooser like a file. Writing into a pipe
// would hang; neither is ever written.
TEST_F(ReportSaveTest, ATargetThatIsNoRegularFileIsRefused) {
  const std::string pipe = FFolder.path("pipe.html");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = FFolder.path("folder.html");
  ASSERT_TRUE(Files::createDirectory(folder));
  for (const std::string& path : {pipe, folder}) {
    const std::vector<GuiTest::ModalSeen> seen = save(path, wxOK);
    ASSERT_EQ(seen.size(), 1u) << path;
    EXPECT_EQ(seen[0].caption, "The report was not saved");
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_FALSE(S_ISREG(status.st_mode));
  }
  // Nothing was written beside them either.
  std::set<std::string> left;
  for (Files::DirectoryIterator it(FFolder.path()); !it.atEnd(); it.next())
    if (it.getName() != "." && it.getName() != "..") left.insert(it.getName());
  EXPECT_EQ(left, (std::set<std::string>{"pipe.html", "folder.html"}));
}

// A text without its blanks and line breaks: as it reads whatever the
// window's wrapping, also inside a long word.
std::string withoutBlanks(const wxString& text) {
  std::string kept;
  for (const char c : text.utf8_string())
    if (c != ' ' && c != '\n') kept += c;
  return kept;
}

// What a failed save says, in a language: the caption, and the message
// before the cause.
struct SaveFailure {
  const char* language;
  const char* caption;
  const char* notWritten;
};
const SaveFailure kSaveFailures[] = {
    {"en", "The report was not saved", " could not be written:\n\n"},
    {"de", "Der Bericht wurde nicht gespeichert", " konnte nicht geschrieben werden:\n\n"},
};

// Neither a folder the icons cannot go into nor a report file that cannot
// be created passes for saved: the message names the report chosen and
// says why in the window's language. A missing folder is not made.
TEST_F(ReportSaveTest, AReportThatCannotBeWrittenIsReported) {
  writeWholeFile(FFolder.path("blocker"), "");
  const struct {
    std::string path;
    const char* english;
    const char* german;
  } cases[] = {
      {FFolder.path("blocker/report.html"), "its folder does not exist", "der Ordner existiert nicht"},
      {FFolder.path(std::string(300, 'r') + ".html"), "its name is too long", "der Name ist zu lang"},
      {FFolder.path("missing/report.html"), "its folder does not exist", "der Ordner existiert nicht"},
  };
  // The chooser's texts follow the language too.
  WXUtils::setFileSelector([this](const WXUtils::FileSelectorRequest&) { return FChosen; });
  for (const SaveFailure& language : kSaveFailures) {
    FController->applyLanguage(language.language);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language.language) + " " + c.path);
      const std::vector<GuiTest::ModalSeen> seen = save(c.path, wxOK);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].caption, language.caption);
      ASSERT_EQ(FMessages.size(), 1u);
      const bool english = std::string(language.language) == "en";
      // The window breaks a long name where it must.
      const std::string expected = c.path + language.notWritten + (english ? c.english : c.german);
      EXPECT_EQ(withoutBlanks(FMessages[0]), withoutBlanks(wxString::FromUTF8(expected)));
      EXPECT_FALSE(Files::isFile(c.path));
    }
  }
  FController->applyLanguage("en");
  EXPECT_FALSE(Files::isDirectory(FFolder.path("missing")));
}

// The program runs as root: a link planted under the report's name is
// replaced by the report (after the usual question), and the file it names
// keeps every byte.
TEST_F(ReportSaveTest, AReportSavedOverAPlantedLinkLeavesItsTargetByteForByte) {
  const std::string victim = FFolder.path("victim"), path = FFolder.path("report.html");
  const std::string bytes = "root:x:0:0:root:/root:/bin/bash\n";
  writeWholeFile(victim, bytes);
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  const std::vector<GuiTest::ModalSeen> asked = save(path, wxYES);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Replace the file?");
  EXPECT_EQ(readWholeFile(victim), bytes);
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_NE(readWholeFile(path).find("<html>"), std::string::npos);
}

// In a folder like /tmp a link (or file) another user planted under the
// report's name is not replaced: the save is refused with a message.
TEST_F(ReportSaveTest, AReportOverAnotherUsersLinkInASharedStickyFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  const std::string shared = makeSharedFolder(FFolder, "shared");
  const std::string victim = FFolder.path("victim"), path = shared + "/report.html";
  const std::string bytes = "root:x:0:0:root:/root:/bin/bash\n";
  writeWholeFile(victim, bytes);
  ASSERT_EQ(asOtherUser([&] { return symlink(victim.c_str(), path.c_str()) == 0 ? 0 : 1; }), 0);
  const std::vector<GuiTest::ModalSeen> seen = save(path, wxYES);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Replace the file?");
  EXPECT_EQ(seen[1].caption, "The report was not saved");
  EXPECT_EQ(readWholeFile(victim), bytes);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// What a message box said, its lines joined: the window wraps a long text
// at blanks.
std::string unwrapped(const wxString& message) {
  wxString text = message;
  text.Replace("\n", " ");
  return text.utf8_string();
}

std::string otherUserName() {
  const struct passwd* entry = getpwuid(kOtherUser);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(kOtherUser);
}

// What a refusal says of a link on the path that the other user can change.
std::string linkRefused(const std::string& link) {
  return link + " is a link that user " + otherUserName() + " can change; choose the folder it leads to";
}

// The program runs as root: a folder on the report's path that another user
// made a link to a folder of root's takes neither the report nor its icon
// files, and the save is refused with a message naming the link and who can
// change it. A link of root's own, and a real folder of the user's, still
// take them.
TEST_F(ReportSaveTest, AReportThroughAnotherUsersLinkToARootFolderMakesNothingThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  const LinkedHome linked(FFolder, "docs");
  ASSERT_EQ(symlink(linked.home.c_str(), FFolder.path("rootlink").c_str()), 0);
  const struct {
    std::string path;
    std::string made;  // the folder the files land in; "" when refused
  } cases[] = {
      {linked.home + "/docs/report.html", ""},
      {FFolder.path("rootlink/real/report.html"), linked.home + "/real"},
      {linked.home + "/real/other.html", linked.home + "/real"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<GuiTest::ModalSeen> seen = save(c.path, wxOK, c.made.empty() ? "report-save-through-link" : "");
    if (!c.made.empty()) {
      EXPECT_TRUE(seen.empty());
      const std::string html = readWholeFile(c.made + "/" + Files::getFileName(c.path));
      EXPECT_NE(html.find("<html>"), std::string::npos);
      for (const std::string& name : iconNames(html)) EXPECT_GT(Files::getFileSize(c.made + "/" + name), 0) << name;
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "The report was not saved");
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_NE(unwrapped(FMessages[0]).find(linkRefused(linked.home + "/docs")), std::string::npos) << FMessages[0];
  }
  EXPECT_TRUE(std::filesystem::is_empty(linked.roots));
}

// What a refusal says of a folder the user who raised the program may not
// write to.
std::string notWritable(const std::string& folder, const std::string& owner = "root") {
  return "you may not write to " + folder + ": it is " + owner + "'s";
}

// Raised by a user, the program saves the report and its icon files with
// that user's rights: a medium authored elsewhere whose link to a root-only
// folder says it is root's, or root's link in a folder anyone may write to,
// takes nothing, and the Report window says the user may not write there
// and whose the folder is. A folder of the user's on that medium takes the
// report and its icons, all theirs. Started by root alone, root chose the
// path, and it saves there.
TEST_F(ReportSaveTest, ARaisedUsersReportAndItsIconsGoOnlyWhereTheyMayWrite) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  {
    const RaisedBy raised;
    for (const std::string& way : places.waysToRoots()) {
      SCOPED_TRACE(way);
      const std::vector<GuiTest::ModalSeen> seen =
          save(way + "victim", wxOK, way == places.waysToRoots()[0] ? "report-save-not-writable" : "");
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].caption, "The report was not saved");
      ASSERT_EQ(FMessages.size(), 1u);
      EXPECT_NE(unwrapped(FMessages[0]).find(notWritable(way.substr(0, way.size() - 1))), std::string::npos)
          << FMessages[0];
    }
    EXPECT_TRUE(places.rootsUntouched());
    const std::string mine = places.usersOwn() + "report.html";
    EXPECT_TRUE(save(mine, wxOK).empty());
    const std::string html = readWholeFile(mine);
    EXPECT_NE(html.find("<html>"), std::string::npos);
    std::set<std::string> files = iconNames(html);
    ASSERT_FALSE(files.empty());
    files.insert("report.html");
    for (const std::string& name : files) {
      struct stat made;
      ASSERT_EQ(lstat((places.usersOwn() + name).c_str(), &made), 0) << name;
      EXPECT_EQ(made.st_uid, kOtherUser) << name;
    }
  }
  EXPECT_TRUE(save(places.waysToRoots()[1] + "report.html", wxOK).empty());
  struct stat made;
  ASSERT_EQ(lstat((places.roots + "/report.html").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u);
}

// Another user swaps the report's folder for a link to a folder of root's
// and back, again and again, while reports are saved: whatever the
// interleaving, a save is refused for the link, or makes the report and
// every icon file it names in the one folder it checked, the user's own.
// Root's folder never gets a file.
TEST_F(ReportSaveTest, ASaveWhileItsFolderIsSwappedForALinkMakesEveryFileInTheFolderItChecked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  const LinkedHome linked(FFolder, "swap");
  const int real = ::open((linked.home + "/real").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(real, -1);
  SwappingUser swapping(linked.home + "/real", linked.home + "/swap");
  ASSERT_TRUE(swapping.isSwapping());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    emptyFolder(real);
    const std::vector<GuiTest::ModalSeen> seen = save(linked.home + "/real/report.html", wxOK);
    const std::vector<std::string> names = namesInFolder(real);
    if (seen.empty()) {
      const int report = openat(real, "report.html", O_RDONLY | O_CLOEXEC);
      ASSERT_NE(report, -1);
      std::string html(1 << 20, '\0');
      const ssize_t length = read(report, &html[0], html.size());
      close(report);
      ASSERT_GT(length, 0);
      html.resize(static_cast<size_t>(length));
      std::set<std::string> expected = iconNames(html);
      EXPECT_GE(expected.size(), 2u);
      expected.insert("report.html");
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].caption, "The report was not saved");
      EXPECT_NE(unwrapped(FMessages[0]).find(linked.home + "/real is a link that user"), std::string::npos)
          << FMessages[0];
      EXPECT_TRUE(names.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(linked.roots));
  }
  EXPECT_TRUE(swapping.stop());
  close(real);
}

// ---------------------------------------------------------------- print to file

// A shown toplevel window of the toolkit's of a type; null when none.
GtkWidget* shownWindow(GType type) {
  GtkWidget* found = nullptr;
  for (GtkWidget* window : GuiTest::shownToolkitWindows())
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type)) found = window;
  return found;
}

// The toolkit's print dialog on show once it has chosen a printer; null
// when none came.
GtkPrintUnixDialog* printDialogWithAPrinter() {
  GtkPrintUnixDialog* dialog = nullptr;
  GuiTest::pumpUntil(
      [&] {
        GtkWidget* shown = shownWindow(GTK_TYPE_PRINT_UNIX_DIALOG);
        dialog = shown != nullptr ? GTK_PRINT_UNIX_DIALOG(shown) : nullptr;
        return dialog != nullptr && gtk_print_unix_dialog_get_selected_printer(dialog) != nullptr;
      },
      30000);
  return dialog != nullptr && gtk_print_unix_dialog_get_selected_printer(dialog) != nullptr ? dialog : nullptr;
}

class PrintToFileTest : public ReportSaveTest {
 protected:
  // Prints through the toolkit's own print dialog as a user would: chooses
  // Print to File, gives the path as the file's name and presses Print
  // (Replace when the dialog asks about a file that is there). The
  // program's message windows are answered OK and their texts kept; with a
  // screenshot name, one of each is saved first; with a name for the print
  // dialog, the screen is saved as it shows. Answers every dialog the
  // program entered modally, the print dialog first.
  // With a host, the file's URI names it (file://host/path).
  std::vector<GuiTest::ModalSeen> printToFile(const std::string& path, const std::string& screenshot = "",
                                              const std::string& printDialogShot = "",
                                              const char* host = nullptr) {
    FMessages.clear();
    bool pressed = false;
    GuiTest::ModalAnswer modal([&](wxDialog* dialog) {
      auto* print = dynamic_cast<wxPrintDialogBase*>(dialog);
      if (print == nullptr) return keepMessage(dialog, wxOK, screenshot);
      // The file printer's name in the toolkit's English.
      wxPrintData& data = print->GetPrintDialogData().GetPrintData();
      data.SetPrinterName("Print to File");
      WXUtils::proposePrintFile(data, path);
      if (host != nullptr) {
        auto* native = wxDynamicCast(data.GetNativeData(), wxGtkPrintNativeData);
        gchar* uri = g_filename_to_uri(path.c_str(), host, nullptr);
        gtk_print_settings_set(native->GetPrintConfig(), "output-uri", uri);
        g_free(uri);
      }
      dialog->CallAfter([&pressed, printDialogShot] { pressed = pressPrint(printDialogShot); });
      return int(wxID_NONE);
    });
    press(11010);
    EXPECT_TRUE(pressed) << "the print dialog never offered Print to File";
    return modal.seen();
  }

  // Presses Print in the toolkit's print dialog once it is on show with
  // the file printer chosen and Print can be pressed; with a screenshot
  // name, saves the screen first.
  static bool pressPrint(const std::string& screenshot) {
    GtkWidget* print = nullptr;
    const bool ready = GuiTest::pumpUntil(
        [&] {
          GtkWidget* dialog = shownWindow(GTK_TYPE_PRINT_UNIX_DIALOG);
          GtkPrinter* printer =
              dialog != nullptr ? gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog)) : nullptr;
          print = dialog != nullptr ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK) : nullptr;
          return printer != nullptr && strcmp(gtk_printer_get_name(printer), "Print to File") == 0 &&
                 print != nullptr && gtk_widget_is_sensitive(print);
        },
        30000);
    if (ready && !screenshot.empty()) GuiTest::saveScreenshot(nullptr, screenshot);
    if (ready) gtk_button_clicked(GTK_BUTTON(print));
    return ready;
  }

  // A folder of the other user's in the test's folder, which anyone may
  // pass. Needs root.
  std::string othersFolder() {
    EXPECT_EQ(chmod(FFolder.path().c_str(), 0711), 0);
    const std::string folder = FFolder.path("theirs");
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    return folder;
  }

  // The entries of the program's own folder that a print left there.
  std::set<std::string> printFolders() const {
    std::set<std::string> left;
    for (Files::DirectoryIterator it(userFolder()); !it.atEnd(); it.next())
      if (it.getName().rfind("print", 0) == 0) left.insert(it.getName());
    return left;
  }
};

// The program runs as root, and the toolkit's file printer writes the file
// itself: a folder on the path that another user made a link to a folder
// of root's takes no printout, and Print to File is refused with the
// message a save gets, naming the link and who can change it.
TEST_F(PrintToFileTest, APrintoutThroughAnotherUsersLinkToARootFolderMakesNothingThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  const LinkedHome linked(FFolder, "docs");
  const std::vector<GuiTest::ModalSeen> seen =
      printToFile(linked.home + "/docs/report.pdf", "report-print-through-link");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].className, "wxGtkPrintDialog");
  EXPECT_EQ(seen[1].caption, "The report was not saved");
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(unwrapped(FMessages[0]).find(linkRefused(linked.home + "/docs")), std::string::npos) << FMessages[0];
  EXPECT_TRUE(std::filesystem::is_empty(linked.roots));
  EXPECT_TRUE(printFolders().empty());
}

// Save's chooser and the one the print dialog opens itself for Print to
// File, raised by a user, make no folder and rename, delete or trash
// nothing: the toolkit would do it as root, here in a folder only root may
// enter that a link of root's in the user's home leads to.
TEST_F(PrintToFileTest, ARaisedProgramsSaveAndPrintToFileChoosersOfferNoFileActionsOfTheirOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root";
  const RootsLinkInHome places(FFolder);
  const RaisedBy raised;
  WXUtils::FileSelector standIn = WXUtils::setFileSelector(nullptr);
  bool shown = false;
  {
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget* chooser) {
        shown = true;
        // A folder: the chooser lists only HTML files among the files.
        EXPECT_TRUE(GuiTest::offeredFileActions(chooser, places.way, "inner", "report-save-chooser-raised").empty());
      });
    });
    press(11009);
  }
  WXUtils::setFileSelector(standIn);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(places.untouched());

  shown = false;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    auto* print = dynamic_cast<wxPrintDialogBase*>(dialog);
    if (print == nullptr) return int(wxID_CANCEL);
    wxPrintData& data = print->GetPrintDialogData().GetPrintData();
    data.SetPrinterName("Print to File");
    WXUtils::proposePrintFile(data, places.home + "/report.pdf");
    dialog->CallAfter([&] {
      GtkWidget* printDialog = nullptr;
      // The file printer's option for the file: a plain button that opens
      // the chooser.
      GtkWidget* fileButton = nullptr;
      GuiTest::pumpUntil(
          [&] {
            printDialog = shownWindow(GTK_TYPE_PRINT_UNIX_DIALOG);
            GtkPrinter* printer = printDialog != nullptr
                                      ? gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(printDialog))
                                      : nullptr;
            if (printer == nullptr || strcmp(gtk_printer_get_name(printer), "Print to File") != 0) return false;
            for (GtkWidget* option : GuiTest::toolkitWidgetsIn(printDialog)) {
              if (strcmp(G_OBJECT_TYPE_NAME(option), "GtkPrinterOptionWidget") != 0) continue;
              for (GtkWidget* widget : GuiTest::toolkitWidgetsIn(option))
                if (G_OBJECT_TYPE(widget) == GTK_TYPE_BUTTON && gtk_widget_get_mapped(widget)) fileButton = widget;
            }
            return fileButton != nullptr;
          },
          30000);
      if (fileButton != nullptr) {
        gtk_button_clicked(GTK_BUTTON(fileButton));
        GtkWidget* chooser = nullptr;
        if (GuiTest::pumpUntil([&] { return (chooser = shownWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; })) {
          shown = true;
          EXPECT_TRUE(GuiTest::offeredFileActions(chooser, places.way, "inner", "print-file-chooser-raised").empty());
          gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        }
      }
      if (printDialog != nullptr) gtk_dialog_response(GTK_DIALOG(printDialog), GTK_RESPONSE_CANCEL);
    });
    return int(wxID_NONE);
  });
  press(11010);
  EXPECT_TRUE(shown) << "the print dialog never opened its file chooser";
  EXPECT_TRUE(places.untouched());
}

// The files the print dialog's Preview leaves in the folder for temporary
// files: the printout and its settings.
std::set<std::string> previewFiles() {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(g_get_tmp_dir())) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("preview", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) ||
        (name.rfind("settings", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0))
      files.insert(name);
  }
  return files;
}

// The print dialog's Preview writes the printout and its settings into the
// folder for temporary files and starts the desktop's document viewer on
// them: raised, that ran as root on the user's display, and when no viewer
// started the files stayed. A raised program's print dialog offers no
// Preview, so it starts nothing (a stand-in for the viewer records each
// start) and leaves nothing; started by root alone, it offers Preview as
// it always did.
TEST_F(PrintToFileTest, ARaisedProgramsPrintDialogOffersNoPreview) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root, or root started it";
  const std::string viewer = FFolder.path("viewer");
  writeWholeFile(viewer, "#!/bin/sh\necho \"$*\" >> '" + FFolder.path("viewed") + "'\n");
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  g_object_set(gtk_settings_get_default(), "gtk-print-preview-command", (viewer + " %f %s").c_str(), nullptr);
  const std::set<std::string> left = previewFiles();
  for (const bool raised : {false, true}) {
    SCOPED_TRACE(raised ? "raised" : "root alone");
    std::unique_ptr<RaisedBy> raising(raised ? new RaisedBy : nullptr);
    bool looked = false;
    bool offered = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      auto* print = dynamic_cast<wxPrintDialogBase*>(dialog);
      if (print == nullptr) return int(wxID_CANCEL);
      print->GetPrintDialogData().GetPrintData().SetPrinterName("Print to File");
      dialog->CallAfter([&] {
        GtkPrintUnixDialog* printDialog = printDialogWithAPrinter();
        looked = printDialog != nullptr;
        if (printDialog == nullptr) return;
        GtkWidget* preview = gtk_dialog_get_widget_for_response(GTK_DIALOG(printDialog), GTK_RESPONSE_APPLY);
        offered = preview != nullptr && gtk_widget_get_mapped(preview) && gtk_widget_is_sensitive(preview);
        GuiTest::saveScreenshot(nullptr, raised ? "report-print-dialog-raised" : "report-print-dialog-root-alone");
        // Pressed as a user would where it is offered, raised.
        if (raised && offered)
          gtk_button_clicked(GTK_BUTTON(preview));
        else
          gtk_dialog_response(GTK_DIALOG(printDialog), GTK_RESPONSE_CANCEL);
      });
      return int(wxID_NONE);
    });
    press(11010);
    EXPECT_TRUE(looked) << "the print dialog never chose a printer";
    EXPECT_EQ(offered, !raised);
  }
  EXPECT_FALSE(std::filesystem::exists(FFolder.path("viewed"))) << readWholeFile(FFolder.path("viewed"));
  EXPECT_EQ(previewFiles(), left);
}

// A URI that names this computer by "localhost" is a file of this one: the
// printout goes there. One that names another computer is no file here,
// and the window says so.
TEST_F(PrintToFileTest, APrintoutForLocalhostIsPlacedAndOneForAnotherComputerIsRefused) {
  const std::string path = FFolder.path("local.pdf");
  EXPECT_EQ(printToFile(path, "", "", "localhost").size(), 1u);
  EXPECT_EQ(readWholeFile(path).substr(0, 4), "%PDF");

  const std::string remote = FFolder.path("remote.pdf");
  const std::vector<GuiTest::ModalSeen> seen = printToFile(remote, "report-print-another-computer", "", "elsewhere");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].caption, "The report was not saved");
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].utf8_string(),
            "file://elsewhere" + remote + " could not be written:\n\nit is not a file on this computer");
  EXPECT_FALSE(std::filesystem::exists(remote));
  EXPECT_TRUE(printFolders().empty());
}

// A print job that ends before the end says why: a full disk under the
// program's own folder, where the job writes first, is named as such, not
// as an input/output error; nothing is placed.
TEST_F(PrintToFileTest, AJobThatEndsEarlyForAFullDiskSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a full disk";
  if (!inPrivateMountNamespace()) GTEST_SKIP() << kNoOwnMountNamespace;
  ASSERT_TRUE(Files::createDirectories(userFolder()));
  ASSERT_EQ(mount("full", userFolder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k"), 0)
      << userFolder() << ": " << std::strerror(errno);
  writeWholeFile(userFolder() + "/filler", std::string(64 * 1024, 'x'));
  const std::string path = FFolder.path("report.pdf");
  const std::vector<GuiTest::ModalSeen> seen = printToFile(path, "report-print-full-disk");
  umount2(userFolder().c_str(), MNT_DETACH);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().caption, "The report was not saved");
  ASSERT_FALSE(FMessages.empty());
  EXPECT_EQ(AppTest::collapseBlanks(FMessages.back()),
            path + " could not be written: the print job could not write the printout into the program's own folder " +
                userFolder() + ", where it goes first: its disk is full");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A full disk or a read-only file system under the folder chosen stops the
// report at its first file (an icon file), the report itself or the
// printout placed there: each is said of the file the user chose, with the
// cause in the window's language, and nothing is left there.
TEST_F(PrintToFileTest, AReportIntoAFullOrReadOnlyFolderSaysWhyInTheWindowsLanguage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a full and a read-only file system";
  if (!inPrivateMountNamespace()) GTEST_SKIP() << kNoOwnMountNamespace;
  const std::string full = FFolder.path("full"), readOnly = FFolder.path("read-only");
  ASSERT_TRUE(Files::createDirectory(full));
  ASSERT_TRUE(Files::createDirectory(readOnly));
  ASSERT_EQ(mount("full", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k"), 0) << std::strerror(errno);
  writeWholeFile(full + "/filler", std::string(64 * 1024, 'x'));
  ASSERT_EQ(mount("read-only", readOnly.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const struct {
    const char* kind;
    std::string folder;
    const char* english;
    const char* german;
    std::vector<std::string> left;  // what the folder holds afterwards
  } cases[] = {
      {"full", full, "its disk is full", "der Datenträger ist voll", {"filler"}},
      {"read-only", readOnly, "its file system is read-only", "das Dateisystem ist schreibgeschützt", {}},
  };
  // The chooser's texts follow the language too.
  WXUtils::setFileSelector([this](const WXUtils::FileSelectorRequest&) { return FChosen; });
  for (const SaveFailure& language : kSaveFailures) {
    FController->applyLanguage(language.language);
    const bool english = std::string(language.language) == "en";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language.language) + " " + c.kind);
      const std::string shot = std::string(c.kind) + "-" + language.language;
      const std::string report = c.folder + "/report.html";
      const std::vector<GuiTest::ModalSeen> saved = save(report, wxOK, "report-save-" + shot);
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_EQ(saved[0].caption, language.caption);
      ASSERT_EQ(FMessages.size(), 1u);
      EXPECT_EQ(FMessages[0].utf8_string(), report + language.notWritten + (english ? c.english : c.german));

      const std::string printout = c.folder + "/report.pdf";
      const std::vector<GuiTest::ModalSeen> printed = printToFile(printout, "report-print-" + shot);
      ASSERT_EQ(printed.size(), 2u);
      EXPECT_EQ(printed[1].caption, language.caption);
      ASSERT_EQ(FMessages.size(), 1u);
      EXPECT_EQ(FMessages[0].utf8_string(), printout + language.notWritten + (english ? c.english : c.german));
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(c.folder))
        left.push_back(entry.path().filename().string());
      EXPECT_EQ(left, c.left);
    }
  }
  FController->applyLanguage("en");
  umount2(full.c_str(), MNT_DETACH);
  umount2(readOnly.c_str(), MNT_DETACH);
}

// A path the walk refuses is said in a sentence, like the other refusals,
// in the window's language: through a link the system keeps from the user
// (a process's root under /proc, shown only to whoever may trace it), and
// raised with a group id that names no group. Root may trace any process:
// raised by a user, it takes that right away from itself meanwhile.
TEST_F(ReportSaveTest, APathTheWalkRefusesIsSaidInASentence) {
  struct stat init;
  ASSERT_EQ(stat("/proc/1", &init), 0);
  if (init.st_uid == (geteuid() == 0 ? kOtherUser : geteuid()))
    GTEST_SKIP() << "the first process is the saving user's own here";
  struct Case {
    const char* what;
    std::string path;
    const char* sudoGid;  // raised by sudo with this group id; null: by pkexec, as root only
    std::string english;
    std::string german;
  };
  std::vector<Case> cases = {
      {"follow", "/proc/1/root/tmp/report.html", nullptr,
       "you may not follow the link /proc/1/root: the system does not show you where it leads",
       "Sie dürfen der Verknüpfung „/proc/1/root“ nicht folgen: das System zeigt Ihnen nicht, wohin sie führt"},
  };
  // Only root takes a raising user from the environment.
  if (geteuid() == 0)
    cases.push_back({"no-group", FFolder.path("report.html"), "wheel",
                     "the program was raised with the group id wheel, which names no group here",
                     "das Programm wurde mit der Gruppenkennung „wheel“ gestartet, die hier keine Gruppe bezeichnet"});
  WXUtils::setFileSelector([this](const WXUtils::FileSelectorRequest&) { return FChosen; });
  for (const SaveFailure& language : kSaveFailures) {
    FController->applyLanguage(language.language);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language.language) + " " + c.what);
      std::vector<GuiTest::ModalSeen> seen;
      {
        const RaisedBy raised;
        if (c.sudoGid != nullptr) {
          setenv("SUDO_UID", std::to_string(kOtherUser).c_str(), 1);
          setenv("SUDO_GID", c.sudoGid, 1);
        }
        const WithoutTracingRight untraced;
        seen = save(c.path, wxOK, std::string("report-save-") + c.what + "-" + language.language);
      }
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].caption, language.caption);
      ASSERT_EQ(FMessages.size(), 1u);
      const bool english = std::string(language.language) == "en";
      EXPECT_EQ(AppTest::collapseBlanks(FMessages[0]),
                AppTest::collapseBlanks(
                    wxString::FromUTF8(c.path + language.notWritten + (english ? c.english : c.german))));
    }
  }
  FController->applyLanguage("en");
  EXPECT_FALSE(std::filesystem::exists(FFolder.path("report.html")));
}

// Raised by a user, Print to File places the printout with that user's
// rights: through a medium's link that says it is root's, or root's link in
// a folder anyone may write to, nothing lands in the root-only folder and
// the window says the user may not write there; the program's private
// folder for the job, its own place, is gone afterwards.
TEST_F(PrintToFileTest, ARaisedUsersPrintoutGoesOnlyWhereTheyMayWrite) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  const RaisedBy raised;
  for (const std::string& way : places.waysToRoots()) {
    SCOPED_TRACE(way);
    const std::vector<GuiTest::ModalSeen> seen =
        printToFile(way + "report.pdf", way == places.waysToRoots()[0] ? "report-print-not-writable" : "");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].caption, "The report was not saved");
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_NE(unwrapped(FMessages[0]).find(notWritable(way.substr(0, way.size() - 1))), std::string::npos)
        << FMessages[0];
  }
  EXPECT_TRUE(places.rootsUntouched());
  EXPECT_TRUE(printFolders().empty());
}

// Printed into a real folder of the user who raised the program, the
// printout is a PDF of theirs, readable as any document they save; the
// program's private folder for it is gone afterwards.
TEST_F(PrintToFileTest, APrintoutIntoAFolderOfTheRaisingUserIsTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const std::string folder = othersFolder();
  const RaisedBy raised;
  const mode_t mask = umask(022);
  const std::vector<GuiTest::ModalSeen> seen = printToFile(folder + "/report.pdf");
  umask(mask);
  EXPECT_EQ(seen.size(), 1u);
  struct stat made;
  ASSERT_EQ(lstat((folder + "/report.pdf").c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_uid, kOtherUser);
  EXPECT_EQ(made.st_gid, kOtherUser);
  EXPECT_EQ(made.st_mode & 07777, 0644u);
  EXPECT_EQ(readWholeFile(folder + "/report.pdf").substr(0, 4), "%PDF");
  std::set<std::string> names;
  for (Files::DirectoryIterator it(folder); !it.atEnd(); it.next())
    if (it.getName() != "." && it.getName() != "..") names.insert(it.getName());
  EXPECT_EQ(names, std::set<std::string>{"report.pdf"});
  EXPECT_TRUE(printFolders().empty());
}

// A link the other user planted in a folder of theirs under the name the
// printout takes is replaced by the printout, once the print dialog has
// asked (the program does not ask again); the file it named keeps every
// byte.
TEST_F(PrintToFileTest, APrintoutOverALinkReplacesTheLinkNotWhereItPoints) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  const std::string folder = othersFolder();
  const std::string victim = FFolder.path("victim"), path = folder + "/report.pdf";
  const std::string bytes = "root:x:0:0:root:/root:/bin/bash\n";
  writeWholeFile(victim, bytes);
  ASSERT_EQ(asOtherUser([&] { return symlink(victim.c_str(), path.c_str()) == 0 ? 0 : 1; }), 0);
  const GuiTest::ToolkitQuestionsAccepted replace;
  EXPECT_EQ(printToFile(path).size(), 1u);
  EXPECT_EQ(replace.asked(), 1);
  EXPECT_TRUE(readWholeFile(victim) == bytes) << "the file the link names was written";
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readWholeFile(path).substr(0, 4), "%PDF");
}

// The pages of a PDF file: cairo writes each page's dictionary as text.
int pdfPages(const std::string& pdf) {
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  return pages;
}

// Printed with what the print dialog offers, a report longer than a page
// prints whole.
TEST_F(PrintToFileTest, TheDialogsOwnChoicesPrintEveryPage) {
  for (int i = 0; i < 10; ++i) queueRead("sdb1");
  const std::string path = FFolder.path("report.pdf");
  EXPECT_EQ(printToFile(path, "", "print-dialog-all-pages").size(), 1u);
  const std::string pdf = readWholeFile(path);
  ASSERT_EQ(pdf.substr(0, 4), "%PDF");
  EXPECT_GE(pdfPages(pdf), 2) << "12 entries at about six to a page";
}

// The text of a PDF file, as poppler's pdftotext reads it, without the
// blanks and line ends a printout's lines put in.
std::string pdfText(const std::string& pdf) {
  const std::string text = pdf + ".txt";
  const Utils::ForegroundOutcome outcome = Utils::runForeground({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf, text});
  EXPECT_EQ(outcome.status, 0) << "pdftotext (poppler-utils) did not read " << pdf << ": " << outcome.firstErrorLine;
  std::string words;
  for (const char c : readWholeFile(text))
    if (!isspace(static_cast<unsigned char>(c))) words += c;
  return words;
}

// A path too long for a line of the page wraps, and every character of it
// is printed, as is what follows it.
TEST_F(PrintToFileTest, ALongPathIsPrintedWhole) {
  auto* backup = new OperationBackup(FApp.disk("sdb1")->getIdentifier());
  // In no folder: the backup fails at once, and its result names the path again.
  const std::string image = FFolder.path(std::string(150, 'x') + "/images/very-long-image-name.img");
  backup->setFileName(image);
  FController->getOperationManager().addOperation(backup);
  runAll();
  ASSERT_EQ(backup->getStatus().state, Failed);
  const std::string path = FFolder.path("report.pdf");
  EXPECT_EQ(printToFile(path).size(), 1u);
  const std::string text = pdfText(path);
  const std::string failed = "theimagefile" + image + "couldnotbemade:itsfolderdoesnotexist";
  // Refused before it began: it did not run.
  EXPECT_NE(text.find("Didnotrun:" + failed + "Device:"), std::string::npos) << text;
  // The result ends the entry: a backup that never ran made no pass.
  const size_t result = text.find("Imagefile:" + image + "Result:" + failed);
  EXPECT_NE(result, std::string::npos) << text;
  EXPECT_EQ(text.find("Passes:", result), std::string::npos) << text;
}

// A format whose tool failed is printed with the tool's own words, as its
// report entry gives them.
TEST_F(PrintToFileTest, AFailedFormatIsPrintedWithWhatItsToolSaid) {
  FApp.diskTool().setEraseProgram(
      {"/bin/sh", "-c", "echo 'mkfs.vfat: unable to synchronize /dev/sdb1: Input/output error <b>' >&2; exit 1"});
  auto* format = new OperationFormat(FApp.disk("sdb1")->getIdentifier());
  FController->getOperationManager().addOperation(format);
  runAll();
  ASSERT_EQ(format->getStatus().state, Failed);
  const std::string path = FFolder.path("report.pdf");
  EXPECT_EQ(printToFile(path).size(), 1u);
  const std::string text = pdfText(path);
  const std::string said = "theformattoolsaid:“mkfs.vfat:unabletosynchronize/dev/sdb1:Input/outputerror<b>”";
  // However long the tool took.
  const std::string untimed = std::regex_replace(text, std::regex("Failedafter\\d+:\\d\\d:"), "Failedafterm:ss:");
  EXPECT_NE(untimed.find("Failedafterm:ss:" + said), std::string::npos) << text;
  EXPECT_NE(text.find("Result:" + said), std::string::npos) << text;
}

// ---------------------------------------------------------------- print, close

TEST_F(ReportTest, PrintingIsCancelledInThePrintDialog) {
  queueRead("sda1");
  open();
  ASSERT_TRUE(GuiTest::pumpUntil([this] { return !FReport->isRefreshPending(); }));
  GuiTest::ModalAnswer cancel(wxID_CANCEL);
  press(11010);
  ASSERT_EQ(cancel.seen().size(), 1u);
  // The icons the printout names are where the preview finds them.
  const std::set<std::string> icons = iconNames(previewSource());
  ASSERT_FALSE(icons.empty());
  for (const std::string& name : icons) EXPECT_TRUE(Files::isFile(previewIcon(name))) << name;
}

TEST_F(ReportTest, CloseEndsTheModalLoopWithOk) {
  open();
  FReport->Hide();
  FReport->CallAfter([this] { press(11008); });
  EXPECT_EQ(FReport->ShowModal(), wxOK);
}

TEST_F(ReportTest, TheMainWindowsReportButtonOpensTheReportModally) {
  QivMain* main = new QivMain(nullptr);
  main->Show();
  struct Seen {
    bool report = false;
    int id = 0;
    wxWindow* parent = nullptr;
    wxString title;
  } seen;
  {
    GuiTest::ModalAnswer answer([&seen](wxDialog* dialog) {
      seen.report = wxDynamicCast(dialog, QivReport) != nullptr;
      seen.id = dialog->GetId();
      seen.parent = dialog->GetParent();
      seen.title = dialog->GetTitle();
      return wxOK;
    });
    wxCommandEvent click(wxEVT_BUTTON, QivMain::ID_BUTTON_REPORT);
    click.SetEventObject(main->FindWindow(QivMain::ID_BUTTON_REPORT));
    main->FindWindow(QivMain::ID_BUTTON_REPORT)->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(answer.seen().size(), 1u);
  }
  EXPECT_TRUE(seen.report);
  EXPECT_EQ(seen.id, 11000);
  EXPECT_EQ(seen.parent, main);
  EXPECT_EQ(seen.title, "Report");
  wxWeakRef<QivMain> gone(main);
  main->Destroy();
  EXPECT_TRUE(GuiTest::pumpUntil([&gone] { return !gone; }));
}

// ---------------------------------------------------------------- selection renderer

TEST_F(ReportTest, TheRendererDrawsTheTickBoxAndTheStyleOfTheRow) {
  queueRead("sda1");
  open();
  const OEM::OEMData& oem = *FController->getOEM();
  GridCellRendererReportSelection renderer;
  renderer.FItemHeight = 40;
  renderer.FHorizontalSpace = 4;
  renderer.FVerticalSpace = 2;
  wxGrid* grid = FReport->getSelectionGrid();
  wxGridCellAttr* attr = new wxGridCellAttr;
  const wxRect rect(0, 0, 300, 40);
  // Draws row `row` whose cell holds text, on a canvas prefilled with an odd colour.
  auto draw = [&](int row, const wxString& text, bool selected) {
    if (row < grid->GetNumberRows()) grid->SetCellValue(row, 0, text);
    wxBitmap canvas(rect.width, rect.height, 24);
    wxMemoryDC dc(canvas);
    dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
    dc.Clear();
    renderer.Draw(*grid, *attr, dc, rect, row, 0, selected);
    dc.SelectObject(wxNullBitmap);
    return canvas.ConvertToImage();
  };
  auto boxCentre = [&](const char* path, const wxImage& row) {
    const wxImage box = WXUtils::loadBitmap(*oem.getValue(path)).ConvertToImage();
    const int x = box.GetWidth() / 2, y = box.GetHeight() / 2;
    const wxColour expected(box.GetRed(x, y), box.GetGreen(x, y), box.GetBlue(x, y));
    return std::make_pair(expected, GuiTest::pixelAt(row, 4 + x, (40 - box.GetHeight()) / 2 + y));
  };
  for (const char* text : {"0", "0:on"}) {
    const auto pixels = boxCentre("UI/Graphics/WindowReport/CheckboxOn", draw(0, text, false));
    EXPECT_EQ(pixels.first, pixels.second) << text;
  }
  const auto off = boxCentre("UI/Graphics/WindowReport/CheckboxOff", draw(0, "0:off", false));
  EXPECT_EQ(off.first, off.second);

  const wxImage plain = draw(0, "0", false);
  const wxImage selected = draw(0, "0", true);
  EXPECT_EQ(GuiTest::pixelAt(plain, 299, 39), FController->getStyleBackgroundColor("ReportSelectionList"));
  EXPECT_EQ(GuiTest::pixelAt(selected, 299, 39),
            FController->getStyleBackgroundColor("ReportSelectionListSelection"));
  // A row past the operations is not painted at all.
  EXPECT_EQ(GuiTest::pixelAt(draw(5, "", false), 299, 39), wxColour(1, 2, 3));
  // A list too narrow for the row's lines cuts them before its right
  // spacing (with an ellipsis; the tooltip has them whole).
  const wxRect narrow(0, 0, 80, 40);
  wxBitmap canvas(narrow.width, narrow.height, 24);
  {
    wxMemoryDC dc(canvas);
    renderer.Draw(*grid, *attr, dc, narrow, 0, 0, false);
  }
  const wxImage cut = canvas.ConvertToImage();
  const wxImage margin = cut.GetSubImage(wxRect(narrow.width - 4, 0, 4, narrow.height));
  EXPECT_EQ(GuiTest::countPixels(margin, FController->getStyleBackgroundColor("ReportSelectionList")),
            4 * narrow.height);
  EXPECT_LT(GuiTest::countPixels(cut, FController->getStyleBackgroundColor("ReportSelectionList")),
            narrow.width * narrow.height)
      << "the lines are drawn";
  wxMemoryDC dc;
  EXPECT_EQ(renderer.GetBestSize(*grid, *attr, dc, 0, 0), wxSize(1, 1));
  attr->DecRef();
}

}  // namespace
