/*
 * Exercises the definition registry and the sample store. Each test either builds one in memory,
 * saves it to a MemoryStream and compares the exact XML bytes, or feeds XML text through load and
 * checks what was recorded. Definitions map a string ID to a set of variable names. Samples keep,
 * per ID, a bounded list of distinct variable sets, oldest first. The helpers varsOf,
 * savedDefinitions, savedSamples and sampleValues turn literal data into these objects and back,
 * so each expectation can be written as plain strings.
 */
#include "TranslationDefinitions.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../MemoryStream.h"

namespace {

using Translation::DefinitionRegistry;
using Translation::SampleStore;
using Translation::VariableSet;

// Every saved file is expected to begin with this declaration, compared byte for byte, so its
// spacing and quoting matter.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

// Calls set once per pair, in the order given, so a later pair with the same name is set after the
// earlier one.
VariableSet varsOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  VariableSet vars;
  for (const auto& entry : entries) vars.set(entry.first, entry.second);
  return vars;
}

// The save result goes through EXPECT rather than ASSERT, so a failed save is reported but
// whatever bytes reached the stream are still returned for comparison.
std::string savedDefinitions(const DefinitionRegistry& registry) {
  MemoryStream stream;
  EXPECT_TRUE(registry.save(stream));
  return stream.bytes();
}

std::string savedSamples(const SampleStore& store) {
  MemoryStream stream;
  EXPECT_TRUE(store.save(stream));
  return stream.bytes();
}

// The values of one variable over an ID's samples, oldest first.
std::vector<std::string> sampleValues(const SampleStore& store, const std::string& id, const std::string& name) {
  std::vector<std::string> values;
  for (const VariableSet& sample : store.getSamples(id)) values.push_back(sample.get(name));
  return values;
}

TEST(DefinitionRegistry, RecordsNamesAndWritesThemInOrder) {
  DefinitionRegistry registry;
  // add returns the new entry and get returns that same entry, so the second call merges C and B
  // into the names already there instead of replacing them. B is given twice with different values
  // yet is written once, because only variable names are kept.
  registry.add("Report.Line")->addVariables(varsOf({{"B", "1"}, {"A", "2"}}));
  registry.get("Report.Line")->addVariables(varsOf({{"C", "3"}, {"B", "4"}}));
  // Adding an ID that already exists returns nullptr and leaves the first entry as it was.
  EXPECT_NE(registry.add("Plain"), nullptr);
  EXPECT_EQ(registry.add("Plain"), nullptr);
  // The expected XML lists IDs and variable names sorted ("Plain" before "Report.Line", A before B
  // before C) whatever the order of adds. An ID with no variables becomes a self-closing element,
  // and each nesting level is indented by four spaces.
  EXPECT_EQ(savedDefinitions(registry),
            std::string(kDeclaration) +
                "<TranslationDefinition>\n"
                "    <String ID=\"Plain\" />\n"
                "    <String ID=\"Report.Line\">\n"
                "        <Variable Name=\"A\" />\n"
                "        <Variable Name=\"B\" />\n"
                "        <Variable Name=\"C\" />\n"
                "    </String>\n"
                "</TranslationDefinition>\n");
  // Seeded with "stale" to show that getIDs replaces the set's contents rather than adding to
  // them.
  std::set<std::string> ids = {"stale"};
  registry.getIDs(ids);
  EXPECT_EQ(ids, (std::set<std::string>{"Plain", "Report.Line"}));
  registry.remove("Plain");
  EXPECT_FALSE(registry.has("Plain"));
}

TEST(DefinitionRegistry, RoundTrip) {
  DefinitionRegistry original;
  // A name with a space, an ID full of XML special characters and a name with non-ASCII escaped
  // bytes exercise escaping on save and unescaping on load.
  original.add("A")->addVariable("x y");
  original.add("Quote\"<&>")->addVariable("N\xc3\xa9");
  original.add("Empty");
  const std::string saved = savedDefinitions(original);
  DefinitionRegistry read;
  MemoryStream stream(saved);
  EXPECT_TRUE(read.load(stream));
  // Saving what was loaded must reproduce the first save byte for byte, so load and save are
  // inverses for these inputs.
  EXPECT_EQ(savedDefinitions(read), saved);
  // The special-character ID must come back unescaped as a usable lookup key, not only look right
  // in the output.
  EXPECT_EQ(read.get("Quote\"<&>")->getVariables(), (std::set<std::string>{"N\xc3\xa9"}));
}

