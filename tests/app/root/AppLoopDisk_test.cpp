// The application over a loop disk of the test's own, through the main window
// and the wizards, with the system's own disk tool and raw devices: a disk
// whose partition is mounted is taken off for a write and mounted back where
// it was; a disk whose partition holds an open file is never wiped; a
// partition formatted as FAT says so after a rescan. Only the loop disk's
// nodes can be opened: the device list reads this machine's sysfs, but its
// node folder links to nothing else. Needs root and loop devices; skips
// itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../operation/root/LoopDisk.h"
#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "DeviceManagerImpl.h"
#include "DiskTool.h"
#include "FileSystems.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPageOperationList.h"

namespace {

using LoopTest::LoopDisk;
using LoopTest::hasExt4Magic;
using LoopTest::readAt;
using LoopTest::mountPointOf;
using WizardTest::nextToFinish;
using WizardTest::throughWizard;

enum DiagnosticsRow { kFirstRead = 0, kSequentialWrite = 3 };
enum RepairRow { kBackup = 0, kWipe = 1, kFormat = 2 };

bool writeAt(const std::string& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor == -1) return false;
  const bool whole = pwrite(descriptor, bytes.data(), bytes.size(), 0) ==
                     static_cast<ssize_t>(bytes.size());
  const bool synced = fsync(descriptor) == 0;
  close(descriptor);
  return whole && synced;
}

// The system's disk tool, watched: what the engine asked of it, and whether
// the partition was still mounted when it was asked to mount again. A
// diagnostic writes over the whole disk, so the file system it took off
// could not be mounted again afterwards: the partition's bytes are kept
// from the moment they are unmounted and put back just before the real
// mount runs, which then shows where the volume goes.
class WatchedDiskTool : public Platform::DiskTool {
 public:
  explicit WatchedDiskTool(const std::string& partition) : FPartition(partition) {}

  bool unmount(const std::string& devicePath) override {
    const bool done = FReal.unmount(devicePath);
    std::lock_guard<std::mutex> hold(FLock);
    calls.push_back("unmount " + devicePath);
    if (done && keepBytes && mountPointOf(FPartition).empty())
      FKept = readAt(FPartition, 0, size_t(LoopTest::kImageBytes - LoopTest::kPartitionStart));
    return done;
  }
  bool mount(const std::string& devicePath, std::string& reason) override {
    {
      std::lock_guard<std::mutex> hold(FLock);
      calls.push_back("mount " + devicePath);
      mountedBeforeMount = !mountPointOf(FPartition).empty();
      writtenBeforeMount = !hasExt4Magic(FPartition);
      if (!FKept.empty()) writeAt(FPartition, FKept);
    }
    return FReal.mount(devicePath, reason);
  }
  bool isMounted(const std::string& devicePath) override { return FReal.isMounted(devicePath); }
  bool isMountedReadWrite(const std::string& devicePath) override {
    return FReal.isMountedReadWrite(devicePath);
  }
  EResultCode eraseVolume(const std::string& format, const std::string& name,
                          const std::string& devicePath,
                          std::unique_ptr<Utils::Process>& tool) override {
    return FReal.eraseVolume(format, name, devicePath, tool);
  }
  bool canErase(const std::string& format) const override { return FReal.canErase(format); }

  std::vector<std::string> calls;
  // Whether the bytes taken off are put back before the mount.
  bool keepBytes = true;
  bool mountedBeforeMount = true;
  bool writtenBeforeMount = false;

 private:
  Platform::LinuxDiskTool FReal;
  std::string FPartition;
  std::string FKept;
  std::mutex FLock;
};

AppTest::App::Options noFixtureDisks() {
  AppTest::App::Options options;
  options.defaultDisks = false;
  return options;
}

// Every kind of device listed: a loop disk is of the kinds a product hides.
void listEverything(OEM::OEMData& data) {
  for (const char* kind : {"Physical", "Logical"}) {
    for (const char* type :
         {"Unknown", "FixedDisk", "RemovableDisk", "CDDVD", "Floppy", "Other"}) {
      AppTest::setValue(data, std::string("Settings/Devices/Include") + kind + type,
                        OEM::Variant(true));
    }
  }
}

class AppLoopDisk : public testing::Test {
 protected:
  AppLoopDisk() : app(noFixtureDisks(), listEverything) {}

  void SetUp() override {
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
      GTEST_SKIP() << "needs root and loop devices";
    if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
    ASSERT_EQ(loop.create(folder), "") << "could not set up the loop disk";
    // The node folder holds the loop disk's nodes only.
    nodes = folder.path("dev");
    std::filesystem::create_directory(nodes);
    disk = nodes + "/" + loop.disk.substr(loop.disk.rfind('/') + 1);
    partition = disk + "p1";
    std::filesystem::create_symlink(loop.disk, disk);
    std::filesystem::create_symlink(loop.partition, partition);

    tool.reset(new WatchedDiskTool(loop.partition));
    QivControllerServices services;
    const std::string folderOfNodes = nodes;
    services.createDeviceManager = [folderOfNodes] {
      return new Devices::OSX::DeviceManagerImpl(
          "/sys", folderOfNodes,
          std::make_unique<Platform::MountedFileSystems>("/proc/self/mountinfo", "/sys"));
    };
    services.diskTool = tool.get();
    QivController::setServices(services);
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }

