#include "Controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Configuration.h"
#include "../ControllerHarness.h"
#include "Log.h"
#include "../LogCapture.h"
#include "SystemServices.h"
#include "TextConversion.h"

using namespace ControllerTest;
using OEM::Variant;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A customisation file in the resource folder holding the configuration path
// and whatever extra adds.
void standardOEM(Tree& tree, const std::function<void(OEM::OEMData&)>& extra = nullptr) {
  const std::string config = tree.path("home/config/qiv.xml");
  tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
    setOEM(data, "Settings/ConfigFile", Variant(config));
    if (extra) extra(data);
  });
}

// Matches whole messages only, so a record with the text as just a part of it does not count.
bool anyMessage(const std::vector<LogTest::CapturedRecord>& records, const std::string& text) {
  for (const auto& record : records)
    if (record.message == text) return true;
  return false;
}

}  // namespace

TEST(ControllerVersion, ConvertsTheThreePartText) {
  struct Case {
    const char* text;
    bool ok;
    const char* longVersion;
    const char* shortVersion;
  } cases[] = {
      {"2.51.3", true, "2.5.1.3", "2.5"},  {"2.5.3", true, "2.0.5.3", "2.0"},
      {"2.512.3", true, "2.0.512.3", "2.0"}, {"12.34.5", true, "12.3.4.5", "12."},
      {"1.00.0", true, "1.0.0.0", "1.0"},  {"2.5", false, "", ""},
      {"1.2.3.4", false, "", ""},          {"", false, "", ""},
  };
  for (const Case& c : cases) {
    // Starting from "x" shows that a failed conversion also empties both outputs.
    std::string longVersion = "x", shortVersion = "x";
    EXPECT_EQ(Application::convertVersion(c.text, longVersion, shortVersion), c.ok) << c.text;
    EXPECT_EQ(longVersion, c.longVersion) << c.text;
    EXPECT_EQ(shortVersion, c.shortVersion) << c.text;
  }
}

TEST(ControllerLifecycle, FatalErrorsEndWithStatusOneAndTheReasonOnStandardError) {
  struct Case {
    const char* name;
    std::function<void(Tree&)> setUp;
    const char* message;
  } cases[] = {
      {"no system services", [](Tree& tree) {
         standardOEM(tree);
         // Clearing the executable makes the system information unreadable.
         tree.system.executable.clear();
       }, "Could not read system information"},
      {"no customisation file", [](Tree&) {}, "Could not load OEM"},
      {"no data folder", [](Tree& tree) {
         standardOEM(tree);
         tree.system.noDataFolder = true;
       }, "Could not determine local app data path"},
      {"HOME unset", [](Tree& tree) { standardOEM(tree); }, "Could not determine user home path"},
  };
  for (const Case& c : cases) {
    Tree tree;
    c.setUp(tree);
    // The HOME case needs no setup beyond the customisation file. Its unsetenv runs inside
    // `tree.run`, just before the controller is built.
    const bool unsetHome = std::string(c.name) == "HOME unset";
    const ChildResult result = tree.run([&] {
      if (unsetHome) unsetenv("HOME");
      // The controller is never deleted, because the expected fatal error ends the run with status
      // 1 before the lambda returns.
      new TestController(false);
      return 0;
    });
    EXPECT_EQ(result.status, 1) << c.name;
    // The held log lines come first, the plain message last.
    EXPECT_TRUE(contains(result.err, std::string(c.message) + "\n")) << c.name << result.err;
    // While it is built the controller is of its own class only.
    EXPECT_TRUE(contains(result.err, "this=[Controller:]")) << c.name << result.err;
  }
}

TEST(ControllerLifecycle, NoOEMListsEveryCandidateOnStandardError) {
  Tree tree;
  const ChildResult result = tree.run([] {
    new TestController(false);
    return 0;
  });
  EXPECT_EQ(result.status, 1);
  // With no customisation file anywhere, each of the three candidate paths must be named in the
  // error text.
  for (const char* folder : {"res", "bin", "work"})
    EXPECT_TRUE(contains(result.err, "OEM not found as " + tree.path(folder) + "/Qiv.OEM"))
        << result.err;
}

