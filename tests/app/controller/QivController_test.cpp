#include "QivController.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../src/LogCapture.h"
#include "../AppTestSupport.h"
#include "Configuration.h"
#include "Operation.h"

namespace {

using AppTest::App;
using OEM::Variant;
using Rows = std::vector<std::string>;

// Every fixture device, physical ones first, each list in the device
// manager's order (kernel names sorted).
const Rows kAllRows = {"mmcblk0", "sda", "sdb", "sr0", "mmcblk0p1", "sda1", "sda2", "sdb1", "sr0"};

size_t countLines(const LogTest::ScopedLogCapture& capture, const std::string& text) {
  const auto records = capture.records();
  return static_cast<size_t>(std::count_if(records.begin(), records.end(),
                                           [&](const LogTest::CapturedRecord& record) {
                                             return record.message == text;
                                           }));
}

TEST(DeviceLists, IncludeRulesDecideWhichDevicesAreListed) {
  struct Case {
    const char* name;
    std::function<void(OEM::OEMData&)> edit;
    Rows rows;
    const char* missingLine;  // logged once per rescan and device, or null
  };
  const std::vector<Case> cases = {
      {"bundled rules", nullptr, kAllRows, nullptr},
      {"physical devices hidden",
       [](OEM::OEMData& data) {
         AppTest::setValue(data, "DefaultConfig/ShowPhysicalDevices", Variant(int32_t(0)));
         // Never looked up while the class is hidden: no log line.
         AppTest::removeValue(data, "Settings/Devices/IncludePhysicalFixedDisk");
       },
       {"mmcblk0p1", "sda1", "sda2", "sdb1", "sr0"},
       nullptr},
      {"logical devices hidden",
       [](OEM::OEMData& data) {
         AppTest::setValue(data, "DefaultConfig/ShowLogicalDevices", Variant(int32_t(0)));
       },
       {"mmcblk0", "sda", "sdb", "sr0"},
       nullptr},
      {"removable disks left out",
       [](OEM::OEMData& data) {
         AppTest::setValue(data, "Settings/Devices/IncludePhysicalRemovableDisk", Variant(false));
       },
       {"sda", "sr0", "mmcblk0p1", "sda1", "sda2", "sdb1", "sr0"},
       nullptr},
      {"optical volumes left out, switch missing",
       [](OEM::OEMData& data) {
         AppTest::removeValue(data, "Settings/Devices/IncludeLogicalCDDVD");
       },
       {"mmcblk0", "sda", "sdb", "sr0", "mmcblk0p1", "sda1", "sda2", "sdb1"},
       "Missing OEM Value Settings/Devices/IncludeLogicalCDDVD"},
      {"a switch that is no bool counts as off",
       [](OEM::OEMData& data) {
         AppTest::setValue(data, "Settings/Devices/IncludeLogicalFixedDisk", Variant(int32_t(1)));
       },
       {"mmcblk0", "sda", "sdb", "sr0", "mmcblk0p1", "sdb1", "sr0"},
       nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    App app(test.edit);
    QivController* controller = app.start();
    LogTest::ScopedLogCapture capture;
    EXPECT_TRUE(controller->updateDevices());
    EXPECT_EQ(app.rows(), test.rows);
    EXPECT_TRUE(controller->updateDevices());
    EXPECT_EQ(app.rows(), test.rows);
    const auto records = capture.records();
    const bool anyError = std::any_of(records.begin(), records.end(),
                                      [](const LogTest::CapturedRecord& r) { return r.level == Log::llError; });
    if (test.missingLine != nullptr)
      EXPECT_EQ(countLines(capture, test.missingLine), 2u);  // one device, two rescans
    else
      EXPECT_FALSE(anyError);
  }
}

TEST(DeviceLists, IdentifiersAreSysfsPathsAndLookupsFollowTheRows) {
  App app;
  QivController* controller = app.start();
  ASSERT_TRUE(controller->updateDevices());
  ASSERT_EQ(controller->getPhysicalDeviceCount(), 4);
  ASSERT_EQ(controller->getLogicalDeviceCount(), 5);
  for (int i = 0; i < controller->getDeviceCount(); ++i) {
    QivDevice* device = controller->getDevice(i);
    // A resolved place in the device tree, never a bare kernel name that
    // another disk may carry after the next plug-in.
    EXPECT_EQ(device->getIdentifier().rfind("/devices/", 0), 0u) << device->getIdentifier();
    EXPECT_EQ(controller->findDevice(device->getIdentifier()), device);
    EXPECT_EQ(findDevice(device->getIdentifier()), device) << "the engine's lookup";
  }
  EXPECT_EQ(controller->findDevice("sda"), nullptr);
  EXPECT_EQ(controller->getDevice(4), controller->getLogicalDevice(0));
  EXPECT_EQ(controller->getDevice(9), nullptr);
  EXPECT_EQ(controller->getDevice(-1), nullptr);
  EXPECT_EQ(controller->getPhysicalDevice(4), nullptr);
  EXPECT_EQ(controller->getLogicalDevice(-1), nullptr);
  // An unpartitioned optical disc is both a disk and a volume: the disk
  // is found first.
  EXPECT_EQ(controller->findDevice(app.disk("sr0")->getIdentifier())->getDeviceClass(),
            Devices::dcPhysical);
  app.stop();
  EXPECT_EQ(findDevice(std::string("/devices")), nullptr);
  EXPECT_EQ(getDeviceLookup(), nullptr);
}

TEST(DeviceLists, RescansKeepModelsInTheOrderOfTheNodesNames) {
  App app;
  QivController* controller = app.start();
  ASSERT_TRUE(controller->updateDevices());
  QivDevice* sda = app.disk("sda");
  QivDevice* sda1 = app.disk("sda1");
  QivDevice* sr0 = app.disk("sr0");
  ASSERT_NE(sda, nullptr);
  const std::string sdbIdentifier = app.disk("sdb")->getIdentifier();

  // A new disk takes its place among the known ones by its name, although
  // it came last; a pulled one goes with its volume.
  app.devices().addDisk({"sdaa", AppTest::DiskSpec::SATA, 2048, false, false, {1000}, "Late"});
  app.devices().removeDisk("sdb");
  ASSERT_TRUE(controller->updateDevices());
  EXPECT_EQ(app.rows(), (Rows{"mmcblk0", "sda", "sdaa", "sr0", "mmcblk0p1", "sda1", "sda2", "sdaa1",
                              "sr0"}));
  EXPECT_EQ(app.disk("sda"), sda);
  EXPECT_EQ(app.disk("sda1"), sda1);
  EXPECT_EQ(app.disk("sr0"), sr0);
  EXPECT_EQ(controller->findDevice(sdbIdentifier), nullptr);
  // Re-pointed at the rescanned device objects.
  EXPECT_EQ(sda->getDevice(), controller->findPhysicalDevice(sda->getIdentifier())->getDevice());
  EXPECT_EQ(sda->getBlockCount(), 8192u);
}

TEST(DeviceLists, ShowSettingsAreStoredAndAnnouncedOnlyOnChange) {
  struct Observer : QivControllerEventHandler {
    void onOEMChanged() override {}
    void onTranslationsChanged() override {}
    void onConfigurationChanged() override {}
    void onMessage(const std::string&) override {}
    void onTimer() override {}
    void onDevicesChanged() override { ++changes; }
    int changes = 0;
  };
  App app;
  QivController* controller = app.start();
  Observer first, second;
  Configuration::Group* configuration = controller->getConfiguration();
  ASSERT_NE(configuration, nullptr);

  controller->setShowLogicalDevices(true);
  EXPECT_EQ(configuration->findValue("ShowLogicalDevices"), nullptr);
  EXPECT_EQ(first.changes + second.changes, 0);

  controller->setShowLogicalDevices(false);
  ASSERT_NE(configuration->findValue("ShowLogicalDevices"), nullptr);
  EXPECT_EQ(configuration->findValue("ShowLogicalDevices")->getInt(), 0);
  EXPECT_EQ(first.changes, 1);
  EXPECT_EQ(second.changes, 1);
  EXPECT_FALSE(controller->getShowLogicalDevices());
  ASSERT_TRUE(controller->updateDevices());
  EXPECT_EQ(app.rows(), (Rows{"mmcblk0", "sda", "sdb", "sr0"}));
}

TEST(Language, StoredLanguageIsAppliedAndAChangeIsStored) {
  App app;
  QivController* controller = app.start();
  const std::string first = controller->getTranslationManager()->getCurrentLanguage();
  ASSERT_FALSE(first.empty());
  const std::string other = first == "de" ? "en" : "de";
  ASSERT_TRUE(controller->getTranslationManager()->setLanguage(other));
  const Configuration::Value* stored = controller->getConfiguration()->findValue("Language");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->getString(), other);
  app.stop();  // writes the user configuration

  // The next start comes up in the stored language.
  controller = app.start();
  EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), other);
  EXPECT_EQ(controller->translateW("MessageBox.Yes", Translation::VariableSet()),
            other == "de" ? L"Ja" : L"Yes");
}

