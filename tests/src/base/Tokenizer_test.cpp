/*
 * Tests tokenize, which splits text into fields at separator characters, honours quote and escape
 * characters and appends the fields to a vector. Also tests expandVariables, which replaces
 * $(name), $[name] and ${name} references with values from a lookup callback.
 */
#include "Tokenizer.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace Utils;

TEST(Tokenizer, Cases) {
  // A leading separator gives no empty field even with keepEmpty, but a trailing one does. An
  // unclosed quote or a trailing escape makes the result false; the quoted text is still stored as
  // a field, but the text before a dangling escape is dropped. A quote in the middle of a field is
  // ordinary text.
  const struct {
    const char* text;
    const char* separators;
    const char* quotes;
    const char* escapes;
    bool keepEmpty;
    bool result;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,,c", ",", "", "", false, true, {"a", "b", "c"}},
      {"a,b,,c", ",", "", "", true, true, {"a", "b", "", "c"}},
      {"a,b,", ",", "", "", true, true, {"a", "b", ""}},
      {",a", ",", "", "", true, true, {"a"}},
      {"", ",", "", "", true, true, {}},
      {"a.b:c", ".:", "", "", false, true, {"a", "b", "c"}},
      {"x,'a,b',y", ",", "'", "", false, true, {"x", "a,b", "y"}},
      {"'abc", ",", "'", "", false, false, {"abc"}},
      {"ab'c", ",", "'", "", false, true, {"ab'c"}},
      {"''", ",", "'", "", false, true, {""}},
      {"'a\"b',\"c'd\"", ",", "'\"", "", false, true, {"a\"b", "c'd"}},
      {"a\\,b,c", ",", "", "\\", false, true, {"a,b", "c"}},
      {"'a\\'b'", ",", "'", "\\", false, true, {"a'b"}},
      {"a,bc\\", ",", "", "\\", false, false, {"a"}},
      // A character in several sets acts as the first one the state tests.
      {"a,b", ",", ",", "", false, true, {"a", "b"}},
      // A separator or the end right after a closing quote adds no empty field.
      {"'a','b'", ",", "'", "", true, true, {"a", "b"}},
      {"'a',,'b'", ",", "'", "", true, true, {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> fields;
    EXPECT_EQ(tokenize(c.text, fields, c.separators, c.quotes, c.escapes, c.keepEmpty), c.result) << c.text;
    EXPECT_EQ(fields, c.fields) << c.text;
  }
}

TEST(Tokenizer, AppendsAndHasAWideForm) {
  std::vector<std::string> fields = {"kept"};
  EXPECT_TRUE(tokenize("x y", fields, " ", "", "", false));
  EXPECT_EQ(fields, (std::vector<std::string>{"kept", "x", "y"}));

  std::vector<std::wstring> wide = {L"kept"};
  // The unclosed quote makes the wide form return false too, and the arrow inside the quote stays
  // part of the last field.
  EXPECT_FALSE(tokenize(std::wstring(L"\u00E9\u2192'b\u2192"), wide, L"\u2192", L"'", L"", false));
  EXPECT_EQ(wide, (std::vector<std::wstring>{L"kept", L"\u00E9", L"b\u2192"}));
}

namespace {

// Knows x (kind 1: "1", kind 2: "2", kind 4: "4") and a1, a1b, a4b; records
// every lookup.
struct Recorder {
  std::vector<std::pair<int, std::string>> calls;
  // The lambda captures this, so the Recorder must outlive every call through the returned lookup.
  VariableLookup lookup() {
    return [this](int kind, const std::string& name) -> const char* {
      calls.emplace_back(kind, name);
      static const std::map<std::pair<int, std::string>, const char*> values = {
          {{1, "x"}, "1"}, {{2, "x"}, "2"}, {{4, "x"}, "4"}, {{1, "a1"}, "A1"}, {{1, "a1b"}, "A1B"}, {{1, "a4b"}, "A4B"},
      };
      const auto found = values.find({kind, name});
      // nullptr marks an unknown name, which expandVariables renders as <UNDEF:name>.
      return found == values.end() ? nullptr : found->second;
    };
  }
};

}  // namespace

TEST(Tokenizer, ExpandVariables) {
  typedef std::vector<std::pair<int, std::string>> Calls;
  // With kinds 7 all three forms are active: 1 for $( ), 2 for $[ ] and 4 for ${ }. With only 1,
  // $[x] stays literal and nothing is looked up. Inner references expand first, so $(a$(x)b) looks
  // up x, then a1b. A reference left open at the end is still looked up, and a bracket of another
  // form, as in a]x, belongs to the name.
  const struct {
    const char* text;
    int kinds;
    const char* result;
    Calls calls;
  } cases[] = {
      {"a$(x)b", 7, "a1b", {{1, "x"}}},
      {"$(y)", 7, "<UNDEF:y>", {{1, "y"}}},
      {"$(x", 7, "1", {{1, "x"}}},
      {"$[x]${x}", 7, "24", {{2, "x"}, {4, "x"}}},
      {"$[x]", 1, "$[x]", {}},
      {"$(a$(x))", 7, "A1", {{1, "x"}, {1, "a1"}}},
      {"$(a$(x)b)", 7, "A1B", {{1, "x"}, {1, "a1b"}}},
      {"$(a${x}b)", 7, "A4B", {{4, "x"}, {1, "a4b"}}},
      {"$(a]x)", 7, "<UNDEF:a]x>", {{1, "a]x"}}},
      {"$(a$(x", 7, "A1", {{1, "x"}, {1, "a1"}}},
      {"$ $", 7, "$ $", {}},
      {"x)$", 7, "x)$", {}},
      {"", 7, "", {}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    EXPECT_EQ(expandVariables(c.text, recorder.lookup(), c.kinds), c.result) << c.text;
    EXPECT_EQ(recorder.calls, c.calls) << c.text;
  }
}

TEST(Tokenizer, ExpandVariablesWithoutLookupThrowsAtTheFirstReference) {
  // An empty VariableLookup is invoked only at the first reference, so plain text passes through
  // unchanged.
  EXPECT_EQ(expandVariables("plain", VariableLookup(), 7), "plain");
  EXPECT_THROW(expandVariables("$(x)", VariableLookup(), 7), std::bad_function_call);
}
