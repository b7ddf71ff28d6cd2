/*
 * GUI tests that drive the diagnostics and benchmark wizards over the fixture volume sda1 and
 * check what the user sees against what ends up queued. Most tests build a controller, pass a
 * callback to runWizard that waits for pages, ticks rows and clicks buttons, and then check the
 * global controller's operation manager and the controller's slots once the wizard has closed.
 * Other tests build configure pages alone on a frame to check the two-way binding between widgets
 * and an OperationPatternIO. The queue is shared through theController, so each test must end with
 * nothing left queued that a later check would count.
 */
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "OperationPatternIO.h"
#include "QivWizardPageConfigure.h"
#include "WizardControllerDiagnostics.h"

using namespace WizardTest;

namespace {

// The types of the queued operations in the order the manager runs them.
std::vector<int> queuedTypes() {
  std::vector<int> types;
  // Reads the global controller's manager, so the result includes anything queued earlier in the
  // same test, not only by the last wizard.
  OperationManager& manager = theController->getOperationManager();
  for (int i = 0; i < manager.getOperationCount(); ++i)
    types.push_back(manager.getOperation(i)->getType());
  return types;
}

// Yields null when the slot is empty or its operation is not an OperationPatternIO, because
// dynamic_cast on a pointer returns null on a mismatch.
OperationPatternIO* patternAt(WizardControllerBase& controller, int slot) {
  return dynamic_cast<OperationPatternIO*>(controller.getOperation(slot));
}

std::string text(const char* id) {
  // Expectations built from this follow the active translation instead of fixed English text; the
  // variable set is empty, so ids with placeholders come back unfilled.
  return wxString(theController->translateW(id, Translation::VariableSet())).utf8_string();
}

// Lets one loop body run both wizard kinds through the base class; the caller owns the controller,
// which is destroyed at the end of each iteration.
std::unique_ptr<WizardControllerBase> makeController(bool benchmark, QivDevice* device) {
  if (benchmark) return std::make_unique<WizardControllerBenchmark>(device);
  return std::make_unique<WizardControllerDiagnostics>(device);
}

// Fixture: the application over the fixture disks, with the volume sda1.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Devices must be updated before the disk lookup; the ASSERT in SetUp stops the test before
    // any body can use a null volume.
    app.start()->updateDevices();
    volume = app.disk("sda1");
    ASSERT_NE(volume, nullptr);
  }

  AppTest::App app;
  QivDevice* volume = nullptr;
};

}  // namespace

TEST_F(WizardTest, OpensOnPageZeroWithTheReadsTickedAndTranslatedButtons) {
  WizardControllerDiagnostics controller(volume);
  std::vector<bool> ticks, enabled;
  bool previousEnabled = true, nextEnabled = false;
  std::string title, previous, next, cancel;
  // The callback runs while the wizard is shown, and results are copied into locals and checked
  // only after runWizard returns.
  runWizard(controller, [&](QivWizard& wizard) {
    // Before page 0 exists the title and the labels are already in place.
    title = wizard.GetTitle().utf8_string();
    ASSERT_TRUE(waitForPage(wizard, 0));
    // Next is enabled some time after the page appears, so the test pumps events until it is
    // enabled rather than reading it at once.
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.getNextButton()->IsEnabled(); }));
    auto* page = pageAs<QivWizardPageOperationList>(wizard);
    ASSERT_NE(page, nullptr);
    for (int row = 0; row < page->getRowCount(); ++row) {
      ticks.push_back(page->isOperationChecked(row));
      enabled.push_back(page->getCheckBox(row)->IsEnabled());
      // Checkbox ids are consecutive from 13000, one per row, e.g. row 5 has id 13005.
      EXPECT_EQ(page->getCheckBox(row)->GetId(), 13000 + row);
    }
    previousEnabled = wizard.getPreviousButton()->IsEnabled();
    nextEnabled = wizard.getNextButton()->IsEnabled();
    previous = wizard.getPreviousLabel()->GetLabel().utf8_string();
    next = wizard.getNextLabel()->GetLabel().utf8_string();
    click(wizard.getCancelButton());
  });
  EXPECT_EQ(title, "Diagnostics");
  // Six rows: slots 0 to 2 are reads and start ticked, and slots 3 to 5 are writes and start
  // unticked.
  EXPECT_EQ(ticks, (std::vector<bool>{true, true, true, false, false, false}));
  EXPECT_EQ(enabled, std::vector<bool>(6, true));
  EXPECT_FALSE(previousEnabled);
  EXPECT_TRUE(nextEnabled);
  EXPECT_EQ(previous, text("Wizard.ButtonPrevious"));
  EXPECT_EQ(next, text("Wizard.ButtonNext"));
  // Cancel deleted what the wizard created: nothing queued.
  EXPECT_EQ(theController->getOperationManager().getOperationCount(), 0);
  EXPECT_FALSE(theController->isWizardOpen());
}