// ---------------------------------------------------------------- rescans during a run

// Reads its device's model and device object on every tick until the run is
// cancelled, as the real operations do.
class DeviceReadingOperation : public Operation {
 public:
  explicit DeviceReadingOperation(const std::string& deviceID)
      : Operation(DiagnosticSequentialRead, deviceID) {}
  EResultCode prepare(QivDevice* device) override {
    FDevice = device;
    return resOK;
  }
  bool tick(int) override {
    ++ticks;
    blocks += FDevice->getBlockCount() > 0 ? 1 : 0;
    usleep(500);
    return true;
  }
  // The worker's last look at the model: after the controller deleted it,
  // the sanitizer reports the read.
  void finalize() override {
    finalized = !FDevice->getIdentifier().empty();
    *finalizedFlag = finalized.load();
  }

  std::atomic<int> ticks{0};
  std::atomic<uint64_t> blocks{0};
  std::atomic<bool> finalized{false};
  // Outlives the operation, which the controller deletes at its end.
  std::shared_ptr<std::atomic<bool>> finalizedFlag = std::make_shared<std::atomic<bool>>(false);

 private:
  QivDevice* FDevice = nullptr;
};

// Polls as the controller's timer does until the condition holds.
bool pollUntil(QivController* controller, const std::function<bool()>& condition) {
  for (int i = 0; i < 20000 && !condition(); ++i) {
    controller->getOperationManager().poll();
    usleep(500);
  }
  return condition();
}