TEST(ControllerLifecycle, HomeUnsetMakesNoTildeFolder) {
  Tree tree;
  tree.writeOEM("res/Qiv.OEM", [](OEM::OEMData& data) {
    // A leading "~" needs HOME to expand. Without it, the start must fail rather than take "~" as
    // a folder name inside the start-up folder.
    setOEM(data, "Settings/ConfigFile", Variant("~/.config/qiv/config.xml"));
  });
  const ChildResult result = tree.run([] {
    unsetenv("HOME");
    new TestController(false);
    return 0;
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "No home folder for the configuration file"));
  EXPECT_FALSE(std::filesystem::exists(tree.path("work/~")));
}

TEST(ControllerLifecycle, InstanceAndPrefixAndWideFatalError) {
  Tree tree;
  standardOEM(tree);
  const ChildResult result = tree.run([] {
    // No controller exists before the first is built, and deleting one clears the instance so that
    // a second can be made.
    CHILD_CHECK(Application::Controller::getInstance() == nullptr);
    LogTest::ScopedLogCapture capture;
    auto* controller = new TestController();
    CHILD_CHECK(Application::Controller::getInstance() == controller);
    CHILD_CHECK(!controller->isInitialized());
    controller->setInitialized();
    CHILD_CHECK(controller->isInitialized());
    CHILD_CHECK(!capture.records().empty());
    // The first record, logged during construction, carries the base class name. A record logged
    // afterwards carries the derived one.
    CHILD_CHECK(capture.records()[0].prefix == "this=[Controller:]");
    // Once built, the dynamic class names it.
    controller->logSystemInfo();
    CHILD_CHECK(capture.records().back().prefix == "this=[TestController:]");
    delete controller;
    CHILD_CHECK(!Application::Controller::hasInstance());
    auto* again = new TestController();
    // A wide fatal message is expected on standard error in its UTF-8 form, ending the run with
    // status 1.
    again->fatalError(std::wstring(L"wide \u00e9"), "Id", Translation::VariableSet());
    return 0;
  });
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, "wide \xc3\xa9\n")) << result.err;
}

TEST(ControllerPaths, LayoutsAndVersion) {
  struct Case {
    std::string executable;
    bool installed;
    std::string root, resources;  // relative to the tree; "work" for the start-up folder
  } cases[] = {
      {"/Applications/A.app/Contents/MacOS/A", false, "/Applications/A.app",
       "/Applications/A.app/Contents/Resources"},
      {"/opt/x/Contents/MacOS/y/A", false, "work", "work"},
      {"bin/qiv", true, "work", "res"},
      {"bin/qiv", false, "work", "work"},
  };
  for (const Case& c : cases) {
    Tree tree;
    standardOEM(tree);
    // The customisation file must also be found where no resource folder is.
    tree.writeOEM("work/Qiv.OEM", [](OEM::OEMData&) {});
    // Relative executables are placed inside the tree; absolute ones stand as given.
    tree.system.executable = c.executable[0] == '/' ? c.executable : tree.path(c.executable);
    if (!c.installed) tree.system.installedResources.clear();
    // Maps a case path the same way: absolute as is, relative joined to the tree.
    auto expected = [&](const std::string& p) { return p[0] == '/' ? p : tree.path(p); };
    const std::string executable = tree.system.executable;
    const std::string root = expected(c.root), resources = expected(c.resources);
    const std::string home = tree.path("home"), work = tree.path("work");
    const ChildResult result = tree.run([&] {
      TestController controller;
      CHILD_CHECK(controller.getApplicationExecutablePath() + "/" + controller.getExecutableName() ==
                  executable);
      CHILD_CHECK(controller.getExecutableFilePath() == executable);
      CHILD_CHECK(controller.getApplicationRootPath() == root);
      CHILD_CHECK(controller.getApplicationResourcePath() == resources);
      CHILD_CHECK(controller.getStartupPath() == work);
      CHILD_CHECK(controller.getUserHomePath() == home);
      CHILD_CHECK(controller.getUserDataPath() == home + "/data");
      CHILD_CHECK(controller.getAppUserDataPath() == home + "/data/org.example.test");
      CHILD_CHECK(controller.getLongAppVersion() == "2.5.1.3");
      CHILD_CHECK(controller.getShortAppVersion() == "2.5");
      return 0;
    });
    EXPECT_EQ(result.status, 0) << c.executable << result.err;
  }
}

