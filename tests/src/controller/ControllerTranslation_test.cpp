/*
 * Checks how the controller picks, loads, switches and stores its translations, and what it writes
 * about them when it shuts down. Each test builds a fresh Tree holding a customisation file and
 * `.lng` files, then runs the checks through `tree.run`. The result's status and error text come
 * back to the outer test. The customisation file names the configuration file and the language
 * preference list that the controller reads when it is built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Configuration.h"
#include "Controller.h"
#include "../ControllerHarness.h"
#include "TextConversion.h"
#include "TranslationManager.h"

using namespace ControllerTest;
using OEM::Variant;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A translation file whose one string "Where" names the folder it lies in.
void writeTranslation(Tree& tree, const std::string& folder, const std::string& fileID,
                      const std::string& languageID, const std::string& where) {
  // Makes the folder first, because a fresh tree need not have it.
  std::filesystem::create_directories(tree.path(folder));
  // The file is named by fileID while the root element carries languageID, so a test can make the
  // two differ and get a file whose ID is not its name.
  writeWholeFile(tree.path(folder + "/" + fileID + ".lng"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<Translation ISOLanguageID=\"" + languageID +
                     "\" ISOCountryID=\"\" EnglishLanguageName=\"L\" EnglishCountryName=\"\" "
                     "LocalLanguageName=\"L\" LocalCountryName=\"\" WindowsLocaleID=\"0\">\n"
                     "  <Strings>\n    <String ID=\"Where\" Value=\"" + where +
                     "\"/>\n  </Strings>\n</Translation>\n");
}

// Writes the customisation file into the resource folder, with the configuration file under home
// and the comma-separated language preference list.
void writeOEM(Tree& tree, const std::string& preference) {
  const std::string config = tree.path("home/config.xml");
  tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
    setOEM(data, "Settings/ConfigFile", Variant(config));
    setOEM(data, "Settings/Translation/LanguagePreference", Variant(preference));
  });
}

// Counts translation-change notifications and ignores every other controller event.
class Counter : public Application::ControllerEventHandler {
 public:
  void onOEMChanged() override {}
  void onTranslationsChanged() override { ++FCount; }
  void onConfigurationChanged() override {}
  void onMessage(const std::string&) override {}
  int FCount = 0;
};

}  // namespace

TEST(ControllerTranslations, ResourceFolderFirstThenStartUpFolder) {
  // With a good `en.lng` in both folders, the resource folder's copy wins. When the resource copy
  // is misnamed, the one in the start-up folder is used instead.
  struct Case {
    const char* name;
    bool resourceBroken;
    const char* expected;
  } cases[] = {{"both good", false, "res"}, {"resource broken", true, "work"}};
  for (const Case& c : cases) {
    Tree tree;
    writeOEM(tree, "en");
    if (c.resourceBroken)
      writeTranslation(tree, "res/lng", "xx", "en", "res");  // its ID is not its name
    else
      writeTranslation(tree, "res/lng", "en", "en", "res");
    writeTranslation(tree, "work/lng", "en", "en", "work");
    const std::string expected = c.expected;
    // Both the narrow and the wide lookup must return the same folder name, the wide one as the
    // UTF-8 text widened.
    const ChildResult result = tree.run([&] {
      TestController controller;
      const Translation::VariableSet none;
      CHILD_CHECK(controller.translate("Where", none) == expected);
      CHILD_CHECK(controller.translateW("Where", none) == Utils::fromUTF8(expected));
      return 0;
    });
    EXPECT_EQ(result.status, 0) << c.name << result.err;
  }
}

TEST(ControllerTranslations, BuiltInEnglishAndTheGlobalVariables) {
  Tree tree;
  // No `.lng` file is written, so the only English available is the one built in, and "user" and
  // "system" must not block it.
  writeOEM(tree, "user,system,en,any");
  const ChildResult result = tree.run([] {
    TestController controller;
    Translation::TranslationManager& manager = *controller.getTranslationManager();
    CHILD_CHECK(manager.getCurrentLanguage() == "en");
    const Translation::VariableSet& globals = manager.getGlobalVariables();
    // These expect the four-part and short forms of the version text the harness reports,
    // converted as in ControllerVersion.
    CHILD_CHECK(globals.get("ShortAppVersion") == "2.5");
    CHILD_CHECK(globals.get("LongAppVersion") == "2.5.1.3");
    CHILD_CHECK(globals.get("ApplicationBuildMode") == "Release");
    // The zeroed buffer and the size less one keep the name terminated even if gethostname
    // truncates it.
    char host[512] = {};
    gethostname(host, sizeof(host) - 1);
    CHILD_CHECK(globals.get("ComputerName") == host);
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerTranslations, PreferenceWords) {
  // The cases show how the preference list is read. Words are trimmed and compared without case ("
  // PT " gives "pt"), and empty words are skipped. "any" or "user" fall back to English. A list
  // naming only missing languages, or none at all, ends the start with status 1.
  struct Case {
    const char* preference;
    const char* language;  // null: the start fails
  } cases[] = {
      {" PT , en", "pt"}, {",pt", "pt"}, {"fr,any", "en"}, {"user", "en"},
      {"fr", nullptr},    {"", nullptr}, {"  ", nullptr},
  };
  for (const Case& c : cases) {
    Tree tree;
    writeOEM(tree, c.preference);
    writeTranslation(tree, "res/lng", "en", "en", "res");
    writeTranslation(tree, "res/lng", "pt", "pt", "res");
    // A null language becomes an empty string only so the lambda has something to compare; in
    // those cases the start is expected to fail before the check.
    const std::string expected = c.language != nullptr ? c.language : "";
    const ChildResult result = tree.run([&] {
      TestController controller(false);
      CHILD_CHECK(controller.getTranslationManager()->getCurrentLanguage() == expected);
      return 0;
    });
    if (c.language != nullptr) {
      EXPECT_EQ(result.status, 0) << c.preference << result.err;
    } else {
      EXPECT_EQ(result.status, 1) << c.preference;
      EXPECT_TRUE(contains(result.err, "Could not load translations\n")) << result.err;
    }
  }
}

TEST(ControllerTranslations, UnknownStoredLanguageFallsBackAndEmptyIsNeverStored) {
  Tree tree;
  writeOEM(tree, "pt,en");
  writeTranslation(tree, "res/lng", "en", "en", "res");
  writeTranslation(tree, "res/lng", "pt", "pt", "res");
  const ChildResult result = tree.run([] {
    TestController controller;
    Counter counter;
    Translation::TranslationManager& manager = *controller.getTranslationManager();
    // A failed applyLanguage does not keep the previous "en". It falls back to the first language
    // in the preference "pt,en" that loads, which is "pt".
    CHILD_CHECK(controller.applyLanguage("en"));
    CHILD_CHECK(manager.getCurrentLanguage() == "en");
    // The check expects the switch to "en" to have reached the counter's onTranslationsChanged.
    CHILD_CHECK(counter.FCount >= 1);  // the change reached the observers
    CHILD_CHECK(!controller.applyLanguage("xx"));
    CHILD_CHECK(manager.getCurrentLanguage() == "pt");
    // An empty ID is refused like an unknown one and leaves "pt" in place.
    CHILD_CHECK(!controller.applyLanguage(""));
    CHILD_CHECK(manager.getCurrentLanguage() == "pt");
    controller.storeLanguage();
    CHILD_CHECK(controller.getConfigString("Language", "") == "pt");
    // A language lost some other way is not stored.
    manager.setLanguage("xx");
    controller.storeLanguage();
    CHILD_CHECK(controller.getConfigString("Language", "") == "pt");
    return 0;
  });
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ControllerTranslations, DefinitionsAndSamplesAreWrittenAtShutDown) {
  for (bool builtIn : {false, true}) {
    Tree tree;
    const std::string config = tree.path("home/config.xml");
    tree.writeOEM("res/Qiv.OEM", [&](OEM::OEMData& data) {
      setOEM(data, "Settings/ConfigFile", Variant(config));
      // Both recording switches are on, so a lookup with variables should leave a definitions file
      // and a samples file.
      setOEM(data, "Settings/Translation/EnableDefinitions", Variant(true));
      setOEM(data, "Settings/Translation/EnableSampling", Variant(true));
    });
    if (!builtIn) writeTranslation(tree, "res/lng", "en", "en", "res");
    const ChildResult result = tree.run([] {
      // Two controllers run in turn, so the second starts where the first's shutdown has already
      // written the files.
      for (int run = 0; run < 2; ++run) {
        TestController controller;
        Translation::VariableSet vars;
        vars.set("Size", std::string("12"));
        controller.translate("Where", vars);
      }
      return 0;
    });
    EXPECT_EQ(result.status, 0) << result.err;
    // The built-in English records nothing.
    EXPECT_EQ(std::filesystem::exists(tree.path("res/lng/lng.def")), !builtIn);
    EXPECT_EQ(std::filesystem::exists(tree.path("res/lng/lng.smp")), !builtIn);
    if (!builtIn) {
      EXPECT_TRUE(contains(readWholeFile(tree.path("res/lng/lng.def")), "Where"));
    }
  }
}
