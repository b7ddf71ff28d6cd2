// The application over a loop disk of the test's own, through the main window
// and the wizards, with the system's own disk tool and raw devices: a disk
// whose partition is mounted is taken off for a write and left off, as the
// row says; a disk whose partition holds an open file or a working folder,
// a partition whose disk is open and a read-only partition are never
// wiped, and the row says what held; a partition formatted as FAT says so
// after a rescan. Only the loop disk's nodes can be opened: the device list
// reads this machine's sysfs, but its node folder links to nothing else.
// Needs root and loop devices; skips itself otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "../../engine/root/LoopDisk.h"
#include "../../engine/root/ResumeAtTheLatest.h"
#include "../../engine/root/StallingCover.h"
#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "DeviceManagerImpl.h"
#include "DiskTool.h"
#include "FileSelector.h"
#include "FileSystems.h"
#include "MountInfo.h"
#include "OperationBackupRestore.h"
#include "OperationTexts.h"
#include "Process.h"
#include "QivMain.h"
#include "QivReport.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"
#include "QivWizardPageOperationList.h"
#include "TranslationManager.h"
#include "WizardControllerRepair.h"

namespace {

using LoopTest::LoopDisk;
using LoopTest::hasExt4Magic;
using LoopTest::readAt;
using LoopTest::mountPointOf;
using WizardTest::nextToFinish;
using WizardTest::throughWizard;

enum DiagnosticsRow { kFirstRead = 0, kSequentialWrite = 3 };
enum RepairRow { kBackup = 0, kWipe = 1, kFormat = 2, kRestore = 3 };

// What blkid reads from the volume itself for the tag ("LABEL", "UUID",
// "TYPE"), bypassing its cache; "" when it finds nothing.
std::string blkidValue(const std::string& node, const char* tag) {
  Utils::Process blkid;
  blkid.setExecutable("/sbin/blkid");
  for (const char* arg : {"-p", "-o", "value", "-s", tag}) blkid.addArg(arg);
  blkid.addArg(node);
  if (!blkid.start()) return "";
  blkid.wait();
  std::string line;
  return blkid.readStdoutLine(line) ? line : std::string();
}

// The repair wizard with only the row ticked; a backup or restore takes the
// image file.
void onlyTheRepair(QivWizard& wizard, RepairRow row, const std::string& image = "") {
  auto* list = WizardTest::pageAs<QivWizardPageOperationList>(wizard);
  ASSERT_NE(list, nullptr);
  for (RepairRow other : {kBackup, kWipe, kFormat, kRestore}) {
    if (other != row) WizardTest::setTick(list, other, false);
  }
  WizardTest::setTick(list, row, true);
  ASSERT_TRUE(list->isOperationChecked(row));
  if (!image.empty()) {
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(GuiTest::pumpUntil(
        [&] { return WizardTest::pageAs<QivWizardPageBackupRestore>(wizard) != nullptr; }));
    auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    page->choosePath(image);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !page->isCheckingInput(); }));
    ASSERT_EQ(page->getOperation()->getFileName(), image);
  }
  nextToFinish(wizard);
}

// The system's disk tool, watched: what the engine asked of it.
class WatchedDiskTool : public Platform::DiskTool {
 public:
  bool unmount(const std::string& devicePath) override {
    const bool done = FReal.unmount(devicePath);
    record("unmount " + devicePath);
    return done;
  }
  std::string getCoveredMountPoint() const override { return FReal.getCoveredMountPoint(); }
  bool mount(const std::string& devicePath, std::string& reason,
             Platform::MountedAgain& back) override {
    record("mount " + devicePath);
    return FReal.mount(devicePath, reason, back);
  }
  std::vector<std::string> takenOff(const std::string& devicePath) const override {
    return FReal.takenOff(devicePath);
  }
  void keepOff(const std::string& devicePath) override {
    record("keepOff " + devicePath);
    FReal.keepOff(devicePath);
  }
  bool isMounted(const std::string& devicePath) override { return FReal.isMounted(devicePath); }
  bool isMountedReadWrite(const std::string& devicePath) override {
    return FReal.isMountedReadWrite(devicePath);
  }
  std::map<std::string, Platform::DeviceOpener> findMountedElsewhere(
      const std::vector<std::string>& devicePaths) override {
    return FReal.findMountedElsewhere(devicePaths);
  }
  bool isMountedReadWriteElsewhere(const std::string& devicePath,
                                   const Platform::DeviceOpener& holder) override {
    return FReal.isMountedReadWriteElsewhere(devicePath, holder);
  }
  EResultCode eraseVolume(const std::string& format, const std::string& name,
                          const std::string& devicePath,
                          std::unique_ptr<Utils::Process>& tool) override {
    return FReal.eraseVolume(format, name, devicePath, tool);
  }
  bool canErase(const std::string& format) const override { return FReal.canErase(format); }

  std::vector<std::string> getCalls() {
    std::lock_guard<std::mutex> hold(FLock);
    return FCalls;
  }

 private:
  void record(const std::string& call) {
    std::lock_guard<std::mutex> hold(FLock);
    FCalls.push_back(call);
  }

  Platform::LinuxDiskTool FReal;
  std::vector<std::string> FCalls;
  std::mutex FLock;
};

class AppLoopDisk : public testing::Test {
 protected:
  AppLoopDisk() : app(AppTest::App::withoutFixtureDisks(), AppTest::listEveryKindOfDevice) {}

  void SetUp() override {
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
      GTEST_SKIP() << "needs root and loop devices";
    if (access("/sbin/mkfs.ext4", X_OK) != 0) GTEST_SKIP() << "needs mkfs.ext4";
    ASSERT_EQ(loop.create(folder), "") << "could not set up the loop disk";
    // The node folder holds the loop disk's nodes only, of its own: a node
    // is never reached through a link.
    nodes = folder.path("dev");
    std::filesystem::create_directory(nodes);
    disk = nodes + "/" + loop.disk.substr(loop.disk.rfind('/') + 1);
    partition = disk + "p1";
    for (const auto& [kernels, own] : {std::make_pair(loop.disk, disk), std::make_pair(loop.partition, partition)}) {
      struct stat status;
      ASSERT_EQ(stat(kernels.c_str(), &status), 0) << kernels;
      ASSERT_EQ(mknod(own.c_str(), S_IFBLK | 0600, status.st_rdev), 0) << own;
    }

    tool.reset(new WatchedDiskTool());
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
    const std::vector<std::string> lines = details();
    return lines.size() > 1 ? lines[1] : std::string();
  }

