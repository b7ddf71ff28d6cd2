/*
 * Exercises TranslationManager end to end. It covers loading .lng files from fixture folders with
 * startup, building translations in code, saving them back, choosing a language and looking
 * strings up through parents and fallbacks. CountingHandler counts the load and language-change
 * events the manager raises, and ScopedLogCapture collects log records so messages, levels and
 * source details can be compared. startup loads translations but selects none, so translate gives
 * empty text until a language is set. The fixture folders hold files that load, files that are
 * skipped with a log line, and files that make a whole folder fail.
 */
#include "TranslationManager.h"

#include "../FileTestSupport.h"
#include "Log.h"
#include "Paths.h"
#include "TextConversion.h"
#include "../LogCapture.h"
#include "../TranslationTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Translation::TranslationManager;
using Translation::VariableSet;
using TranslationTest::addTranslation;

// Each test appends a fixture folder name to this path.
const std::string kFixtures = std::string(QIV_FIXTURES) + "/lng/";

// Records how often each event fires, so tests can check both that an event fired and that it
// fired only once.
class CountingHandler : public Translation::TranslationEventHandler {
 public:
  void onTranslationsLoaded() override { ++FLoaded; }
  void onLanguageChanged() override { ++FChanged; }
  int FLoaded = 0;
  int FChanged = 0;
};

// Sorted so the expectations do not depend on the order in which files are read from the folder.
std::vector<std::string> sortedMessages(const LogTest::ScopedLogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) lines.push_back(record.message);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ids(const TranslationManager& manager) {
  // Seeded with "stale" to confirm that getTranslationIDs replaces the set; the result comes out
  // in std::set order.
  std::set<std::string> set{"stale"};
  manager.getTranslationIDs(set);
  return std::vector<std::string>(set.begin(), set.end());
}

TEST(TranslationManagerStartup, FixtureFolder) {
  LogTest::ScopedLogCapture capture;
  CountingHandler handler;
  TranslationManager manager(&handler);
  // false: no built-in English is created.
  ASSERT_TRUE(manager.startup(kFixtures + "folder", false));
  // The broken files are skipped with a log line while the good ones load, so startup still
  // succeeds.
  EXPECT_EQ(ids(manager), (std::vector<std::string>{"de", "en", "pt", "pt/br"}));
  EXPECT_EQ(handler.FLoaded, 1);
  EXPECT_EQ(handler.FChanged, 0);
  // Loading raises one load event and no change event, and leaves no language selected.
  EXPECT_TRUE(manager.getCurrentLanguage().empty());
  EXPECT_EQ(manager.translate("Button.OK", manager.getEmptyVariables()), "");
  EXPECT_EQ(manager.getTranslationsPath(), Utils::fromUTF8(kFixtures + "folder"));

  EXPECT_EQ(sortedMessages(capture), (std::vector<std::string>{
                                         "Could not load XML from xx.lng",
                                         "Could not read translation info from yy.lng",
                                         "Could not read translation info from zz.lng",
                                         "Translation node with invalid WindowsLocaleID attribute",
                                         "Translation node without LocalCountryName attribute",
                                     }));
  // Only the "Could not" lines have their function, file, level and prefix checked.
  for (const auto& record : capture.records()) {
    if (record.message.rfind("Could not", 0) != 0) continue;
    EXPECT_EQ(record.function, "startup");
    EXPECT_EQ(record.file, "src/translation/TranslationManager");
    EXPECT_EQ(record.level, Log::llError);
    EXPECT_EQ(record.prefix.rfind("this=[TranslationManager:", 0), 0u) << record.prefix;
  }

  // The file pt_BR.lng yields ID pt/br, with country br and parent pt.
  const Translation::TranslationInfo& info = manager.getTranslation("pt/br")->getInfo();
  EXPECT_EQ(info.ISOLanguageID, "pt");
  EXPECT_EQ(info.ISOCountryID, "br");
  EXPECT_EQ(info.ParentID, "pt");
  EXPECT_EQ(info.WindowsLocaleID, 1046u);
  EXPECT_EQ(manager.getTranslation("de")->getInfo().ID, "de");
}