TEST(DefinitionRegistry, ReadingFiles) {
  // Each case loads into a registry already holding A with variable Known. The first case shows
  // that unknown elements, a Variable without Name and non-Variable children are ignored, and that
  // a repeated String ID merges into the same entry. The others show that a wrong root, a String
  // without ID, unparsable text or empty text make load return false. In the String-without-ID
  // case, B, read before the bad String, stays while C after it is never reached.
  const struct {
    const char* name;
    const char* text;
    bool result;
    const char* saved;  // the registry afterwards, as its String elements
  } cases[] = {
      {"merges into what is recorded",
       "<TranslationDefinition><String ID=\"A\"><Variable Name=\"X\"/><Variable/><Other Name=\"Z\"/></String>"
       "<Junk/><String ID=\"A\"><Variable Name=\"Y\"/></String></TranslationDefinition>",
       true, "A:Known,X,Y"},
      {"wrong root", "<Definitions><String ID=\"B\"/></Definitions>", false, "A:Known"},
      {"second String without ID", "<TranslationDefinition><String ID=\"B\"/><String/><String ID=\"C\"/>"
       "</TranslationDefinition>", false, "A:Known B:"},
      {"not XML", "<TranslationDefinition>", false, "A:Known"},
      {"empty file", "", false, "A:Known"},
  };
  for (const auto& c : cases) {
    DefinitionRegistry registry;
    registry.add("A")->addVariable("Known");
    MemoryStream stream(c.text);
    EXPECT_EQ(registry.load(stream), c.result) << c.name;
    std::set<std::string> ids;
    registry.getIDs(ids);
    std::string entries;
    for (const std::string& id : ids) {
      // Separators go only between items, so an entry with no variables reads "B:" and the first
      // entry has no leading space.
      entries += (entries.empty() ? "" : " ") + id + ":";
      std::string names;
      for (const std::string& name : registry.get(id)->getVariables()) names += (names.empty() ? "" : ",") + name;
      entries += names;
    }
    EXPECT_EQ(entries, c.saved) << c.name;
  }
}

TEST(SampleStore, KeepsDistinctSamplesUpToTheLimit) {
  SampleStore store;
  // Empty globals, so only the call's own variables end up in each sample.
  const VariableSet none;
  // The last argument is the per-ID limit. An identical second sample is not stored again, so the
  // count stays 1.
  store.add("Id", varsOf({{"N", "same"}}), none, 25);
  store.add("Id", varsOf({{"N", "same"}}), none, 25);
  EXPECT_EQ(store.getCount("Id"), 1u);

  SampleStore bounded;
  // 26 distinct samples against a limit of 25: the oldest, "0", is dropped, leaving "1" through
  // "25" in insertion order.
  for (int i = 0; i < 26; ++i) bounded.add("Id", varsOf({{"N", std::to_string(i)}}), none, 25);
  const std::vector<std::string> values = sampleValues(bounded, "Id", "N");
  ASSERT_EQ(values.size(), 25u);
  EXPECT_EQ(values.front(), "1");
  EXPECT_EQ(values.back(), "25");
  // A repeated sample neither comes again nor moves.
  bounded.add("Id", varsOf({{"N", "3"}}), none, 25);
  EXPECT_EQ(sampleValues(bounded, "Id", "N"), values);
  // get indexes from the oldest sample. Index 24 is the last of 25, index 25 is past the end, and
  // an unknown ID gives nullptr.
  EXPECT_EQ(bounded.get("Id", 24)->get("N"), "25");
  EXPECT_EQ(bounded.get("Id", 25), nullptr);
  EXPECT_EQ(bounded.get("Other", 0), nullptr);

  // Lowering the limit shortens the list at the next recording, even one
  // that adds nothing.
  bounded.add("Id", varsOf({{"N", "25"}}), none, 3);
  EXPECT_EQ(sampleValues(bounded, "Id", "N"), (std::vector<std::string>{"23", "24", "25"}));

  SampleStore unbounded;
  // A limit of 0 means no bound, so all 40 samples are kept.
  for (int i = 0; i < 40; ++i) unbounded.add("Id", varsOf({{"N", std::to_string(i)}}), none, 0);
  EXPECT_EQ(unbounded.getCount("Id"), 40u);
}