  // Start, then wait for the end of the run; answers the last operation.
  // What Start asked, if anything, is answered Yes and kept in asked.
  const Operation* run() {
    asked = AppTest::pressStart(*main);
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));
    // The run's end reads the devices again, in children, as Rescan does.
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !main->isRescanning(); }));
    OperationManager& manager = theController->getOperationManager();
    return manager.getOperationCount() > 0 ? manager.getOperation(manager.getOperationCount() - 1)
                                           : nullptr;
  }

  // The lines of the selected device's details.
  std::vector<std::string> details() const {
    std::vector<std::string> lines;
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child))
        lines.push_back(text->GetLabelText().utf8_string());
    }
    return lines;
  }
  bool detailsHold(const std::string& text) const {
    for (const std::string& line : details())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // What a volume holds is read through its own node, never through a
  // link: the partition's link gives way to a node of the partition.
  void partitionNode() {
    struct stat status;
    ASSERT_EQ(stat(loop.partition.c_str(), &status), 0);
    std::filesystem::remove(partition);
    ASSERT_EQ(mknod(partition.c_str(), S_IFBLK | 0600, status.st_rdev), 0);
  }

  // The status line of the queue's row, as its renderer makes it.
  static std::string rowStatus(const Operation* operation) {
    return describeOperation(*operation).status;
  }

  // The main window as it is now, in English and in German; English again
  // afterwards.
  void screenshots(const std::string& name) {
    for (const char* language : {"en", "de"}) {
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(main, name + "-" + language);
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  }

  // The report of every operation as the Report window saves it, and the
  // tooltips of the window's list, row by row.
  std::string savedReport(std::vector<std::string>* listToolTips = nullptr) {
    return AppTest::saveReport(main, folder.path("report.html"), [listToolTips](wxDialog& dialog) {
      if (auto* report = dynamic_cast<QivReport*>(&dialog); report && listToolTips) {
        for (int row = 0; row < report->getSelectionGrid()->GetNumberRows(); ++row)
          listToolTips->push_back(AppTest::gridToolTip(report->getSelectionGrid(), row));
      }
    });
  }

  // Labels the partition while it is unmounted: a mounted file system would
  // keep the new label in its journal and its cache for a while, not where
  // a copy of the device reads it.
  void labelPartition(const std::string& label) {
    ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
    ASSERT_TRUE(runProgram({"/sbin/e2label", loop.partition, label}));
    ASSERT_EQ(mount(loop.partition.c_str(), loop.mountPoint.c_str(), "ext4", 0, nullptr), 0);
  }

  AppTest::App app;
  TempFolder folder;
  LoopDisk loop;
  std::unique_ptr<WatchedDiskTool> tool;
  std::string nodes, disk, partition;
  wxWeakRef<QivMain> main;
  AppTest::Question asked;
};

// The test's folder "images" under a file system of its own that does not
// answer (StallingCover), stalled from the start; it answers again at the
// latest after a minute, should the program wait on it.
struct StalledImages {
  explicit StalledImages(const TempFolder& folder) : path(folder.path("images")), flag(folder.path("stall")) {}
  // "" once the folder is made and covered, else what failed.
  std::string make() {
    if (mkdir(path.c_str(), 0700) != 0) return "folder";
    const std::string failed = cover.cover(path, flag);
    if (failed.empty()) valve = std::make_unique<LoopTest::ResumeAtTheLatest<LoopTest::StallingCover>>(
                            cover, std::chrono::seconds(60));
    return failed;
  }

  const std::string path, flag;
  LoopTest::StallingCover cover;
  std::unique_ptr<LoopTest::ResumeAtTheLatest<LoopTest::StallingCover>> valve;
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

// A write over the disk takes its mounted partition off and leaves it off:
// the file system there is written over, and would be read as if whole.
// The row, its tooltip and the report say so, and where it was mounted.
TEST_F(AppLoopDisk, AWriteLeavesThePartitionItWroteOverUnmountedAndSaysWhy) {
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
  EXPECT_EQ(tool->getCalls(),
            (std::vector<std::string>{"unmount " + partition, "keepOff " + partition}));
  EXPECT_FALSE(LoopTest::isMountPoint(loop.mountPoint)) << "left unmounted";
  const std::string why = "left unmounted: its contents were written over: " + loop.mountPoint;
  // The result first, as in every row.
  EXPECT_TRUE(std::regex_match(rowStatus(write), std::regex("Completed in \\d+:\\d\\d, .* transferred \\(.*\\); .*")))
      << rowStatus(write);
  EXPECT_EQ(rowStatus(write).substr(rowStatus(write).find("; ")), "; " + why);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find("; " + why), std::string::npos) << tip;
  EXPECT_NE(savedReport().find("; " + why), std::string::npos);
  screenshots("loop-disk-after-a-write");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(write).rfind("Abgeschlossen in ", 0), 0u) << rowStatus(write);
  EXPECT_EQ(rowStatus(write).substr(rowStatus(write).find("; ")),
            "; ausgehängt gelassen: der Inhalt wurde überschrieben: " + loop.mountPoint);
}

TEST_F(AppLoopDisk, AWipeOfADiskWithAnOpenFileOnItsPartitionFailsWithoutWriting) {
  writeWholeFile(loop.mountPoint + "/held.txt", "");
  OpenHolder held(loop.mountPoint + "/held.txt", "sleep");
  ASSERT_TRUE(held.isOpen());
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
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->getType(), RepairWipe);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resBusy);
  EXPECT_EQ(readAt(loop.disk, 0, 1 << 20), before) << "nothing was written";
  EXPECT_TRUE(hasExt4Magic(loop.partition));
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  // The program that holds the file is named, with the volume's folder.
  const std::string named = "a file on " + loop.mountPoint + " is open in sleep, process " +
                            std::to_string(held.process());
  EXPECT_EQ(rowStatus(wipe), "Did not run: " + named);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": " + named), std::string::npos) << tip;
  EXPECT_NE(savedReport().find(named), std::string::npos);
  screenshots("loop-disk-wipe-with-a-file-held-open");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(wipe), "Nicht ausgeführt: eine Datei unter " + loop.mountPoint +
                                 " ist in sleep geöffnet, Prozess " +
                                 std::to_string(held.process()));
}

