#include "File.h"
#include "Log.h"
#include "Translation.h"
#include "TranslationManager.h"
#include "VariableSet.h"

#include "../FileTestSupport.h"
#include "../LogCapture.h"
#include "../TranslationTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using Translation::TranslationManager;
using Translation::VariableSet;
using TranslationTest::addTranslation;

const char* const kEnglishHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Translation ISOLanguageID=\"en\" ISOCountryID=\"\" EnglishLanguageName=\"English\" "
    "EnglishCountryName=\"\" LocalLanguageName=\"English\" LocalCountryName=\"\" WindowsLocaleID=\"0x409\">\n"
    "<Strings>\n";

// A translations folder with en.lng holding the strings and, unless null,
// functions.lua; the manager is started on it with English selected.
class ScriptedFolder {
 public:
  ScriptedFolder(TranslationTest::StringList strings, const char* functions) : manager(nullptr) {
    std::string lng = kEnglishHeader;
    for (const auto& entry : strings)
      lng += std::string("<String ID=\"") + entry.first + "\" Value=\"" + entry.second + "\"/>\n";
    lng += "</Strings>\n</Translation>\n";
    writeWholeFile(folder.path("en.lng"), lng);
    if (functions != nullptr) writeWholeFile(folder.path("functions.lua"), functions);
    EXPECT_TRUE(manager.startup(folder.path(), false));
    EXPECT_TRUE(manager.setLanguage("en"));
  }

  std::string translate(const std::string& id, const VariableSet& vars = VariableSet()) {
    return manager.translate(id, vars);
  }

  TempFolder folder;
  TranslationManager manager;
};

TEST(TranslationScripting, SnippetResults) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {});
  ASSERT_TRUE(manager.setLanguage("en"));
  manager.getGlobalVariables().set("Host", std::string("box"));
  manager.getGlobalVariables().set("Shared", std::string("global"));
  VariableSet vars;
  vars.set("Size", std::string("007"));
  vars.set("Label", std::string("12abc"));
  vars.set("Quoted", std::string("say \"hi\" \\o/"));
  vars.set("Lines", std::string("one\ntwo"));
  vars.set("Shared", std::string("call"));
  vars.set("not a name", std::string("skipped"));

  const struct {
    const char* code;
    std::string result;
  } cases[] = {
      {"return 1+2", "3"},
      {"return 1/3", "0.33333333333333"},
      {"return 2^0.5 * 1e20", "1.4142135623731e+20"},
      {"return 'a' .. 'b'", "ab"},
      {"return nil", ""},
      {"return false", ""},
      {"local unused = 1", ""},
      {"return type(Size) .. ' ' .. Size + 1", "string 8"},
      {"return type(Label) .. ' ' .. Label", "string 12abc"},
      {"return Quoted", "say \"hi\" \\o/"},
      {"return Lines", "one\ntwo"},
      {"return Shared .. ' ' .. Host", "call box"},
      {"return tostring(Vars.Host) .. ' ' .. Vars.Shared .. ' ' .. Vars.Size", "nil call 007"},
      {"return Vars['not a name']", "skipped"},
      // A failure shows nothing; the log has it.
      {"error('boom')", ""},
      {"return nosuch.field", ""},
      {"return expand('X')", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(manager.evaluateCode(c.code, vars), c.result) << c.code;
}

// The text shows nothing of a failing snippet, however many variables come
// with it; the log line gives the snippet's own line.
TEST(TranslationScripting, FailingSnippetWritesTheHostsLogLine) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {{"Bad", "Size: ${local a = $(N)\nerror('boom')} end"}});
  ASSERT_TRUE(manager.setLanguage("en"));
  manager.getGlobalVariables().set("Host", std::string("box"));
  VariableSet vars;
  for (int i = 0; i < 20; ++i) vars.set("V" + std::to_string(i), i);
  vars.set("N", 5);
  LogTest::ScopedLogCapture capture;
  EXPECT_EQ(manager.translate("Bad", vars), "Size:  end");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].function, "oneShotFunction");
  EXPECT_EQ(records[0].prefix, "this=[LUAVM:]");
  EXPECT_EQ(records[0].message, "Lua snippet failed: Error=snippet:2: boom Code=local a = 5\nerror('boom')");
}