// Each folder holds one file whose fault fails startup even with createDefault true. Nothing is
// kept, no load event fires and no path is recorded.
TEST(TranslationManagerStartup, FilesThatFailTheWholeFolder) {
  const struct {
    const char* folder;
    const char* message;
  } cases[] = {
      {"bad-value", "Could not load translation from de.lng"},
      {"wrong-id", "File de.lng contains language ID fr - expected de"},
      {"duplicate-string", "Could not load translation from en.lng"},
      {"duplicate-id", "Duplicate translation ID en"},
  };
  for (const auto& c : cases) {
    LogTest::ScopedLogCapture capture;
    CountingHandler handler;
    TranslationManager manager(&handler);
    EXPECT_FALSE(manager.startup(kFixtures + c.folder, true)) << c.folder;
    EXPECT_EQ(manager.getTranslationCount(), 0u) << c.folder;
    EXPECT_EQ(handler.FLoaded, 0);
    EXPECT_TRUE(manager.getTranslationsPath().empty());
    const auto lines = sortedMessages(capture);
    // The message only has to be present; other lines may be logged as well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end()) << c.folder;
  }
}

TEST(TranslationManagerStartup, EmptyFolderAndTheBuiltInEnglish) {
  TempFolder folder;
  for (const bool createDefault : {false, true}) {
    // Both an existing empty folder and a path that does not exist.
    for (const std::string& path : {folder.path(), folder.path("missing")}) {
      CountingHandler handler;
      TranslationManager manager(&handler);
      // With no files, startup succeeds only when it may create the built-in English.
      EXPECT_EQ(manager.startup(path, createDefault), createDefault);
      EXPECT_EQ(handler.FLoaded, createDefault ? 1 : 0);
      if (!createDefault) {
        EXPECT_EQ(manager.getTranslationCount(), 0u);
        continue;
      }
      ASSERT_EQ(ids(manager), std::vector<std::string>{"en"});
      const Translation::Translation& english = *manager.getTranslation("en");
      EXPECT_EQ(english.getInfo().ISOLanguageID, "en");
      EXPECT_EQ(english.getInfo().EnglishLanguageName, "English");
      EXPECT_EQ(english.getInfo().LocalLanguageName, "English");
      EXPECT_TRUE(english.getInfo().ParentID.empty());
      EXPECT_EQ(english.getInfo().WindowsLocaleID, 0u);
      // The built-in English has info but no strings of its own.
      EXPECT_TRUE(english.getStrings().empty());
    }
  }
}

TEST(TranslationManagerStartup, FileNamesAreCaseFree) {
  TempFolder folder;
  // An upper-case file name and a lower-case pt_br.lng still load as de and pt/br.
  writeWholeFile(folder.path("DE.LNG"), readWholeFile(kFixtures + "folder/de.lng"));
  writeWholeFile(folder.path("pt_br.lng"), readWholeFile(kFixtures + "folder/pt_BR.lng"));
  TranslationManager manager(nullptr);
  ASSERT_TRUE(manager.startup(folder.path(), false));
  EXPECT_EQ(ids(manager), (std::vector<std::string>{"de", "pt/br"}));
}

TEST(TranslationManagerStartup, ResetForgetsLoadingButKeepsTheSelection) {
  TranslationManager manager(nullptr);
  ASSERT_TRUE(manager.startup(kFixtures + "folder", false));
  ASSERT_TRUE(manager.setLanguage("de"));
  manager.getGlobalVariables().set("Host", std::string("box"));
  // reset drops the loaded translations, the globals and the path. The current language and its
  // translation stay usable.
  manager.reset();
  EXPECT_EQ(manager.getTranslationCount(), 0u);
  EXPECT_FALSE(manager.getGlobalVariables().has("Host"));
  EXPECT_TRUE(manager.getTranslationsPath().empty());
  EXPECT_EQ(manager.getCurrentLanguage(), "de");
  // The selected translation lives on until the next selection.
  EXPECT_EQ(manager.translate("Button.Cancel", manager.getEmptyVariables()), "Abbrechen");
}

