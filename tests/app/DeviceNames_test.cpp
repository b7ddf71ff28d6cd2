// The main window names every volume as its user knows it (its file
// system's label, else its partition's name, else its node's name), says
// which file system it holds, mounted or not, and how much of it is used.

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "OperationPatternIO.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPage.h"
#include "TextConversion.h"
#include "TranslationManager.h"
#include "WizardControllerRepair.h"
#include "WizardTestSupport.h"

namespace {

class DeviceNamesTest : public testing::Test {
 protected:
  DeviceNamesTest() {
    // A disk without a partition table: its file system covers it whole.
    app.devices().addDisk({"sdc", AppTest::DiskSpec::SATA, 8192, false, false, {}, "Fixture Whole"});
    app.devices().format("sda1", "ext4", "Data", "0b7e4c21-5d1a-4f3b-9c55-2f1d8e6a7b90");
    app.devices().mount("sda1", "/media/data");
    app.devices().format("sdb1", "vfat", "USB", "4A2C-19F0");
    app.devices().format("sdc", "ext4", "", "6f1e2d3c-0000-4000-8000-00000000abcd");
    app.start();
    main = new QivMain(nullptr);
    main->Show();
  }
  ~DeviceNamesTest() override {
    if (main) main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }

  std::vector<std::string> detailLines() const {
    std::vector<std::string> lines;
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_DEVICEINFO)->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child))
        lines.push_back(text->GetLabelText().utf8_string());
    }
    return lines;
  }

  // The listed volume whose node is the kernel name (a disk without
  // partitions shares its node with its volume).
  QivDevice* volume(const std::string& kernelName) {
    for (int i = 0; i < theController->getLogicalDeviceCount(); ++i) {
      QivDevice* device = theController->getLogicalDevice(i);
      if (device->getUniquePath() == app.devices().node(kernelName)) return device;
    }
    return nullptr;
  }

  // Selects the volume's row as a click does and answers the window's
  // details once they describe it.
  std::vector<std::string> detailsOf(const std::string& kernelName) {
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return volume(kernelName) != nullptr; })) << kernelName;
    if (volume(kernelName) == nullptr) return {};
    EXPECT_TRUE(AppTest::selectDevice(*main, volume(kernelName)->getIdentifier()));
    // The fifth line names the device first: "Device: sda1    ...".
    GuiTest::pumpUntil([&] {
      const std::vector<std::string> lines = detailLines();
      return lines.size() == 6 && lines[4].find(": ") != std::string::npos &&
             lines[4].find(": " + kernelName + " ") == lines[4].find(": ");
    });
    return detailLines();
  }

  AppTest::App app;
  wxWeakRef<QivMain> main;
};

}  // namespace