TEST(DeviceLists, RescansWaitWhileABatchRunsOrAWizardIsOpen) {
  App app;
  QivController* controller = app.start();
  ASSERT_TRUE(controller->updateDevices());
  QivDevice* sda = app.disk("sda");
  auto* operation = new DeviceReadingOperation(sda->getIdentifier());
  controller->getOperationManager().addOperation(operation);
  controller->getOperationManager().start();
  ASSERT_TRUE(pollUntil(controller, [&] { return operation->ticks > 0; }));
  ASSERT_TRUE(controller->isOperationRunning());

  // The disk is pulled meanwhile: a rescan now would delete the model the
  // worker reads.
  app.devices().removeDisk("sda");
  EXPECT_FALSE(controller->updateDevices());
  EXPECT_EQ(app.disk("sda"), sda);
  EXPECT_EQ(app.rows(), kAllRows);

  controller->getOperationManager().cancel();
  ASSERT_TRUE(pollUntil(controller, [&] { return !controller->isOperationRunning(); }));
  EXPECT_TRUE(operation->finalized);
  EXPECT_TRUE(controller->updateDevices());
  EXPECT_EQ(app.disk("sda"), nullptr);

  // A wizard holds models too, nested wizards until the last one ends.
  controller->enterWizard();
  controller->enterWizard();
  EXPECT_TRUE(controller->isWizardOpen());
  EXPECT_FALSE(controller->updateDevices());
  controller->leaveWizard();
  EXPECT_FALSE(controller->updateDevices());
  controller->leaveWizard();
  EXPECT_FALSE(controller->isWizardOpen());
  EXPECT_TRUE(controller->updateDevices());
}

TEST(Shutdown, TheControllerEndsARunningBatchBeforeItDeletesTheModels) {
  App app;
  QivController* controller = app.start();
  ASSERT_TRUE(controller->updateDevices());
  auto* operation = new DeviceReadingOperation(app.disk("sdb1")->getIdentifier());
  controller->getOperationManager().addOperation(operation);
  controller->getOperationManager().start();
  ASSERT_TRUE(pollUntil(controller, [&] { return operation->ticks > 2; }));
  // As a session end does: no veto, the controller goes with the batch
  // still running. The worker must be gone before the models are.
  const std::shared_ptr<std::atomic<bool>> finalized = operation->finalizedFlag;
  app.stop();
  EXPECT_EQ(theController, nullptr);
  EXPECT_TRUE(*finalized);
}

TEST(Timer, TicksPollTheOperationManagerEveryTwentyMilliseconds) {
  App app;
  QivController* controller = app.start();
  EXPECT_TRUE(controller->isInitialized());
  ASSERT_TRUE(controller->updateDevices());
  auto* operation = new DeviceReadingOperation(app.disk("sda2")->getIdentifier());
  controller->getOperationManager().addOperation(operation);
  controller->getOperationManager().start();
  // Only the timer polls here: the run's end reaches the GUI thread through it.
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return operation->ticks > 2; }));
  controller->getOperationManager().cancel();
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return !controller->isOperationRunning(); }));
}

// A customisation without some required values is refused at start-up with
// one box naming all of them.
TEST(StartUpDeathTest, EveryMissingRequiredValueIsNamedInOneBox) {
  App app([](OEM::OEMData& data) {
    AppTest::removeValue(data, "UI/Config/DeviceList/ItemHeight");
    AppTest::removeValue(data, "UI/Styles/Main/TextColor");
    AppTest::setValue(data, "Settings/License", Variant(int32_t(1)));
  });
  EXPECT_EXIT(
      {
        int boxes = 0;
        GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
          auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
          fprintf(stderr, "box %d: %s\n", ++boxes,
                  box != nullptr ? box->GetMessage().utf8_str().data() : "?");
          return wxID_OK;
        });
        app.start();
      },
      ::testing::ExitedWithCode(1),
      "box 1: The customisation data lack required values:\n"
      "UI/Config/DeviceList/ItemHeight\nSettings/License \\(wrong type\\)\nUI/Styles/Main/TextColor\n");
}

}  // namespace