TEST(TranslationManagerStartup, SaveRoundTripsEveryText) {
  // Newlines, a tab, both quote kinds, markup characters, multi-byte UTF-8 and a $(Name)
  // placeholder.
  const std::string awkward = "line one\nline two\t\"quoted\" 'single' <&> \xC3\xA4\xE2\x82\xAC\xF0\x9F\x92\xBE $(Name)";
  TempFolder folder;
  // After the save, a stale .lng is gone and the non-.lng file stays.
  writeWholeFile(folder.path("old.lng"), "stale");
  writeWholeFile(folder.path("keep.txt"), "other");
  // A link planted where a translation goes is replaced; what it names stays.
  TempFolder elsewhere;
  writeWholeFile(elsewhere.path("victim"), "untouched");
  // en.lng starts out as a symbolic link into another folder.
  ASSERT_EQ(symlink(elsewhere.path("victim").c_str(), folder.path("en.lng").c_str()), 0);
  {
    TranslationManager manager(nullptr);
    addTranslation(manager, "en", "", {{"Awkward", awkward.c_str()}, {"Plain", "plain"}});
    addTranslation(manager, "pt", "br", {{"Plain", "simples"}});
    ASSERT_TRUE(manager.saveTranslations(Utils::fromUTF8(folder.path())));
  }
  EXPECT_TRUE(Files::isFile(folder.path("en.lng")));
  struct stat entry {};
  // lstat does not follow links, so S_ISREG shows en.lng is now a regular file and no longer the
  // link.
  ASSERT_EQ(lstat(folder.path("en.lng").c_str(), &entry), 0);
  EXPECT_TRUE(S_ISREG(entry.st_mode));
  EXPECT_EQ(readWholeFile(elsewhere.path("victim")), "untouched");
  EXPECT_TRUE(Files::isFile(folder.path("pt_br.lng")));
  EXPECT_FALSE(Files::isFile(folder.path("old.lng")));
  EXPECT_TRUE(Files::isFile(folder.path("keep.txt")));
  // Each written file starts with the same XML declaration as the other stores use.
  EXPECT_EQ(readWholeFile(folder.path("pt_br.lng")).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>", 0), 0u);

  TranslationManager reloaded(nullptr);
  ASSERT_TRUE(reloaded.startup(folder.path(), false));
  EXPECT_EQ(reloaded.getTranslation("en")->findOwnString("Awkward")->getValue(), awkward);
  EXPECT_EQ(reloaded.getTranslation("pt/br")->getInfo().ParentID, "pt");
  ASSERT_TRUE(reloaded.setLanguage("en"));
  VariableSet vars;
  vars.set("Name", std::string("x"));
  // Only the trailing "$(Name)", 7 characters long, changes on translation: it becomes "x".
  EXPECT_EQ(reloaded.translate("Awkward", vars), awkward.substr(0, awkward.size() - 7) + "x");
}

TEST(TranslationManagerStartup, AddAndRemove) {
  LogTest::ScopedLogCapture capture;
  CountingHandler handler;
  TranslationManager manager(&handler);
  // Saving into a folder that does not exist fails.
  EXPECT_FALSE(manager.saveTranslations(L"/nonexistent"));
  EXPECT_TRUE(manager.addTranslation(Translation::TranslationDescription("en", "English", "English")));
  // A duplicate ID is refused and logged once.
  EXPECT_FALSE(manager.addTranslation(Translation::TranslationDescription("en", "Other", "Other")));
  EXPECT_EQ(sortedMessages(capture), std::vector<std::string>{"Translation ID en already exists"});
  addTranslation(manager, "de", "", {});
  ASSERT_TRUE(manager.setLanguage("de"));
  EXPECT_FALSE(manager.removeTranslation("fr"));
  EXPECT_TRUE(manager.removeTranslation("de"));
  // Removing the selected de leaves en selected; removing en too leaves no language.
  EXPECT_EQ(manager.getCurrentLanguage(), "en");
  EXPECT_TRUE(manager.removeTranslation("en"));
  EXPECT_TRUE(manager.getCurrentLanguage().empty());
}

class TranslationManagerLanguages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FManager.startup(kFixtures + "folder", false)); }
  CountingHandler FHandler;
  // Each test starts from the fixture folder loaded by SetUp.
  TranslationManager FManager{&FHandler};
};

