/*
 * Checks that the main window's Benchmark and Diagnostics buttons each open a wizard for the
 * selected device, parented to the main window. A modal hook answers the wizard at once and
 * records its class, caption and parent. The fixture waits for the device grid to fill before a
 * device is selected, and it destroys the window through a weak reference. Cancel queues nothing;
 * OK queues the diagnostics' operation types for the selected device, one operations-grid row
 * each.
 */
#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "QivMain.h"
#include "QivWizard.h"

namespace {

// The main window's Diagnostics and Benchmark buttons open their wizard for
// the selected device; the modal hook ends the wizard at once, with OK
// (Finish) or Cancel.
class WizardFromMainTest : public testing::Test {
 protected:
  WizardFromMainTest() {
    app.start();
    main = new QivMain(nullptr);
    main->Show();
    // More than one row means the device list has been filled by pumped events, so select() can
    // find its row.
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return devicesGrid()->GetNumberRows() > 1; }));
  }
  ~WizardFromMainTest() override {
    if (main) main->Destroy();
    // The weak reference turns null once the deferred Destroy has run, so the window does not
    // outlive the test.
    GuiTest::pumpUntil([&] { return !main; });
  }

  wxGrid* devicesGrid() const {
    return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES));
  }
  wxGrid* operationsGrid() const {
    return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_OPERATIONS));
  }
  void select(const std::string& kernelName) {
    ASSERT_TRUE(AppTest::selectDevice(*main, app.disk(kernelName)->getIdentifier())) << kernelName;
  }
  void press(int id) {
    wxWindow* button = main->FindWindow(id);
    // The press is made only once the button is enabled, as a user could make it.
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return button->IsEnabled(); })) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    // The wizard's modal loop runs and ends inside this call, so the checks after press() see its
    // final state.
    button->GetEventHandler()->ProcessEvent(event);
  }
  std::vector<int> queuedTypes() const {
    std::vector<int> types;
    OperationManager& manager = theController->getOperationManager();
    for (int i = 0; i < manager.getOperationCount(); ++i) {
      EXPECT_EQ(manager.getOperation(i)->getDeviceID(), app.disk("sdb1")->getIdentifier());
      types.push_back(manager.getOperation(i)->getType());
    }
    return types;
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

}  // namespace

TEST_F(WizardFromMainTest, DiagnosticsAndBenchmarkOpenTheirWizardOnTheSelectedDevice) {
  select("sdb1");
  struct Case {
    int button;
    int answer;
    const char* title;
    std::vector<int> queued;
  } cases[] = {
      {QivMain::ID_BUTTON_BENCHMARK, wxCANCEL, "Benchmarks", {}},
      {QivMain::ID_BUTTON_DIAGNOSTICS, wxOK, "Diagnostics", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    wxWindow* parent = nullptr;
    bool wizardOpen = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      parent = dialog->GetParent();
      // Read while the wizard is modal; after it closes the flag must be false again.
      wizardOpen = theController->isWizardOpen();
      return c.answer;
    });
    press(c.button);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].className, "QivWizard");
    EXPECT_EQ(answer.seen()[0].caption, c.title);
    EXPECT_EQ(parent, main.get());
    EXPECT_TRUE(wizardOpen);
    EXPECT_FALSE(theController->isWizardOpen());
    // Cancelled Benchmark queues nothing; finished Diagnostics queues types 0, 1 and 2 in that
    // order.
    EXPECT_EQ(queuedTypes(), c.queued);
    EXPECT_EQ(operationsGrid()->GetNumberRows(), static_cast<int>(c.queued.size()));
  }
}
