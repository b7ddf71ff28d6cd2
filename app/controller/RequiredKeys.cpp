/*
 * Holds the fixed tables of customisation values the program cannot start without, and checks a
 * loaded customisation against them. The button groups and the style names are plain lists.
 * getRequiredKeys joins them with a fixed list of sizes, pictures and settings into one flat list
 * of paths, each with its expected type. findMissingKeys then walks that list in order against the
 * data. Each table is a function-local static, built on its first call and returned by reference
 * after that, so callers may keep the reference.
 */
#include "RequiredKeys.h"

#include "Group.h"

// Each group name is a prefix: getRequiredKeys appends five picture states and four text colours
// to it, so one entry here stands for nine required values.
const std::vector<std::string>& getRequiredPushButtonGroups() {
  static const std::vector<std::string> groups = {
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
  return groups;
}

// Each name is a prefix under UI/Styles/ from which getRequiredKeys derives that style's font,
// text colour and background values.
const std::vector<std::string>& getRequiredStyles() {
  static const std::vector<std::string> styles = {
      "Main", "TopButtons", "Splitter", "ButtonLabel", "DeviceInfoLabel", "DeviceList",
      "DeviceListSelection", "OperationList", "OperationListSelection", "ProgressBarLeft",
      "ProgressBarRight", "ReportSelectionList", "ReportSelectionListSelection", "Wizard",
      "WizardButtons", "Option", "TextButton", "HeaderLabel", "AboutHeader", "AboutTitle",
      "AboutText"};
  return styles;
}

const std::vector<RequiredKey>& getRequiredKeys() {
  // An immediately called lambda fills the static once, on the first call. The fixed entries come
  // first, then the derived ones in loop order, and findMissingKeys reports in that same order.
  static const std::vector<RequiredKey> keys = [] {
    std::vector<RequiredKey> list = {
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
        {"UI/Styles/ProgressBarLeft/BorderColor", OEM::vtInt32},
        {"Settings/License", OEM::vtBinary},
        {"Settings/OperationDefaults/BlocksPerOperation", OEM::vtInt32},
        {"Settings/OperationDefaults/BenchmarkStartPositionPercent", OEM::vtInt32},
        {"Settings/OperationDefaults/BenchmarkMaxMB", OEM::vtInt32},
        {"Settings/OperationDefaults/BenchmarkMaxSeconds", OEM::vtInt32},
    };
    // Category and direction are joined with no separator. Three categories times two directions
    // give six icon paths, such as UI/Graphics/OperationIcons/DiagnosticRead and
    // UI/Graphics/OperationIcons/RepairWrite.
    for (const char* category : {"Diagnostic", "Benchmark", "Repair"})
      for (const char* io : {"Read", "Write"})
        list.push_back({std::string("UI/Graphics/OperationIcons/") + category + io, OEM::vtBinary});
    // Main adds UI/Styles/Main/Font/Name, Font/Size, Font/Bold, Font/Italics, Font/Underline,
    // TextColor and BackgroundColor, eight values in all. TextButton gets the same less
    // BackgroundColor, seven. The ProgressBarLeft BorderColor in the fixed list is not produced
    // here, so it is not listed twice.
    for (const std::string& style : getRequiredStyles()) {
      const std::string base = "UI/Styles/" + style;
      list.push_back({base + "/Font/Name", OEM::vtString});
      list.push_back({base + "/Font/Size", OEM::vtInt32});
      for (const char* flag : {"Bold", "Italics", "Underline"})
        list.push_back({base + "/Font/" + flag, OEM::vtBool});
      list.push_back({base + "/TextColor", OEM::vtInt32});
      // Native push buttons keep their own face.
      if (style != "TextButton") list.push_back({base + "/BackgroundColor", OEM::vtInt32});
    }
    // For the group UI/Graphics/Wizard/ButtonNext this adds /Default through /Disabled as binary
    // pictures, and /NormalTextColor through /DisabledTextColor as integers.
    for (const std::string& group : getRequiredPushButtonGroups()) {
      for (const char* state : {"Default", "Normal", "Hover", "Pushing", "Disabled"})
        list.push_back({group + "/" + state, OEM::vtBinary});
      for (const char* colour :
           {"NormalTextColor", "HoverTextColor", "PushingTextColor", "DisabledTextColor"})
        list.push_back({group + "/" + colour, OEM::vtInt32});
    }
    return list;
  }();
  return keys;
}

// A path absent from the data is reported as it stands. One present with another type gets the
// suffix, so a UI/Config/Splash/Enabled held as an integer gives "UI/Config/Splash/Enabled (wrong
// type)". The if/else never lets both cases apply to one path, so each required key yields at most
// one entry.
std::vector<std::string> findMissingKeys(const OEM::OEMData& data) {
  std::vector<std::string> missing;
  for (const RequiredKey& key : getRequiredKeys()) {
    if (!data.hasValue(key.path))
      missing.push_back(key.path);
    else if (data.getValue(key.path)->getVariant().getType() != key.type)
      missing.push_back(key.path + " (wrong type)");
  }
  return missing;
}