TEST_F(DeviceNamesTest, DetailsNameEachVolumeAndSayWhatItHoldsAndHowMuchIsUsed) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // lines 1, 2, 4, 5 and 6 of the details
  };
  // Every mounted file system of the fixture has 1000 blocks of 4096 bytes,
  // 300 of them free and 200 of those free to users.
  const Case cases[] = {
      {"sda1",
       {"Volume: Data", "Type: Volume    Formatted: yes (ext4)", "Used: 2.9 MB    Free: 819.2 kB",
        "Device: sda1    Mounted at /media/data", "File system ID: 0b7e4c21-5d1a-4f3b-9c55-2f1d8e6a7b90"}},
      {"sdb1",
       {"Volume: USB", "Type: Removable volume    Formatted: yes (vfat)", "Used: 2.9 MB    Free: 819.2 kB",
        "Device: sdb1    Mounted at /media/stick", "File system ID: 4A2C-19F0"}},
      {"sda2",
       {"Volume: sda2", "Type: Volume    Formatted: no", "Used and free: none, the volume holds no file system",
        "Device: sda2    Not mounted", ""}},
      // Not "media", not the disk's model: the node's name.
      {"sdc",
       {"Volume: sdc", "Type: Volume    Formatted: yes (ext4)", "Used and free: known once it is mounted",
        "Device: sdc    Not mounted", "File system ID: 6f1e2d3c-0000-4000-8000-00000000abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = detailsOf(c.name);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ((std::vector<std::string>{lines[0], lines[1], lines[3], lines[4], lines[5]}), c.lines);
  }
  detailsOf("sda2");
  GuiTest::saveScreenshot(main, "main-window-no-file-system-en");
  detailsOf("sda1");
  GuiTest::saveScreenshot(main, "main-window-volume-names-en");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  EXPECT_EQ(detailsOf("sdb1")[1], "Art: Wechselvolume    Formatiert: ja (vfat)");
  EXPECT_EQ(detailsOf("sdc")[4], "Gerät: sdc    Nicht eingehängt");
  EXPECT_EQ(detailsOf("sdc")[5], "Dateisystem-ID: 6f1e2d3c-0000-4000-8000-00000000abcd");
  EXPECT_EQ(detailsOf("sda2")[3], "Belegt und frei: nichts, das Volume enthält kein Dateisystem");
  GuiTest::saveScreenshot(main, "main-window-no-file-system-de");
  detailsOf("sda1");
  GuiTest::saveScreenshot(main, "main-window-volume-names-de");
}

// A disk counts the volumes it holds: its partitions, formatted or not, or,
// without a partition table, itself when a file system covers it whole. An
// empty disk, with neither, holds none; its row and its details say so in
// words, not "0 volumes", since its whole medium is listed beneath it, to be
// formatted.
TEST_F(DeviceNamesTest, ADiskCountsTheVolumesItHolds) {
  app.devices().addDisk({"sde", AppTest::DiskSpec::USB, 4096, true, false, {}, "Fixture Empty"});
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sde") != nullptr; }));
  const struct {
    const char* name;
    const char* count;
    const char* row;
    const char* germanRow;
  } cases[] = {{"sda", "Volumes: 2", "sda · 2 volumes", "sda · 2 Volumes"},
               {"sdc", "Volumes: 1", "sdc · 1 volume", "sdc · 1 Volume"},
               {"sde", "Medium: yes, no partitions or file system", "sde · no partitions or file system",
                "sde · keine Partitionen, kein Dateisystem"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(AppTest::selectDevice(*main, app.disk(c.name)->getIdentifier()));
    const std::string device = std::string("Device: ") + c.name + " ";
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return detailLines().at(5).compare(0, device.size(), device) == 0; }))
        << detailLines().at(5);
    const std::string line = detailLines().at(5);
    EXPECT_EQ(line.substr(line.size() - std::string(c.count).size()), c.count) << line;
    // The third line of the disk's row in the list.
    Translation::VariableSet vars;
    app.disk(c.name)->getInfo(vars);
    EXPECT_EQ(Utils::toUTF8(theController->translateW("WindowMain.PhysicalDeviceLine3", vars)), c.row);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
    EXPECT_EQ(Utils::toUTF8(theController->translateW("WindowMain.PhysicalDeviceLine3", vars)), c.germanRow);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  }
  GuiTest::saveScreenshot(main, "main-window-empty-disk-en");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-empty-disk-de");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// A disk is called empty only when its whole medium was read and held