TEST(SampleStore, MergesGlobalsAndParents) {
  SampleStore store;
  VariableSet globals = varsOf({{"Name", "global"}, {"G", "g"}});
  auto farther = std::make_shared<VariableSet>(varsOf({{"P", "farther"}}));
  // nearer's parent is farther and call's parent is nearer, giving the chain call → nearer →
  // farther.
  auto nearer = std::make_shared<VariableSet>(farther);
  nearer->set("P", std::string("nearer"));
  VariableSet call(nearer);
  call.set("Name", std::string("call"));
  call.set("C", std::string("c"));
  store.add("Id", call, globals, 25);
  const VariableSet* sample = store.get("Id", 0);
  ASSERT_NE(sample, nullptr);
  // The stored sample is one flat map with no parent. On a clash, the value from farther up the
  // chain wins and globals win over all: Name comes out "global" and P comes out "farther".
  EXPECT_EQ(sample->getVariables(),
            (std::map<std::string, std::string>{{"C", "c"}, {"G", "g"}, {"Name", "global"}, {"P", "farther"}}));
  EXPECT_EQ(sample->getParent(), nullptr);

  // Nothing to record: not even an empty list appears.
  store.add("Empty", VariableSet(), VariableSet(), 25);
  std::set<std::string> ids;
  store.getIDs(ids);
  EXPECT_EQ(ids, (std::set<std::string>{"Id"}));
}

TEST(SampleStore, ReadingFiles) {
  // A's first sample names N twice, and its second has one Variable without Value and one without
  // Name. The String between A and B has no ID.
  const char* const text =
      "<TranslationSamples>"
      "<String ID=\"A\">"
      "<Sample><Variable Name=\"N\" Value=\"1\"/><Variable Name=\"N\" Value=\"second\"/></Sample>"
      "<Sample><Variable Name=\"N\"/><Variable Value=\"x\"/></Sample>"
      "<Sample><Variable Name=\"N\" Value=\"2\"/></Sample>"
      "<Sample><Variable Name=\"N\" Value=\"3\"/></Sample>"
      "</String>"
      "<String><Sample><Variable Name=\"N\" Value=\"lost\"/></Sample></String>"
      "<String ID=\"B\"><Sample><Variable Name=\"N\" Value=\"b\"/></Sample></String>"
      "</TranslationSamples>";
  SampleStore store;
  MemoryStream stream(text);
  EXPECT_FALSE(store.load(stream, VariableSet(), 2));
  // The unusable sample added nothing; the limit kept the newest ones in
  // file order; reading stopped at the String without ID.
  EXPECT_EQ(sampleValues(store, "A", "N"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(store.getCount("B"), 0u);

  MemoryStream wrongRoot("<TranslationDefinition/>");
  // A root other than TranslationSamples makes load fail.
  EXPECT_FALSE(store.load(wrongRoot, VariableSet(), 2));
}

TEST(SampleStore, RoundTrip) {
  SampleStore original;
  // Values with a newline, quotes, markup characters, non-ASCII bytes, leading zeros, padding
  // spaces and an empty string must all survive save and load unchanged.
  original.add("Report", varsOf({{"Label", "two\nlines \"quoted\" <&> \xc3\xa9t\xc3\xa9"}, {"Size", "007"}}),
               VariableSet(), 25);
  original.add("Report", varsOf({{"Label", " padded  "}}), VariableSet(), 25);
  original.add("Other", varsOf({{"X", ""}}), VariableSet(), 25);
  const std::string saved = savedSamples(original);
  // rfind at position 0 tests for a prefix. IDs are written sorted, so Other comes before Report,
  // and an empty value is written as Value="".
  EXPECT_EQ(saved.rfind(std::string(kDeclaration) + "<TranslationSamples>\n    <String ID=\"Other\">\n"
                            "        <Sample>\n            <Variable Name=\"X\" Value=\"\" />\n",
                        0),
            0u)
      << saved;
  SampleStore read;
  MemoryStream stream(saved);
  EXPECT_TRUE(read.load(stream, VariableSet(), 25));
  EXPECT_EQ(savedSamples(read), saved);
  EXPECT_EQ(sampleValues(read, "Report", "Label"),
            (std::vector<std::string>{"two\nlines \"quoted\" <&> \xc3\xa9t\xc3\xa9", " padded  "}));
}

TEST(SampleStore, FailedWriteIsReported) {
  SampleStore store;
  store.add("Id", varsOf({{"N", "1"}}), VariableSet(), 25);
  MemoryStream full;
  // The stream takes only 10 bytes, fewer than the declaration alone, so the save must report
  // failure instead of returning true.
  full.setWriteLimit(10);
  EXPECT_FALSE(store.save(full));
  DefinitionRegistry registry;
  registry.add("Id");
  // Reusing the same limited stream, the registry's save must fail as well.
  EXPECT_FALSE(registry.save(full));
}

}  // namespace