// A program whose working folder is on the partition keeps its file
// system from coming off, though it has no file open there: a wipe of the
// disk is refused without writing, and the row, its tooltip and the report
// say it is that program's working folder, and on which volume.
TEST_F(AppLoopDisk, AWipeRefusedByAWorkingFolderOnThePartitionSaysWorkingFolder) {
  ASSERT_EQ(mkdir((loop.mountPoint + "/work").c_str(), 0700), 0);
  FolderHolder held(loop.mountPoint + "/work", "sh", false);
  ASSERT_TRUE(held.isIn());
  const std::string before = readAt(loop.disk, 0, 1 << 20);
  pick(disk);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [](QivWizard& wizard) { onlyTheRepair(wizard, kWipe); }));
  const Operation* wipe = run();
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->getType(), RepairWipe);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resBusy);
  EXPECT_EQ(readAt(loop.disk, 0, 1 << 20), before) << "nothing was written";
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  const std::string process = std::to_string(held.process());
  const std::string named =
      "the working folder of sh, process " + process + ", is on " + loop.mountPoint;
  EXPECT_EQ(rowStatus(wipe), "Did not run: " + named);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": " + named), std::string::npos) << tip;
  EXPECT_NE(savedReport().find(named), std::string::npos);
  screenshots("loop-disk-wipe-with-a-working-folder-on-it");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(wipe), "Nicht ausgeführt: der Arbeitsordner von sh, Prozess " + process +
                                 ", liegt unter " + loop.mountPoint);
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A partition mounted in another mount namespace only (as `unshare -m`
// makes one) is in use though this program's mount table does not show it:
// the list and the details say where it is mounted, by a process of that
// namespace, not that it is not mounted; the Start question says so; and a
// wipe of it is refused without writing, its row naming that mount and
// that process.
TEST_F(AppLoopDisk, APartitionMountedInAnotherMountNamespaceIsNamedAndNotWritten) {
  if (!ownMountNamespacePossible()) GTEST_SKIP() << kNoOwnMountNamespace;
  partitionNode();
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const std::string node = loop.partition, folder = loop.mountPoint;
  // The loop-device lock keeps other tests' loop devices, and their mounts,
  // away while the new namespace copies every mount there is. Read-only, so
  // that the file system itself writes nothing (a read-write ext4 zeroes
  // its inode tables in the background after mounting): whatever changed
  // on the device would be the wipe's.
  HoldingProcess other("sleep", [&node, &folder] {
    return makePrivateMountNamespace() && mount(node.c_str(), folder.c_str(), "ext4", MS_RDONLY, nullptr) == 0;
  });
  ASSERT_TRUE(other.holds());
  EXPECT_EQ(mountPointOf(loop.partition), "") << "not mounted in this namespace";
  const std::string process = std::to_string(other.process());
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  pick(partition);
  const std::string where = "Mounted in another namespace (process " + process + ")";
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailsHold(where); })) << details()[4];
  EXPECT_TRUE(detailsHold("Formatted: yes (ext4)")) << details()[1];
  EXPECT_TRUE(detailsHold("Used and free: not known here, it is mounted in another namespace")) << details()[3];
  screenshots("loop-disk-partition-mounted-in-another-namespace");

  const std::string before = readAt(loop.partition, 0, 1 << 20);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [](QivWizard& wizard) { onlyTheRepair(wizard, kWipe); }));
  const Operation* wipe = run();
  ASSERT_NE(wipe, nullptr);
  EXPECT_NE(asked.message.find(" mounted in another mount namespace (sleep, process " + process + ") "),
            std::string::npos)
      << asked.message;
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resBusy);
  EXPECT_EQ(readAt(loop.partition, 0, 1 << 20), before) << "nothing was written";
  const std::string named =
      "the device is in use (mounted in another mount namespace, that of sleep, process " + process + ")";
  EXPECT_EQ(rowStatus(wipe), "Did not run: " + named);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": " + named), std::string::npos) << tip;
  screenshots("loop-disk-wipe-of-a-partition-mounted-in-another-namespace");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(wipe),
            "Nicht ausgeführt: das Gerät wird gerade benutzt (in einem anderen Einhängenamensraum eingehängt, "
            "dem von sleep, Prozess " + process + ")");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A partition mounted read-write in another mount namespace only may change
// under its backup as one mounted here does: Start says so, by its node and
// a process of that namespace, and the row after; that namespace's mount
// is what counts, so mounted read-only there it asks nothing.
TEST_F(AppLoopDisk, ABackupOfAPartitionMountedReadWriteInAnotherNamespaceIsCalledInconsistent) {
  if (!ownMountNamespacePossible()) GTEST_SKIP() << kNoOwnMountNamespace;
  partitionNode();
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const std::string node = loop.partition, mountPoint = loop.mountPoint;
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only there" : "read-write there");
    // Under the loop-device lock, as the namespace copies every mount.
    HoldingProcess other("sleep", [&node, &mountPoint, readOnly] {
      return makePrivateMountNamespace() &&
             mount(node.c_str(), mountPoint.c_str(), "ext4", readOnly ? MS_RDONLY : 0, nullptr) == 0;
    });
    ASSERT_TRUE(other.holds());
    EXPECT_EQ(mountPointOf(loop.partition), "") << "not mounted in this namespace";
    const std::string process = std::to_string(other.process());
    pick(partition);
    // The window takes what the list knows, which follows the other
    // namespaces by itself.
    ASSERT_TRUE(GuiTest::pumpUntil(
        [&] { return detailsHold("Mounted in another namespace (process " + process + ")"); }))
        << details()[0];
    const std::string image = folder.path(readOnly ? "read-only.img" : "read-write.img");
    ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                              [&](QivWizard& wizard) { onlyTheRepair(wizard, kBackup, image); }));
    const Operation* backup = run();
    ASSERT_NE(backup, nullptr);
    ASSERT_EQ(backup->getStatus().state, Completed);
    const std::string said =
        partition + " mounted read-write in another mount namespace (sleep, process " + process + ")";
    if (readOnly) {
      EXPECT_FALSE(asked.asked) << asked.message;
      EXPECT_EQ(backup->getStatus().mountedReadWriteElsewhere, "");
      EXPECT_EQ(rowStatus(backup).find("inconsistent"), std::string::npos) << rowStatus(backup);
      continue;
    }
    EXPECT_EQ(asked.caption, "Start the backup?");
    EXPECT_NE(asked.message.find(said), std::string::npos) << asked.message;
    EXPECT_EQ(backup->getStatus().mountedReadWriteElsewhere, partition);
    EXPECT_EQ(backup->getStatus().mountedReadWrite, "");
    const std::string row = rowStatus(backup);
    EXPECT_EQ(row.substr(std::min(row.size(), row.find("; "))), "; the image may be inconsistent");
    const std::string tip = AppTest::queueToolTip(*main, theController->getOperationManager().getOperationCount() - 1);
    EXPECT_NE(tip.find("; the image may be inconsistent: " + partition +
                       " was mounted read-write in another mount namespace, that of sleep, process " + process +
                       ", while it was read"),
              std::string::npos)
        << tip;
    screenshots("loop-disk-backup-of-a-partition-mounted-read-write-in-another-namespace");
  }
}