TEST(TranslationScripting, SnippetThatDoesNotCompileGivesTheEmptyText) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {{"Filler", "x$(N)"}});
  ASSERT_TRUE(manager.setLanguage("en"));
  VariableSet vars;
  vars.set("N", 1);
  // Every slot of the ring holds a text now.
  for (size_t i = 0; i < TranslationManager::kResultRingSize; ++i) manager.translate("Filler", vars);
  const char* const broken[] = {"return (1", "end end", "return 1 +"};
  for (const char* code : broken) EXPECT_EQ(manager.evaluateCode(code, vars), "") << code;
}

// The manager's runs have the program's limits: on a loaded machine the time
// limit may stop the loop before the instruction budget does.
TEST(TranslationScripting, SnippetsRunOutOfBudget) {
  TranslationManager manager(nullptr);
  LogTest::ScopedLogCapture capture;
  EXPECT_EQ(manager.evaluateCode("while true do end", manager.getEmptyVariables()), "");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].message.find("Error=stopped after 10000000 instructions") != std::string::npos ||
              records[0].message.find("Error=stopped after 2000 ms") != std::string::npos)
      << records[0].message;
  EXPECT_EQ(manager.evaluateCode("return 6 * 7", manager.getEmptyVariables()), "42");
}

// A value holding a mark that turns text around shows it as U+FFFD wherever
// a text puts the value, by name or through a snippet; the marks of the
// text itself (a right-to-left language needs them) stay.
TEST(TranslationScripting, ValuesCannotTurnTheTextAroundThem) {
  const std::string override = "\xE2\x80\xAE", rightToLeft = "\xE2\x80\x8F", mark = "\xEF\xBF\xBD";
  ScriptedFolder scripted(
      {{"Line", "\xE2\x80\x8F$(Path) ${return Path} ${return Vars.Path} ${return expand('Own')} $(Host)"},
       {"Own", "\xE2\x80\x8F."}},
      "");
  scripted.manager.getGlobalVariables().assign("Host", override + "tsoh");
  VariableSet vars;
  vars.set("Path", "/media/" + override + "atad");
  const std::string path = "/media/" + mark + "atad";
  EXPECT_EQ(scripted.translate("Line", vars),
            rightToLeft + path + " " + path + " " + path + " " + rightToLeft + ". " + mark + "tsoh");
}

// Two values side by side, by name or in a snippet, cannot form a character
// between them: a label that ends in the first bytes of U+202E and a value
// that begins with its last one each show U+FFFD for their part, and so do
// two snippets that cut the bytes of one out of values.
TEST(TranslationScripting, ValuesSideBySideFormNoCharacterBetweenThem) {
  const std::string mark = "\xEF\xBF\xBD";
  ScriptedFolder scripted({{"Line", "[$(A)$(B)] [${return A .. B}] [${return Vars.A .. Vars.B}] [$(A)$(Host)] "
                                    "[${return string.sub(Space, 1, 3)}${return string.sub(Sign, 2)}]"}},
                          "");
  scripted.manager.getGlobalVariables().assign("Host", "\xAE" "tsoh");
  VariableSet vars;
  vars.set("A", "LABEL\xE2\x80");
  vars.set("B", "\xAE" "eulav");
  vars.set("Space", "x\xE2\x80\x8B");  // U+200B
  vars.set("Sign", "\xC2\xAE");          // U+00AE
  const std::string joined = "LABEL" + mark + mark + "eulav";
  EXPECT_EQ(scripted.translate("Line", vars), "[" + joined + "] [" + joined + "] [" + joined + "] [LABEL" + mark +
                                                  mark + "tsoh] [x" + mark + mark + "]");
}

