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
#include <wx/app.h>
#include <wx/init.h>
#include <wx/weakref.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../engine/root/FailingDisk.h"
#include "../../engine/root/ResumeAtTheLatest.h"
#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "DeviceManagerImpl.h"
#include "DiskTool.h"
#include "FileSelector.h"
#include "FileSystems.h"
#include "VolumeProbe.h"
#include "MessageWindow.h"
#include "MountInfo.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationPatternIO.h"
#include "OperationTexts.h"
#include "OperationWipe.h"
#include "QivMain.h"
#include "RawDevices.h"
#include "TranslationManager.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Whether a thread of this process waits in the kernel where no signal
// reaches it (state D): one that reads a disk that does not answer.
bool aThreadWaitsOnADevice() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool waiting = false;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + task->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which ends at the last ')'.
    const size_t end = line.rfind(')');
    waiting = waiting || (end != std::string::npos && line.compare(end, 3, ") D") == 0);
  }
  closedir(tasks);
  return waiting;
}

using ResumeAtTheLatest = LoopTest::ResumeAtTheLatest<LoopTest::FailingDisk>;

class AppFailingDisk : public testing::Test {
 protected:
  AppFailingDisk() : app(AppTest::App::withoutFixtureDisks(), AppTest::listEveryKindOfDevice) {}

  void SetUp() override {
    const std::string missing = LoopTest::FailingDisk::missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Makes the disk of 64 MiB of fill, failing where the ranges say, and
  // opens the main window over it.
  void start(const std::vector<LoopTest::FailingDisk::Range>& readErrors,
             const std::vector<LoopTest::FailingDisk::Range>& writeErrors, char fill = '\0') {
    ASSERT_EQ(disk.create(folder, 64 * kMiB, fill, readErrors, writeErrors), "");
    const std::string nodes = folder.path("dev");
    std::filesystem::create_directory(nodes);
    node = nodes + "/" + disk.path.substr(disk.path.rfind('/') + 1);
    // A node of its own: a node is never reached through a link.
    struct stat status;
    ASSERT_EQ(stat(disk.path.c_str(), &status), 0);
    ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, status.st_rdev), 0);
    QivControllerServices services;
    services.createDeviceManager = [nodes] {
      return new Devices::OSX::DeviceManagerImpl(
          "/sys", nodes, std::make_unique<Platform::MountedFileSystems>("/proc/self/mountinfo", "/sys"));
    };
    services.diskTool = &tool;
    services.rawDevices = &raw;
    QivController::setServices(services);
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }

  void TearDown() override {
    // A run that a failed test left going ends before the disks it uses go.
    if (theController != nullptr) theController->getOperationManager().cancel();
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

  // The system's disk tool and raw devices, as the program has them (the
  // raw devices here, so that a test can give their look at the loop
  // devices another time): they outlive the controller, which ends a run
  // still going, and mounts again what it took off, as it goes.
  Platform::LinuxDiskTool tool;
  Platform::LinuxRawDevices raw;
  AppTest::App app;
  TempFolder folder;
  LoopTest::FailingDisk disk;
  std::string node;
  wxWeakRef<QivMain> main;
};

