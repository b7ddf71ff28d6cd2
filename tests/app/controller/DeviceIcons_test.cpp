#include "DeviceIcons.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <cstdio>
#include <string>

#include "../../engine/EngineTestSupport.h"
#include "../../src/LogCapture.h"
#include "../AppTestSupport.h"

namespace {

using OEM::Variant;

// A PNG of one colour, as the customisation data holds pictures.
std::string png(const wxColour& colour) {
  wxImage image(8, 8);
  image.SetRGB(wxRect(0, 0, 8, 8), colour.Red(), colour.Green(), colour.Blue());
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(&bytes[0], bytes.size());
  return bytes;
}

// A rule group "Icons/<name>" with a picture of the colour and conditions.
void addRule(OEM::OEMData& data, const std::string& name, const wxColour& colour,
             const std::vector<std::pair<std::string, std::string>>& conditions) {
  const std::string picture = png(colour);
  ControllerTest::setOEM(data, "Icons/" + name + "/Image", Variant(picture.data(), picture.size()));
  for (const auto& condition : conditions)
    ControllerTest::setOEM(data, "Icons/" + name + "/" + condition.first, Variant(condition.second));
}

// Fixture devices whose properties a test may change at will.
struct FakeDevices {
  FakeDevices() {
    ssd = manager.addPhysical({"/devices/pci0/ata1/block/sda", "/dev/sda", 512, 100});
    ssd->model = "Fast SSD";
    stick = manager.addPhysical({"/devices/pci0/usb2/block/sdb", "/dev/sdb", 512, 100});
    stick->bus = ::Devices::btUSB;
    stick->model = "Stick";
    volume = manager.addLogical({"/devices/pci0/ata1/block/sda/sda1", "/dev/sda1", 512, 50});
  }
  EngineTest::FakeDeviceManager manager;
  EngineTest::FakePhysicalDevice* ssd;
  EngineTest::FakePhysicalDevice* stick;
  EngineTest::FakeLogicalDevice* volume;
};

std::string ruleOf(const std::string& imagePath) {
  if (imagePath.empty()) return "";
  const std::string group = imagePath.substr(0, imagePath.rfind('/'));
  return group.substr(group.rfind('/') + 1);
}

TEST(DeviceIcons, TheFirstRuleByGroupNameWins) {
  OEM::OEMData data;
  // In the file: zz before aa. Rules apply by name: aa, ab, zz, zzz.
  addRule(data, "zz", *wxRED, {{"HardwareModel", "ssd"}});
  addRule(data, "aa", *wxGREEN, {{"Identifier", "/SDA$"}, {"DeviceClass", "^dcPhysical$"}});
  // A property only volumes have never matches a disk.
  addRule(data, "ab", *wxBLUE, {{"VolumeLabel", ""}});
  addRule(data, "zzz", *wxWHITE, {});
  DeviceIcons icons;
  icons.initFromOEM(data.getGroup("Icons"));
  ASSERT_EQ(icons.getRuleCount(), 4u);

  FakeDevices devices;
  QivPhysicalDevice ssd(devices.ssd), stick(devices.stick);
  QivLogicalDevice volume(devices.volume);
  // Case-insensitive search anywhere in the text, unless anchored.
  EXPECT_EQ(ruleOf(icons.getIconName(&ssd)), "aa");
  EXPECT_EQ(ruleOf(icons.getIconName(&volume)), "ab");
  EXPECT_EQ(ruleOf(icons.getIconName(&stick)), "zzz");
  EXPECT_EQ(icons.getIconName(&ssd), "/Icons/aa/Image");
  const wxImage picture = icons.getIcon(&ssd).ConvertToImage();
  ASSERT_TRUE(picture.IsOk());
  EXPECT_EQ(wxColour(picture.GetRed(2, 2), picture.GetGreen(2, 2), picture.GetBlue(2, 2)), *wxGREEN);
}

TEST(DeviceIcons, AMatchIsRememberedAndNoMatchIsTriedAgain) {
  OEM::OEMData data;
  addRule(data, "10-ssd", *wxRED, {{"HardwareModel", "ssd"}});
  addRule(data, "20-usb", *wxBLUE, {{"BusType", "^btUSB$"}});
  DeviceIcons icons;
  icons.initFromOEM(data.getGroup("Icons"));
  FakeDevices devices;
  QivPhysicalDevice ssd(devices.ssd), stick(devices.stick);
  QivLogicalDevice volume(devices.volume);

  EXPECT_EQ(ruleOf(icons.getIconName(&ssd)), "10-ssd");
  EXPECT_EQ(ruleOf(icons.getIconName(&stick)), "20-usb");
  EXPECT_EQ(icons.getIconName(&volume), "");
  EXPECT_FALSE(icons.getIcon(&volume).IsOk());

  // The SSD's properties change: it keeps its icon. The stick now matches
  // an earlier rule, but its rule is known already.
  devices.ssd->model = "Spinning";
  devices.stick->model = "SSD stick";
  EXPECT_EQ(ruleOf(icons.getIconName(&ssd)), "10-ssd");
  EXPECT_EQ(ruleOf(icons.getIconName(&stick)), "20-usb");
  // A model for the same identifier shares the remembered rule.
  QivPhysicalDevice again(devices.ssd);
  EXPECT_EQ(ruleOf(icons.getIconName(&again)), "10-ssd");
}

TEST(DeviceIcons, RuleErrorsStopReadingButKeepTheRulesBefore) {
  {
    OEM::OEMData data;
    addRule(data, "a", *wxRED, {});
    addRule(data, "b", *wxRED, {{"Identifier", "(unbalanced"}});
    addRule(data, "c", *wxRED, {});
    DeviceIcons icons;
    LogTest::ScopedLogCapture capture;
    EXPECT_THROW(icons.initFromOEM(data.getGroup("Icons")), OEM::OEMError);
    EXPECT_EQ(icons.getRuleCount(), 1u);
    const auto records = capture.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, Log::llError);
    EXPECT_EQ(records.back().message, "/Icons/b/Identifier isn't a valid regex");
  }
  {
    OEM::OEMData data;
    addRule(data, "a", *wxRED, {});
    ControllerTest::setOEM(data, "Icons/b/Identifier", Variant("sda"));
    DeviceIcons icons;
    EXPECT_THROW(icons.initFromOEM(data.getGroup("Icons")), OEM::OEMError);
  }
  {
    // A picture that does not decode: the rule still matches, without one.
    OEM::OEMData data;
    ControllerTest::setOEM(data, "Icons/a/Image", Variant("not a picture", 13));
    DeviceIcons icons;
    icons.initFromOEM(data.getGroup("Icons"));
    FakeDevices devices;
    QivPhysicalDevice ssd(devices.ssd);
    EXPECT_EQ(icons.getIconName(&ssd), "/Icons/a/Image");
    EXPECT_FALSE(icons.getIcon(&ssd).IsOk());
  }
}