TEST_F(WizardTest, TheFirstWriteTickedAsksAboveTheWizardAndOnlyYesKeepsIt) {
  // Each answer gets a fresh controller and a fresh modal hook, so one iteration's ticks and
  // recorded dialogs never carry into the next.
  for (const int answer : {wxYES, wxNO, wxCANCEL}) {
    WizardControllerDiagnostics controller(volume);
    wxWindow* boxParent = nullptr;
    std::string warning;
    GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
      // The wizard itself passes through the modal hook; it gets wxID_NONE, and only the other
      // dialog, the question, is inspected and answered.
      if (dynamic_cast<QivWizard*>(dialog) != nullptr) return int(wxID_NONE);
      boxParent = dialog->GetParent();
      auto* message = dynamic_cast<wxStaticText*>(dialog->FindWindow(wxID_STATIC));
      if (message != nullptr) warning = AppTest::collapseBlanks(message->GetLabelText());
      return answer;
    });
    bool ticked = false;
    QivWizard* shown = nullptr;
    runWizard(controller, [&](QivWizard& wizard) {
      shown = &wizard;
      ASSERT_TRUE(waitForPage(wizard, 0));
      auto* page = pageAs<QivWizardPageOperationList>(wizard);
      setTick(page, 3, true);
      ticked = page->isOperationChecked(3);
      click(wizard.getCancelButton());
    });
    // The tick on row 3 stays only when the question is answered with Yes; No and Cancel both
    // leave it cleared.
    EXPECT_EQ(ticked, answer == wxYES) << answer;
    ASSERT_EQ(boxes.seen().size(), 2u) << "the wizard and one question";
    EXPECT_EQ(boxes.seen()[1].caption.utf8_string(),
              text("SelectOperationPage.OperationWarningTitle"));
    EXPECT_EQ(warning,
              "Sequential write test writes to the volume “sda1” (2.1 MB, sda1) on the disk "
              "“Fixture SSD”. Everything stored on it will be lost. Do you want to select it?");
    // The question's parent is the shown wizard itself, not the main window, so it appears above
    // the wizard.
    EXPECT_EQ(boxParent, shown);
  }
}

TEST_F(WizardTest, OnlyTheFirstWriteAsksAndReadsNeverDo) {
  WizardControllerDiagnostics controller(volume);
  GuiTest::ModalAnswer boxes(answerBoxes(wxYES));
  std::vector<size_t> questions;
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    auto* page = pageAs<QivWizardPageOperationList>(wizard);
    // Subtracting one leaves out the wizard's own entry. Traced: read retick 0, first write 1,
    // second write still 1, unticks still 1, write after all writes are cleared 2.
    auto asked = [&] { questions.push_back(boxes.seen().size() - 1); };
    setTick(page, 0, false);
    setTick(page, 0, true);  // a read: no question
    asked();
    setTick(page, 4, true);  // the first write asks
    asked();
    setTick(page, 5, true);  // a second write does not
    asked();
    setTick(page, 4, false);  // unticking never asks
    setTick(page, 5, false);
    asked();
    setTick(page, 3, true);  // no write ticked any more: asks again
    asked();
    EXPECT_TRUE(page->isOperationChecked(3));
    click(wizard.getCancelButton());
  });
  EXPECT_EQ(questions, (std::vector<size_t>{0, 1, 1, 1, 2}));
}

TEST_F(WizardTest, NextFollowsTheTicksOnIdle) {
  WizardControllerDiagnostics controller(volume);
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    auto* page = pageAs<QivWizardPageOperationList>(wizard);
    // With all three reads unticked nothing is selected, and Next is disabled on a later idle
    // pass, hence the pump.
    for (int row = 0; row < 3; ++row) setTick(page, row, false);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !wizard.getNextButton()->IsEnabled(); }));
    // A click that reaches a disabled Next changes nothing.
    click(wizard.getNextButton());
    // Gives a page change time to happen, if one were going to, before the index is checked.
    GuiTest::pumpFor(50);
    EXPECT_EQ(wizard.getPageIndex(), 0);
    setTick(page, 2, true);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return wizard.getNextButton()->IsEnabled(); }));
    click(wizard.getCancelButton());
  });
}