// A NUL, in a value (a tool's words) or in what a snippet makes, shows as
// U+FFFD, the mark a byte that is not UTF-8 shows as, wherever a text puts
// it, by name, through a snippet or a text a snippet expands; the text goes
// on after it, as it does after such a byte. A snippet reads the value as
// it is (VariablesReachSnippetsAsTheyRead).
TEST(TranslationScripting, ANulShowsAsAMarkAndTheTextGoesOn) {
  const std::string mark = "\xEF\xBF\xBD";
  ScriptedFolder scripted({{"Said", "“$(Said)”"},
                           {"Line", "[$(Said)] [${return Said}] [${return Vars.Said}] [${return expand('Said')}] "
                                    "[${return 'a' .. string.char(0) .. 'b'}] [$(Host)]"}},
                          "");
  scripted.manager.getGlobalVariables().assign("Host", std::string("h\0st", 4));
  VariableSet vars;
  vars.set("Said", std::string("x\0\xffy", 4));
  const std::string said = "x" + mark + mark + "y";
  EXPECT_EQ(scripted.translate("Line", vars), "[" + said + "] [" + said + "] [" + said + "] [“" + said + "”] [a" +
                                                  mark + "b] [h" + mark + "st]");
}

// Each value as the snippet sees it: its Lua type and its text. A number
// only when Lua prints it back as the same text; anything else reaches the
// window as it was given (a label "007", a serial of twenty digits).
TEST(TranslationScripting, VariablesReachSnippetsAsTheyRead) {
  const struct {
    const char* value;
    const char* seen;
  } cases[] = {
      {"42", "number 42"},
      {"-2500", "number -2500"},
      {"0.5", "number 0.5"},
      {"1e+20", "number 1e+20"},
      {"1953525168", "number 1953525168"},
      {"007", "string 007"},
      {"0X10", "string 0X10"},
      {"0x1F", "string 0x1F"},
      {"-0x10", "string -0x10"},
      {"1E3", "string 1E3"},
      {"1e3", "string 1e3"},
      {"1.50", "string 1.50"},
      {".5", "string .5"},
      {"-2.5e3", "string -2.5e3"},
      {"12345678901234567890", "string 12345678901234567890"},
      {"123456789012345", "string 123456789012345"},
      {"12abc", "string 12abc"},
      {"", "string "},
      {"+5", "string +5"},
      {" 5", "string  5"},
      {"5 ", "string 5 "},
      {"inf", "string inf"},
      {"nan", "string nan"},
      {"1e", "string 1e"},
      {"0x", "string 0x"},
      {"0x1p3", "string 0x1p3"},
      {"-", "string -"},
      {"a\"b\\c", "string a\"b\\c"},
      {"two\nlines\r\t\x7f", "string two\nlines\r\t\x7f"},
      {"]] end os.exit() --", "string ]] end os.exit() --"},
      {"\xc3\xa9t\xc3\xa9", "string \xc3\xa9t\xc3\xa9"},
  };
  TranslationManager manager(nullptr);
  for (const auto& c : cases) {
    VariableSet vars;
    vars.set("Value", std::string(c.value));
    EXPECT_EQ(manager.evaluateCode("return type(Value) .. ' ' .. Value", vars), c.seen) << c.value;
    EXPECT_EQ(manager.evaluateCode("return type(Vars.Value) .. ' ' .. Vars.Value", vars), c.seen) << c.value;
  }
  // Sizes and counts still take part in arithmetic and comparisons; Lua
  // reads a text as a number for arithmetic by itself.
  VariableSet sizes;
  sizes.set("BlockCount", std::string("1953525168"));
  sizes.set("BlockSize", std::string("512"));
  sizes.set("Padded", std::string("007"));
  EXPECT_EQ(manager.evaluateCode("return BlockCount * BlockSize .. ' ' .. tostring(BlockSize < 4096)", sizes),
            "1000204886016 true");
  EXPECT_EQ(manager.evaluateCode("return Padded + 1 .. ' ' .. tonumber(Padded)", sizes), "8 7");
  VariableSet withNul;
  withNul.set("Value", std::string("a\0b", 3));
  EXPECT_EQ(manager.evaluateCode("return #Value", withNul), "3");
}