TEST(DeviceIcons, TheBundledRulesGiveEachFixtureDeviceItsIcon) {
  AppTest::App app;
  QivController* controller = app.start();
  ASSERT_TRUE(controller->updateDevices());
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"mmcblk0", "20-SDCard"}, {"sda", "40-Disk"},     {"sdb", "30-USB"},
      {"sr0", "10-Optical"},    {"mmcblk0p1", "50-Volume"}, {"sda1", "50-Volume"},
      {"sdb1", "50-Volume"}};
  for (const auto& device : expected) {
    QivDevice* model = app.disk(device.first);
    ASSERT_NE(model, nullptr) << device.first;
    EXPECT_EQ(ruleOf(controller->getDeviceIconName(model)), device.second) << device.first;
    EXPECT_TRUE(controller->getDeviceIcon(model).IsOk()) << device.first;
  }
  // The disc in the optical drive is a volume of its own.
  QivDevice* disc = controller->getLogicalDevice(4);
  ASSERT_EQ(disc->getUniquePath(), app.devices().node("sr0"));
  EXPECT_EQ(ruleOf(controller->getDeviceIconName(disc)), "11-OpticalMedia");
}

// Start-up with a broken rule ends the program with the fatal box; the
// log names the value.
TEST(DeviceIconsDeathTest, ABadPatternStopsStartUp) {
  AppTest::App app([](OEM::OEMData& data) {
    AppTest::setValue(data, "UI/Config/DeviceList/Icons/30-USB/BusType", Variant("(btUSB"));
    AppTest::setValue(data, "Settings/DebugLogDefault", Variant(true));
  });
  const std::string log = app.path("home/debug.log");
  EXPECT_EXIT(
      {
        GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
          fprintf(stderr, "box: %s\n", dialog->GetTitle().utf8_str().data());
          fprintf(stderr, "%s", readWholeFile(log).c_str());
          return wxID_OK;
        });
        app.start();
      },
      ::testing::ExitedWithCode(1), "30-USB/BusType isn't a valid regex");
}

}  // namespace
