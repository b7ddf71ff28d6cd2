/*
 * Exercises how TranslationManager expands string templates. $(name) inserts a variable, $[id]
 * inserts another string, and ${code} is handed to evaluateCode; bad names, undefined IDs and
 * runaway nesting turn into bracketed markers. Expanded results live in a ring of kResultRingSize
 * reusable strings. The tests therefore also check which results point into that ring, into the
 * caller's VariableSet or into stored text, and when a slot gets overwritten. The two subclasses
 * override evaluateCode, one to echo the code and one to capture the translation's log rendering
 * while expansion is still in progress.
 */
#include "Translation.h"
#include "TranslationManager.h"
#include "../TranslationTestSupport.h"
#include "VariableSet.h"

#include "Log.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Translation::TranslationManager;
using Translation::VariableSet;
using TranslationTest::addTranslation;

// Snippets come back as "<code>" so that the text handed to the Lua host shows.
class SnippetEcho : public TranslationManager {
 public:
  SnippetEcho() : TranslationManager(nullptr) {}
  // Writing into a slot from nextResultString keeps the returned reference valid like the
  // manager's own results, until the ring comes round to that slot again.
  const std::string& evaluateCode(const std::string& code, const VariableSet&) override {
    std::string& slot = nextResultString();
    slot = "<" + code + ">";
    return slot;
  }
};


// Chain<n> refers to Chain<n-1>; Chain1 ends the chain.
void addChain(Translation::Translation& translation, int length) {
  translation.setString("Chain1", "end");
  for (int i = 2; i <= length; ++i)
    translation.setString("Chain" + std::to_string(i), "$[Chain" + std::to_string(i - 1) + "]");
}

TEST(TranslationExpansion, Table) {
  SnippetEcho manager;
  Translation::Translation* en = addTranslation(
      manager, "en", "",
      {{"Plain", "Disk utility"},
       {"Var", "Device $(Name)"},
       {"Built", "$(Device$(Index))"},
       {"Ref", "[$[Plain]]"},
       {"RefBuilt", "$[Pl$(Suffix)]"},
       {"Brackets", "(a) [b] {c} $ $5 $x"},
       {"Paren", "$(a(b))"},
       {"Missing", "$(Nope)"},
       {"EmptyName", "$()"},
       {"Undefined", "a $[Nowhere] b"},
       {"Self", "x$[Self]y"},
       {"PingA", "A($[PingB])"},
       {"PingB", "B($[PingA])"},
       {"Code", "${return '$(Name)'}!"},
       {"Global", "$(Host)"},
       {"Shadow", "$(Shared)"}});
  // Builds 52 links: Chain51 still reaches "end", while Chain52 needs one more level than the
  // nesting bound allows.
  addChain(*en, 52);
  manager.getGlobalVariables().set("Host", std::string("box"));
  manager.getGlobalVariables().set("Shared", std::string("global"));
  ASSERT_TRUE(manager.setLanguage("en"));

  VariableSet vars;
  vars.set("Name", std::string("disk2"));
  vars.set("Index", 2);
  vars.set("Device2", std::string("sdb"));
  vars.set("Suffix", std::string("ain"));
  // A variable whose name contains an opening parenthesis, used by the Paren case.
  vars.set("a(b", std::string("V"));
  vars.set("Shared", std::string("call"));

  // Built expands inside a variable name: $(Index) gives 2, then $(Device2) gives "sdb". In Paren
  // the name ends at the first ")", so "a(b" is looked up and the second ")" stays literal. A lone
  // $, or $ before other characters, stays as text. Undefined variables become [UDV:name] and
  // undefined strings [UDS:id]. A string already open on the current path gives [RECURSION ERROR
  // #1], and nesting past the bound gives [RECURSION ERROR #2]. Variables inside ${...} are
  // expanded before evaluateCode sees the code.
  const struct {
    const char* id;
    const char* text;
  } cases[] = {
      {"Plain", "Disk utility"},
      {"Var", "Device disk2"},
      {"Built", "sdb"},
      {"Ref", "[Disk utility]"},
      {"RefBuilt", "Disk utility"},
      {"Brackets", "(a) [b] {c} $ $5 $x"},
      {"Paren", "V)"},
      {"Missing", "[UDV:Nope]"},
      {"EmptyName", "[UDV:]"},
      {"Undefined", "a [UDS:Nowhere] b"},
      {"NotThere", "[UDS:NotThere]"},
      {"Self", "x[RECURSION ERROR #1]y"},
      {"PingA", "A(B([RECURSION ERROR #1]))"},
      {"Code", "<return 'disk2'>!"},
      {"Global", "box"},
      {"Shadow", "call"},
      {"Chain51", "end"},
      {"Chain52", "[RECURSION ERROR #2]"},
  };
  // In Shadow the call's own Shared beats the global of that name.
  for (const auto& c : cases) EXPECT_EQ(manager.translate(c.id, vars), c.text) << c.id;
  // With no call variables, Shadow falls back to the global value.
  EXPECT_EQ(manager.translate("Shadow", Translation::emptyVariables()), "global");
}