TEST_F(TranslationManagerLanguages, SetLanguageRules) {
  // Every case starts from de. de/at falls back to de when only the language is loaded. Unknown
  // fr/ca, the underscore form pt_br, an empty ID and a three-part ID all fail and leave no
  // language selected. Every attempt, failed or not, fires exactly one change event.
  const struct {
    const char* id;
    bool ok;
    const char* current;
  } cases[] = {
      {"pt/br", true, "pt/br"}, {"de/at", true, "de"}, {"fr/ca", false, ""}, {"pt_br", false, ""},
      {"", false, ""},          {"en", true, "en"},    {"a/b/c", false, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(FManager.setLanguage("de"));
    FHandler.FChanged = 0;
    EXPECT_EQ(FManager.setLanguage(c.id), c.ok) << c.id;
    EXPECT_EQ(FManager.getCurrentLanguage(), c.current) << c.id;
    EXPECT_EQ(FHandler.FChanged, 1) << c.id;
  }
  FHandler.FChanged = 0;
  // With de already selected, setAnyLanguage succeeds and leaves de.
  EXPECT_TRUE(FManager.setAnyLanguage());
  EXPECT_EQ(FManager.getCurrentLanguage(), "de");
  EXPECT_TRUE(FManager.setUserLanguage());
  EXPECT_TRUE(FManager.setSystemLanguage());
  EXPECT_EQ(FManager.getCurrentLanguage(), "en");
  // All three calls fire a change event, including the one that kept de.
  EXPECT_EQ(FHandler.FChanged, 3);

  TranslationManager empty(&FHandler);
  FHandler.FChanged = 0;
  // With no translations, setAnyLanguage fails and fires nothing.
  EXPECT_FALSE(empty.setAnyLanguage());
  EXPECT_EQ(FHandler.FChanged, 0);
}

TEST_F(TranslationManagerLanguages, FallbackOrder) {
  // getNextFallbackID steps through the order: selected language, its parent, then en. An empty
  // from gives the start and the last entry gives empty. An ID outside the order, such as de while
  // pt/br is selected, gives empty, and with nothing selected even en has no successor.
  const struct {
    const char* current;
    const char* from;
    const char* next;
  } cases[] = {
      {"pt/br", "", "pt/br"}, {"pt/br", "pt/br", "pt"}, {"pt/br", "pt", "en"}, {"pt/br", "en", ""},
      {"pt/br", "de", ""},    {"de", "de", "en"},       {"de", "en", ""},      {"en", "en", ""},
      {"", "en", ""},
  };
  for (const auto& c : cases) {
    FManager.setLanguage(c.current);
    EXPECT_EQ(FManager.getNextFallbackID(c.from), c.next) << c.current << " " << c.from;
  }
}

TEST_F(TranslationManagerLanguages, LookupThroughParentsAndFallbacks) {
  const struct {
    const char* language;
    const char* id;
    const char* text;
  } cases[] = {
      {"pt/br", "Button.OK", "Confirmar"},
      {"pt/br", "Button.Cancel", "Cancelar"},                     // from the parent pt
      {"pt/br", "Only.English", "English only"},                  // pt/br → pt → en
      {"pt/br", "Only.EnglishAndPortuguese", "Portugu\xC3\xAAs"},
      {"pt/br", "Greeting", "Ol\xC3\xA1 amigo"},                  // references resolve in pt
      {"pt/br", "Missing", "[UDS:Missing]"},
      {"de", "Button.Cancel", "Abbrechen"},
      {"de", "Only.English", "English only"},
      {"de", "Device.Line", "disk1 (512 bytes)"},                 // en's own references stay in en
      {"en", "Greeting", "[UDS:Greeting]"},
  };
  VariableSet vars;
  vars.set("Name", std::string("disk1"));
  vars.set("Size", 512);
  for (const auto& c : cases) {
    ASSERT_TRUE(FManager.setLanguage(c.language));
    EXPECT_EQ(FManager.translate(c.id, vars), c.text) << c.language << " " << c.id;
    EXPECT_EQ(FManager.translateW(c.id, vars), Utils::fromUTF8(c.text)) << c.language << " " << c.id;
    // hasString must be true exactly when the text is not an [UDS:] marker.
    EXPECT_EQ(FManager.hasString(c.id), std::string(c.text).rfind("[UDS:", 0) != 0) << c.language << c.id;
  }
}

TEST_F(TranslationManagerLanguages, LanguageChain) {
  // The chain uses file-name forms such as pt_br and is appended to what the vector already holds.
  const struct {
    const char* language;
    bool includeMissing;
    std::vector<std::string> chain;
  } cases[] = {
      {"pt/br", false, {"pre", "pt_br", "pt", "en"}},
      {"de", true, {"pre", "de", "en"}},
      {"en", true, {"pre", "en"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(FManager.setLanguage(c.language));
    std::vector<std::string> chain{"pre"};
    FManager.getLanguageChain(c.includeMissing, chain);
    EXPECT_EQ(chain, c.chain) << c.language;
  }
  // With no language selected, nothing is appended.
  FManager.setLanguage("");
  std::vector<std::string> none;
  FManager.getLanguageChain(true, none);
  EXPECT_TRUE(none.empty());
}

TEST(TranslationManagerLanguageChain, MissingParts) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {});
  addTranslation(manager, "pt", "br", {});
  ASSERT_TRUE(manager.setLanguage("pt/br"));
  std::vector<std::string> present;
  // pt, the parent of pt/br, is not loaded: it is skipped when missing entries are excluded and
  // listed when they are included.
  manager.getLanguageChain(false, present);
  EXPECT_EQ(present, (std::vector<std::string>{"pt_br", "en"}));
  std::vector<std::string> all;
  manager.getLanguageChain(true, all);
  EXPECT_EQ(all, (std::vector<std::string>{"pt_br", "pt", "en"}));
}

TEST(TranslationManagerLanguageChain, NoFallbackBeyondTheOrder) {
  // With pt/br selected a loaded br is never reached.
  TranslationManager manager(nullptr);
  addTranslation(manager, "pt", "br", {});
  addTranslation(manager, "br", "", {{"Only.Br", "br"}});
  manager.setLanguage("pt/br");
  // The loaded br is outside the fallback order, so the ID counts as undefined.
  EXPECT_EQ(manager.translate("Only.Br", manager.getEmptyVariables()), "[UDS:Only.Br]");
  EXPECT_FALSE(manager.hasString("Only.Br"));
}

TEST(TranslationManagerLogging, Rendering) {
  TranslationManager manager(nullptr);
  manager.getGlobalVariables().set("A", 1);
  manager.getGlobalVariables().set("B", std::string("x"));
  std::ostringstream text;
  Log::ValueWriter writer(text);
  Log::LogValue<TranslationManager>(manager).write(writer);
  // A fresh manager renders flags off, the default SamplesPerString of 25, globals in name order,
  // and empty current-language fields.
  EXPECT_EQ(text.str(),
            "[TranslationManager: DefinitionEnabled=0 SamplingEnabled=0 SamplesPerString=25 "
            "GlobalVariables=[VariableSet: Vars=[(map:2) A=1 B=x]] CurrentTranslation=0 "
            "CurrentLanguage= CurrentEffectiveLanguage=]");
}

}  // namespace
