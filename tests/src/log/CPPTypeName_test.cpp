/*
 * Tests how Utils::getReducedTypeName and Utils::reduceTypeNameText shorten C++ type names into
 * readable forms such as "vector<string>". Inputs come in several kinds: mangled names, typeid
 * names of this build, already demangled text, and malformed text. For good inputs a
 * ScopedLogCapture checks that nothing is logged. For malformed inputs the name must come back
 * unchanged, and the error records logged along the way are compared one by one.
 */
#include "CPPTypeName.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "../LogCapture.h"

namespace TypeNameTest {

// Each mangled name here is demangled and then reduced. Standard library wrappers collapse to
// their short names, while a pointer or a function type keeps its punctuation.
TEST(TypeNameReduction, MangledNames) {
  // Names as another standard library spells them; the demangler here reads
  // them all.
  const struct {
    const char* mangled;
    const char* reduced;
  } cases[] = {
      {"N3Log11ValueWriterE", "ValueWriter"},
      {"NSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEEE", "string"},
      {"NSt3__16vectorINS_12basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEEENS4_IS6_EEEE",
       "vector<string>"},
      {"NSt3__13mapINS_12basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEEEiNS_4lessIS6_EENS4_"
       "INS_4pairIKS6_iEEEEEE",
       "map<string,int>"},
      {"NSt3__16vectorIiNS_9allocatorIiEEEE", "vector<int>"},
      {"PN7Devices6DeviceE", "Device*"},
      {"PKc", "char const*"},
      {"NSt3__110shared_ptrIN5Files4FileEEE", "shared_ptr<File>"},
      {"NSt3__110unique_ptrI3FooNS_14default_deleteIS1_EEEE", "unique_ptr<Foo,default_delete<Foo>>"},
      {"N5Utils12_GLOBAL__N_111CPPTypeNameE", "(anonymous namespace)::CPPTypeName"},
      {"PFviE", "void(*)(int)"},
      {"y", "unsigned long long"},
  };
  // Opening one capture before the loop means a single emptiness check covers every case.
  LogTest::ScopedLogCapture capture;
  for (const auto& c : cases) EXPECT_EQ(Utils::getReducedTypeName(c.mangled), c.reduced) << c.mangled;
  EXPECT_TRUE(capture.records().empty());
}

// These names come from typeid in this build, so the test holds whatever mangling the platform
// uses. Wide strings and streams must also reduce to their short aliases.
TEST(TypeNameReduction, NamesOfThisPlatform) {
  EXPECT_EQ(Utils::getReducedTypeName(typeid(std::string).name()), "string");
  EXPECT_EQ(Utils::getReducedTypeName(typeid(std::wstring).name()), "wstring");
  EXPECT_EQ(Utils::getReducedTypeName(typeid(std::vector<std::string>).name()), "vector<string>");
  EXPECT_EQ(Utils::getReducedTypeName(typeid(std::map<std::string, int>).name()), "map<string,int>");
  EXPECT_EQ(Utils::getReducedTypeName(typeid(std::stringstream).name()), "stringstream");
  EXPECT_EQ(Utils::getReducedTypeName(typeid(std::wstringstream).name()), "wstringstream");
}

// Readable text is reduced token by token. Keywords such as class and struct are dropped, along
// with anonymous-namespace and std qualifiers. Spaces beside punctuation go, but spaces between
// words stay: "enum E volatile" becomes "E volatile". "&&" is read as two "&" tokens, so "void
// (int&&)" comes out as "void(int & &)".
TEST(TypeNameReduction, DemangledTexts) {
  // None of these is a mangled name, so each is reduced as it stands.
  const struct {
    const char* text;
    const char* reduced;
  } cases[] = {
      {"", ""},
      {"std::__1::basic_string<wchar_t, std::__1::char_traits<wchar_t>, std::__1::allocator<wchar_t> >",
       "wstring"},
      {"std::__1::set<int, std::__1::less<int>, std::__1::allocator<int> >", "set<int>"},
      {"Foo<int, std::less<int> , X>", "Foo<int,less<int>,X>"},
      {"std::__1::basic_string<char, std::__1::char_traits<char>, std::__1::allocator<char> >::size_type",
       "string::size_type"},
      {"Outer<Inner>::Member", "Outer<Inner>::Member"},
      {"void (int&&)", "void(int & &)"},
      {"Foo<int> const*", "Foo<int>const*"},
      {"std::vector<int>", "vector<int>"},
      {"class `anonymous namespace'::Foo", "Foo"},
      {"void (__cdecl*)(int)", "void(*)(int)"},
      {"struct A::B", "B"},
      {"enum E volatile", "E volatile"},
      // A backquote still open at the end keeps the whole name.
      {"A::`b c", "A::`b c"},
  };
  LogTest::ScopedLogCapture capture;
  for (const auto& c : cases) EXPECT_EQ(Utils::getReducedTypeName(c.text), c.reduced) << c.text;
  EXPECT_TRUE(capture.records().empty());
}

// A malformed name is returned as it was given. Each error record is flattened to
// function|prefix|message and compared in the order it was logged. A "<" that is never closed, as
// in "a<b", logs nothing. A stray ">" logs twice: once from isMatchedOpenClose and once from
// recursiveBuildParseNode.
TEST(TypeNameReduction, MalformedNamesAreLogged) {
  const std::string objectPrefix = "this=[(anonymous namespace)::CPPTypeName: OriginalName=";
  const struct {
    const char* text;
    // Expected records as "function|prefix|message", one per line logged.
    std::vector<std::string> lines;
  } cases[] = {
      {"a:b", {"buildTokenList|" + objectPrefix + "a:b CurrentTokenValue= ReducedName=]|Single colon at 1"}},
      {"a:", {"buildTokenList|" + objectPrefix + "a: CurrentTokenValue= ReducedName=]|Ends with single colon"}},
      {"Foo::'lambda'(int)",
       {"buildTokenList|" + objectPrefix +
        "Foo::\\'lambda\\'(int) CurrentTokenValue= ReducedName=]|Unexpected quote close at 5"}},
      {"ab'c", {"buildTokenList|" + objectPrefix + "ab\\'c CurrentTokenValue=ab ReducedName=]|Unexpected quote close at 2"}},
      {"a<b)",
       {"recursiveBuildParseNode|" + objectPrefix + "a<b) CurrentTokenValue= ReducedName=]|Unexpected close ) for open <"}},
      {"a[b>",
       {"recursiveBuildParseNode|" + objectPrefix +
        "a\\[b> CurrentTokenValue= ReducedName=]|Unexpected close > for open \\["}},
      {"a>b",
       {"isMatchedOpenClose|this=[Global:]| is not an open token",
        "recursiveBuildParseNode|" + objectPrefix + "a>b CurrentTokenValue= ReducedName=]|Unexpected close > for open "}},
      {"a<b", {}},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps one name's records from counting toward the next.
    LogTest::ScopedLogCapture capture;
    EXPECT_EQ(Utils::getReducedTypeName(c.text), c.text);
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) {
      // Every record must be at error level and must come from the CPPTypeName source.
      EXPECT_EQ(r.level, Log::llError);
      EXPECT_EQ(r.file, "src/log/CPPTypeName");
      lines.push_back(r.function + "|" + r.prefix + "|" + r.message);
    }
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// reduceTypeNameText turns nullptr into an empty string. It reads text in the spaced style, with
// class and struct keywords. For the vector case, the expected result keeps the allocator argument
// along with its "> >" spacing.
TEST(TypeNameReduction, TextScan) {
  EXPECT_EQ(Utils::reduceTypeNameText(nullptr), "");
  const struct {
    const char* text;
    const char* reduced;
  } cases[] = {
      {"class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >", "string"},
      {"class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class std::allocator<wchar_t> >",
       "wstring"},
      {"class Log::ValueWriter", "ValueWriter"},
      {"struct Foo", "Foo"},
      {"unsigned int", "unsigned int"},
      {"class std::vector<int,class std::allocator<int> >", "vector<allocator<int> >"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::reduceTypeNameText(c.text), c.reduced) << c.text;
}

}  // namespace TypeNameTest