// A program that has the whole disk open holds each of its partitions: a
// wipe of the partition is refused without writing, and the row, its
// tooltip and the report name the disk that is open; nothing has the
// partition itself open.
TEST_F(AppLoopDisk, AWipeOfAPartitionRefusedByItsOpenDiskNamesTheDisk) {
  OpenHolder held(loop.disk, "sleep");
  ASSERT_TRUE(held.isOpen());
  pick(partition);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [](QivWizard& wizard) { onlyTheRepair(wizard, kWipe); }));
  const Operation* wipe = run();
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resBusy);
  EXPECT_TRUE(hasExt4Magic(loop.partition)) << "nothing was written";
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  const std::string diskName = loop.disk.substr(loop.disk.rfind('/') + 1);
  const std::string process = std::to_string(held.process());
  const std::string named =
      "the device is in use (its disk " + diskName + " is open in sleep, process " + process + ")";
  EXPECT_EQ(rowStatus(wipe), "Did not run: " + named);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": " + named), std::string::npos) << tip;
  EXPECT_NE(savedReport().find(named), std::string::npos);
  screenshots("loop-disk-wipe-of-a-partition-whose-disk-is-open");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(wipe), "Nicht ausgeführt: das Gerät wird gerade benutzt (sein Datenträger " +
                                 diskName + " ist in sleep geöffnet, Prozess " + process + ")");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A device the system has set read-only takes no write: a wipe of it is
// refused before anything is written, and the row, its tooltip and the
// report say that the device is read-only.
TEST_F(AppLoopDisk, AWipeOfAReadOnlyPartitionSaysTheDeviceIsReadOnly) {
  partitionNode();
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  ASSERT_TRUE(runProgram({"/sbin/blockdev", "--setro", loop.partition}));
  struct Writable {
    std::string node;
    ~Writable() { runProgram({"/sbin/blockdev", "--setrw", node}); }
  } writable{loop.partition};
  const std::string before = readAt(loop.partition, 0, 1 << 20);
  pick(partition);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [](QivWizard& wizard) { onlyTheRepair(wizard, kWipe); }));
  const Operation* wipe = run();
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resReadOnly);
  EXPECT_EQ(readAt(loop.partition, 0, 1 << 20), before) << "nothing was written";
  EXPECT_EQ(rowStatus(wipe), "Did not run: the device is read-only");
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": the device is read-only"), std::string::npos) << tip;
  EXPECT_NE(savedReport().find("the device is read-only"), std::string::npos);
  screenshots("loop-disk-wipe-of-a-read-only-partition");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(wipe), "Nicht ausgeführt: das Gerät ist schreibgeschützt");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Formatted means a file system is there, not that one is mounted: the
// partition formatted as FAT through the repair wizard shows it after the
// rescan, with its ext4 gone. Its row says where the ext4 was mounted and
// why the new one is not.
TEST_F(AppLoopDisk, APartitionFormattedAsFATSaysSoAfterTheRescan) {
  // What a volume holds is read through its own node, never through a link:
  // the partition's link gives way to a node of the partition.
  struct stat status;
  ASSERT_EQ(stat(loop.partition.c_str(), &status), 0);
  std::filesystem::remove(partition);
  ASSERT_EQ(mknod(partition.c_str(), S_IFBLK | 0600, status.st_rdev), 0);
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
  EXPECT_EQ(rowStatus(format).rfind("Completed in ", 0), 0u) << rowStatus(format);
  EXPECT_EQ(rowStatus(format).substr(rowStatus(format).find("; ")),
            "; left unmounted: it holds a new, empty file system: " + loop.mountPoint);

  // Without a rescan: the run's end read the devices again.
  EXPECT_TRUE(GuiTest::pumpUntil(
      [&] { return formattedLine().find("Formatted: yes (vfat)") != std::string::npos; }))
      << formattedLine();
  EXPECT_TRUE(detailsHold("Not mounted"));
  const std::string serial = blkidValue(loop.partition, "UUID");
  EXPECT_FALSE(serial.empty());
  EXPECT_TRUE(detailsHold("File system ID: " + serial)) << serial;
  screenshots("loop-disk-after-a-format");

  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  pick(partition);
  EXPECT_TRUE(GuiTest::pumpUntil(
      [&] { return formattedLine().find("Formatted: yes (vfat)") != std::string::npos; }))
      << formattedLine();
}

