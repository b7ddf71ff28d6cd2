// The application as a user drives it, on fixture devices: pick a volume in
// the main window, queue a read diagnostic, a benchmark and a backup through
// the wizards its buttons open, start them, open the report and save it; then
// restore the image onto a second volume. Every step goes through the
// windows' own buttons; only the file chooser and the write confirmations are
// answered in place of the user.

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/weakref.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "FileSelector.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"
#include "QivWizardPageOperationList.h"
#include "WizardTestSupport.h"

namespace {

using WizardTest::click;
using WizardTest::nextToFinish;
using WizardTest::pageAs;
using WizardTest::press;
using WizardTest::throughWizard;
using WizardTest::waitForPage;

// Rows of the repair wizard's first page.
constexpr int kBackupRow = 0;
constexpr int kRestoreRow = 3;

// A content that does not repeat, so a misplaced block shows.
std::string noise(size_t size) {
  std::string data(size, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return data;
}

// The file names a saved report's images refer to.
std::set<std::string> imagesOf(const std::string& html) {
  std::set<std::string> names;
  const std::regex image("<img[^>]*src=\"([^\"]+)\"", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), image); it != std::sregex_iterator();
       ++it)
    names.insert((*it)[1]);
  return names;
}

class EndToEnd : public testing::Test {
 protected:
  EndToEnd() {
    // A spare disk whose volume has the size of sda1: it receives the image.
    app.devices().addDisk({"sdc", AppTest::DiskSpec::SATA, 8192, false, false, {4096}, "Fixture Spare"});
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }
  ~EndToEnd() override {
    WXUtils::setFileSelector(nullptr);
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  wxGrid* devices() const { return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES)); }

  // Selects the device's row as a click on it does.
  void pick(const std::string& kernelName) {
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk(kernelName) != nullptr; })) << kernelName;
    ASSERT_TRUE(AppTest::selectDevice(*main, app.disk(kernelName)->getIdentifier())) << kernelName;
  }

  // Start, then wait until the queue has run; answers every row's state.
  std::vector<EOperationState> run() {
    AppTest::pressStart(*main);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));
    OperationManager& manager = theController->getOperationManager();
    std::vector<EOperationState> states;
    for (int i = 0; i < manager.getOperationCount(); ++i) states.push_back(manager.getOperation(i)->getStatus().state);
    return states;
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

TEST_F(EndToEnd, DiagnoseBenchmarkBackUpSaveTheReportAndRestore) {
  const std::string source = app.devices().node("sda1");
  const std::string target = app.devices().node("sdc1");
  const std::string image = app.path("work") + "/sda1 backup.img";
  const std::string original = noise(4096 * 512);
  writeWholeFile(source, original);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return devices()->GetNumberRows() > 1; }));

  // The read diagnostics the wizard ticks to begin with, then a benchmark.
  pick("sda1");
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_DIAGNOSTICS, nextToFinish));
  const int diagnostics = theController->getOperationManager().getOperationCount();
  ASSERT_GT(diagnostics, 0);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_BENCHMARK, nextToFinish));
  ASSERT_GT(theController->getOperationManager().getOperationCount(), diagnostics);

  // The backup the repair wizard ticks, into the image chosen on its page.
  WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest&) { return image; });
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    auto* list = pageAs<QivWizardPageOperationList>(wizard);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isOperationChecked(kBackupRow));
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    auto* page = pageAs<QivWizardPageBackupRestore>(wizard);
    ASSERT_NE(page, nullptr);
    click(page->getBrowseButton());
    nextToFinish(wizard);
  }));

  const std::vector<EOperationState> states = run();
  ASSERT_GE(states.size(), 3u);
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i], Completed) << "row " << i;
  EXPECT_TRUE(readWholeFile(image) == original) << "the image holds the volume";
  EXPECT_TRUE(readWholeFile(source) == original) << "nothing wrote to the volume";
  GuiTest::saveScreenshot(main, "end-to-end-main-after-the-run");

  // The report of the run, saved with its images beside it.
  const std::string reportFolder = app.path("home") + "/reports";
  ASSERT_TRUE(std::filesystem::create_directory(reportFolder));
  const std::string reportFile = reportFolder + "/sda1 report.html";
  const std::string html = AppTest::saveReport(main, reportFile, [](wxDialog& report) {
    GuiTest::pumpFor(300);
    GuiTest::saveScreenshot(&report, "end-to-end-report");
  });
  ASSERT_TRUE(std::filesystem::is_regular_file(reportFile));
  EXPECT_NE(html.find("<html"), std::string::npos);
  for (const char* text : {"Device: sda1", "Sequential read test", "Sequential read speed", "Back up to an image file"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  const std::set<std::string> images = imagesOf(html);
  EXPECT_FALSE(images.empty());
  for (const std::string& name : images) {
    const std::string data = readWholeFile(reportFolder + "/" + name);
    EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  }

  // The image onto the spare volume: the restore alone, confirmed Yes.
  pick("sdc1");
  WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest&) { return image; });
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    auto* list = pageAs<QivWizardPageOperationList>(wizard);
    ASSERT_NE(list, nullptr);
    WizardTest::setTick(list, kBackupRow, false);
    WizardTest::setTick(list, kRestoreRow, true);
    ASSERT_TRUE(list->isOperationChecked(kRestoreRow)) << "the write was confirmed";
    click(wizard.getNextButton());
    ASSERT_TRUE(GuiTest::pumpUntil(
        [&] { return !wizard.isPagePending() && pageAs<QivWizardPageBackupRestore>(wizard) != nullptr; }));
    click(pageAs<QivWizardPageBackupRestore>(wizard)->getBrowseButton());
    nextToFinish(wizard);
  }));
  const std::vector<EOperationState> restore = run();
  ASSERT_EQ(restore.size(), states.size() + 1);
  EXPECT_EQ(restore.back(), Completed);
  EXPECT_TRUE(readWholeFile(target) == original) << "the spare volume holds the image's bytes";
  EXPECT_TRUE(readWholeFile(source) == original);
}

}  // namespace