// Another loop device of the test's own, listed nowhere, that does not tell
// what it is made of: its file's server holds a read of it (a thread here
// waits in the kernel for it), and with it every question about the file,
// the kernel's own question for the loop device's status among them. So
// long as it stalls, a look for what else uses a device counts it for every
// device, as one that may be made of it. The stall ends, and the read with
// it, when the object goes.
class UntoldLoopDevice {
 public:
  // "" once it stalls so, else what failed.
  std::string create() {
    const std::string failure = FDisk.create(FFolder, kMiB, '\0', {}, {});
    if (!failure.empty()) return failure;
    FDisk.stall();
    FReader = std::thread([this] {
      const int node = open(FDisk.path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
      if (node == -1) return;
      void* buffer = nullptr;
      if (posix_memalign(&buffer, 4096, 4096) == 0) {
        // Whatever it reads once the stall ends does not matter.
        [[maybe_unused]] const ssize_t read = pread(node, buffer, 4096, 0);
        free(buffer);
      }
      close(node);
    });
    if (!GuiTest::pumpUntil([] { return LoopTest::FailingDisk::isWaitedOn(); }, 60000)) return "the read is not held";
    return "";
  }
  ~UntoldLoopDevice() {
    FDisk.resume();
    if (FReader.joinable()) FReader.join();
  }

  // "loop7".
  std::string kernelName() const { return FDisk.path.substr(FDisk.path.rfind('/') + 1); }

 private:
  TempFolder FFolder;
  LoopTest::FailingDisk FDisk;
  std::thread FReader;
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

// A disk that stops answering holds the worker inside its transfer, in the
// kernel, for as long as it stalls. Cancel asks the run to stop and the
// window answers meanwhile: About opens and closing the window asks its
// question while the disk still stalls, and Cancel stays off, since the run
// is stopping. Once the disk answers, the row says the run was cancelled.
TEST_F(AppFailingDisk, CancelDuringAStallLeavesTheWindowAnsweringUntilTheDiskDoes) {
  ASSERT_NO_FATAL_FAILURE(start({}, {}));
  const std::string id = identifier();
  ASSERT_FALSE(id.empty());
  OperationManager& manager = theController->getOperationManager();
  auto* read = new OperationDiagnosticSequentialRead(id);
  read->setBlocksPerOperation(32);
  manager.addOperation(read);
  disk.stall();
  const ResumeAtTheLatest valve(disk, std::chrono::seconds(120));
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return read->getStatus().state == Running && aThreadWaitsOnADevice(); }));

  wxWindow* cancel = main->FindWindow(QivMain::ID_BUTTON_CANCEL);
  ASSERT_TRUE(GuiTest::click(cancel, [&] { return !cancel->IsEnabled(); }, 60000));
  // Seen while the disk still stalls, or not at all.
  std::vector<wxString> seen;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    if (disk.stalled()) seen.push_back(dialog->GetClassInfo()->GetClassName());
    return dynamic_cast<MessageWindow*>(dialog) != nullptr ? wxNO : wxID_CANCEL;
  });
  EXPECT_TRUE(GuiTest::click(main->FindWindow(QivMain::ID_BUTTON_ABOUT), [&] { return !seen.empty(); }, 60000));
  main->Close(false);
  EXPECT_EQ(seen, (std::vector<wxString>{"WindowAbout", "MessageWindow"}));
  EXPECT_TRUE(disk.stalled()) << "the window waited until the disk answered";
  EXPECT_EQ(read->getStatus().state, Running);
  EXPECT_FALSE(cancel->IsEnabled());
  GuiTest::saveScreenshot(main, "failing-disk-cancel-during-stall");

  disk.resume();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));
  ASSERT_TRUE(main);
  EXPECT_EQ(read->getStatus().state, Failed);
  EXPECT_EQ(read->getStatus().result, resCancelled);
  EXPECT_EQ(describeOperation(*read).status.rfind("Cancelled after ", 0), 0u) << describeOperation(*read).status;
}