// The list shows what a run left on the volume without Rescan, as blkid
// reads it: a backup of the mounted volume, which Start and the row call
// possibly inconsistent; a wipe, which leaves the volume off, as the row
// says; a restore that brings back the label, the file system and
// its serial number byte for byte.
TEST_F(AppLoopDisk, AfterAWipeAndARestoreTheListShowsWhatTheVolumeHoldsWithoutARescan) {
  partitionNode();
  labelPartition("PAYLOAD");
  const std::string serial = blkidValue(loop.partition, "UUID");
  ASSERT_FALSE(serial.empty());
  pick(partition);
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  pick(partition);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailsHold("Volume: PAYLOAD"); })) << details()[0];
  const std::string image = folder.path("payload.img");

  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [&](QivWizard& wizard) { onlyTheRepair(wizard, kBackup, image); }));
  const Operation* backup = run();
  ASSERT_NE(backup, nullptr);
  ASSERT_EQ(backup->getStatus().state, Completed);
  EXPECT_EQ(asked.caption, "Start the backup?");
  // Named by the folder the user knows it by, not by its node.
  EXPECT_NE(asked.message.find("mounted read-write at " + loop.mountPoint + " "), std::string::npos)
      << asked.message;
  EXPECT_EQ(backup->getStatus().mountedReadWrite, loop.mountPoint);
  EXPECT_EQ(rowStatus(backup).rfind("Completed in ", 0), 0u) << rowStatus(backup);
  const std::string row = rowStatus(backup);
  EXPECT_EQ(row.substr(std::min(row.size(), row.find("; "))), "; the image may be inconsistent");

  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [&](QivWizard& wizard) { onlyTheRepair(wizard, kWipe); }));
  const Operation* wipe = run();
  ASSERT_NE(wipe, nullptr);
  ASSERT_EQ(wipe->getStatus().state, Completed);
  EXPECT_TRUE(mountPointOf(loop.partition).empty());
  EXPECT_EQ(blkidValue(loop.partition, "LABEL"), "");
  const std::string why = "left unmounted: its contents were written over: " + loop.mountPoint;
  const int wipeRow = theController->getOperationManager().getOperationCount() - 1;
  EXPECT_EQ(rowStatus(wipe).rfind("Completed in ", 0), 0u) << rowStatus(wipe);
  EXPECT_EQ(rowStatus(wipe).substr(rowStatus(wipe).find("; ")), "; " + why);
  const std::string tip = AppTest::queueToolTip(*main, wipeRow);
  EXPECT_NE(tip.find("; " + why), std::string::npos) << tip;
  EXPECT_FALSE(detailsHold("PAYLOAD"));
  EXPECT_FALSE(detailsHold(serial));
  EXPECT_NE(formattedLine().find("Formatted: no"), std::string::npos) << formattedLine();
  EXPECT_TRUE(detailsHold("Not mounted"));
  screenshots("loop-disk-after-a-wipe");

  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [&](QivWizard& wizard) { onlyTheRepair(wizard, kRestore, image); }));
  const Operation* restore = run();
  ASSERT_NE(restore, nullptr);
  ASSERT_EQ(restore->getStatus().state, Completed);
  const std::string restored = readAt(loop.partition, 0, size_t(LoopTest::kImageBytes - LoopTest::kPartitionStart));
  EXPECT_TRUE(!restored.empty() && restored == readWholeFile(image)) << "the volume is the image";
  EXPECT_EQ(blkidValue(loop.partition, "LABEL"), "PAYLOAD");
  EXPECT_EQ(blkidValue(loop.partition, "UUID"), serial);
  EXPECT_TRUE(detailsHold("Volume: PAYLOAD"));
  EXPECT_NE(formattedLine().find("Formatted: yes (ext4)"), std::string::npos) << formattedLine();
  EXPECT_TRUE(detailsHold("File system ID: " + serial));
  screenshots("loop-disk-after-a-restore");
}

// A backup onto a file system with no room left fails, and the row and
// the report say that the image file's disk is full.
TEST_F(AppLoopDisk, ABackupOntoAFullFileSystemSaysSoInItsRowAndReport) {
  const std::string full = folder.path("full");
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m"), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  pick(partition);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    onlyTheRepair(wizard, kBackup, full + "/payload.img");
  }));
  const Operation* backup = run();
  ASSERT_NE(backup, nullptr);
  ASSERT_EQ(backup->getStatus().state, Failed);
  EXPECT_EQ(backup->getStatus().result, resOutOfSpace);
  EXPECT_TRUE(backup->getStatus().imageFileFailed);
  EXPECT_TRUE(std::filesystem::is_empty(full)) << "the unfinished image is gone";
  const std::string cause = "the image file " + full + "/payload.img could not be written: its disk is full";
  EXPECT_EQ(rowStatus(backup), "Failed: " + cause);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": " + cause), std::string::npos) << tip;
  EXPECT_NE(savedReport().find(cause), std::string::npos);
  screenshots("loop-disk-backup-onto-a-full-disk");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(backup), "Fehlgeschlagen: die Abbilddatei " + full +
                                   "/payload.img konnte nicht geschrieben werden: ihr Datenträger ist voll");
}

// An operation names the volume it ran on for good: after a backup of
// QIVDATA, a restore of another volume's image over it and the rescan at
// the end of that run, the backup's row, tooltip, report window line and
// report entry still say QIVDATA, while the device list says what the
// volume holds now.
TEST_F(AppLoopDisk, ABackupGoesOnNamingTheVolumeItCopiedAfterARestoreOverIt) {
  partitionNode();
  labelPartition("QIVDATA");
  const std::string other = folder.path("other.img");
  writeWholeFile(other, "");
  ASSERT_EQ(truncate(other.c_str(), off_t(LoopTest::kImageBytes - LoopTest::kPartitionStart)), 0);
  ASSERT_TRUE(runProgram({"/sbin/mkfs.ext4", "-q", "-F", "-L", "BENCHVOL", other}));
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  pick(partition);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailsHold("Volume: QIVDATA"); }));

  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    onlyTheRepair(wizard, kBackup, folder.path("qivdata.img"));
  }));
  const Operation* backup = run();
  ASSERT_NE(backup, nullptr);
  ASSERT_EQ(backup->getStatus().state, Completed);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR,
                            [&](QivWizard& wizard) { onlyTheRepair(wizard, kRestore, other); }));
  const Operation* restore = run();
  ASSERT_NE(restore, nullptr);
  ASSERT_EQ(restore->getStatus().state, Completed) << AppTest::queueToolTip(*main, 1);
  ASSERT_EQ(blkidValue(loop.partition, "LABEL"), "BENCHVOL");
  // Read again at the end of the run, without Rescan.
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailsHold("Volume: BENCHVOL"); }));

  const OperationTexts texts = describeOperation(*backup);
  EXPECT_EQ(texts.header, "Back up to an image file · QIVDATA");
  EXPECT_EQ(AppTest::queueToolTip(*main, 0), texts.toolTip());
  // The restore ran on QIVDATA too.
  EXPECT_EQ(describeOperation(*restore).header, "Restore from an image file · QIVDATA");
  std::vector<std::string> listToolTips;
  const std::string report = savedReport(&listToolTips);
  ASSERT_EQ(listToolTips.size(), 2u);
  EXPECT_EQ(listToolTips[0], texts.toolTip());
  EXPECT_NE(report.find("Device: QIVDATA, "), std::string::npos) << report;
  EXPECT_EQ(report.find("BENCHVOL"), std::string::npos) << report;
  screenshots("loop-disk-backup-after-a-restore-over-it");
}