TEST(ControllerPaths, BadVersionAndNoIdentifierFallBack) {
  Tree tree;
  standardOEM(tree);
  tree.system.version = "2.5";
  tree.system.identifier.clear();
  const ChildResult result = tree.run([] {
    LogTest::ScopedLogCapture capture;
    TestController controller;
    CHILD_CHECK(controller.getLongAppVersion() == "0.0.0.0");
    CHILD_CHECK(controller.getShortAppVersion() == "0.0");
    CHILD_CHECK(anyMessage(capture.records(), "Invalid version number format: 2.5"));
    CHILD_CHECK(anyMessage(capture.records(), "Could not get bundle identifier - using default"));
    // A missing identifier is replaced by the default, so the per-app data folder becomes the user
    // data folder plus that default.
    CHILD_CHECK(controller.getAppUserDataPath() == controller.getUserDataPath() + "/org.qiv.framework");
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerPaths, ExpandPathVariablesAndSearchPaths) {
  Tree tree;
  standardOEM(tree);
  std::filesystem::create_directories(tree.path("res/lng"));
  writeWholeFile(tree.path("work/file.txt"), "x");
  const std::string bin = tree.path("bin"), work = tree.path("work"), res = tree.path("res");
  const ChildResult result = tree.run([&] {
    TestController controller;
    // Only upper-case names between percent signs are replaced. An unknown name leaves its text
    // and its opening percent sign, and the scan resumes at its closing sign. So "%FOO%EXENAME%"
    // becomes "%FOO" followed by the executable name, while a lone or doubled percent sign is left
    // unchanged.
    struct Case {
      std::string text, expected;
    } cases[] = {
        {"%APPROOTPATH%/lng", work + "/lng"},
        {"x%EXENAME%y", "xqivy"},
        {"%FOO%EXENAME%", "%FOOqiv"},
        {"a%b", "a%b"},
        {"%%", "%%"},
        {"%approotpath%", "%approotpath%"},
        {"%APPEXEPATH%%EXENAMEPATH%", bin + bin + "/qiv"},
        {"%APPRESOURCEPATH%%STARTUPPATH%", res + work},
    };
    for (const Case& c : cases) {
      if (controller.expandPathVariables(c.text) != c.expected) {
        // Prints the actual expansion so the error text shows which case failed.
        fprintf(stderr, "%s gave %s\n", c.text.c_str(), controller.expandPathVariables(c.text).c_str());
        return 1;
      }
    }
    // No search path has been added yet, so even a file in the start-up folder is not found.
    CHILD_CHECK(controller.findFile(L"file.txt").empty());
    controller.addSearchPath(L"");
    controller.addSearchPath(Utils::fromUTF8(res));
    // A trailing slash on a search path must not double the separator in the result.
    controller.addSearchPath(Utils::fromUTF8(work + "/"));
    CHILD_CHECK(controller.findFile(L"file.txt") == Utils::fromUTF8(work + "/file.txt"));
    CHILD_CHECK(controller.findDirectory(L"lng") == Utils::fromUTF8(res + "/lng"));
    // findDirectory passes over a plain file with the name sought.
    CHILD_CHECK(controller.findDirectory(L"file.txt").empty());
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerOEM, SearchOrderAndItsLogLines) {
  Tree tree;
  // A damaged file in the resource folder, a good one in the executable's
  // folder and another good one in the start-up folder.
  writeWholeFile(tree.path("res/Qiv.OEM"), "not a customisation file");
  // The damaged resource copy is passed over, and the executable folder's copy is used before the
  // start-up folder's.
  tree.writeOEM("bin/Qiv.OEM", [](OEM::OEMData& data) { setOEM(data, "Which", Variant("bin")); });
  tree.writeOEM("work/Qiv.OEM", [](OEM::OEMData& data) { setOEM(data, "Which", Variant("work")); });
  const std::string used = tree.path("bin/Qiv.OEM");
  const ChildResult result = tree.run([&] {
    LogTest::ScopedLogCapture capture;
    TestController controller;
    CHILD_CHECK(controller.getOEM()->getValue("Which")->getVariant().getString() == "bin");
    CHILD_CHECK(anyMessage(capture.records(), "Using OEM " + used));
    // A file that exists but does not load must not be reported with the "not found" message.
    for (const auto& record : capture.records())
      CHILD_CHECK(record.message.rfind("OEM not found as", 0) != 0);
    // Without a configuration file named there is no user configuration.
    CHILD_CHECK(anyMessage(capture.records(), "OEM doesn't contain Settings/ConfigFile"));
    CHILD_CHECK(controller.getConfiguration() == nullptr);
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerConfiguration, MissingFileIsCreatedAndSavedAtShutDown) {
  Tree tree;
  standardOEM(tree);
  const std::string file = tree.path("home/config/qiv.xml");
  const ChildResult result = tree.run([&] {
    {
      TestController controller;
      CHILD_CHECK(controller.getConfiguration() != nullptr);
      // A missing configuration file is not created at start; it is expected on disk only after
      // the controller is destroyed.
      CHILD_CHECK(!std::filesystem::exists(file));
      controller.getConfiguration()->getValue("Windows/Main/X").setInt(42);
    }
    CHILD_CHECK(std::filesystem::exists(file));
    TestController again;
    CHILD_CHECK(again.getConfigInt("Windows/Main/X", 0) == 42);
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerConfiguration, DamagedFileIsKeptAside) {
  Tree tree;
  standardOEM(tree);
  const std::string file = tree.path("home/config/qiv.xml");
  std::filesystem::create_directories(tree.path("home/config"));
  writeWholeFile(file, "<Config><Broken");
  const ChildResult result = tree.run([&] {
    LogTest::ScopedLogCapture capture;
    TestController controller;
    CHILD_CHECK(controller.getConfiguration() != nullptr);
    // The damaged file gives an empty tree, and the warning names the `.bad` path it was moved to.
    CHILD_CHECK(controller.getConfiguration()->valueCount() == 0);
    bool warned = false;
    for (const auto& record : capture.records())
      warned |= record.level == Log::llWarning && contains(record.message, file + ".bad");
    CHILD_CHECK(warned);
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readWholeFile(file + ".bad"), "<Config><Broken");
  // The shutdown writes a fresh configuration in place of the moved one.
  EXPECT_TRUE(contains(readWholeFile(file), "<Config"));
}

TEST(ControllerConfiguration, DamagedFileThatCannotMoveMeansNoConfiguration) {
  Tree tree;
  standardOEM(tree);
  const std::string file = tree.path("home/config/qiv.xml");
  // A folder in the way of the kept copy makes the move fail.
  std::filesystem::create_directories(file + ".bad/occupied");
  writeWholeFile(file, "garbage");
  const ChildResult result = tree.run([] {
    TestController controller;
    // With the move blocked, no configuration is made, and the damaged file is left unchanged on
    // disk.
    CHILD_CHECK(controller.getConfiguration() == nullptr);
    // Without a tree the setters do nothing and the getters use defaults.
    controller.setDebugLog(true, "/nowhere");
    CHILD_CHECK(!controller.isDebugLogEnabled());
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readWholeFile(file), "garbage");
}

TEST(ControllerSettings, TypedLookupsWithCustomisationDefaults) {
  // Every default lives under `DefaultConfig/`, yet it is looked up by the bare key, such as
  // "IntDefault".
  auto defaults = [](OEM::OEMData& data) {
    setOEM(data, "DefaultConfig/IntDefault", Variant(int32_t(7)));
    setOEM(data, "DefaultConfig/Big", Variant(int64_t(8)));
    setOEM(data, "DefaultConfig/Flag", Variant(true));
    setOEM(data, "DefaultConfig/Text", Variant("oem text"));
    setOEM(data, "DefaultConfig/Ratio", Variant(0.5f));
    setOEM(data, "DefaultConfig/Precise", Variant(0.25));
    setOEM(data, "DefaultConfig/Windows/Main/X", Variant(int32_t(11)));
  };
  Tree tree;
  standardOEM(tree, defaults);
  ChildResult result = tree.run([&] {
    TestController controller;
    Configuration::Group* user = controller.getConfiguration();
    CHILD_CHECK(user != nullptr);
    user->getValue("Windows/Main/X").setString("12");
    user->getValue("UserInt").setInt(3);
    user->getValue("UserText").setString("mine");
    user->getValue("UserRatio").setFloat(1.5f);
    // Each typed getter takes a value only when its stored type matches. Otherwise it moves on
    // from the user value to the customisation default and then to the caller's default.
    CHILD_CHECK(controller.getConfigInt("Windows/Main/X", -1) == 11);  // a String is passed over
    CHILD_CHECK(controller.getConfigInt("UserInt", -1) == 3);
    CHILD_CHECK(controller.getConfigInt("IntDefault", -1) == 7);
    // 64-bit and boolean values do not count as ints, so both fall through to -1.
    CHILD_CHECK(controller.getConfigInt("Big", -1) == -1);
    CHILD_CHECK(controller.getConfigInt("Flag", -1) == -1);
    CHILD_CHECK(controller.getConfigInt("Missing", -1) == -1);
    CHILD_CHECK(controller.hasConfigInt("IntDefault"));
    CHILD_CHECK(!controller.hasConfigInt("Big"));
    CHILD_CHECK(!controller.hasConfigInt("Missing"));
    CHILD_CHECK(controller.getConfigString("UserText", "d") == "mine");
    CHILD_CHECK(controller.getConfigString("Text", "d") == "oem text");
    // A user int does not answer a string lookup, so the default "d" comes back.
    CHILD_CHECK(controller.getConfigString("UserInt", "d") == "d");
    CHILD_CHECK(controller.hasConfigString("Windows/Main/X"));
    CHILD_CHECK(controller.getConfigFloat("UserRatio", 0) == 1.5f);
    CHILD_CHECK(controller.getConfigFloat("Ratio", 0) == 0.5f);
    // A double default does not answer a float lookup, and hasConfigFloat denies it too.
    CHILD_CHECK(controller.getConfigFloat("Precise", 9) == 9);
    CHILD_CHECK(!controller.hasConfigFloat("Precise"));
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;

  // Without a user configuration the defaults still answer; hasConfigInt
  // denies them.
  Tree bare;
  bare.writeOEM("res/Qiv.OEM", defaults);
  result = bare.run([&] {
    TestController controller;
    CHILD_CHECK(controller.getConfiguration() == nullptr);
    CHILD_CHECK(controller.getConfigInt("IntDefault", -1) == 7);
    // Without a user configuration, hasConfigInt denies the default that getConfigInt still
    // returns, while hasConfigString accepts a default string.
    CHILD_CHECK(!controller.hasConfigInt("IntDefault"));
    CHILD_CHECK(controller.hasConfigString("Text"));
    CHILD_CHECK(controller.getConfigString("Text", "d") == "oem text");
    CHILD_CHECK(!controller.isDebugLogEnabled());
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}