TEST_F(WizardTest, NavigationVisitsOnlyTheSelectedSlotsInOrder) {
  WizardControllerDiagnostics controller(volume);
  GuiTest::ModalAnswer boxes(answerBoxes(wxYES));
  std::vector<std::string> steps;
  auto note = [&](QivWizard& wizard) {
    steps.push_back(std::to_string(wizard.getPageIndex()) + " " +
                    wizard.getNextLabel()->GetLabel().utf8_string() + " " +
                    (wizard.getPreviousButton()->IsEnabled() ? "back" : "-"));
  };
  // Clicks, waits for the target page, pumps briefly so the button labels catch up, then records
  // the state.
  auto go = [&](QivWizard& wizard, wxWindow* button, int page) {
    click(button);
    ASSERT_TRUE(waitForPage(wizard, page));
    GuiTest::pumpFor(20);
    note(wizard);
  };
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    auto* selection = pageAs<QivWizardPageOperationList>(wizard);
    setTick(selection, 0, false);
    setTick(selection, 2, false);
    // The configure page of slot s is page s + 1, so slots 1 and 4 give pages 2 and 5; the pages
    // of unselected slots are skipped in both directions.
    setTick(selection, 4, true);  // slots 1 and 4 selected
    go(wizard, wizard.getNextButton(), 2);
    go(wizard, wizard.getNextButton(), 5);
    go(wizard, wizard.getPreviousButton(), 2);
    go(wizard, wizard.getPreviousButton(), 0);
    go(wizard, wizard.getNextButton(), 2);
    go(wizard, wizard.getNextButton(), 5);
    click(wizard.getNextButton());  // Finish
  });
  // Next reads Finish only on the last selected slot's page, and Previous is disabled only on page
  // 0.
  EXPECT_EQ(steps, (std::vector<std::string>{"2 Next back", "5 Finish back", "2 Next back",
                                             "0 Next -", "2 Next back", "5 Finish back"}));
  EXPECT_EQ(queuedTypes(), (std::vector<int>{DiagnosticRandomRead, DiagnosticRandomWrite}));
  // Without a page: the controller's own answers, and no page beyond 6.
  EXPECT_EQ(controller.createPage(7, nullptr), nullptr);
}

// Reticking creates the slot 0 operation again after the others already exist, yet the queue still
// follows slot order, not creation order.
TEST_F(WizardTest, QueueOrderIsSlotOrderAfterUntickAndRetick) {
  WizardControllerDiagnostics controller(volume);
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    setTick(pageAs<QivWizardPageOperationList>(wizard), 0, false);
    click(wizard.getNextButton());  // the sequential read is deleted on leaving
    ASSERT_TRUE(waitForPage(wizard, 2));
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    setTick(pageAs<QivWizardPageOperationList>(wizard), 0, true);  // a new one, made last
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    for (int page : {2, 3}) {
      click(wizard.getNextButton());
      ASSERT_TRUE(waitForPage(wizard, page));
    }
    // The label changes some time after page 3 appears, so the test waits for Finish before
    // clicking.
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return wizard.getNextLabel()->GetLabel() == "Finish"; }));
    click(wizard.getNextButton());
  });
  EXPECT_EQ(queuedTypes(), (std::vector<int>{DiagnosticSequentialRead, DiagnosticRandomRead,
                                             DiagnosticButterflyRead}));
}

TEST_F(WizardTest, CancelOnPageZeroDeletesEvenTheOperationsJustTicked) {
  // Row 5 is a write, so ticking it raises the question, which the hook answers with Yes, and the
  // operation is made before Cancel.
  WizardControllerBenchmark controller(volume);
  GuiTest::ModalAnswer boxes(answerBoxes(wxYES));
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    setTick(pageAs<QivWizardPageOperationList>(wizard), 5, true);
    click(wizard.getCancelButton());
  });
  EXPECT_EQ(theController->getOperationManager().getOperationCount(), 0);
  // Cancel also clears every slot, so the controller keeps no pointer to a deleted operation.
  for (int slot = 0; slot < controller.getSlotCount(); ++slot)
    EXPECT_EQ(controller.getOperation(slot), nullptr) << slot;
}