// A volume with hundreds of mount points gives as many variables; each
// reaches the snippets, global ones included.
TEST(TranslationScripting, AnyNumberOfVariablesReachTheSnippets) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {{"Mounts", "$(Mount0) ${return Mount499 .. ' of ' .. Count .. ' on ' .. Host}"}});
  ASSERT_TRUE(manager.setLanguage("en"));
  for (int i = 0; i < 300; ++i) manager.getGlobalVariables().set("Global" + std::to_string(i), i);
  manager.getGlobalVariables().set("Host", std::string("box"));
  VariableSet vars;
  for (int i = 0; i < 500; ++i) vars.set("Mount" + std::to_string(i), "/mnt/m" + std::to_string(i));
  vars.set("Count", 500);
  EXPECT_EQ(manager.translate("Mounts", vars), "/mnt/m0 /mnt/m499 of 500 on box");
}

TEST(TranslationScripting, ExpandInsideSnippets) {
  ScriptedFolder scripted(
      {{"Name", "Disk $(Label)"},
       {"Twice", "${return twice(expand('Name'))}"},
       {"NoArgument", "${return expand()}"},
       {"Number", "${return expand(5)}"},
       {"NumberText", "${return expand('007') .. expand(' 5')}"},
       {"007", "seven"},
       {" 5", "five"},
       {"Self", "[${return expand('Self')}]"},
       {"Globals", "${return expand('Host')}"},
       {"Host", "$(HostName)"}},
      "function twice(text) return text .. '/' .. text end\n");
  scripted.manager.getGlobalVariables().set("HostName", std::string("box"));
  VariableSet vars;
  vars.set("Label", std::string("X"));
  EXPECT_EQ(scripted.translate("Twice", vars), "Disk X/Disk X");
  EXPECT_EQ(scripted.translate("NoArgument"), "[UDS:]");
  EXPECT_EQ(scripted.translate("Number"), "[UDS:]");
  // A text that reads as a number names the text it is.
  EXPECT_EQ(scripted.translate("NumberText"), "sevenfive");
  EXPECT_EQ(scripted.translate("Self"), "[[RECURSION ERROR #1]]");
  EXPECT_EQ(scripted.translate("Globals"), "box");
}

TEST(TranslationScripting, TenNestedSnippetsMayExpand) {
  std::vector<std::pair<std::string, std::string>> strings;
  for (int i = 1; i <= 12; ++i) {
    strings.emplace_back("L" + std::to_string(i),
                         "${return '" + std::to_string(i) + ",' .. expand('L" + std::to_string(i + 1) + "')}");
  }
  std::string lng = kEnglishHeader;
  for (const auto& entry : strings)
    lng += "<String ID=\"" + entry.first + "\" Value=\"" + entry.second + "\"/>\n";
  lng += "</Strings>\n</Translation>\n";
  TempFolder folder;
  writeWholeFile(folder.path("en.lng"), lng);
  writeWholeFile(folder.path("functions.lua"), "");
  TranslationManager manager(nullptr);
  ASSERT_TRUE(manager.startup(folder.path(), false));
  ASSERT_TRUE(manager.setLanguage("en"));
  EXPECT_EQ(manager.translate("L1", manager.getEmptyVariables()),
            "1,2,3,4,5,6,7,8,9,10,11,[Too many recursive lua calls]");
}

