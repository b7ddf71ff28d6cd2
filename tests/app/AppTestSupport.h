#pragma once

// The application under test: a real QivController on the bundled data over
// fixture devices, inside the toolkit that the gui test main has started.
//
// How to use it (every test of tests/app starts here):
//
//   TEST(MyWindow, Something) {
//     AppTest::App app;                       // folders, fixture disks, data
//     QivController* controller = app.start();  // theController is set now
//     controller->updateDevices();            // lists the fixture disks
//     QivDevice* disk = app.disk("sda");      // a model by kernel name
//     ...                                     // build your window, drive it
//   }                                         // window, controller, folders go
//
// - The customisation is the build's Qiv.OEM; pass App an edit function to
//   change values for one test (AppTest::setValue, removeValue, removeGroup).
//   The splash is off unless the test turns it on (App::Options), and the
//   single-instance rule is off (test programs run side by side).
// - Translations and help pages are data/lng and data/help of the source
//   tree, the program's icon is data/qiv.svg.
// - HOME is a temporary folder for the life of the App (the user
//   configuration lands in <home>/.config/qiv/config.xml); the previous HOME
//   comes back afterwards.
// - The fixture devices: a sysfs tree, a mount table and regular files as
//   device nodes in a temporary folder (FixtureDevices). The default set
//   (App::Options::defaultDisks) is a SATA disk sda (sda1, sda2), a USB stick
//   sdb (sdb1, mounted at /media/stick), an optical drive sr0 and an SD card
//   mmcblk0 (mmcblk0p1). What a volume holds (its file system's type, label
//   and UUID) comes from a fixture probe: FixtureDevices::format. Operations
//   really run on the node files; the disk
//   tool and the raw-device access are the recording doubles
//   (app.diskTool(), app.rawDevices()), so nothing on the host is unmounted,
//   formatted or opened.
// - Documents and links the program opens are recorded, not opened
//   (app.opened()).
// - Modal dialogs: answer them with GuiTest::ModalAnswer (GuiTest.h). Start
//   with writes in the queue asks first: AppTest::pressStart answers it.
// - A controller is one per process. Several Apps one after another in one
//   test program are fine; a test that expects the program to end (a fatal
//   error, a bad customisation) runs in a child: EXPECT_EXIT with the
//   "threadsafe" death-test style the gui test main sets.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../src/ControllerHarness.h"
#include "../src/FileTestSupport.h"
#include "DeviceManagerImpl.h"
#include "DiskTool.h"
#include "File.h"
#include "FileSelector.h"
#include "FileSystems.h"
#include "FixtureVolumeProbe.h"
#include "GuiTest.h"
#include "Group.h"
#include "Process.h"
#include "QivController.h"
#include "QivDevice.h"
#include "QivMain.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "VolumeProbe.h"
#include "WizardTestSupport.h"

#ifndef QIV_OEM_FILE
#error "app tests need QIV_OEM_FILE (the build's compiled customisation)"
#endif
#ifndef QIV_DATA_FOLDER
#error "app tests need QIV_DATA_FOLDER (the source tree's data folder)"
#endif