TEST_F(WizardTest, BenchmarkPageStoresTheSliderAndChoiceValues) {
  WizardControllerBenchmark controller(volume);
  OperationPatternIO* operation = patternAt(controller, 0);
  ASSERT_NE(operation, nullptr);
  // The bundled defaults.
  EXPECT_EQ(operation->getBlocksPerOperation(), 32u);
  EXPECT_EQ(operation->getStartPositionPercent(), 0);
  EXPECT_EQ(operation->getMaxMB(), 200);
  EXPECT_EQ(operation->getMaxTime(), 30);
  std::string dataLabel;
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    auto* page = pageAs<QivWizardPageConfigureBenchmark>(wizard);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getBlocksChoice()->GetStringSelection(), "32");
    EXPECT_EQ(page->getMaxDataSlider()->GetValue(), 200);
    EXPECT_EQ(page->getMaxTimeSlider()->GetValue(), 30);
    choose(page->getBlocksChoice(), "256");
    slide(page->getMaxDataSlider(), 1000);
    slide(page->getMaxTimeSlider(), 45);
    slide(page->getStartPosSlider(), 53);
    dataLabel = page->getMaxDataLabel()->GetLabel().utf8_string();
    click(wizard.getCancelButton());
  });
  // The data label formats the value with a thousands separator, e.g. 1000 shows as 1,000.
  EXPECT_EQ(dataLabel, "Data limit: 1,000 MiB");
}

TEST_F(WizardTest, BenchmarkValuesReachTheOperationAndComeBackOnBinding) {
  WizardControllerBenchmark controller(volume);
  // Two pages bound to one operation: setter writes it through its widgets, and shower is rebound
  // on each step to read it back.
  OperationPatternIO* operation = patternAt(controller, 1);
  wxFrame frame(nullptr, wxID_ANY, "pages");
  // Every whole percent survives the way into the operation and back.
  QivWizardPageConfigureBenchmark setter(&frame, 10600, wxDefaultPosition, wxSize(400, 300),
                                         wxTAB_TRAVERSAL);
  QivWizardPageConfigureBenchmark shower(&frame, 10600, wxDefaultPosition, wxSize(400, 300),
                                         wxTAB_TRAVERSAL);
  setter.setOperation(operation);
  for (int percent = 0; percent <= 99; ++percent) {
    slide(setter.getStartPosSlider(), percent);
    // Rebinding reloads the widgets from the operation, so the slider must show exactly the
    // percent the setter stored, for each of 0 to 99.
    shower.setOperation(operation);
    ASSERT_EQ(shower.getStartPosSlider()->GetValue(), percent);
  }
  choose(setter.getBlocksChoice(), "256");
  slide(setter.getMaxDataSlider(), 1000);
  slide(setter.getMaxTimeSlider(), 45);
  EXPECT_EQ(operation->getBlocksPerOperation(), 256u);
  EXPECT_EQ(operation->getMaxMB(), 1000);
  EXPECT_EQ(operation->getMaxTime(), 45);
}

TEST_F(WizardTest, DiagnosticPageRunsWhatItShows) {
  WizardControllerDiagnostics controller(volume);
  OperationPatternIO* operation = patternAt(controller, 0);
  wxFrame frame(nullptr, wxID_ANY, "pages");
  struct Case {
    unsigned stored;
    const char* shown;
  } cases[] = {{64, "64"}, {100, "100"}, {1, "1"}, {1024, "1024"}, {3000, "3000"}};
  for (const Case& c : cases) {
    operation->setBlocksPerOperation(c.stored);
    QivWizardPageConfigureDiagnostic page(&frame, 10500, wxDefaultPosition, wxSize(400, 300),
                                          wxTAB_TRAVERSAL);
    page.setOperation(operation);
    EXPECT_EQ(page.getBlocksChoice()->GetStringSelection(), c.shown);
    // Binding a page shows the stored value but must not change it.
    EXPECT_EQ(operation->getBlocksPerOperation(), c.stored);
    // The list stays in order with the value in its place.
    long before = 0;
    // before starts at 0, so every entry must also be positive, and any duplicate or out-of-order
    // insert fails the strictly increasing check.
    for (unsigned i = 0; i < page.getBlocksChoice()->GetCount(); ++i) {
      long item = 0;
      ASSERT_TRUE(page.getBlocksChoice()->GetString(i).ToLong(&item));
      EXPECT_LT(before, item) << c.stored;
      before = item;
    }
  }
  QivWizardPageConfigureDiagnostic page(&frame, 10500, wxDefaultPosition, wxSize(400, 300),
                                        wxTAB_TRAVERSAL);
  page.setOperation(operation);
  choose(page.getBlocksChoice(), "256");
  EXPECT_EQ(operation->getBlocksPerOperation(), 256u);
}