// A backup into a folder whose file system was mounted read-only after it
// was chosen (the wizard refuses one that is) fails before anything is
// made, on the image file's side, and its row and report say so: nothing
// blames the volume it only read.
TEST_F(AppLoopDisk, ABackupIntoAReadOnlyFolderNamesTheImageFilesSide) {
  const std::string readOnly = folder.path("read-only");
  ASSERT_EQ(mkdir(readOnly.c_str(), 0700), 0);
  ASSERT_EQ(mount("tmpfs", readOnly.c_str(), "tmpfs", 0, "size=1m"), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{readOnly};
  pick(partition);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    onlyTheRepair(wizard, kBackup, readOnly + "/payload.img");
  }));
  ASSERT_EQ(mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const Operation* backup = run();
  ASSERT_NE(backup, nullptr);
  ASSERT_EQ(backup->getStatus().state, Failed);
  EXPECT_EQ(backup->getStatus().result, resReadOnly);
  EXPECT_TRUE(backup->getStatus().imageFileFailed);
  const std::string cause =
      "the image file " + readOnly + "/payload.img could not be written: its file system is read-only";
  EXPECT_EQ(rowStatus(backup), "Did not run: " + cause);
  EXPECT_NE(AppTest::queueToolTip(*main, 0).find(": " + cause), std::string::npos);
  const std::string report = savedReport();
  EXPECT_NE(report.find("Result: " + cause), std::string::npos) << report;
  EXPECT_EQ(report.find("the device is read-only"), std::string::npos) << report;
  EXPECT_TRUE(std::filesystem::is_empty(readOnly));
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(backup), "Nicht ausgeführt: die Abbilddatei " + readOnly +
                                   "/payload.img konnte nicht geschrieben werden: ihr Dateisystem ist "
                                   "schreibgeschützt");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Another file system mounted over the partition's folder, as an ordinary
// user may mount one over a folder of their own, which never answers: a
// Rescan lists the devices all the same, and the window answers meanwhile;
// the partition's used and free figures are not known, and say why, never
// the cover's nor 0.
TEST_F(AppLoopDisk, AFileSystemOverAVolumesFolderThatDoesNotAnswerHoldsUpNothing) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  pick(partition);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailsHold("Used: "); })) << "the partition's own figures before: " << ::testing::PrintToString(details());
  const std::string flag = folder.path("stall");
  LoopTest::StallingCover cover;
  ASSERT_EQ(cover.cover(loop.mountPoint, flag), "");
  const LoopTest::ResumeAtTheLatest<LoopTest::StallingCover> valve(cover, std::chrono::seconds(60));
  ASSERT_TRUE(GuiTest::click(main->FindWindow(QivMain::ID_BUTTON_RESCAN), [&] { return main->isRescanning(); }));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main->isRescanning(); }, 120000));
  EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the list waited on the file system over the partition";
  pick(partition);
  const struct {
    const char* language;
    const char* space;
  } said[] = {
      {"en", "Used and free: not known, another file system is mounted over its folder"},
      {"de", "Belegt und frei: nicht bekannt, ein Dateisystem verdeckt seinen Ordner"},
  };
  for (const auto& c : said) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    GuiTest::pumpFor(100);
    EXPECT_TRUE(detailsHold(c.space)) << formattedLine();
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  screenshots("loop-disk-partition-under-a-file-system-that-does-not-answer");

  // A wipe of the partition: its unmount would take off the cover in its
  // place, so it takes off nothing, writes nothing, and says why.
  const std::string before = readAt(loop.partition, 0, 1 << 20);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [](QivWizard& wizard) { onlyTheRepair(wizard, kWipe); }));
  const Operation* wipe = run();
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->getType(), RepairWipe);
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resBusy);
  EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the wipe waited on the file system over the partition";
  EXPECT_EQ(readAt(loop.partition, 0, 1 << 20), before) << "nothing was written";
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  const std::string why = "another file system is mounted over its folder " + loop.mountPoint +
                          " and would come off in its place";
  EXPECT_EQ(rowStatus(wipe), "Did not run: " + why);
  EXPECT_NE(AppTest::queueToolTip(*main, 0).find(why), std::string::npos) << AppTest::queueToolTip(*main, 0);
  EXPECT_NE(savedReport().find(why), std::string::npos);
  screenshots("loop-disk-wipe-of-a-partition-under-another-file-system");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(wipe), "Nicht ausgeführt: ein anderes Dateisystem verdeckt seinen Ordner " + loop.mountPoint +
                                 " und würde an seiner Stelle ausgehängt");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A volume whose own file system does not answer (its FUSE driver stalls):
// a Rescan gives up on its figures, and the asker the program left waiting
// in it holds the file system, which would not come off. A format of the
// volume is refused all the same, touches nothing, and its row, tooltip
// and report say that the file system did not answer, never that a file
// on it is open in another program.
TEST_F(AppLoopDisk, AFormatOfAVolumeWhoseFileSystemDoesNotAnswerSaysSoAndNamesNoProgram) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  ASSERT_EQ(umount2(loop.mountPoint.c_str(), 0), 0);
  const std::string flag = folder.path("stall");
  LoopTest::StallingCover driver;
  ASSERT_EQ(driver.serve(loop.partition, loop.mountPoint, flag), "");
  const LoopTest::ResumeAtTheLatest<LoopTest::StallingCover> valve(driver, std::chrono::seconds(120));
  ASSERT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  ASSERT_TRUE(GuiTest::click(main->FindWindow(QivMain::ID_BUTTON_RESCAN), [&] { return main->isRescanning(); }));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main->isRescanning(); }, 120000));
  pick(partition);
  const std::string before = readAt(loop.partition, 0, 1 << 20);
  ASSERT_TRUE(throughWizard(main, QivMain::ID_BUTTON_REPAIR, [](QivWizard& wizard) { onlyTheRepair(wizard, kFormat); }));
  const Operation* format = run();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->getType(), RepairFormat);
  EXPECT_EQ(format->getStatus().state, Failed);
  EXPECT_EQ(format->getStatus().result, resBusy);
  EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the file system answered meanwhile";
  EXPECT_EQ(readAt(loop.partition, 0, 1 << 20), before) << "nothing was written";
  EXPECT_EQ(mountPointOf(loop.partition), loop.mountPoint);
  const std::string why =
      "the file system on " + loop.mountPoint + " did not answer, and this program still waits for it";
  EXPECT_EQ(rowStatus(format), "Did not run: " + why);
  const std::string tip = AppTest::queueToolTip(*main, 0);
  EXPECT_NE(tip.find(": " + why), std::string::npos) << tip;
  const std::string report = savedReport();
  EXPECT_NE(report.find("Result: " + why), std::string::npos) << report;
  EXPECT_EQ(report.find("qiv-ask"), std::string::npos) << report;
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(format), "Nicht ausgeführt: das Dateisystem unter " + loop.mountPoint +
                                   " hat nicht geantwortet, und dieses Programm wartet noch darauf");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  screenshots("loop-disk-format-of-a-volume-whose-file-system-does-not-answer");
}