// A write first looks for what else uses its device, and asks every loop
// device of the machine what it is made of; one whose backing does not
// answer keeps the look waiting for the time it has, here ten minutes. A
// Cancel while the row says so ends that wait at once: the wipe writes
// nothing, and its row, its tooltip and the report say it was cancelled
// before it started, in either language.
TEST_F(AppFailingDisk, CancelWhileTheWriteLooksForWhatElseUsesTheDeviceEndsTheLookAtOnce) {
  UntoldLoopDevice untold;
  ASSERT_EQ(untold.create(), "");
  raw.setLoopAnswerTime(10 * 60 * 1000);
  ASSERT_NO_FATAL_FAILURE(start({}, {}, 'Q'));
  const std::string id = identifier();
  ASSERT_FALSE(id.empty());
  Operation* wipe = new OperationWipe(id);
  theController->getOperationManager().addOperation(wipe);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil(
      [&] { return describeOperation(*wipe).status == "Preparing: checking what else uses the device"; }, 60000))
      << describeOperation(*wipe).status;
  wxWindow* cancel = main->FindWindow(QivMain::ID_BUTTON_CANCEL);
  ASSERT_TRUE(GuiTest::click(cancel, [&] { return !cancel->IsEnabled(); }, 60000));
  // Well before the look's own time runs out.
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000))
      << "the look went on after the cancel";
  EXPECT_EQ(wipe->getStatus().state, Failed);
  EXPECT_EQ(wipe->getStatus().result, resCancelled);
  EXPECT_EQ(readWholeFile(disk.backing), std::string(64 * kMiB, 'Q')) << "the wipe wrote";
  const struct {
    const char* language;
    std::string said;
  } cases[] = {{"en", "Cancelled before it started"}, {"de", "Abgebrochen vor dem Start"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*wipe);
    EXPECT_EQ(texts.status, c.said);
    EXPECT_EQ(texts.fullStatus, c.said);
    EXPECT_EQ(AppTest::queueToolTip(*main, 0), texts.toolTip());
    EXPECT_NE(savedReport().find("<br>" + c.said + "<br>"), std::string::npos);
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("failing-disk-cancelled-while-looking-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Nothing is known to use a device that only a loop device which did not
// tell in time what it is made of may be made of: a format of it is
// refused, writes nothing, and its row, its tooltip and the report say that
// the loop device did not tell in time what it is made of, so it may be
// made of this device, and nowhere that the device is in use, in either
// language.
TEST_F(AppFailingDisk, AWriteRefusedOnlyForALoopDeviceThatDidNotTellWhatItIsMadeOfDoesNotSayTheDeviceIsInUse) {
  UntoldLoopDevice untold;
  ASSERT_EQ(untold.create(), "");
  ASSERT_NO_FATAL_FAILURE(start({}, {}, 'Q'));
  const std::string id = identifier(Devices::dcLogical);
  ASSERT_FALSE(id.empty());
  Operation* format = new OperationFormat(id);
  theController->getOperationManager().addOperation(format);
  AppTest::pressStart(*main);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return !theController->isOperationRunning(); }, 120000));
  EXPECT_EQ(format->getStatus().state, Failed);
  EXPECT_EQ(readWholeFile(disk.backing), std::string(64 * kMiB, 'Q')) << "the format wrote";
  const std::string loop = untold.kernelName();
  const struct {
    const char* language;
    std::string refused, result, inUse;
  } cases[] = {
      {"en", "Did not run: " + loop + " did not tell in time what it is made of, so it may be made of this device",
       "<br>Result: " + loop + " did not tell in time what it is made of, so it may be made of this device", "in use"},
      {"de",
       "Nicht ausgeführt: " + loop +
           " hat nicht rechtzeitig mitgeteilt, woraus es besteht, also besteht es womöglich aus diesem Gerät",
       "<br>Ergebnis: " + loop +
           " hat nicht rechtzeitig mitgeteilt, woraus es besteht, also besteht es womöglich aus diesem Gerät",
       "benutzt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    const OperationTexts texts = describeOperation(*format);
    EXPECT_EQ(texts.status, c.refused);
    EXPECT_EQ(describeStatusInShort(*format), c.refused);
    EXPECT_EQ(texts.fullStatus, c.refused);
    EXPECT_EQ(AppTest::queueToolTip(*main, 0), texts.toolTip());
    const std::string report = savedReport();
    EXPECT_NE(report.find("<br>" + c.refused + "<br>"), std::string::npos) << report;
    EXPECT_NE(report.find(c.result), std::string::npos) << report;
    for (const std::string& text : {texts.toolTip(), report}) EXPECT_EQ(text.find(c.inUse), std::string::npos) << text;
    GuiTest::pumpFor(100);
    GuiTest::saveScreenshot(main, std::string("failing-disk-refused-for-an-untold-loop-device-") + c.language);
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

namespace {

// Failing disks of the test's own (two unless a test asks for more), each
// holding a FAT volume with its label over its whole medium, listed from
// this machine's sysfs through a folder that holds only their nodes.
class AppStallingDisks : public testing::Test {
 protected:
  AppStallingDisks() : app(AppTest::App::withoutFixtureDisks(), AppTest::listEveryKindOfDevice) {}

  void SetUp() override {
    const std::string missing = LoopTest::FailingDisk::missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (access("/sbin/mkfs.vfat", X_OK) != 0) GTEST_SKIP() << "needs mkfs.vfat";
  }
  void TearDown() override {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  // Makes the disks; the window is not open yet.
  void make(int count = 2) {
    nodes = folder.path("dev");
    std::filesystem::create_directory(nodes);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(disks[i].create(folders[i], 16 * kMiB, '\0', {}, {}), "");
      // The volume is written through the server's file, which the loop
      // device reads.
      ASSERT_EQ(system(("/sbin/mkfs.vfat -n " + std::string(kLabels[i]) + " " + disks[i].backing + " >/dev/null").c_str()), 0);
      struct stat status;
      ASSERT_EQ(stat(disks[i].path.c_str(), &status), 0);
      // A node of its own: what a volume holds is never read through a link.
      node[i] = nodes + "/" + disks[i].path.substr(disks[i].path.rfind('/') + 1);
      ASSERT_EQ(mknod(node[i].c_str(), S_IFBLK | 0600, status.st_rdev), 0);
    }
    QivControllerServices services;
    const std::string at = nodes;
    Platform::VolumeProbe* reads = &probe;
    services.createDeviceManager = [at, reads] {
      return new Devices::OSX::DeviceManagerImpl(
          "/sys", at, std::make_unique<Platform::MountedFileSystems>("/proc/self/mountinfo", "/sys"), reads);
    };
    services.diskTool = &tool;
    QivController::setServices(services);
  }
  void open() {
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }

  // The volume over the whole medium of disk i as listed now, null while
  // it is not.
  QivDevice* volume(int i) const {
    for (int k = 0; k < theController->getDeviceCount(); ++k) {
      QivDevice* device = theController->getDevice(k);
      if (device->getUniquePath() == node[i] && device->getDeviceClass() == Devices::dcLogical) return device;
    }
    return nullptr;
  }
  // What the list tells of that volume's file system: "<type> <label>".
  std::string facts(int i) const {
    QivDevice* device = volume(i);
    if (device == nullptr) return "<not listed>";
    Translation::VariableSet vars;
    device->getInfo(vars);
    return vars.get("FileSystemType") + " " + vars.get("VolumeLabel");
  }

  static constexpr int kMost = 4;
  static constexpr const char* kLabels[kMost] = {"ANSWERS", "STALLS", "STALLS2", "STALLS3"};
  // Outlives the controller's device manager, which reads through it.
  Platform::LinuxVolumeProbe probe;
  AppTest::App app;
  TempFolder folder;
  TempFolder folders[kMost];
  LoopTest::FailingDisk disks[kMost];
  Platform::LinuxDiskTool tool;
  std::string nodes;
  std::string node[kMost];
  wxWeakRef<QivMain> main;
};

// A child of this process as /proc tells of it.
struct Child {
  pid_t process;
  // Its state, that of its busiest thread: "D" one waits in the kernel,
  // where no signal reaches it; "R" one runs; "Z" all have ended and it
  // waits to be reaped. A killed child's first thread ends at once and
  // shows as a zombie, while another may still wait on a disk.
  char state;
  std::string name;
  // Its threads, by number.
  std::vector<std::string> threads;
};

// The state of a process or thread from its stat line, and its parent's
// number; the name may hold anything but ends at the line's last ')'.
bool readStat(const std::string& path, char& state, long& parent, std::string* name = nullptr) {
  std::ifstream stat(path);
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t begin = line.find('(');
  const size_t end = line.rfind(')');
  if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
  if (name != nullptr) *name = line.substr(begin + 1, end - begin - 1);
  return sscanf(line.c_str() + end + 1, " %c %ld", &state, &parent) == 2;
}

std::vector<Child> children() {
  std::vector<Child> found;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return found;
  while (dirent* process = readdir(processes)) {
    const std::string folder = std::string("/proc/") + process->d_name;
    Child child{static_cast<pid_t>(atol(process->d_name)), 0, "", {}};
    long parent = 0;
    if (!readStat(folder + "/stat", child.state, parent, &child.name) || parent != getpid()) continue;
    if (DIR* tasks = opendir((folder + "/task").c_str())) {
      while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        child.threads.push_back(task->d_name);
        char state = 0;
        if (!readStat(folder + "/task/" + task->d_name + "/stat", state, parent)) continue;
        if (state == 'D' || (state == 'R' && child.state != 'D')) child.state = state;
      }
      closedir(tasks);
    }
    found.push_back(child);
  }
  closedir(processes);
  return found;
}

// Whether a child of this process waits in the kernel, or is on its way
// there or out (running): a child that reads a disk that does not answer.
bool aChildReadsADevice() {
  for (const Child& child : children())
    if (child.state == 'D' || child.state == 'R') return true;
  return false;
}

}  // namespace

// A disk that does not answer while the list is read: the window shows and
// answers (About opens while the disk still stalls), the other disk is
// listed with what its volume holds, and the one that stalls is listed,
// from what the system tells of it, without. Once it answers, Rescan reads
// it as any other.
TEST_F(AppStallingDisks, TheListShowsWhileADiskDoesNotAnswerAndRescanReadsItOnceItDoes) {
  ASSERT_NO_FATAL_FAILURE(make());
  // Time enough for the window to answer while the list is still read,
  // however busy the machine.
  probe.setAnswerTime(30000);
  disks[1].stall();
  const ResumeAtTheLatest valve(disks[1], std::chrono::seconds(120));
  open();
  std::vector<wxString> seen;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    if (disks[1].stalled() && volume(0) == nullptr) seen.push_back(dialog->GetClassInfo()->GetClassName());
    return int(wxID_CANCEL);
  });
  EXPECT_TRUE(GuiTest::click(main->FindWindow(QivMain::ID_BUTTON_ABOUT), [&] { return !seen.empty(); }, 60000));
  EXPECT_EQ(seen, std::vector<wxString>{"WindowAbout"});
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return volume(0) != nullptr && volume(1) != nullptr; }, 60000));
  EXPECT_EQ(facts(0), "vfat ANSWERS");
  // Named by the kernel's name of its node, as a volume that holds nothing
  // known is.
  EXPECT_EQ(facts(1), " " + node[1].substr(node[1].rfind('/') + 1));
  // Nor is it said to hold nothing, which would be false: the list and the
  // details say that what it holds is not known, and why.
  const struct {
    const char* language;
    std::string disk, formatted, space;
  } said[] = {
      {"en", " · contents not known: it did not answer in time",
       "Formatted: not known, it did not answer in time", "Used and free: not known, it did not answer in time"},
      {"de", " · Inhalt nicht bekannt: es antwortete nicht rechtzeitig",
       "Formatiert: nicht bekannt, es antwortete nicht rechtzeitig",
       "Belegt und frei: nicht bekannt, es antwortete nicht rechtzeitig"},
  };
  for (const auto& c : said) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(c.language));
    Translation::VariableSet vars;
    volume(1)->getInfo(vars);
    const std::string details = theController->translate("WindowMain.LogicalDeviceInfoLine2", vars);
    EXPECT_NE(details.find(c.formatted), std::string::npos) << details;
    EXPECT_EQ(theController->translate("WindowMain.LogicalDeviceInfoLine4", vars), c.space);
    for (int k = 0; k < theController->getDeviceCount(); ++k) {
      QivDevice* device = theController->getDevice(k);
      if (device->getUniquePath() != node[1] || device->getDeviceClass() == Devices::dcLogical) continue;
      Translation::VariableSet diskVars;
      device->getInfo(diskVars);
      EXPECT_EQ(theController->translate("WindowMain.PhysicalDeviceLine3", diskVars),
                node[1].substr(node[1].rfind('/') + 1) + c.disk);
    }
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  EXPECT_TRUE(disks[1].stalled()) << "the list waited until the disk answered";
  ASSERT_TRUE(AppTest::selectDevice(*main, volume(1)->getIdentifier()));
  GuiTest::saveScreenshot(main, "stalling-disk-listed");

  disks[1].resume();
  // The child the list gave up on lets the disk go once it has answered.
  ASSERT_TRUE(GuiTest::pumpUntil([] { return !aChildReadsADevice(); }, 60000));
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return facts(1) == "vfat STALLS"; }, 60000)) << facts(1);
  Translation::VariableSet vars;
  volume(1)->getInfo(vars);
  EXPECT_EQ(vars.get("Formatted"), "true");
  EXPECT_EQ(facts(0), "vfat ANSWERS");
}