TEST(TranslationScripting, FunctionLibrary) {
  {
    // The library runs in the same sandbox and under the same budget.
    ScriptedFolder scripted({{"Probe", "${return libraryProbe}"}},
                            "libraryProbe = tostring(os.execute) .. tostring(io) .. tostring(require)\n");
    EXPECT_EQ(scripted.translate("Probe"), "nilnilnil");
  }
  {
    LogTest::ScopedLogCapture capture;
    ScriptedFolder scripted({{"Use", "${return expand('Plain')}"}, {"Plain", "plain"}},
                            "function broken(\n");
    EXPECT_EQ(scripted.translate("Use"), "plain");
    bool logged = false;
    for (const auto& record : capture.records())
      logged = logged || record.message.rfind("Error loading lua buffer: ", 0) == 0;
    EXPECT_TRUE(logged);
  }
  {
    ScriptedFolder scripted({{"Use", "${return expand('Plain')}"}, {"Plain", "plain"}}, "while true do end\n");
    EXPECT_EQ(scripted.translate("Use"), "plain");
  }
  {
    // Without functions.lua expand is never registered.
    ScriptedFolder scripted({{"Use", "[${return expand('Plain')}]"}, {"Plain", "plain"}}, nullptr);
    EXPECT_EQ(scripted.translate("Use"), "[]");
  }
}

// Outside text that reaches a snippet as code tries to change what later
// snippets see; the library's helpers keep their globals and still read the
// variables of the snippet that calls them.
TEST(TranslationScripting, SnippetsCannotChangeWhatLaterOnesSee) {
  ScriptedFolder scripted({{"Unit", "B"},
                           {"Size", "${return byteSize(1e9)}"},
                           {"Outside", "${$(Code)}"},
                           {"Summary", "${return summary()}"},
                           {"Inner", "${return Vars.Class .. '!'}"}},
                          "function byteSize(bytes) return string.format('%d', bytes) .. ' ' .. expand('Unit') end\n"
                          "function summary() return Vars.Class .. ':' .. expand('Inner') .. ':' .. Vars.Class end\n");
  VariableSet classVars;
  classVars.set("Class", std::string("disk"));
  ASSERT_EQ(scripted.translate("Size"), "1000000000 B");
  ASSERT_EQ(scripted.translate("Summary", classVars), "disk:disk!:disk");
  const char* const poisons[] = {
      "setfenv(0, setmetatable({}, {__index = function() return function() return 'HIJACKED' end end}))",
      "string.format = function() return 'HIJACKED' end",
      "expand = function() return 'HIJACKED' end",
      "byteSize = function() return 'HIJACKED' end",
      "getmetatable('').__index = {format = function() return 'HIJACKED' end}",
      "summary = function() return 'HIJACKED' end",
      "collectgarbage('stop')",
  };
  for (const char* poison : poisons) {
    VariableSet vars;
    vars.set("Code", std::string(poison));
    scripted.translate("Outside", vars);
    EXPECT_EQ(scripted.translate("Size"), "1000000000 B") << poison;
    EXPECT_EQ(scripted.translate("Summary", classVars), "disk:disk!:disk") << poison;
  }
}

