// The customisation the program ships with: every key a window reads is there
// with the type it is read as, the pictures are PNGs that fit the places they
// are drawn in, the icon rules compile and the operation defaults lie inside
// the ranges the wizard pages offer.

#include "File.h"
#include "Group.h"
#include "RegEx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const OEM::OEMData& bundled() {
  static std::unique_ptr<OEM::OEMData> data = [] {
    auto loaded = std::make_unique<OEM::OEMData>();
    Files::File file(QIV_OEM_FILE);
    if (!file.open(false) || !loaded->load(file)) ADD_FAILURE() << "cannot load " << QIV_OEM_FILE;
    return loaded;
  }();
  return *data;
}

const OEM::Variant* variantAt(const std::string& path) {
  return bundled().hasValue(path) ? &bundled().getValue(path)->getVariant() : nullptr;
}

// The value's type tag, -1 when there is no value.
int typeAt(const std::string& path) {
  const OEM::Variant* v = variantAt(path);
  return v ? int(v->getType()) : -1;
}

int32_t intAt(const std::string& path) {
  const OEM::Variant* v = variantAt(path);
  return v ? v->getInt() : -1;
}

struct PngSize {
  bool png = false;
  uint32_t width = 0, height = 0;
};

// Width and height from the PNG header (the IHDR chunk comes first).
PngSize pngAt(const std::string& path) {
  PngSize size;
  const OEM::Variant* v = variantAt(path);
  if (!v || v->getType() != OEM::vtBinary || v->getBlobSize() < 24) return size;
  const auto* bytes = static_cast<const unsigned char*>(v->getBlobData());
  size.png = std::string(reinterpret_cast<const char*>(bytes), 8) == "\x89PNG\r\n\x1a\n";
  auto be32 = [bytes](int at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  size.width = be32(16);
  size.height = be32(20);
  return size;
}

const char* const kPushButtons[] = {
    "UI/Graphics/WindowMain/ButtonOptions",  "UI/Graphics/WindowMain/ButtonDiagnostics",
    "UI/Graphics/WindowMain/ButtonBenchmark", "UI/Graphics/WindowMain/ButtonRepair",
    "UI/Graphics/WindowMain/ButtonReport",   "UI/Graphics/WindowMain/ButtonHelp",
    "UI/Graphics/WindowMain/ButtonAbout",    "UI/Graphics/WindowMain/ButtonRescan",
    "UI/Graphics/WindowMain/ButtonExit",     "UI/Graphics/WindowMain/ButtonStart",
    "UI/Graphics/WindowMain/ButtonCancel",   "UI/Graphics/Wizard/ButtonNext",
    "UI/Graphics/Wizard/ButtonFinish",       "UI/Graphics/Wizard/ButtonPrevious",
    "UI/Graphics/Wizard/ButtonCancel",       "UI/Graphics/WizardRepair/PageBackup/ButtonBrowse",
    "UI/Graphics/WizardRepair/PageRestore/ButtonBrowse", "UI/Graphics/WindowOptions/ButtonOK",
    "UI/Graphics/WindowOptions/ButtonCancel", "UI/Graphics/WindowReport/ButtonSelectAll",
    "UI/Graphics/WindowReport/ButtonSelectNone", "UI/Graphics/WindowReport/ButtonToggle",
    "UI/Graphics/WindowReport/ButtonSave",   "UI/Graphics/WindowReport/ButtonPrint",
    "UI/Graphics/WindowReport/ButtonClose",  "UI/Graphics/WindowAbout/ButtonClose",
};

TEST(BundledCustomisation, EveryKeyTheWindowsReadHasItsType) {
  struct Key {
    std::string path;
    OEM::EVariantType type;
  };
  std::vector<Key> keys = {
      {"UI/Config/MainWindow/MinWindowWidth", OEM::vtInt32},
      {"UI/Config/MainWindow/MinWindowHeight", OEM::vtInt32},
      {"UI/Config/MainWindow/MinSplitterPaneSize", OEM::vtInt32},
      {"UI/Config/MainWindow/DefaultSplitterPosition", OEM::vtInt32},
      {"UI/Config/ButtonBar/ButtonLabelWidth", OEM::vtInt32},
      {"UI/Config/ButtonBar/ButtonAreaHeight", OEM::vtInt32},
      {"UI/Config/DeviceList/ItemHeight", OEM::vtInt32},
      {"UI/Config/DeviceList/IconWidth", OEM::vtInt32},
      {"UI/Config/DeviceList/LineCount", OEM::vtInt32},
      {"UI/Config/DeviceList/VerticalTextBorder", OEM::vtInt32},
      {"UI/Config/DeviceList/HorizontalTextBorder", OEM::vtInt32},
      {"UI/Config/OperationList/ItemHeight", OEM::vtInt32},
      {"UI/Config/OperationList/IconWidth", OEM::vtInt32},
      {"UI/Config/OperationList/VerticalSpace", OEM::vtInt32},
      {"UI/Config/OperationList/HorizontalSpace", OEM::vtInt32},
      {"UI/Config/ReportSelectionList/ItemHeight", OEM::vtInt32},
      {"UI/Config/ReportSelectionList/IconWidth", OEM::vtInt32},
      {"UI/Config/ReportSelectionList/VerticalSpace", OEM::vtInt32},
      {"UI/Config/ReportSelectionList/HorizontalSpace", OEM::vtInt32},
      {"UI/Config/ReportWindow/ButtonLabelWidth", OEM::vtInt32},
      {"UI/Config/Splash/Enabled", OEM::vtBool},
      {"UI/Config/Splash/AutoClose", OEM::vtBool},
      {"UI/Config/Splash/DisplayTime", OEM::vtInt32},
      {"UI/Graphics/Splash", OEM::vtBinary},
      {"UI/Graphics/WindowReport/CheckboxOn", OEM::vtBinary},
      {"UI/Graphics/WindowReport/CheckboxOff", OEM::vtBinary},
      {"UI/Graphics/WindowAbout/Icon", OEM::vtBinary},
      {"UI/Graphics/WindowAbout/Logo", OEM::vtBinary},
      {"UI/Graphics/WizardDiagnostics/Logo", OEM::vtBinary},
      {"UI/Graphics/WizardBenchmark/Logo", OEM::vtBinary},
      {"UI/Graphics/WizardRepair/Logo", OEM::vtBinary},
      {"Settings/License", OEM::vtBinary},
      {"Settings/OperationDefaults/BlocksPerOperation", OEM::vtInt32},
      {"Settings/OperationDefaults/BenchmarkStartPositionPercent", OEM::vtInt32},
      {"Settings/OperationDefaults/BenchmarkMaxMB", OEM::vtInt32},
      {"Settings/OperationDefaults/BenchmarkMaxSeconds", OEM::vtInt32},
  };
  for (const char* type : {"Unknown", "FixedDisk", "RemovableDisk", "CDDVD", "Floppy", "Other"})
    for (const char* kind : {"Physical", "Logical"})
      keys.push_back({std::string("Settings/Devices/Include") + kind + type, OEM::vtBool});
  for (const char* category : {"Diagnostic", "Benchmark", "Repair"})
    for (const char* io : {"Read", "Write"})
      keys.push_back({std::string("UI/Graphics/OperationIcons/") + category + io, OEM::vtBinary});
  for (const Key& key : keys) {
    EXPECT_EQ(typeAt(key.path), int(key.type)) << key.path;
  }
}

TEST(BundledCustomisation, EveryStyleHasFontAndColours) {
  // Renderers read all three of these themselves; the others go to windows
  // through the style operations, which need the group to exist.
  const char* const styles[] = {
      "Main", "TopButtons", "Splitter", "ButtonLabel", "DeviceInfoLabel", "DeviceList",
      "DeviceListSelection", "OperationList", "OperationListSelection", "ProgressBarLeft",
      "ProgressBarRight", "ReportSelectionList", "ReportSelectionListSelection", "Wizard",
      "WizardButtons", "Option", "TextButton", "HeaderLabel", "AboutHeader", "AboutTitle",
      "AboutText"};
  for (const std::string style : styles) {
    const std::string base = "UI/Styles/" + style;
    ASSERT_TRUE(bundled().getRoot().hasGroup(base)) << style;
    EXPECT_EQ(typeAt(base + "/Font/Name"), int(OEM::vtString)) << style;
    EXPECT_EQ(typeAt(base + "/Font/Size"), int(OEM::vtInt32)) << style;
    for (const char* flag : {"Bold", "Italics", "Underline"})
      EXPECT_EQ(typeAt(base + "/Font/" + flag), int(OEM::vtBool)) << style << " " << flag;
    EXPECT_EQ(typeAt(base + "/TextColor"), int(OEM::vtInt32)) << style;
    // Native push buttons keep their own face.
    if (style != "TextButton") {
      EXPECT_EQ(typeAt(base + "/BackgroundColor"), int(OEM::vtInt32)) << style;
    }
  }
  EXPECT_EQ(typeAt("UI/Styles/ProgressBarLeft/BorderColor"), int(OEM::vtInt32));
}

TEST(BundledCustomisation, PushButtonsHaveEveryStateImageOfOneSize) {
  for (const std::string group : kPushButtons) {
    const PngSize normal = pngAt(group + "/Normal");
    ASSERT_TRUE(normal.png) << group;
    for (const char* state : {"Default", "Hover", "Pushing", "Disabled"}) {
      const PngSize image = pngAt(group + "/" + state);
      EXPECT_TRUE(image.png) << group << "/" << state;
      EXPECT_EQ(image.width, normal.width) << group << "/" << state;
      EXPECT_EQ(image.height, normal.height) << group << "/" << state;
    }
    for (const char* colour : {"NormalTextColor", "HoverTextColor", "PushingTextColor", "DisabledTextColor"})
      EXPECT_EQ(typeAt(group + "/" + colour), int(OEM::vtInt32)) << group << "/" << colour;
  }
}

// A picture wider than its column or taller than its row by more than a
// pixel is not drawn at all, so the sizes must agree with the list layout.
TEST(BundledCustomisation, PicturesFitTheirPlaces) {
  const OEM::Group* rules = bundled().getRoot().group("UI/Config/DeviceList/Icons");
  ASSERT_NE(rules, nullptr);
  ASSERT_GT(rules->groupCount(), 0);
  for (int i = 0; i < rules->groupCount(); ++i) {
    const PngSize icon = pngAt(rules->group(i)->getPath() + "/Image");
    EXPECT_TRUE(icon.png) << rules->group(i)->getName();
    EXPECT_LE(int(icon.width), intAt("UI/Config/DeviceList/IconWidth"));
    EXPECT_LE(int(icon.height), intAt("UI/Config/DeviceList/ItemHeight"));
  }
  const OEM::Group* icons = bundled().getRoot().group("UI/Graphics/OperationIcons");
  ASSERT_NE(icons, nullptr);
  for (int i = 0; i < icons->valueCount(); ++i) {
    const PngSize icon = pngAt(icons->value(i)->getPath());
    EXPECT_TRUE(icon.png) << icons->value(i)->getName();
    EXPECT_LE(int(icon.width), intAt("UI/Config/OperationList/IconWidth"));
    EXPECT_LE(int(icon.height), intAt("UI/Config/OperationList/ItemHeight"));
  }
  for (const char* box : {"CheckboxOn", "CheckboxOff"}) {
    const PngSize image = pngAt(std::string("UI/Graphics/WindowReport/") + box);
    EXPECT_TRUE(image.png) << box;
    EXPECT_LE(int(image.height), intAt("UI/Config/ReportSelectionList/ItemHeight")) << box;
  }
  // A bar button and its label share the group panel.
  for (int i = 0; i < 9; ++i) {
    const PngSize button = pngAt(std::string(kPushButtons[i]) + "/Normal");
    EXPECT_LE(int(button.width), intAt("UI/Config/ButtonBar/ButtonLabelWidth")) << kPushButtons[i];
    EXPECT_LE(int(button.height) + 30, intAt("UI/Config/ButtonBar/ButtonAreaHeight")) << kPushButtons[i];
  }
  for (const char* picture : {"UI/Graphics/Splash", "UI/Graphics/WindowAbout/Icon", "UI/Graphics/WindowAbout/Logo",
                              "UI/Graphics/WizardDiagnostics/Logo", "UI/Graphics/WizardBenchmark/Logo",
                              "UI/Graphics/WizardRepair/Logo"})
    EXPECT_TRUE(pngAt(picture).png) << picture;
}

TEST(BundledCustomisation, IconRulesCompileAndEachHasAnImage) {
  const OEM::Group* rules = bundled().getRoot().group("UI/Config/DeviceList/Icons");
  ASSERT_NE(rules, nullptr);
  for (int i = 0; i < rules->groupCount(); ++i) {
    const OEM::Group& rule = *rules->group(i);
    EXPECT_TRUE(rule.hasValue("Image")) << rule.getName();
    for (int k = 0; k < rule.valueCount(); ++k) {
      const OEM::Variant& v = rule.value(k)->getVariant();
      if (v.getType() != OEM::vtString) continue;
      Utils::RegEx pattern;
      EXPECT_TRUE(pattern.compile(v.getString(), false, false)) << rule.value(k)->getPath();
    }
  }
}

TEST(BundledCustomisation, OperationDefaultsLieInsideWhatThePagesOffer) {
  // The benchmark page offers these block counts; its sliders span these ranges.
  const int blocks = intAt("Settings/OperationDefaults/BlocksPerOperation");
  bool offered = false;
  for (int choice = 1; choice <= 1024; choice *= 2) offered = offered || blocks == choice;
  EXPECT_TRUE(offered) << blocks;
  const int seconds = intAt("Settings/OperationDefaults/BenchmarkMaxSeconds");
  const int megabytes = intAt("Settings/OperationDefaults/BenchmarkMaxMB");
  const int start = intAt("Settings/OperationDefaults/BenchmarkStartPositionPercent");
  EXPECT_TRUE(seconds >= 1 && seconds <= 120) << seconds;
  EXPECT_TRUE(megabytes >= 1 && megabytes <= 5000) << megabytes;
  EXPECT_TRUE(start >= 0 && start <= 99) << start;
}

}  // namespace
