// The customisation the program ships with: every key a window reads is there
// with the type it is read as, the pictures are PNGs that fit the places they
// are drawn in, the icon rules compile and the operation defaults lie inside
// the ranges the wizard pages offer.

#include "File.h"
#include "Group.h"
#include "RegEx.h"
#include "RequiredKeys.h"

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

const std::vector<std::string>& kPushButtons = getRequiredPushButtonGroups();

// Types and presence: the program's own list of required values, the one it
// checks at start-up (styles and push-button groups included).
TEST(BundledCustomisation, EveryKeyTheWindowsReadHasItsType) {
  for (const std::string& missing : findMissingKeys(bundled())) ADD_FAILURE() << missing;
  // The device list may do without these, but the bundled data decide.
  for (const char* type : {"Unknown", "FixedDisk", "RemovableDisk", "CDDVD", "Floppy", "Other"})
    for (const char* kind : {"Physical", "Logical"}) {
      const std::string path = std::string("Settings/Devices/Include") + kind + type;
      const OEM::Variant* value = variantAt(path);
      EXPECT_TRUE(value != nullptr && value->getType() == OEM::vtBool) << path;
    }
}

TEST(BundledCustomisation, PushButtonsHaveEveryStateImageOfOneSize) {
  for (const std::string& group : kPushButtons) {
    const PngSize normal = pngAt(group + "/Normal");
    ASSERT_TRUE(normal.png) << group;
    for (const char* state : {"Default", "Hover", "Pushing", "Disabled"}) {
      const PngSize image = pngAt(group + "/" + state);
      EXPECT_TRUE(image.png) << group << "/" << state;
      EXPECT_EQ(image.width, normal.width) << group << "/" << state;
      EXPECT_EQ(image.height, normal.height) << group << "/" << state;
    }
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
  // The wizard (600 x 400) sets its logo, with a 5 pixel border, beside pages
  // of at least 400 x 300: a taller logo would make the top part taller than
  // the pages do and push the button bar out of the dialog, a wider one would
  // squeeze the page.
  for (const char* kind : {"WizardDiagnostics", "WizardBenchmark", "WizardRepair"}) {
    const PngSize logo = pngAt(std::string("UI/Graphics/") + kind + "/Logo");
    EXPECT_LE(int(logo.height), 300 - 2 * 5) << kind;
    EXPECT_LE(int(logo.width), 600 - 400 - 2 * 5) << kind;
  }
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