// A snippet cut short fails wherever it was, in a text it expanded too: its
// part of its text is empty, the texts it expanded go with it, and nothing
// stays for later snippets. The time limit passes at each reading of the
// runs' clock in turn; the memory limit is reached as a text the snippet
// expands starts a snippet of its own.
TEST(TranslationScripting, ASnippetCutShortAnywhereLeavesNothingForLaterOnes) {
  ScriptedFolder scripted({{"Outer", "[${$(Code)}]"},
                           {"Inner", "<${return byteSize(Size) .. expand('Unit')}>"},
                           {"Unit", "!"}},
                          "function byteSize(n) return string.format('%d B', n) end\n");
  // Past the time limit from the reading after the first cutAfter on; 0
  // never.
  uint64_t readings = 0, cutAfter = 0;
  scripted.manager.setScriptClock([&] {
    ++readings;
    return std::chrono::nanoseconds(std::chrono::hours(cutAfter != 0 && readings > cutAfter ? 1 : 0));
  });
  VariableSet size;
  size.set("Size", 5);
  const auto outer = [&](const std::string& code) {
    VariableSet vars = size;
    vars.set("Code", code);
    return scripted.translate("Outer", vars);
  };
  // What later snippets see: a text with a snippet, and the one that the
  // cut snippets had, with another snippet.
  const auto later = [&] { return scripted.translate("Inner", size) + " " + outer("return expand('Inner')"); };
  const std::string unchanged = "<5 B!> [<5 B!>]";
  LogTest::ScopedLogCapture capture;
  ASSERT_EQ(later(), unchanged);

  const std::string nested = "local t = {} for i = 1, 3 do t[i] = expand('Inner') end return table.concat(t)";
  readings = 0;
  ASSERT_EQ(outer(nested), "[<5 B!><5 B!><5 B!>]");
  const uint64_t all = readings;
  ASSERT_GT(all, 3u);
  for (uint64_t cut = 1; cut < all; ++cut) {
    readings = 0;
    cutAfter = cut;
    EXPECT_EQ(outer(nested), "[]") << "cut after reading " << cut;
    cutAfter = 0;
    EXPECT_EQ(later(), unchanged) << "cut after reading " << cut;
  }

  EXPECT_EQ(outer("local l local function fill() while true do l = {l} end end pcall(fill)\n"
                  "return expand('Inner')"),
            "[]");
  EXPECT_EQ(later(), unchanged);
}