// A backup whose image's folder lies on a file system that does not answer
// (a share that went away, a FUSE file system another user mounted over a
// folder of theirs): Start's check gives up on the folder within its time,
// as on a device that does not answer, while the window answers (About
// opens); the question says the backup will not run, and why, in English
// and German. No leaves it waiting; on Yes the run refuses it without
// touching its image or its device, and its row, tooltip and report say
// why. It did not fail: the restore of the disk queued behind it, which
// the run leaves waiting, says that it was refused, and why, and so does
// the next Start of a restore of the partition it was to save.
TEST_F(AppLoopDisk, ABackupWhoseImageFolderDoesNotAnswerIsRefusedAtStartAndHoldsUpNothing) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  pick(partition);
  const std::string partitionId = main->getSelectedDevice();
  StalledImages stalled(folder);
  ASSERT_EQ(stalled.make(), "");
  const std::string& images = stalled.path;
  const std::string& flag = stalled.flag;
  const std::string image = images + "/backup.img";
  auto* backup = new OperationBackup(partitionId);
  backup->setFileName(image);
  theController->getOperationManager().addOperation(backup);
  pick(disk);
  auto* restore = new OperationRestore(main->getSelectedDevice());
  restore->setFileName(folder.path("disk.img"));
  theController->getOperationManager().addOperation(restore);
  const struct {
    const char* language;
    int answer;
    std::string says;
  } starts[] = {
      {"de", wxNO, "in die Abbilddatei " + image + " der Ordner seiner Abbilddatei hat nicht rechtzeitig geantwortet; "
                   "der Vorgang läuft nicht"},
      {"en", wxYES, "to the image file " + image + " its image file's folder did not answer in time; it will not run"},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(start.language));
    std::vector<wxString> whileChecking;
    AppTest::Question question;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      if (main->isCheckingBeforeStart()) whileChecking.push_back(dialog->GetClassInfo()->GetClassName());
      if (wxString(dialog->GetClassInfo()->GetClassName()) != "MessageWindow") return int(wxID_CANCEL);
      dialog->CallAfter([&, dialog] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        question = AppTest::questionIn(dialog);
        GuiTest::saveScreenshot(dialog, std::string("loop-disk-start-with-an-image-folder-that-does-not-answer-") +
                                            start.language);
        dialog->EndModal(start.answer);
      });
      return int(wxID_NONE);
    });
    wxWindow* startButton = main->FindWindow(QivMain::ID_BUTTON_START);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return startButton->IsEnabled(); }));
    WizardTest::click(startButton);
    EXPECT_TRUE(GuiTest::click(main->FindWindow(QivMain::ID_BUTTON_ABOUT), [&] { return !whileChecking.empty(); }));
    EXPECT_EQ(whileChecking, std::vector<wxString>{"WindowAbout"}) << "the window did not answer while Start checked";
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !main->isCheckingBeforeStart() && !theController->isOperationRunning(); },
                                   120000));
    EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "Start waited on the image's folder";
    EXPECT_NE(question.message.find(start.says), std::string::npos) << question.message;
    if (start.answer == wxNO) {
      EXPECT_EQ(backup->getStatus().state, Pending);
    }
  }
  const OperationStatus status = backup->getStatus();
  EXPECT_EQ(status.state, Failed);
  EXPECT_EQ(status.result, resTimeout);
  EXPECT_TRUE(status.imageFileFailed);
  EXPECT_FALSE(status.ran);
  EXPECT_EQ(status.ioByteCount, 0u);
  const std::string cause = "the image file " + image + " could not be checked at Start: its folder did not answer in time";
  EXPECT_EQ(rowStatus(backup), "Did not run: " + cause);
  EXPECT_NE(AppTest::queueToolTip(*main, 0).find(cause), std::string::npos) << AppTest::queueToolTip(*main, 0);
  const std::string report = savedReport();
  EXPECT_NE(report.find("Result: " + cause), std::string::npos) << report;
  EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the run waited on the image's folder";
  ASSERT_EQ(restore->getStatus().state, Pending);
  const std::string waits = "Waiting to start: the run stopped when the backup before it was refused at Start: its "
                            "image file's folder did not answer in time; the next Start runs it";
  EXPECT_EQ(rowStatus(restore), waits);
  EXPECT_NE(AppTest::queueToolTip(*main, 1).find(waits), std::string::npos) << AppTest::queueToolTip(*main, 1);
  EXPECT_NE(report.find(waits), std::string::npos) << report;
  screenshots("loop-disk-backup-whose-image-folder-did-not-answer");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(rowStatus(backup), "Nicht ausgeführt: die Abbilddatei " + image +
                                   " ließ sich beim Start nicht prüfen: ihr Ordner hat nicht rechtzeitig geantwortet");
  EXPECT_EQ(rowStatus(restore), "Wartet auf den Start: der Lauf hielt an, als die Sicherung davor beim Start abgelehnt "
                                "wurde: der Ordner ihrer Abbilddatei hat nicht rechtzeitig geantwortet; der nächste "
                                "Start führt ihn aus");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));

  auto* again = new OperationRestore(partitionId);
  again->setFileName(folder.path("partition.img"));
  theController->getOperationManager().addOperation(again);
  const AppTest::Question next = AppTest::pressStart(*main, wxNO, "loop-disk-start-after-a-refused-backup-en");
  ASSERT_TRUE(next.asked);
  EXPECT_NE(next.message.find("Its backup was refused at Start in this session: its image file's folder did not "
                              "answer in time. It did not run: its data is not saved."),
            std::string::npos)
      << next.message;
  EXPECT_EQ(next.message.find("failed"), std::string::npos) << next.message;
  EXPECT_EQ(again->getStatus().state, Pending);
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  const AppTest::Question nextDe = AppTest::pressStart(*main, wxNO, "loop-disk-start-after-a-refused-backup-de");
  EXPECT_NE(nextDe.message.find("beim Start abgelehnt"), std::string::npos) << nextDe.message;
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// The restore's page open on an image whose folder's file system stops
// answering: the page checked the image once, off the window's thread, and
// asks nothing more while it shows the path, so the wizard goes on
// answering. Opened again, it checks again, says so, and once the time has
// run out says the folder did not answer, Finish staying off; a path chosen
// there is refused as such once Finish has waited for its verdict.
TEST_F(AppLoopDisk, ARestorePageOnAnImageWhoseFolderStopsAnsweringLeavesTheWizardAnswering) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  pick(partition);
  StalledImages stalled(folder);
  ASSERT_EQ(stalled.make(), "");
  const std::string& images = stalled.path;
  const std::string& flag = stalled.flag;
  LoopTest::StallingCover& cover = stalled.cover;
  cover.resume();
  const std::string image = images + "/backup.img";
  const std::string other = images + "/other.img";
  std::vector<std::string> refusals;
  std::string screenshot;
  GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
    if (wxString(dialog->GetClassInfo()->GetClassName()) != "MessageWindow") return int(wxID_NONE);
    // Ticking the restore asks first.
    if (screenshot.empty()) return int(wxYES);
    refusals.push_back(AppTest::questionIn(dialog).message);
    dialog->CallAfter([&, dialog] {
      EXPECT_TRUE(GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); }));
      EXPECT_NE(GuiTest::saveScreenshot(dialog, screenshot), "") << screenshot;
      dialog->EndModal(wxID_OK);
    });
    return int(wxID_NONE);
  });
  bool checked = false;
  WizardControllerRepair controller(theController->findDevice(main->getSelectedDevice()));
  WizardTest::runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 0));
    // The restore takes the image the backup before it makes.
    WizardTest::setTick(WizardTest::pageAs<QivWizardPageOperationList>(wizard), kRestore, true);
    ASSERT_TRUE(WizardTest::pageAs<QivWizardPageOperationList>(wizard)->isOperationChecked(kRestore));
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 1));
    auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    page->choosePath(image);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !page->isCheckingInput(); }));
    ASSERT_EQ(page->getOperation()->getFileName(), image);
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 4));
    // Without the backup the image must serve by itself, as its page finds
    // it: it is not there.
    for (int index : {1, 0}) {
      WizardTest::click(wizard.getPreviousButton());
      ASSERT_TRUE(WizardTest::waitForPage(wizard, index));
    }
    WizardTest::setTick(WizardTest::pageAs<QivWizardPageOperationList>(wizard), kBackup, false);
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 4));
    page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    ASSERT_EQ(page->getOperation()->getFileName(), image);
    page->isImageUsable();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !page->isCheckingInput(); }));
    EXPECT_FALSE(page->isImageUsable());

    // A real click, which the wizard takes only after the idles before it.
    ASSERT_TRUE(cover.stall());
    EXPECT_TRUE(GuiTest::click(wizard.getPreviousButton(),
                               [&] { return !wizard.isPagePending() && wizard.getPageIndex() == 0; }));
    EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the wizard waited on the image's folder";
    EXPECT_TRUE(refusals.empty());

    // Opened again, the page checks again, and says so.
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 4));
    page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return page->isCheckingInput(); }));
    EXPECT_NE(page->getFooterText().Find("Checking the image file " + image), wxNOT_FOUND) << page->getFooterText();
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return !page->isCheckingInput(); }));
    EXPECT_NE(page->getFooterText().Find(image + " cannot be used now: its folder did not answer in time."), wxNOT_FOUND)
        << page->getFooterText();
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !wizard.getNextButton()->IsEnabled(); }));
    EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the wizard waited on the image's folder";
    for (const char* language : {"de", "en"}) {
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
      page->updateTexts();
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(&wizard, std::string("loop-disk-restore-page-image-folder-did-not-answer-") + language);
    }

    // Finish on a path typed there waits for its check, which the page
    // says it makes, and the refusal.
    for (const char* language : {"de", "en"}) {
      SCOPED_TRACE(language);
      ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language));
      page->getFileNameText()->SetValue(wxString::FromUTF8(other));
      WizardTest::click(wizard.getNextButton());
      EXPECT_TRUE(wizard.isNextWaiting());
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(&wizard, std::string("loop-disk-restore-page-checking-") + language);
      screenshot = std::string("loop-disk-restore-image-folder-did-not-answer-") + language;
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return !wizard.isNextWaiting(); }));
      EXPECT_TRUE(wizard.IsModal());
      EXPECT_EQ(page->getOperation()->getFileName(), image);
      EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the wizard waited on the image's folder";
    }
    checked = true;
    WizardTest::click(wizard.getCancelButton());
  }, main);
  EXPECT_TRUE(checked);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0], "„" + other + "“ kann nicht verwendet werden: Ihr Ordner hat nicht rechtzeitig geantwortet. "
                                       "Wählen Sie sie erneut, sobald er antwortet, oder wählen Sie eine andere "
                                       "Abbilddatei.");
  EXPECT_EQ(refusals[1], other + " cannot be used: its folder did not answer in time. Choose it again once it answers, "
                                 "or choose another image file.");
  EXPECT_EQ(theController->getOperationManager().getOperationCount(), 0);
}