namespace AppTest {

// ---------------------------------------------------------------- customisation edits

// Replaces (or adds) the value at the path, making the groups on the way.
inline void setValue(OEM::OEMData& data, const std::string& path, const OEM::Variant& value) {
  const size_t slash = path.rfind('/');
  const std::string groupPath = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  OEM::Group* group = &data.getRoot();
  if (!groupPath.empty()) {
    if (!group->hasGroup(groupPath)) {
      ControllerTest::setOEM(data, path, value);
      return;
    }
    group = group->group(groupPath);
  }
  while (group->indexOfValue(name) >= 0) group->removeValue(name);
  group->addValue(name, value, "");
}

// Removes the value (every value of that name) at the path; nothing when the
// group does not exist.
inline void removeValue(OEM::OEMData& data, const std::string& path) {
  const size_t slash = path.rfind('/');
  OEM::Group* group = &data.getRoot();
  if (slash != std::string::npos) {
    if (!group->hasGroup(path.substr(0, slash))) return;
    group = group->group(path.substr(0, slash));
  }
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  while (group->indexOfValue(name) >= 0) group->removeValue(name);
}

// Removes the group at the path; nothing when it does not exist.
inline void removeGroup(OEM::OEMData& data, const std::string& path) {
  const size_t slash = path.rfind('/');
  if (!data.getRoot().hasGroup(path)) return;
  OEM::Group* parent = slash == std::string::npos ? &data.getRoot()
                                                  : data.getRoot().group(path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  while (parent->indexOfGroup(name) >= 0) parent->removeGroup(name);
}

// Lists devices of every kind, the loop disks of root tests among them,
// which a product's customisation hides.
inline void listEveryKindOfDevice(OEM::OEMData& data) {
  for (const char* kind : {"Physical", "Logical"}) {
    for (const char* type : {"Unknown", "FixedDisk", "RemovableDisk", "CDDVD", "Floppy", "Other"})
      setValue(data, std::string("Settings/Devices/Include") + kind + type, OEM::Variant(true));
  }
}

// ---------------------------------------------------------------- fixture devices

// One disk of the fixture tree.
struct DiskSpec {
  enum Bus { SATA, USB, MMC, Loop };
  std::string name;  // kernel name: "sda", "sr0", "mmcblk0", "loop2"
  Bus bus = SATA;
  uint64_t sectors = 4096;  // 512-byte sectors of the whole disk
  bool removable = false;
  bool optical = false;
  std::vector<uint64_t> partitions;  // sectors of each partition, in order
  std::string model = "Fixture Disk";
};

// A manager over a fixture tree that tells the test of each rescan first.
class WatchedDeviceManager : public Devices::OSX::DeviceManagerImpl {
 public:
  WatchedDeviceManager(const std::string& sysRoot, const std::string& devRoot,
                       std::unique_ptr<Platform::FileSystemList> fileSystems,
                       Platform::VolumeProbe* probe, const std::function<void()>& onRescan)
      : DeviceManagerImpl(sysRoot, devRoot, std::move(fileSystems), probe), FOnRescan(onRescan) {}

  int rescanDevices() override {
    if (FOnRescan) FOnRescan();
    return DeviceManagerImpl::rescanDevices();
  }

 private:
  const std::function<void()>& FOnRescan;
};

// A sysfs tree, a mount table and regular files as device nodes, in a folder
// of its own; devices can be added and removed between rescans.
class FixtureDevices {
 public:
  explicit FixtureDevices(const std::string& root) : FRoot(root) {
    std::filesystem::create_directories(sysRoot() + "/block");
    std::filesystem::create_directories(sysRoot() + "/dev/block");
    std::filesystem::create_directories(devRoot());
    writeWholeFile(mountInfo(), "");
  }

  std::string sysRoot() const { return FRoot + "/sys"; }
  std::string devRoot() const { return FRoot + "/dev"; }
  std::string mountInfo() const { return FRoot + "/mountinfo"; }
  // The regular file standing in for the device node of a kernel name.
  std::string node(const std::string& name) const { return devRoot() + "/" + name; }

  // The kernel name of a disk's partition number (1-based).
  static std::string partitionName(const std::string& disk, int number) {
    const bool digit = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
    return disk + (digit ? "p" : "") + std::to_string(number);
  }

  // The serial number as the kernel would show it; none when empty.
  void addDisk(const DiskSpec& disk, const std::string& serial = "") {
    const int index = FNextIndex++;
    const std::string n = std::to_string(index);
    std::string folder;
    switch (disk.bus) {
      case DiskSpec::SATA:
        folder = "/devices/pci0000:00/0000:00:17.0/ata" + n + "/host" + n + "/target" + n +
                 ":0:0/" + n + ":0:0:0/block/" + disk.name;
        break;
      case DiskSpec::USB: {
        const std::string port = "/devices/pci0000:00/0000:00:14.0/usb2/2-" + n;
        std::filesystem::create_directories(sysRoot() + port);
        writeWholeFile(sysRoot() + port + "/idVendor", "0781\n");
        writeWholeFile(sysRoot() + port + "/idProduct", "5581\n");
        folder = port + "/2-" + n + ":1.0/host" + n + "/target" + n + ":0:0/" + n + ":0:0:0/block/" +
                 disk.name;
        break;
      }
      case DiskSpec::MMC:
        folder = "/devices/platform/soc/mmc_host/mmc" + n + "/mmc" + n + ":aaaa/block/" + disk.name;
        break;
      // The kernel's loop devices hang off no bus.
      case DiskSpec::Loop:
        folder = "/devices/virtual/block/" + disk.name;
        break;
    }
    const std::string full = sysRoot() + folder;
    std::filesystem::create_directories(full + "/queue");
    writeWholeFile(full + "/queue/logical_block_size", "512\n");
    writeWholeFile(full + "/removable", disk.removable ? "1\n" : "0\n");
    // A loop device has no hardware behind it, nor its model.
    if (disk.bus != DiskSpec::Loop) {
      std::filesystem::create_directories(full + "/device");
      writeWholeFile(full + "/device/" + std::string(disk.bus == DiskSpec::MMC ? "name" : "model"),
                     disk.model + "\n");
      if (disk.bus != DiskSpec::MMC) writeWholeFile(full + "/device/vendor", "Fixture\n");
      if (!serial.empty()) writeWholeFile(full + "/device/serial", serial + "\n");
      writeWholeFile(full + "/device/type", disk.optical ? "5\n" : "0\n");
    }
    const int major = 8 + index;
    writeDevice(full, disk.name, "disk", disk.sectors, major, 0);
    for (size_t i = 0; i < disk.partitions.size(); ++i) {
      const std::string part = partitionName(disk.name, static_cast<int>(i) + 1);
      std::filesystem::create_directories(full + "/" + part);
      writeWholeFile(full + "/" + part + "/partition", std::to_string(i + 1) + "\n");
      writeDevice(full + "/" + part, part, "partition", disk.partitions[i], major,
                  static_cast<int>(i) + 1);
    }
    std::filesystem::create_symlink(".." + folder, sysRoot() + "/block/" + disk.name);
  }

  // The disk is pulled: gone from the tree at the next rescan.
  void removeDisk(const std::string& name) {
    std::filesystem::remove(sysRoot() + "/block/" + name);
  }

  // The disk's medium takes another size (another card in the reader, a
  // loop device set to the new size of its file): its node now, the list
  // at the next rescan.
  void resize(const std::string& name, uint64_t sectors) {
    writeWholeFile(sysRoot() + "/block/" + name + "/size", std::to_string(sectors) + "\n");
    std::filesystem::resize_file(node(name), sectors * 512);
  }

  // The partition starts at the sector of its disk from now on (a partition
  // table written anew moved it, its size kept): in the tree, for the list
  // at the next rescan. What its node answers is the raw devices'.
  void move(const std::string& name, uint64_t startSector) {
    auto folder = FFolders.find(name);
    ASSERT_NE(folder, FFolders.end()) << name;
    writeWholeFile(folder->second + "/start", std::to_string(startSector) + "\n");
  }

  // The volume is mounted at the path (for the mount table only).
  void mount(const std::string& name, const std::string& mountPoint) {
    auto number = FNumbers.find(name);
    ASSERT_NE(number, FNumbers.end()) << name;
    // Written as the kernel writes it: a blank, tab, line feed or
    // backslash as its octal escape.
    std::string escaped;
    for (const char c : mountPoint) {
      static const char kOctal[] = "01234567";
      if (c != ' ' && c != '\t' && c != '\n' && c != '\\') {
        escaped += c;
        continue;
      }
      escaped += {'\\', kOctal[(c >> 6) & 7], kOctal[(c >> 3) & 7], kOctal[c & 7]};
    }
    std::string table = readWholeFile(mountInfo());
    table += std::to_string(100 + FMountCount++) + " 1 " + number->second + " / " + escaped +
             " rw,relatime - vfat /dev/" + name + " rw\n";
    writeWholeFile(mountInfo(), table);
  }

  // What the volume holds from now on, as its signature would tell; an
  // empty type wipes it.
  void format(const std::string& name, const std::string& type, const std::string& label = "",
              const std::string& uuid = "") {
    if (type.empty())
      FProbe.removeVolume(node(name));
    else
      FProbe.setVolume(node(name), {type, label, uuid});
  }
  // What the volume holds from now on as the probe tells it: a partition
  // table, or why what it holds is not known (identity without a type).
  void tell(const std::string& name, const Platform::VolumeIdentity& identity) {
    FProbe.setVolume(node(name), identity);
  }
  // Called at the start of every rescan from now on, by managers made
  // before or after.
  void onRescan(const std::function<void()>& call) { FOnRescan = call; }

  // The system swaps to the volume from now on.
  void swapTo(const std::string& name) {
    auto number = FNumbers.find(name);
    ASSERT_NE(number, FNumbers.end()) << name;
    const size_t colon = number->second.find(':');
    FProbe.setSwapInUse(makedev(std::stoi(number->second.substr(0, colon)),
                                std::stoi(number->second.substr(colon + 1))));
  }

  // From now on the system swaps to an area whose device is not known too
  // (a file on a file system the mount table does not list).
  void swapUnplaced() { FProbe.setSwapUnplaced(); }

  // The volume is mounted in another mount namespace from now on, that of
  // the process.
  void mountElsewhere(const std::string& name, const Platform::DeviceOpener& process) {
    auto number = FNumbers.find(name);
    ASSERT_NE(number, FNumbers.end()) << name;
    const size_t colon = number->second.find(':');
    FProbe.setMountedElsewhere(makedev(std::stoi(number->second.substr(0, colon)),
                                       std::stoi(number->second.substr(colon + 1))),
                               process);
  }

  // A manager over the tree; every mounted file system reports 1000 blocks
  // of 4096 bytes, 300 free.
  Devices::DeviceManager* createManager() {
    Devices::OSX::FileSystemFigures figures;
    figures.blockSize = figures.ioSize = 4096;
    figures.blocks = 1000;
    figures.freeBlocks = 300;
    figures.availableBlocks = 200;
    FProbe.setFigures(figures);
    return new WatchedDeviceManager(sysRoot(), devRoot(),
                                    std::make_unique<Platform::MountedFileSystems>(mountInfo(), sysRoot()),
                                    &FProbe, FOnRescan);
  }

  // The default set: a fixed SATA disk with two partitions, a USB stick with
  // one (mounted), an optical drive without partitions and an SD card.
  void addDefaultDisks() {
    addDisk({"sda", DiskSpec::SATA, 8192, false, false, {4096, 2048}, "Fixture SSD"});
    addDisk({"sdb", DiskSpec::USB, 4096, true, false, {4000}, "Fixture Stick"});
    addDisk({"sr0", DiskSpec::SATA, 2048, true, true, {}, "Fixture DVD"});
    addDisk({"mmcblk0", DiskSpec::MMC, 2048, true, false, {2000}, "SD16G"});
    mount("sdb1", "/media/stick");
  }

 private:
  void writeDevice(const std::string& folder, const std::string& name, const char* type,
                   uint64_t sectors, int major, int minor) {
    writeWholeFile(folder + "/size", std::to_string(sectors) + "\n");
    writeWholeFile(folder + "/ro", "0\n");
    writeWholeFile(folder + "/uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=" +
                                           std::to_string(minor) + "\nDEVNAME=" + name +
                                           "\nDEVTYPE=" + type + "\n");
    const std::string number = std::to_string(major) + ":" + std::to_string(minor);
    std::filesystem::create_directories(sysRoot() + "/dev/block/" + number);
    writeWholeFile(sysRoot() + "/dev/block/" + number + "/uevent", "DEVNAME=" + name + "\n");
    FNumbers[name] = number;
    FFolders[name] = folder;
    // A sparse file of the device's size stands in for its node.
    writeWholeFile(node(name), "");
    std::filesystem::resize_file(node(name), sectors * 512);
  }

  std::string FRoot;
  int FNextIndex = 0;
  int FMountCount = 0;
  std::map<std::string, std::string> FNumbers;
  std::map<std::string, std::string> FFolders;
  Platform::FixtureVolumeProbe FProbe;
  std::function<void()> FOnRescan;
};

// ---------------------------------------------------------------- the application

// Records the documents and links the program asks to open.
class RecordingOpener : public Utils::DocumentOpener {
 public:
  bool open(const std::string& file, const std::string&) override {
    opened.push_back(file);
    return true;
  }
  std::vector<std::string> opened;
};

class App {
 public:
  struct Options {
    bool defaultDisks = true;
    bool splash = false;
    // Whether the program runs with administrator rights already; without
    // them it restarts itself through the privilege helper the
    // customisation names (Settings/OSXSUDO, beside bin/qiv).
    bool privileged = true;
  };
  // No fixture disks: a root test lists the machine's own devices.
  static Options withoutFixtureDisks() {
    Options options;
    options.defaultDisks = false;
    return options;
  }

  explicit App(const std::function<void(OEM::OEMData&)>& edit = nullptr)
      : App(Options(), edit) {}

  App(const Options& options, const std::function<void(OEM::OEMData&)>& edit)
      : FDevices(FFolder.path("devices")) {
    for (const char* name : {"bin", "res", "home", "work"})
      std::filesystem::create_directories(FFolder.path(name));
    writeCustomisation(options, edit);
    std::filesystem::create_directory_symlink(QIV_DATA_FOLDER "/lng", FFolder.path("res/lng"));
    std::filesystem::create_directory_symlink(QIV_DATA_FOLDER "/help", FFolder.path("res/help"));
    if (options.defaultDisks) FDevices.addDefaultDisks();

    FSystem.executable = FFolder.path("bin/qiv");
    FSystem.installedResources = FFolder.path("res");
    FSystem.installedIcon = QIV_DATA_FOLDER "/qiv.svg";
    FSystem.privileged = options.privileged;
    FSystem.identifier = "org.qiv.Qiv";
    FSystem.version = "1.00.0";
    Application::setSystemServices(&FSystem);

    const char* home = getenv("HOME");
    FHadHome = home != nullptr;
    if (FHadHome) FOldHome = home;
    setenv("HOME", FFolder.path("home").c_str(), 1);
    char folder[4096];
    if (getcwd(folder, sizeof(folder)) != nullptr) FOldFolder = folder;
    EXPECT_EQ(chdir(FFolder.path("work").c_str()), 0);

    QivControllerServices services;
    FixtureDevices* devices = &FDevices;
    services.createDeviceManager = [devices] { return devices->createManager(); };
    services.diskTool = &FDiskTool;
    services.rawDevices = &FRawDevices;
    QivController::setServices(services);
  }

  ~App() {
    stop();
    QivController::setServices(QivControllerServices());
    Application::setSystemServices(nullptr);
    if (FHadHome)
      setenv("HOME", FOldHome.c_str(), 1);
    else
      unsetenv("HOME");
    if (!FOldFolder.empty() && chdir(FOldFolder.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the controller (the program's start-up up to the main window);
  // theController points at it until stop.
  QivController* start() {
    FController.reset(new QivController);
    Utils::setDocumentOpener(&FOpener);
    return FController.get();
  }

  // Deletes the controller as the program's end does: the user
  // configuration is written, a running batch is cancelled first.
  void stop() {
    if (!FController) return;
    FController.reset();
    // The controller routed the toolkit's log into its own; tests write it
    // to standard error again.
    delete wxLog::SetActiveTarget(new wxLogStderr);
  }

  QivController* controller() const { return FController.get(); }
  FixtureDevices& devices() { return FDevices; }
  Platform::RecordingDiskTool& diskTool() { return FDiskTool; }
  Platform::RecordingRawDevices& rawDevices() { return FRawDevices; }
  const std::vector<std::string>& opened() const { return FOpener.opened; }

  // A folder of the run: "home", "res", "work", "bin".
  std::string path(const std::string& name) const { return FFolder.path(name); }
  std::string configFile() const { return FFolder.path("home/.config/qiv/config.xml"); }

  // The listed view model whose device node is the kernel name, or null.
  QivDevice* disk(const std::string& kernelName) const {
    if (!FController) return nullptr;
    const std::string node = FDevices.node(kernelName);
    for (int i = 0; i < FController->getDeviceCount(); ++i) {
      QivDevice* device = FController->getDevice(i);
      if (device->getUniquePath() == node) return device;
    }
    return nullptr;
  }

  // The kernel names of the listed devices in row order.
  std::vector<std::string> rows() const {
    std::vector<std::string> names;
    for (int i = 0; FController && i < FController->getDeviceCount(); ++i) {
      const std::string path = FController->getDevice(i)->getUniquePath();
      names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
  }

 private:
  void writeCustomisation(const Options& options,
                          const std::function<void(OEM::OEMData&)>& edit) {
    OEM::OEMData data;
    {
      Files::File bundled(QIV_OEM_FILE);
      ASSERT_TRUE(bundled.open(false)) << QIV_OEM_FILE;
      ASSERT_TRUE(data.load(bundled)) << QIV_OEM_FILE;
    }
    setValue(data, "UI/Config/Splash/Enabled", OEM::Variant(options.splash));
    // Test programs run side by side: with the single-instance rule every
    // one but the first would take itself for a second start and end.
    removeValue(data, "Settings/SingleInstanceID");
    if (edit) edit(data);
    Files::File file(FFolder.path("res/Qiv.OEM"));
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(data.save(file));
    file.close();
  }

  TempFolder FFolder;
  FixtureDevices FDevices;
  ControllerTest::FakeSystem FSystem;
  Platform::RecordingDiskTool FDiskTool;
  Platform::RecordingRawDevices FRawDevices;
  RecordingOpener FOpener;
  std::unique_ptr<QivController> FController;
  std::string FOldHome;
  bool FHadHome = false;
  std::string FOldFolder;
};

// ---------------------------------------------------------------- operation texts

// What a format whose tool failed saying `said` shows in a language: its
// row, the row too narrow for it all, and its whole status, whose time
// untimed() writes as "m:ss".
struct ToolSaidTexts {
  const char* language;
  std::string row, inShort, full;
};
inline std::vector<ToolSaidTexts> toolSaidTexts(const std::string& said) {
  return {{"en", "Failed: the format tool said: “" + said + "”", "Failed: “" + said + "”",
           "Failed after m:ss: the format tool said: “" + said + "”"},
          {"de", "Fehlgeschlagen: das Formatierprogramm meldete: „" + said + "“", "Fehlgeschlagen: „" + said + "“",
           "Fehlgeschlagen nach m:ss: das Formatierprogramm meldete: „" + said + "“"}};
}

// The text with an operation's time, however long it took, as "m:ss".
inline std::string untimed(const std::string& text) {
  return std::regex_replace(text, std::regex("(after|nach) \\d+:\\d\\d"), "$1 m:ss");
}

// ---------------------------------------------------------------- the main window

// Selects the device's row in the main window's list as a click on it does
// (the select event first, then the row selection), once a row shows it;
// answers whether the window's selection followed.
inline bool selectDevice(QivMain& main, const std::string& identifier) {
  auto* grid = dynamic_cast<wxGrid*>(main.FindWindow(QivMain::ID_GRID_DEVICES));
  if (grid == nullptr) return false;
  int shown = -1;
  GuiTest::pumpUntil([&] {
    for (int row = 0; row < grid->GetNumberRows() && shown < 0; ++row)
      if (grid->GetCellValue(row, 0).utf8_string() == identifier) shown = row;
    return shown >= 0;
  });
  if (shown < 0) return false;
  wxGridEvent event(grid->GetId(), wxEVT_GRID_SELECT_CELL, grid, shown, 0);
  grid->GetEventHandler()->ProcessEvent(event);
  grid->SelectRow(shown);
  return GuiTest::pumpUntil([&] { return main.getSelectedDevice() == identifier; });
}

// The tooltip of a list once the pointer has moved over the middle of the
// row.
inline std::string gridToolTip(wxGrid* grid, int row) {
  if (grid == nullptr || row < 0 || row >= grid->GetNumberRows()) return std::string();
  wxWindow* cells = grid->GetGridWindow();
  const wxRect cell = grid->CellToRect(row, 0);
  wxMouseEvent motion(wxEVT_MOTION);
  motion.SetEventObject(cells);
  motion.SetPosition(grid->CalcScrolledPosition(cell.GetPosition()) +
                     wxPoint(cell.GetWidth() / 2, cell.GetHeight() / 2));
  cells->GetEventHandler()->ProcessEvent(motion);
  return cells->GetToolTipText().utf8_string();
}

// The tooltip of the main window's queue over the row.
inline std::string queueToolTip(QivMain& main, int row) {
  return gridToolTip(dynamic_cast<wxGrid*>(main.FindWindow(QivMain::ID_GRID_OPERATIONS)), row);
}

// A text as it reads, whatever the window's wrapping: every run of white
// space one blank.
inline std::string collapseBlanks(const wxString& text) {
  std::string result;
  for (char c : text.utf8_string()) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (result.empty() || result.back() == ' ')) continue;
    result += blank ? ' ' : c;
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

// What a message window asked, as the user read it.
struct Question {
  bool asked = false;
  std::string caption;
  std::string message;  // blanks collapsed (collapseBlanks)
};

inline Question questionIn(wxDialog* dialog) {
  Question seen;
  seen.asked = true;
  seen.caption = dialog->GetTitle().utf8_string();
  if (auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(wxID_STATIC)))
    seen.message = collapseBlanks(text->GetLabelText());
  return seen;
}

// Presses the main window's Start as a click does, once it is enabled, and
// answers the question Start asks first when the queue holds writes (wxYES
// or wxNO); answers what was asked.
// Presses Start and answers its question; with a name, the question is
// shown for real and saved as a screenshot first.
inline Question pressStart(QivMain& main, int answer = wxYES, const std::string& screenshot = "") {
  Question seen;
  GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
    seen = questionIn(dialog);
    return GuiTest::answerAfterScreenshot(dialog, answer, screenshot);
  });
  wxWindow* button = main.FindWindow(QivMain::ID_BUTTON_START);
  if (button == nullptr || !GuiTest::pumpUntil([&] { return button->IsEnabled(); })) {
    ADD_FAILURE() << "Start stays disabled";
    return seen;
  }
  wxCommandEvent event(wxEVT_BUTTON, QivMain::ID_BUTTON_START);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
  // The question follows Start's check of the devices, which a child makes.
  if (!GuiTest::pumpUntil([&] { return !main.isCheckingBeforeStart(); })) ADD_FAILURE() << "Start's check never ended";
  return seen;
}

// ---------------------------------------------------------------- the Report window

// Opens the Report window with the main window's Report button, hands it to
// `look` once it shows, saves the report as `file` (the file chooser answers
// with it) and closes the window; answers what the file holds then, "" when
// nothing was saved.
inline std::string saveReport(wxWindow* main, const std::string& file,
                              const std::function<void(wxDialog&)>& look = nullptr) {
  constexpr int kReportWindow = 11000, kClose = 11008, kSave = 11009;
  const WXUtils::FileSelector before =
      WXUtils::setFileSelector([file](const WXUtils::FileSelectorRequest&) { return file; });
  {
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      if (dialog->GetId() != kReportWindow) return int(wxYES);
      dialog->CallAfter([&, dialog] {
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return dialog->IsShownOnScreen(); }))
            << "the Report window does not show";
        if (look) look(*dialog);
        EXPECT_TRUE(WizardTest::press(dialog, kSave));
        EXPECT_TRUE(WizardTest::press(dialog, kClose));
        if (dialog->IsModal()) dialog->EndModal(wxCANCEL);
      });
      return int(wxID_NONE);
    });
    EXPECT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_REPORT));
  }
  WXUtils::setFileSelector(before);
  return readWholeFile(file);
}