TEST_F(WizardTest, PageOfAnUnlistedDeviceKeepsItsPlaceholders) {
  // A device path that matches no listed device, so the page has no volume text to fill in.
  OperationBenchmarkSequentialRead operation("/sys/devices/none");
  wxFrame frame(nullptr, wxID_ANY, "pages");
  QivWizardPageConfigureBenchmark page(&frame, 10600, wxDefaultPosition, wxSize(400, 300),
                                       wxTAB_TRAVERSAL);
  page.setOperation(&operation);
  // Header and data label keep their placeholder texts, but the slider still writes into the
  // operation.
  EXPECT_EQ(page.getHeaderLabel()->GetLabel(), "LabelHeader");
  EXPECT_EQ(page.getMaxDataLabel()->GetLabel(), "LabelMaxDataPrefix");
  slide(page.getMaxDataSlider(), 10);
  EXPECT_EQ(operation.getMaxMB(), 10);
}

TEST_F(WizardTest, FinishQueuesOneOperationOfTheWizardsType) {
  for (const bool benchmark : {false, true}) {
    std::unique_ptr<WizardControllerBase> controller = makeController(benchmark, volume);
    runWizard(*controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(waitForPage(wizard, 0));
      auto* page = pageAs<QivWizardPageOperationList>(wizard);
      // Only slot 0 is left ticked, so page 1 is the last page and its Next reads Finish.
      setTick(page, 1, false);
      setTick(page, 2, false);
      click(wizard.getNextButton());
      ASSERT_TRUE(waitForPage(wizard, 1));
      ASSERT_TRUE(
          GuiTest::pumpUntil([&] { return wizard.getNextLabel()->GetLabel() == "Finish"; }));
      click(wizard.getNextButton());
    });
    OperationManager& manager = theController->getOperationManager();
    ASSERT_EQ(manager.getOperationCount(), 1);
    EXPECT_EQ(manager.getOperation(0)->getType(),
              benchmark ? BenchmarkSequentialRead : DiagnosticSequentialRead);
    // Removing the queued operation keeps the shared queue empty for the second iteration, whose
    // count check expects exactly one.
    manager.removeOperation(manager.getOperation(0)->getId());
  }
}

namespace {

struct DefaultsCase {
  // The raw values written into the settings, followed by the values the operations are expected
  // to hold.
  int32_t blocks, start, megabytes, seconds;
  uint32_t wantBlocks;
  int wantStart, wantMegabytes, wantSeconds;
};

}  // namespace

TEST(WizardDefaults, OutOfRangeCustomisationDefaultsAreClamped) {
  // Traced: blocks are clamped to 1..1024 (0 and −7 give 1, 5000 gives 1024), the start to 0..99
  // (−1 gives 0, 150 gives 99), and megabytes and seconds are raised to at least 1; large values
  // such as 100000 and 1000 pass unchanged.
  const DefaultsCase cases[] = {
      {0, -1, 0, 0, 1, 0, 1, 1},
      {5000, 150, -20, -3, 1024, 99, 1, 1},
      {-7, 99, 7, 9, 1, 99, 7, 9},
      {64, 0, 100000, 1000, 64, 0, 100000, 1000},
  };
  for (const DefaultsCase& c : cases) {
    // A separate app for each case, whose settings are changed before it starts so the controllers
    // read the customised defaults.
    AppTest::App app([&](OEM::OEMData& data) {
      AppTest::setValue(data, "Settings/OperationDefaults/BlocksPerOperation",
                        OEM::Variant(c.blocks));
      AppTest::setValue(data, "Settings/OperationDefaults/BenchmarkStartPositionPercent",
                        OEM::Variant(c.start));
      AppTest::setValue(data, "Settings/OperationDefaults/BenchmarkMaxMB",
                        OEM::Variant(c.megabytes));
      AppTest::setValue(data, "Settings/OperationDefaults/BenchmarkMaxSeconds",
                        OEM::Variant(c.seconds));
    });
    app.start()->updateDevices();
    QivDevice* disk = app.disk("sda");
    ASSERT_NE(disk, nullptr);
    WizardControllerBenchmark benchmark(disk);
    WizardControllerDiagnostics diagnostics(disk);
    // Benchmark slot 2 and diagnostics slot 0 are both checked, showing that the block clamp
    // applies to both wizard kinds.
    auto* bench = dynamic_cast<OperationPatternIO*>(benchmark.getOperation(2));
    auto* diag = dynamic_cast<OperationPatternIO*>(diagnostics.getOperation(0));
    EXPECT_EQ(bench->getBlocksPerOperation(), c.wantBlocks) << c.blocks;
    EXPECT_EQ(diag->getBlocksPerOperation(), c.wantBlocks) << c.blocks;
    EXPECT_EQ(bench->getStartPositionPercent(), c.wantStart) << c.start;
    EXPECT_EQ(bench->getMaxMB(), c.wantMegabytes) << c.megabytes;
    EXPECT_EQ(bench->getMaxTime(), c.wantSeconds) << c.seconds;
    // Diagnostics cover the whole device: no limits.
    EXPECT_EQ(diag->getMaxMB(), 0);
    EXPECT_EQ(diag->getMaxTime(), 0);
  }
}

