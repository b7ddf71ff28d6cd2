// The application over a disk that fails as a real one does: a loop device
// over a file whose server answers EIO to reads and writes in the ranges a
// test gives, listed from this machine's sysfs and reached through the
// system's own raw devices and disk tool. Every read test, the write test,
// a wipe and a backup stop at the first transfer they cannot make, and the
// rows, their tooltips and the saved report say which way it went, which
// blocks and where; a format whose tool fails says what the tool said.
// Only the loop device's node can be opened: the node folder links to
// nothing else. Needs root, /dev/fuse and loop devices; skips itself
// otherwise.

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../../engine/root/FailingDisk.h"
#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "DeviceManagerImpl.h"
#include "DiskTool.h"
#include "FileSelector.h"
#include "FileSystems.h"
#include "MountInfo.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationPatternIO.h"
#include "OperationTexts.h"
#include "OperationWipe.h"
#include "QivMain.h"
#include "TranslationManager.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

class AppFailingDisk : public testing::Test {
 protected:
  AppFailingDisk() : app(AppTest::App::withoutFixtureDisks(), AppTest::listEveryKindOfDevice) {}

  void SetUp() override {
    const std::string missing = LoopTest::FailingDisk::missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Makes the disk of 64 MiB, failing where the ranges say, and opens the
  // main window over it.
  void start(const std::vector<LoopTest::FailingDisk::Range>& readErrors,
             const std::vector<LoopTest::FailingDisk::Range>& writeErrors) {
    ASSERT_EQ(disk.create(folder, 64 * kMiB, '\0', readErrors, writeErrors), "");
    const std::string nodes = folder.path("dev");
    std::filesystem::create_directory(nodes);
    node = nodes + "/" + disk.path.substr(disk.path.rfind('/') + 1);
    std::filesystem::create_symlink(disk.path, node);
    QivControllerServices services;
    services.createDeviceManager = [nodes] {
      return new Devices::OSX::DeviceManagerImpl(
          "/sys", nodes, std::make_unique<Platform::MountedFileSystems>("/proc/self/mountinfo", "/sys"));
    };
    services.diskTool = &tool;
    QivController::setServices(services);
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }

  void TearDown() override {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  // The identifier of the listed failing disk, or of the volume of its
  // whole medium, once the list shows it.
  std::string identifier(Devices::EDeviceClass deviceClass = Devices::dcPhysical) {
    std::string found;
    EXPECT_TRUE(GuiTest::pumpUntil([&] {
      for (int i = 0; i < theController->getDeviceCount(); ++i) {
        QivDevice* device = theController->getDevice(i);
        if (device->getUniquePath() == node && device->getDeviceClass() == deviceClass)
          found = device->getIdentifier();
      }
      return !found.empty();
    })) << node << " is not listed";
    return found;
  }

  // The report as the Report window saves it.
  std::string savedReport() { return AppTest::saveReport(main, folder.path("report.html")); }

  AppTest::App app;
  TempFolder folder;
  LoopTest::FailingDisk disk;
  Platform::LinuxDiskTool tool;
  std::string node;
  wxWeakRef<QivMain> main;
};

}  // namespace

// Reads fail at 8 to 9 MiB and at 40 to 40.5 MiB, writes at 20 to 21 MiB.
TEST_F(AppFailingDisk, EachOperationNamesTheTransferTheDiskFailed) {
  ASSERT_NO_FATAL_FAILURE(start({{8 * kMiB, 9 * kMiB}, {40 * kMiB, 40 * kMiB + kMiB / 2}}, {{20 * kMiB, 21 * kMiB}}));
  const std::string id = identifier();
  ASSERT_FALSE(id.empty());
  OperationManager& manager = theController->getOperationManager();
  for (OperationPatternIO* test :
       std::vector<OperationPatternIO*>{new OperationDiagnosticSequentialRead(id), new OperationDiagnosticRandomRead(id),
                                        new OperationDiagnosticButterflyRead(id),
                                        new OperationDiagnosticSequentialWrite(id)}) {
    test->setBlocksPerOperation(32);
    manager.addOperation(test);
  }
  manager.addOperation(new OperationWipe(id));
  auto* backup = new OperationBackup(id);
  backup->setFileName(folder.path("disk.img"));
  manager.addOperation(backup);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));

  // The random read meets either read range first, wherever its order
  // takes it (the engine's tests say where).
  const std::string randomRead = "could not read blocks [\\d,]+ to [\\d,]+ \\(\\d+\\.\\d MB from the start\\)";
  const std::vector<std::string> causes = {
      "could not read blocks 16,384 to 16,415 \\(8\\.4 MB from the start\\)",
      randomRead,
      "could not read blocks 16,384 to 16,415 \\(8\\.4 MB from the start\\)",
      "could not write blocks 40,960 to 40,991 \\(21\\.0 MB from the start\\)",
      "could not write blocks 40,960 to 41,983 \\(21\\.0 MB from the start\\)",
      "could not read blocks 16,384 to 17,407 \\(8\\.4 MB from the start\\)",
  };
  ASSERT_EQ(manager.getOperationCount(), static_cast<int>(causes.size()));
  const std::string report = savedReport();
  for (int row = 0; row < manager.getOperationCount(); ++row) {
    SCOPED_TRACE(row);
    const Operation* operation = manager.getOperation(row);
    EXPECT_EQ(operation->getStatus().state, Failed);
    EXPECT_EQ(operation->getStatus().result, resIOError);
    const OperationTexts texts = describeOperation(*operation);
    EXPECT_TRUE(std::regex_match(texts.status, std::regex("Failed: " + causes[row]))) << texts.status;
    // The write test and the wipe say how much they had written.
    const std::string written = isWriteOperation(operation->getType()) ? "; 21\\.0 MB had been written" : "";
    EXPECT_TRUE(std::regex_match(texts.fullStatus, std::regex("Failed after \\d+:\\d\\d: " + causes[row] + written)))
        << texts.fullStatus;
    EXPECT_EQ(AppTest::queueToolTip(*main, row), texts.toolTip());
    EXPECT_NE(report.find("<br>" + texts.fullStatus + "<br>"), std::string::npos) << texts.fullStatus;
  }
  for (const char* language : {"en", "de"}) {
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("failing-disk-after-the-run-") + language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Writes fail from 4096 bytes on, where the format tool writes the file
// system's tables: the format's row, its tooltip and the saved report say
// what the tool said, its last line of errors, in either language.
TEST_F(AppFailingDisk, AFormatWhoseToolFailsSaysWhatTheToolSaid) {
  ASSERT_NO_FATAL_FAILURE(start({}, {{4096, 64 * kMiB}}));
  const std::string id = identifier(Devices::dcLogical);
  ASSERT_FALSE(id.empty());
  OperationManager& manager = theController->getOperationManager();
  Operation* format = new OperationFormat(id);
  manager.addOperation(format);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));
  ASSERT_EQ(format->getStatus().state, Failed);
  // The tool's words, as dosfstools 4.2 writes them.
  const std::string said = "mkfs.vfat: unable to synchronize " + node + ":Input/output error";
  EXPECT_EQ(format->getStatus().toolMessage, said);
  for (const AppTest::ToolSaidTexts& c : AppTest::toolSaidTexts(said)) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*format);
    EXPECT_EQ(texts.status, c.row);
    // The row has no room for it all: the tool's words alone.
    EXPECT_EQ(describeStatusInShort(*format), c.inShort);
    EXPECT_EQ(AppTest::untimed(texts.fullStatus), c.full);
    EXPECT_EQ(AppTest::queueToolTip(*main, 0), texts.toolTip());
    EXPECT_NE(savedReport().find("<br>" + texts.fullStatus + "<br>"), std::string::npos) << texts.fullStatus;
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("failing-disk-format-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}