TEST(TranslationExpansion, KnownVariablesAndLiteralsAreNotCopied) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {{"Plain", "text"}, {"Var", "$(Name)"}});
  manager.setLanguage("en");
  VariableSet vars;
  vars.set("Name", std::string("value"));
  // Comparing addresses: text without placeholders comes back as the same object each time, not a
  // fresh ring slot.
  EXPECT_EQ(&manager.translate("Plain", vars), &manager.translate("Plain", vars));
  // A template that is exactly one variable returns a reference to that value inside vars itself,
  // so the result stays valid only while vars lives unchanged.
  EXPECT_EQ(&manager.translate("Var", vars), &vars.get("Name"));
}

// A template whose references draw more slots than the ring holds still
// comes out whole: the container takes its slot only when its text is done.
TEST(TranslationExpansion, TemplateLongerThanTheRing) {
  TranslationManager manager(nullptr);
  Translation::Translation* en = addTranslation(manager, "en", "", {});
  std::string templateText;
  std::string expected;
  // 600 references, more than the ring has slots, each filling its own slot before Report's text
  // is assembled.
  for (int i = 0; i < 600; ++i) {
    en->setString("Entry" + std::to_string(i), "<$(Name)" + std::to_string(i) + ">");
    templateText += "$[Entry" + std::to_string(i) + "]";
    expected += "<d" + std::to_string(i) + ">";
  }
  en->setString("Report", "Report: " + templateText + " end");
  manager.setLanguage("en");
  VariableSet vars;
  vars.set("Name", std::string("d"));
  EXPECT_EQ(manager.translate("Report", vars), "Report: " + expected + " end");
}

TEST(TranslationExpansion, RingSlotsComeRoundAfter512) {
  TranslationManager manager(nullptr);
  addTranslation(manager, "en", "", {{"Gen", "#$(N)"}});
  manager.setLanguage("en");
  VariableSet first;
  first.set("N", 1);
  // reference points into one ring slot, while copy is an independent string.
  const std::string& reference = manager.translate("Gen", first);
  const std::string copy = reference;
  VariableSet other;
  other.set("N", 2);
  // kResultRingSize - 1 more results fill every other slot and leave reference intact. The next
  // result reuses its slot and overwrites it with "#2".
  for (size_t i = 0; i < TranslationManager::kResultRingSize - 1; ++i) manager.translate("Gen", other);
  EXPECT_EQ(reference, "#1");
  manager.translate("Gen", other);
  EXPECT_EQ(reference, "#2");
  EXPECT_EQ(copy, "#1");
}

TEST(TranslationExpansion, AnIDInARingSlotLeavesTheGuardClean) {
  // The reference's ID is built in a ring slot which the expansion of the
  // referenced string overwrites; the guard must still lose exactly that ID.
  TranslationManager manager(nullptr);
  Translation::Translation* en = addTranslation(manager, "en", "", {{"Outer", "$[Big$(Suffix)]|$[Big$(Suffix)]"}});
  std::string big;
  // BigOne expands 600 variables, enough results to cycle the ring past the slot that held the
  // built ID "BigOne".
  for (int i = 0; i < 600; ++i) big += "$(X)";
  en->setString("BigOne", big);
  manager.setLanguage("en");
  VariableSet vars;
  vars.set("Suffix", std::string("One"));
  vars.set("X", std::string("x"));
  const std::string expected = std::string(600, 'x') + "|" + std::string(600, 'x');
  EXPECT_EQ(manager.translate("Outer", vars), expected);
  // BigOne is referenced twice within Outer and Outer is translated twice. An ID left open by a
  // previous reference would turn the next one into a recursion marker.
  EXPECT_EQ(manager.translate("Outer", vars), expected);
}