// nothing. One that holds a partition table the system lists no partitions
// for says so, with the table's type; one whose medium was not read, or
// told nothing to rely on, is not known to hold anything, and says why: in
// its row, its details, the details of its whole medium, the question
// before a write over it and the report, in each language.
TEST_F(DeviceNamesTest, ADiskIsCalledEmptyOnlyWhenItWasReadAndHeldNothing) {
  const auto unread = [](Devices::EContentsUnknown why, int error = 0) {
    Platform::VolumeIdentity identity;
    identity.unknown = why;
    identity.error = error;
    return identity;
  };
  Platform::VolumeIdentity table;
  table.partitionTable = "dos";
  const struct {
    const char* name;
    Platform::VolumeIdentity told;
    const char* said;
    const char* germanSaid;
    // What the question before a write says of what the disk holds.
    const char* holds;
  } cases[] = {
      {"sde", Platform::VolumeIdentity(), "no partitions or file system", "keine Partitionen, kein Dateisystem", ""},
      {"sdf", table, "partition table (dos), no partitions known to the system",
       "Partitionstabelle (dos), dem System keine Partitionen bekannt",
       ", holding a partition table (dos) with no partitions known to the system"},
      {"sdg", unread(Devices::cuStalled), "contents not known: it did not answer in time",
       "Inhalt nicht bekannt: es antwortete nicht rechtzeitig",
       ", whose contents are not known: it did not answer in time"},
      {"sdh", unread(Devices::cuNotAsked), "contents not known: the disk reader may not run",
       "Inhalt nicht bekannt: das Leseprogramm darf nicht laufen",
       ", whose contents are not known: the disk reader may not run"},
      {"sdi", unread(Devices::cuUnreadable, EIO), "contents not known: it could not be read (read or write error)",
       "Inhalt nicht bekannt: es ließ sich nicht lesen (Lese- oder Schreibfehler)",
       ", whose contents are not known: it could not be read (read or write error)"},
      {"sdj", unread(Devices::cuReaderEnded),
       "contents not known: the disk reader ended without an answer",
       "Inhalt nicht bekannt: das Leseprogramm endete ohne Antwort",
       ", whose contents are not known: the disk reader ended without an answer"},
      {"sdk", unread(Devices::cuAmbiguous),
       "contents not known: its signatures contradict each other",
       "Inhalt nicht bekannt: seine Kennungen widersprechen einander",
       ", whose contents are not known: its signatures contradict each other"},
  };
  for (const auto& c : cases) {
    app.devices().addDisk({c.name, AppTest::DiskSpec::USB, 4096, true, false, {}, std::string("Fixture ") + c.name});
    app.devices().tell(c.name, c.told);
  }
  // A disk with partitions, one of which did not answer: the disk holds two
  // volumes, and the question before a write over it names the one whose
  // contents are not known.
  app.devices().addDisk({"sdl", AppTest::DiskSpec::USB, 8192, true, false, {2048, 2048}, "Fixture sdl"});
  app.devices().format("sdl1", "vfat", "PHOTOS");
  app.devices().tell("sdl2", unread(Devices::cuStalled));
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return app.disk("sdl") != nullptr && volume("sdk") != nullptr; }));
  const auto translate = [](const char* id, const Translation::VariableSet& vars) {
    return Utils::toUTF8(theController->translateW(id, vars));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Translation::VariableSet vars;
    app.disk(c.name)->getInfo(vars);
    app.disk(c.name)->getIdentityInfo(vars);
    EXPECT_EQ(translate("WindowMain.PhysicalDeviceLine3", vars), std::string(c.name) + " · " + c.said);
    EXPECT_EQ(translate("WindowMain.PhysicalDeviceInfoLine6", vars),
              std::string("Device: ") + c.name + "    Medium: yes, " + c.said);
    EXPECT_EQ(translate("Device.Summary.dcPhysical", vars),
              std::string("Fixture ") + c.name + ", 2.1 MB, USB (" + c.said + ")");
    EXPECT_EQ(translate("Confirm.Device.dcPhysical", vars),
              std::string("the disk “Fixture ") + c.name + "” (2.1 MB, " + c.name + ")" + c.holds);
    // Its whole medium, listed to be formatted, is not said to hold nothing
    // either where that is not known.
    Translation::VariableSet mediumVars;
    volume(c.name)->getInfo(mediumVars);
    const std::string formatted = translate("WindowMain.LogicalDeviceInfoLine2", mediumVars);
    if (c.told.unknown != Devices::cuKnown) {
      EXPECT_NE(formatted.find(std::string("Formatted: not known, ") + (strchr(c.said, ':') + 2)), std::string::npos)
          << formatted;
    } else {
      EXPECT_EQ(formatted, std::string("Type: Removable volume    Formatted: no") + c.holds) << formatted;
    }
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
    EXPECT_EQ(translate("WindowMain.PhysicalDeviceLine3", vars), std::string(c.name) + " · " + c.germanSaid);
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  }
  Translation::VariableSet vars;
  app.disk("sdl")->getInfo(vars);
  app.disk("sdl")->getIdentityInfo(vars);
  EXPECT_EQ(translate("WindowMain.PhysicalDeviceLine3", vars), "sdl · 2 volumes");
  EXPECT_EQ(translate("Confirm.Device.dcPhysical", vars),
            "the disk “Fixture sdl” (4.2 MB, sdl), holding PHOTOS, sdl2; the contents of sdl2 are not known: it did "
            "not answer in time");
  ASSERT_TRUE(AppTest::selectDevice(*main, app.disk("sdh")->getIdentifier()));
  GuiTest::saveScreenshot(main, "main-window-disk-not-read-en");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("de"));
  GuiTest::pumpFor(100);
  GuiTest::saveScreenshot(main, "main-window-disk-not-read-de");
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
}