TEST(TranslationScripting, DefinitionsAndSamplesRoundTripThroughFiles) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {{"Line", "$(A)$(B)$(C)"}, {"Plain", "p"}});
  ASSERT_TRUE(manager.setLanguage("en"));
  manager.setDefinitionEnabled(true);
  manager.setSamplingEnabled(true);
  VariableSet first;
  first.set("A", std::string("1"));
  first.set("B", std::string("two\nlines"));
  VariableSet second;
  second.set("B", std::string("<&>"));
  second.set("C", std::string("\xc3\xa9"));
  manager.translate("Line", first);
  manager.translate("Line", second);
  manager.translate("Line", second);
  manager.translate("Plain", manager.getEmptyVariables());

  EXPECT_EQ(manager.getDefinitions().get("Line")->getVariables(), (std::set<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(manager.getDefinitions().has("Plain"));
  EXPECT_EQ(manager.getSampleCount("Line"), 2u);
  EXPECT_EQ(manager.getSampleCount("Plain"), 0u);

  TempFolder folder;
  Files::File definitions(folder.path("lng.def"));
  Files::File samples(folder.path("lng.smp"));
  ASSERT_TRUE(definitions.create());
  ASSERT_TRUE(samples.create());
  EXPECT_TRUE(manager.saveDefinitions(definitions));
  EXPECT_TRUE(manager.saveSamples(samples));
  definitions.close();
  samples.close();

  TranslationManager reader(nullptr);
  Files::File definitionsIn(folder.path("lng.def"));
  Files::File samplesIn(folder.path("lng.smp"));
  ASSERT_TRUE(definitionsIn.open(false));
  ASSERT_TRUE(samplesIn.open(false));
  EXPECT_TRUE(reader.loadDefinitions(definitionsIn));
  EXPECT_TRUE(reader.loadSamples(samplesIn));
  EXPECT_EQ(reader.getDefinitions().get("Line")->getVariables(), (std::set<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(reader.getDefinitions().has("Plain"));
  ASSERT_EQ(reader.getSampleCount("Line"), 2u);
  EXPECT_TRUE(*reader.getSample("Line", 0) == first);
  EXPECT_TRUE(*reader.getSample("Line", 1) == second);
  EXPECT_EQ(reader.getSample("Line", 2), nullptr);
}

TEST(TranslationScripting, SamplesMergeGlobalsAndLoadUnderTheLimitInForce) {
  TranslationManager manager(nullptr);
  manager.setSamplingEnabled(true);
  manager.getGlobalVariables().set("Name", std::string("global"));
  VariableSet vars;
  vars.set("Name", std::string("call"));
  manager.recordStringUse("Id", vars);
  ASSERT_EQ(manager.getSampleCount("Id"), 1u);
  EXPECT_EQ(manager.getSample("Id", 0)->get("Name"), "global");

  manager.setSamplesPerString(-3);
  for (int i = 0; i < 30; ++i) {
    VariableSet numbered(std::make_shared<VariableSet>(vars));
    numbered.set("N", i);
    manager.addSample("Many", numbered);
  }
  EXPECT_EQ(manager.getSampleCount("Many"), 30u);
}

TEST(TranslationScripting, RemoveStringAndExerciseAllStrings) {
  TranslationManager manager(nullptr);
  Translation::Translation* en = addTranslation(manager, "en", "", {{"A", "$(X)"}, {"B", "b"}, {"Gone", "g"}});
  Translation::Translation* de = addTranslation(manager, "de", "", {{"C", "$(Y)"}, {"Gone", "weg"}});
  ASSERT_TRUE(manager.setLanguage("en"));
  manager.setDefinitionEnabled(true);
  manager.setSamplingEnabled(true);
  VariableSet vars;
  vars.set("X", std::string("x"));
  manager.translate("A", vars);
  manager.translate("Gone", vars);
  manager.removeString("Gone");
  EXPECT_FALSE(manager.getDefinitions().has("Gone"));
  EXPECT_EQ(manager.getSampleCount("Gone"), 0u);
  EXPECT_FALSE(en->hasOwnString("Gone"));
  EXPECT_FALSE(de->hasOwnString("Gone"));

  manager.setDefinitionEnabled(false);
  manager.setSamplingEnabled(false);
  manager.exerciseAllStrings();
  EXPECT_FALSE(manager.isDefinitionEnabled());
  EXPECT_FALSE(manager.isSamplingEnabled());
  std::set<std::string> ids;
  manager.getDefinitions().getIDs(ids);
  EXPECT_EQ(ids, (std::set<std::string>{"A", "B", "C"}));
  EXPECT_EQ(manager.getDefinitions().get("A")->getVariables(), (std::set<std::string>{"X"}));
}

// Renders the translation while its snippet runs, seven string IDs deep.
class RenderingProbe : public TranslationManager {
 public:
  RenderingProbe() : TranslationManager(nullptr) {}
  const std::string& evaluateCode(const std::string&, const VariableSet&) override {
    std::ostringstream text;
    Log::ValueWriter writer(text);
    Log::LogValue<Translation::Translation>(*getTranslation("en")).write(writer);
    rendering = text.str();
    return getEmptyVariables().get("none");
  }
  std::string rendering;
};

TEST(TranslationScripting, TranslationRenderingShowsFiveOpenIDs) {
  RenderingProbe manager;
  addTranslation(manager, "en", "",
                 {{"S1", "$[S2]"}, {"S2", "$[S3]"}, {"S3", "$[S4]"}, {"S4", "$[S5]"}, {"S5", "$[S6]"},
                  {"S6", "$[S7]"}, {"S7", "${}"}});
  ASSERT_TRUE(manager.setLanguage("en"));
  manager.translate("S1", manager.getEmptyVariables());
  EXPECT_NE(manager.rendering.find(" CallStackIDs=[(list:7) S1 S2 S3 S4 S5]]"), std::string::npos)
      << manager.rendering;
  EXPECT_EQ(manager.rendering.rfind("[Translation: TranslationInfo=[TranslationInfo: ID=en ", 0), 0u)
      << manager.rendering;
}

}  // namespace