TEST(TranslationExpansion, ParentCycleEndsAndIsReportedOnce) {
  LogTest::ScopedLogCapture capture;
  TranslationManager manager(nullptr);
  // aa's parent is bb and bb's parent is aa, while cc names itself as its parent.
  addTranslation(manager, "aa", "", {{"A", "from aa"}}, "bb");
  addTranslation(manager, "bb", "", {{"B", "from bb"}}, "aa");
  addTranslation(manager, "cc", "", {}, "cc");
  ASSERT_TRUE(manager.setLanguage("aa"));
  const VariableSet& none = manager.getEmptyVariables();
  // B is not in aa but is found through aa's parent bb.
  EXPECT_EQ(manager.translate("B", none), "from bb");
  // A missing ID walks the whole cycle. The walk must stop, and the repeat call must not log the
  // cycle again.
  EXPECT_EQ(manager.translate("Missing", none), "[UDS:Missing]");
  EXPECT_EQ(manager.translate("Missing", none), "[UDS:Missing]");
  EXPECT_FALSE(manager.hasString("Missing"));
  ASSERT_TRUE(manager.setLanguage("cc"));
  EXPECT_EQ(manager.translate("Missing", none), "[UDS:Missing]");
  EXPECT_EQ(manager.translate("Missing", none), "[UDS:Missing]");

  int cycleLines = 0;
  for (const auto& record : capture.records())
    if (record.message.find("runs in a cycle") != std::string::npos) {
      ++cycleLines;
      EXPECT_EQ(record.level, Log::llWarning);
    }
  EXPECT_EQ(cycleLines, 2);  // once for aa, once for cc
}

// Each translation of a long parent chain allows 51 open IDs of its own; the
// manager's bound keeps the whole nesting within the stack.
TEST(TranslationExpansion, ChainAcrossManyParentsIsBounded) {
  TranslationManager manager(nullptr);
  const int translations = 40;
  for (int t = 0; t < translations; ++t) {
    const std::string id = "t" + std::to_string(t);
    const std::string parent = t + 1 < translations ? "t" + std::to_string(t + 1) : "";
    // t0's parent is t1, t1's is t2, and so on; t39 has no parent.
    Translation::Translation* translation = addTranslation(manager, id, "", {}, parent.c_str());
    // Each translation's strings lead into strings that only its parent has.
    for (int i = 0; i < 50; ++i)
      translation->setString("S" + std::to_string(t * 50 + i), "$[S" + std::to_string(t * 50 + i + 1) + "]");
  }
  manager.setLanguage("t0");
  const std::string& text = manager.translate("S0", manager.getEmptyVariables());
  // Reaching the end from S0 would take 2000 nested references (40 × 50). The manager-wide bound
  // stops it with the #2 marker.
  EXPECT_EQ(text, "[RECURSION ERROR #2]");
}

// The rendering of a translation shows the IDs open at that moment.
class RenderingSnippet : public TranslationManager {
 public:
  RenderingSnippet() : TranslationManager(nullptr) {}
  const std::string& evaluateCode(const std::string&, const VariableSet&) override {
    std::ostringstream text;
    Log::ValueWriter writer(text);
    // Rendered from inside evaluateCode, while S1 to S7 are still open on the translation's stack.
    Log::LogValue<Translation::Translation>(*getTranslation("en")).write(writer);
    FRendering = text.str();
    // Returns a reference held by the manager's empty variable set, so it outlives this call.
    return getEmptyVariables().get("none");
  }
  std::string FRendering;
};

TEST(TranslationExpansion, RenderingShowsTheOpenIDs) {
  RenderingSnippet manager;
  addTranslation(manager, "en", "",
                 {{"S1", "$[S2]"}, {"S2", "$[S3]"}, {"S3", "$[S4]"}, {"S4", "$[S5]"}, {"S5", "$[S6]"},
                  {"S6", "$[S7]"}, {"S7", "${}"}});
  manager.setLanguage("en");
  manager.translate("S1", manager.getEmptyVariables());
  // Seven IDs are open, but the rendering shows the count (list:7) followed by only the first
  // five.
  EXPECT_NE(manager.FRendering.find("CallStackIDs=[(list:7) S1 S2 S3 S4 S5]"), std::string::npos)
      << manager.FRendering;
  std::ostringstream after;
  Log::ValueWriter writer(after);
  Log::LogValue<Translation::Translation>(*manager.getTranslation("en")).write(writer);
  // After translate returns, nothing is left open.
  EXPECT_NE(after.str().find("CallStackIDs=[(list:0)]"), std::string::npos) << after.str();
}

}  // namespace