// Disks that do not answer cost one answer time together, however many
// they are (a failing hub stalls several at once): the list is whole
// within that time and the scan's own, the disk that answers with what its
// volume holds, the others without. One after another, three would take
// three times as long.
TEST_F(AppStallingDisks, DisksThatDoNotAnswerCostOneAnswerTimeTogether) {
  ASSERT_NO_FATAL_FAILURE(make(4));
  // Long enough for a busy machine to read the volume that answers.
  const int time = 5000;
  probe.setAnswerTime(time);
  std::vector<std::unique_ptr<ResumeAtTheLatest>> valves;
  for (int i = 1; i < 4; ++i) {
    disks[i].stall();
    valves.emplace_back(new ResumeAtTheLatest(disks[i], std::chrono::seconds(120)));
  }
  const auto opened = std::chrono::steady_clock::now();
  open();
  ASSERT_TRUE(GuiTest::pumpUntil(
      [&] {
        for (int i = 0; i < 4; ++i) {
          if (volume(i) == nullptr) return false;
        }
        return true;
      },
      60000));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count(),
            2 * time);
  EXPECT_EQ(facts(0), "vfat ANSWERS");
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(facts(i), " " + node[i].substr(node[i].rfind('/') + 1)) << i;
    disks[i].resume();
  }
  ASSERT_TRUE(GuiTest::pumpUntil([] { return !aChildReadsADevice(); }, 60000));
}