  void TearDown() override {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  wxGrid* devices() const {
    return dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES));
  }

  // Selects the row of the device whose node is the path, as a click does.
  void pick(const std::string& node) {
    std::string identifier;
    ASSERT_TRUE(GuiTest::pumpUntil([&] {
      for (int i = 0; i < theController->getDeviceCount(); ++i) {
        if (theController->getDevice(i)->getUniquePath() == node)
          identifier = theController->getDevice(i)->getIdentifier();
      }
      return !identifier.empty() && devices()->GetNumberRows() == theController->getDeviceCount();
    })) << node << " is not listed";
    ASSERT_TRUE(AppTest::selectDevice(*main, identifier));
  }

  // The second line of the selected device's details.
  std::string formattedLine() const {
    std::vector<std::string> lines;
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child))
        lines.push_back(text->GetLabelText().utf8_string());
    }
    return lines.size() > 1 ? lines[1] : std::string();
  }

  // Start, then wait for the end of the run; answers the last operation.
  const Operation* run() {
    AppTest::pressStart(*main);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));
    OperationManager& manager = theController->getOperationManager();
    return manager.getOperationCount() > 0 ? manager.getOperation(manager.getOperationCount() - 1)
                                           : nullptr;
  }

  AppTest::App app;
  TempFolder folder;
  LoopDisk loop;
  std::unique_ptr<WatchedDiskTool> tool;
  std::string nodes, disk, partition;
  wxWeakRef<QivMain> main;
};

// Only the write ticked on the first page of the diagnostics wizard.
void onlyTheWrite(QivWizard& wizard) {
  auto* list = WizardTest::pageAs<QivWizardPageOperationList>(wizard);
  ASSERT_NE(list, nullptr);
  for (int row = kFirstRead; row < kSequentialWrite; ++row) WizardTest::setTick(list, row, false);
  WizardTest::setTick(list, kSequentialWrite, true);
  ASSERT_TRUE(list->isOperationChecked(kSequentialWrite)) << "the write was confirmed";
}

}  // namespace

TEST_F(AppLoopDisk, AWriteTakesTheMountedPartitionOffWritesAndMountsItBack) {
  pick(disk);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_DIAGNOSTICS, [](QivWizard& wizard) {
    onlyTheWrite(wizard);
    nextToFinish(wizard);
  }));
  const Operation* write = run();
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->getType(), DiagnosticSequentialWrite);
  EXPECT_EQ(write->getStatus().state, Completed);
  EXPECT_EQ(write->getStatus().result, resOK);
  EXPECT_EQ(tool->calls, (std::vector<std::string>{"unmount " + partition, "mount " + partition}));
  EXPECT_FALSE(tool->mountedBeforeMount) << "the partition was off while the disk was written";
  EXPECT_TRUE(tool->writtenBeforeMount) << "the write went over the partition";
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint) << "mounted back where it was";
}

TEST_F(AppLoopDisk, AWipeOfADiskWithAnOpenFileOnItsPartitionFailsWithoutWriting) {
  const int held = open((loop.mountPoint + "/held").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(held, -1);
  const std::string before = readAt(loop.disk, 0, 1 << 20);
  pick(disk);
  // The repair wizard ticks the backup to begin with: only the wipe is kept.
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [](QivWizard& wizard) {
    auto* list = WizardTest::pageAs<QivWizardPageOperationList>(wizard);
    ASSERT_NE(list, nullptr);
    WizardTest::setTick(list, kBackup, false);
    WizardTest::setTick(list, kWipe, true);
    ASSERT_TRUE(list->isOperationChecked(kWipe)) << "the wipe was confirmed";
    nextToFinish(wizard);
  }));
  const Operation* wipe = run();
  close(held);
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->getType(), RepairWipe);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resBusy);
  EXPECT_EQ(readAt(loop.disk, 0, 1 << 20), before) << "nothing was written";
  EXPECT_TRUE(hasExt4Magic(loop.partition));
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
}

// Formatted means a file system is there, not that one is mounted: the
// partition formatted as FAT through the repair wizard shows it after the
// rescan, with its ext4 gone.
TEST_F(AppLoopDisk, APartitionFormattedAsFATSaysSoAfterTheRescan) {
  // What a volume holds is read through its own node, never through a link:
  // the partition's link gives way to a node of the partition.
  struct stat status;
  ASSERT_EQ(stat(loop.partition.c_str(), &status), 0);
  std::filesystem::remove(partition);
  ASSERT_EQ(mknod(partition.c_str(), S_IFBLK | 0600, status.st_rdev), 0);
  // The new file system stays: nothing is put back before the mount.
  tool->keepBytes = false;
  pick(partition);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return formattedLine().find("(ext4)") != std::string::npos; }))
      << formattedLine();
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [](QivWizard& wizard) {
    auto* list = WizardTest::pageAs<QivWizardPageOperationList>(wizard);
    ASSERT_NE(list, nullptr);
    WizardTest::setTick(list, kBackup, false);
    WizardTest::setTick(list, kFormat, true);
    ASSERT_TRUE(list->isOperationChecked(kFormat)) << "the format was confirmed";
    nextToFinish(wizard);
  }));
  const Operation* format = run();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->getType(), RepairFormat);
  ASSERT_EQ(format->getStatus().state, Completed);
  EXPECT_TRUE(mountPointOf(loop.partition).empty()) << "the new file system is left unmounted";

  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  pick(partition);
  EXPECT_TRUE(GuiTest::pumpUntil(
      [&] { return formattedLine().find("Formatted: yes (vfat)") != std::string::npos; }))
      << formattedLine();
}