TEST_F(WizardTest, ScreenshotsOfTheConfigurePages) {
  for (const bool benchmark : {false, true}) {
    std::unique_ptr<WizardControllerBase> controller = makeController(benchmark, volume);
    const std::string name = benchmark ? "WizardBenchmark" : "WizardDiagnostics";
    std::string savedList, saved;
    runWizard(*controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(waitForPage(wizard, 0));
      // Waits until the wizard is on screen, then pumps a little longer so the first paint is done
      // before the capture.
      GuiTest::pumpUntil([&] { return wizard.IsShownOnScreen(); });
      GuiTest::pumpFor(100);
      savedList = GuiTest::saveScreenshot(&wizard, name + "-select");
      click(wizard.getNextButton());
      ASSERT_TRUE(waitForPage(wizard, 1));
      GuiTest::pumpFor(100);
      saved = GuiTest::saveScreenshot(&wizard, name);
      click(wizard.getCancelButton());
    });
    // Only a non-empty returned path is checked; the image content is not compared.
    EXPECT_FALSE(savedList.empty());
    EXPECT_FALSE(saved.empty());
  }
}

TEST_F(WizardTest, ValuesSurviveGoingBackToPageZeroAndOn) {
  WizardControllerBenchmark controller(volume);
  // Slot 0 stays ticked, so leaving page 0 must keep its operation rather than delete it and
  // create a new one with the defaults.
  Operation* first = controller.getOperation(0);
  int shownAgain = 0;
  Operation* boundAgain = nullptr;
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    slide(pageAs<QivWizardPageConfigureBenchmark>(wizard)->getMaxTimeSlider(), 77);
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    auto* page = pageAs<QivWizardPageConfigureBenchmark>(wizard);
    shownAgain = page->getMaxTimeSlider()->GetValue();
    boundAgain = page->getOperation();
    click(wizard.getCancelButton());
  });
  EXPECT_EQ(shownAgain, 77);
  // The same operation, not a new one with the defaults.
  EXPECT_EQ(boundAgain, first);
}

TEST_F(WizardTest, ResizingFollowsThePageAreaAndRewrapsTheFooter) {
  WizardControllerDiagnostics controller(volume);
  std::vector<bool> wrapped;
  bool pageFillsArea = false;
  runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    click(wizard.getNextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    auto* page = pageAs<QivWizardPageConfigureDiagnostic>(wizard);
    // Narrow, wide, then narrow again, so the footer must rewrap in both directions, not only
    // once.
    for (int width : {600, 1250, 600}) {
      wizard.SetSize(wxSize(width, 400));
      // The page is resized to the page area on a later event, so the test pumps until the sizes
      // match before reading the label.
      GuiTest::pumpUntil([&] { return page->GetSize() == wizard.getPageArea()->GetSize(); });
      GuiTest::pumpFor(50);
      wrapped.push_back(page->getFooterLabel()->GetLabel().Find('\n') != wxNOT_FOUND);
    }
    pageFillsArea = page->GetSize() == wizard.getPageArea()->GetSize();
    click(wizard.getCancelButton());
  });
  // A newline in the footer means it wrapped: it wraps at 600 wide, not at 1250, and again at 600.
  EXPECT_EQ(wrapped, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(pageFillsArea);
}