namespace {

// Names the disks the test made, for its child that runs the program: the
// folder of their nodes, then for each disk its loop device, its stall
// flag and its node, a line each.
constexpr const char* kTheParentsDisks = "QIV_TEST_PARENTS_STALLING_DISKS";

// Longer than a test may run (ctest stops one after ten minutes).
constexpr int kLongerThanTheTest = 15 * 60 * 1000;

// Whether a child of this process waits in the kernel with the node open:
// one that reads that disk while it does not answer.
bool aChildWaitsOn(const std::string& node) {
  for (const Child& child : children()) {
    if (child.state != 'D') continue;
    // Through each thread: the first one's may have ended.
    for (const std::string& thread : child.threads) {
      const std::string descriptors = "/proc/" + std::to_string(child.process) + "/task/" + thread + "/fd";
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == node) return true;
      }
    }
  }
  return false;
}

// Reaps the children of this process that run this program (what asked a
// disk for a program that has ended comes here, this process being their
// subreaper) once they have ended; true when none is left.
bool noAskerIsLeft() {
  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  bool left = false;
  for (const Child& child : children()) {
    if (child.name != self) continue;
    if (child.state == 'Z')
      waitpid(child.process, nullptr, 0);
    else
      left = true;
  }
  return !left;
}

// Ends this process as the program ends once its controller has gone: the
// toolkit ends, then the process, through exit and its handlers, so that
// what the controller's end left broken meets everything that frees memory
// after it.
[[noreturn]] void endAsTheProgramDoes(int status) {
  fflush(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  exit(status);
}

}  // namespace