// ---------------------------------------------------------------- raised starts

// One start of a program that users raise one after another, every start
// sharing root's one configuration.
struct RaisedStart {
  const char* what;
  uid_t raisedBy;       // 0 for root alone
  std::string offered;  // the folder a chooser opens in first
  bool choosing;        // whether the start picks a file in `theirs`
};

// Makes `theirs`, a folder only kOtherUser may enter, in `parent` (which
// then anyone may pass through), and names the starts: raised by kOtherUser,
// who picks a file there; by the user with the id 1; by root alone (root's
// home being rootsHome); by kOtherUser again, the only one offered that
// folder. Needs root; none when a user is missing.
inline std::vector<RaisedStart> raisedOneAfterAnother(const std::string& parent, const std::string& theirs,
                                                      const std::string& rootsHome) {
  const uid_t other = 1;
  const struct passwd* raiser = getpwuid(kOtherUser);
  const std::string raiserHome = raiser != nullptr ? raiser->pw_dir : "";
  const struct passwd* another = getpwuid(other);
  if (raiser == nullptr || another == nullptr) return {};
  EXPECT_EQ(chmod(parent.c_str(), 0711), 0);
  EXPECT_EQ(mkdir(theirs.c_str(), 0700), 0);
  EXPECT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  return {{"raised by one user, who picks a file", kOtherUser, raiserHome, true},
          {"raised by another", other, another->pw_dir, false},
          {"root alone", 0, rootsHome, false},
          {"raised by the first again", kOtherUser, theirs, false}};
}

}  // namespace AppTest