// The folder of the last image chosen lies on a file system that stopped
// answering: Browse looks at it off the window's thread and, once the time
// has run out, opens its chooser in the user's folder, as for a folder
// that is gone; the window answers meanwhile.
TEST_F(AppLoopDisk, BrowseWhereTheLastImagesFolderDoesNotAnswerOpensInTheUsersFolder) {
  if (!LoopTest::StallingCover::missing().empty()) GTEST_SKIP() << LoopTest::StallingCover::missing();
  pick(partition);
  StalledImages stalled(folder);
  ASSERT_EQ(stalled.make(), "");
  const std::string& images = stalled.path;
  const std::string& flag = stalled.flag;
  // The cover's own top folder answers: the folder is one in it.
  theController->setPersonalString("ImagePath", images + "/taken");
  std::vector<std::string> offered;
  const WXUtils::FileSelector before = WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest& request) {
    offered.push_back(request.folder);
    return std::string();
  });
  bool browsed = false;
  throughWizard(main, QivMain::ID_BUTTON_REPAIR, [&](QivWizard& wizard) {
    WizardTest::click(wizard.getNextButton());
    ASSERT_TRUE(WizardTest::waitForPage(wizard, 1));
    auto* page = WizardTest::pageAs<QivWizardPageBackupRestore>(wizard);
    WizardTest::click(page->getBrowseButton());
    EXPECT_TRUE(offered.empty()) << "Browse waited on the folder";
    EXPECT_TRUE(page->isCheckingInput());
    browsed = GuiTest::pumpUntil([&] { return !offered.empty(); });
    EXPECT_EQ(access(flag.c_str(), F_OK), 0) << "the wizard waited on the folder";
    WizardTest::click(wizard.getCancelButton());
  });
  WXUtils::setFileSelector(before);
  EXPECT_TRUE(browsed);
  EXPECT_EQ(offered, std::vector<std::string>{theController->getUserFolder()});
}