// The program ends well, with status 0, when its window is closed while a
// rescan's child still waits on a disk that does not answer: a disk the
// first list had given up on while it stalled, and a rescan had read once
// it answered again. The program runs in a child process and ends there as
// it ends, its device manager with the probe it made for itself going with
// the controller after the window. The disks are this process's: however
// the child ends, the stall is lifted here, and whatever asked the disk for
// it ends and is reaped here.
TEST_F(AppStallingDisks, ClosingTheWindowWhileARescanWaitsOnADiskGivenUpOnBeforeEndsTheProgramWell) {
  const char* parents = getenv(kTheParentsDisks);
  // The child's folders, made in one of this process's: they go with the
  // test whichever way the child ends.
  std::unique_ptr<TempFolder> childsFolders;
  const char* temporary = getenv("TMPDIR");
  const std::optional<std::string> hadTemporary =
      temporary != nullptr ? std::optional<std::string>(temporary) : std::nullopt;
  if (parents != nullptr) {
    // The child runs the test again from its start: it takes its parent's
    // disks.
    std::istringstream lines(parents);
    std::getline(lines, nodes);
    for (int i = 0; i < 2; ++i) {
      std::string loop, flag;
      std::getline(lines, loop);
      std::getline(lines, flag);
      std::getline(lines, node[i]);
      disks[i].adopt(loop, flag);
    }
  } else {
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string described = nodes + "\n";
    for (int i = 0; i < 2; ++i) described += disks[i].path + "\n" + disks[i].stallFlag() + "\n" + node[i] + "\n";
    setenv(kTheParentsDisks, described.c_str(), 1);
    childsFolders = std::make_unique<TempFolder>();
    setenv("TMPDIR", childsFolders->path().c_str(), 1);
  }

  // The program's steps; 0 when each did what it should.
  const auto steps = [&]() -> int {
    // No probe given: the manager makes its own, as the program's does,
    // and it goes with the manager when the controller ends.
    Devices::OSX::DeviceManagerImpl* manager = nullptr;
    QivControllerServices services;
    const std::string at = nodes;
    services.createDeviceManager = [at, &manager] {
      manager = new Devices::OSX::DeviceManagerImpl(
          "/sys", at, std::make_unique<Platform::MountedFileSystems>("/proc/self/mountinfo", "/sys"));
      return manager;
    };
    services.diskTool = &tool;
    QivController::setServices(services);
    app.start();
    CHILD_CHECK(manager != nullptr);
    auto* itsProbe = dynamic_cast<Platform::LinuxVolumeProbe*>(&manager->getVolumeProbe());
    CHILD_CHECK(itsProbe != nullptr);
    // The first list soon gives up on the disk that stalls. The disk's
    // maker holds its loop device open, so the kernel keeps what was read
    // of it: that is dropped before each stall, and the disk is asked as
    // when nothing holds it.
    itsProbe->setAnswerTime(1000);
    CHILD_CHECK(disks[1].dropCache());
    disks[1].stall();
    main = new QivMain(nullptr);
    main->Show();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return volume(0) != nullptr && volume(1) != nullptr; }, 60000));
    CHILD_CHECK(facts(1) == " " + node[1].substr(node[1].rfind('/') + 1));

    // From now on a volume has longer to answer than the test runs: the
    // window closes while the last rescan still asks, however busy the
    // machine.
    itsProbe->setAnswerTime(kLongerThanTheTest);
    disks[1].resume();
    CHILD_CHECK(GuiTest::pumpUntil([] { return !aChildReadsADevice(); }, 60000));
    CHILD_CHECK(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
    CHILD_CHECK(GuiTest::pumpUntil([&] { return facts(1) == "vfat STALLS"; }, 60000));
    CHILD_CHECK(GuiTest::pumpUntil([] { return !aChildReadsADevice(); }, 60000));

    CHILD_CHECK(disks[1].dropCache());
    disks[1].stall();
    wxWindow* rescan = main->FindWindow(QivMain::ID_BUTTON_RESCAN);
    CHILD_CHECK(rescan != nullptr && GuiTest::pumpUntil([&] { return rescan->IsEnabled(); }));
    WizardTest::click(rescan);
    // Its child waits in the kernel for the disk.
    CHILD_CHECK(GuiTest::pumpUntil([&] { return aChildWaitsOn(node[1]); }, 60000));
    CHILD_CHECK(main->isRescanning());
    // As the window's close box does.
    main->Close();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return !main; }));
    // The program's end after its window's: the controller goes, the
    // device manager and its probe with it.
    app.stop();
    // The rescan still asked when it went: the disk had not answered.
    CHILD_CHECK(disks[1].stalled());
    return 0;
  };
  const auto inTheChild = [&]() -> int {
    int status = 0;
    {
      // Lifts the stall after a long while should the steps never do it:
      // a program that waits on the disk fails the test instead of holding
      // it until ctest stops it.
      const ResumeAtTheLatest valve(disks[1], std::chrono::seconds(300));
      status = steps();
      // What a step that failed left open.
      if (main) main->Destroy();
      GuiTest::pumpUntil([&] { return !main; });
      app.stop();
      disks[1].resume();
    }
    // Whatever asked the disk for the program lets it go.
    if (!GuiTest::pumpUntil([] { return !aChildReadsADevice(); }, 60000)) {
      fprintf(stderr, "a child still reads a disk\n");
      status = 1;
    }
    return status;
  };
  EXPECT_EXIT(endAsTheProgramDoes(inTheChild()), ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
  unsetenv(kTheParentsDisks);
  if (hadTemporary)
    setenv("TMPDIR", hadTemporary->c_str(), 1);
  else
    unsetenv("TMPDIR");
  disks[1].resume();
  EXPECT_TRUE(GuiTest::pumpUntil(noAskerIsLeft, 60000)) << "what asked the disk for the program is left";
}