// Formatted means a file system is there, mounted or not: a volume
// formatted since the last look says so after a rescan.
TEST_F(DeviceNamesTest, AVolumeFormattedSinceShowsItsFileSystemAfterARescan) {
  std::vector<std::string> lines = detailsOf("sda2");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Volume: sda2");
  EXPECT_EQ(lines[1], "Type: Volume    Formatted: no");

  app.devices().format("sda2", "vfat", "CAMERA", "1A2B-3C4D");
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailLines()[0] == "Volume: CAMERA"; }))
      << detailLines()[0];
  EXPECT_EQ(detailLines()[1], "Type: Volume    Formatted: yes (vfat)");
  EXPECT_EQ(detailLines()[5], "File system ID: 1A2B-3C4D");

  // Wiped: nothing is there any more.
  app.devices().format("sda2", "");
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return detailLines()[0] == "Volume: sda2"; }))
      << detailLines()[0];
  EXPECT_EQ(detailLines()[1], "Type: Volume    Formatted: no");
}

// Whoever formatted the volume chose its label: an "&" in it shows in the
// wizards' headers as it is, never taken for a mnemonic.
TEST_F(DeviceNamesTest, AWizardsHeadersShowALabelAsItIs) {
  app.devices().format("sdb1", "vfat", "Fotos & Videos");
  theController->updateDevices();
  QivDevice* target = volume("sdb1");
  ASSERT_NE(target, nullptr);
  WizardControllerRepair controller(target);
  std::vector<std::string> headers;
  WizardTest::runWizard(controller, [&](QivWizard& wizard) {
    // The list of operations, then the backup's own page.
    for (int index = 0; index < 2; ++index) {
      ASSERT_TRUE(WizardTest::waitForPage(wizard, index));
      auto* page = dynamic_cast<QivWizardPage*>(wizard.getPage());
      ASSERT_NE(page, nullptr);
      headers.push_back(page->getHeaderLabel()->GetLabelText().utf8_string());
      WizardTest::click(wizard.getNextButton());
    }
  });
  EXPECT_EQ(headers, (std::vector<std::string>{"Choose what to run on Fotos & Videos",
                                               "Back up Fotos & Videos to an image file"}));
}

// A queued row names its volume as the last rescan found it: relabelled
// since, the row is drawn again after the rescan.
TEST_F(DeviceNamesTest, TheQueueIsDrawnAgainAfterARescan) {
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return volume("sdb1") != nullptr; }));
  theController->getOperationManager().addOperation(
      new OperationDiagnosticSequentialRead(volume("sdb1")->getIdentifier()));
  auto* queue = dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_OPERATIONS));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return queue->GetNumberRows() == 1; }));
  GuiTest::pumpFor(300);
  // Shared with the handler, which outlives the test's body.
  const auto paints = std::make_shared<int>(0);
  queue->GetGridWindow()->Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
    ++*paints;
    event.Skip();
  });
  GuiTest::pumpFor(300);
  ASSERT_EQ(*paints, 0) << "nothing changed yet";
  app.devices().format("sdb1", "vfat", "CAMERA");
  ASSERT_TRUE(WizardTest::press(main, QivMain::ID_BUTTON_RESCAN));
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return *paints > 0; })) << "the row still shows the old name";
}
