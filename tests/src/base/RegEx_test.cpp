/*
 * Checks Utils::RegEx, which compiles a pattern with a case switch and a UTF-8 switch, and its
 * match call, which fills a Utils::RegExMatch with a matched flag, an error code and the captured
 * texts. The tests run from construction or compile, through isValid and the error getters, to
 * match. They reuse one result object across calls, so each match must overwrite what an earlier
 * one left. Copies and assignments are checked after their source is gone.
 */
#include "RegEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// A default-built RegEx is valid and matches any subject, the empty one and high bytes included,
// with one captured text: the empty whole match.
TEST(RegEx, DefaultMatchesEverything) {
  Utils::RegEx regex;
  EXPECT_TRUE(regex.isValid());
  for (const std::string subject : {"", "anything", "\xff\xfe"}) {
    Utils::RegExMatch result;
    EXPECT_TRUE(regex.match(subject, result));
    EXPECT_TRUE(result.matched());
    EXPECT_EQ(result.FCapturedTexts, Texts{""});
  }
}

TEST(RegEx, TranslationFileNames) {
  // Caseless and in UTF-8 mode, so "EN.LNG" is taken. The anchors and the class [a-z0-9_] refuse a
  // suffix after ".lng", an empty stem, a hyphen and any byte beyond ASCII.
  const Utils::RegEx regex("^[a-z0-9_]+[.]lng$", false, true);
  ASSERT_TRUE(regex.isValid());
  const struct { const char* name; bool taken; } cases[] = {
      {"en.lng", true},      {"pt_br.lng", true},  {"EN.LNG", true},    {"en.lng.bak", false},
      {".lng", false},       {"en-us.lng", false}, {"en.lngx", false},  {"d\xc3\xa9.lng", false},
  };
  for (const auto& c : cases) {
    Utils::RegExMatch result;
    // The verdict needs both the return value and matched(), and FErrorCode stays 0 for refused
    // names too, so a plain no-match is no error.
    EXPECT_EQ(regex.match(c.name, result) && result.matched(), c.taken) << c.name;
    EXPECT_EQ(result.FErrorCode, 0) << c.name;
  }
}

TEST(RegEx, Captures) {
  // Texts start with the whole match, then the groups in order. In the second case the last group
  // took no part, so two groups give only two texts, not three.
  const struct { const char* pattern; const char* subject; Texts texts; } cases[] = {
      {"(a)?(b)c", "bc", {"bc", "", "b"}},  // a group that took no part gives an empty text
      {"(a)(b)?c", "ac", {"ac", "a"}},      // trailing groups that took no part give none
      {"b(\\d+)", "ab12c", {"b12", "12"}},  // a search, not anchored
  };
  for (const auto& c : cases) {
    const Utils::RegEx regex(c.pattern, true, false);
    Utils::RegExMatch result;
    EXPECT_TRUE(regex.match(c.subject, result)) << c.pattern;
    EXPECT_TRUE(result.matched());
    EXPECT_EQ(result.FCapturedTexts, c.texts) << c.pattern;
  }
}

// The second argument is case sensitivity: false lets "usb" match "USB", true refuses it.
TEST(RegEx, CaseSwitch) {
  Utils::RegExMatch result;
  EXPECT_TRUE(Utils::RegEx("usb", false, false).match("USB", result));
  EXPECT_FALSE(Utils::RegEx("usb", true, false).match("USB", result));
  // The same result object was filled by the match above, yet it now reports no match.
  EXPECT_FALSE(result.matched());
  // Caseless in UTF-8 mode folds beyond ASCII.
  EXPECT_TRUE(Utils::RegEx("\xc3\xa9t\xc3\xa9", false, true).match("\xc3\x89T\xc3\x89", result));
}

TEST(RegEx, NoMatchLeavesAnEmptyResult) {
  const Utils::RegEx regex("(x)y", true, false);
  Utils::RegExMatch result;
  ASSERT_TRUE(regex.match("xy", result));
  // The first match left "xy" and "x" in result, and this failed match must clear both.
  EXPECT_FALSE(regex.match("xz", result));
  EXPECT_FALSE(result.matched());
  EXPECT_EQ(result.FErrorCode, 0);
  EXPECT_TRUE(result.FCapturedTexts.empty());
}

TEST(RegEx, FailedCompilationAndRecovery) {
  // The unbalanced "(" fails compilation, but the object stays usable. A compile failure shows
  // only through the RegEx getters: matching returns false and FErrorCode stays 0.
  Utils::RegEx regex("ab(c", true, false);
  EXPECT_FALSE(regex.isValid());
  EXPECT_NE(regex.getErrorCode(), 0);
  EXPECT_FALSE(regex.getErrorText().empty());
  Utils::RegExMatch result;
  EXPECT_FALSE(regex.match("ab(c", result));
  EXPECT_FALSE(result.matched());
  EXPECT_EQ(result.FErrorCode, 0);

  // compile on the same object replaces the failed pattern and resets the error code and offset to
  // 0. The match of "xabc" shows the search is not anchored.
  EXPECT_TRUE(regex.compile("abc", true, false));
  EXPECT_TRUE(regex.isValid());
  EXPECT_EQ(regex.getErrorCode(), 0);
  EXPECT_EQ(regex.getErrorOffset(), 0);
  EXPECT_TRUE(regex.match("xabc", result));
}

TEST(RegEx, Utf8ModeChecksPatternAndSubject) {
  // With the third argument set, a pattern holding a lone 0xFF byte does not compile. The same
  // pattern compiles without it.
  EXPECT_FALSE(Utils::RegEx("a\xff", true, true).isValid());
  EXPECT_TRUE(Utils::RegEx("a\xff", true, false).isValid());

  const Utils::RegEx regex("a", true, true);
  Utils::RegExMatch result;
  // In UTF-8 mode a subject that is not UTF-8 fails with a negative FErrorCode, unlike a plain
  // no-match, which leaves 0.
  EXPECT_FALSE(regex.match("a\xff", result));
  EXPECT_FALSE(result.matched());
  EXPECT_LT(result.FErrorCode, 0);
}

TEST(RegEx, PatternEndsAtItsFirstNul) {
  // The pattern is five bytes with a NUL inside, yet only "ab" is compiled, so "xaby" matches with
  // the whole text "ab".
  const Utils::RegEx regex(std::string("ab\0cd", 5), true, false);
  Utils::RegExMatch result;
  EXPECT_TRUE(regex.match("xaby", result));
  EXPECT_EQ(result.FCapturedTexts, Texts{"ab"});
}

TEST(RegEx, MoreGroupsThanRoomIsAMatchWithoutTexts) {
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "(a)";
  const Utils::RegEx regex(pattern, true, false);
  Utils::RegExMatch result;
  // With 100 groups the call returns true but matched() is false and no texts are kept. Callers
  // must therefore check matched() and not only the return value.
  EXPECT_TRUE(regex.match(std::string(100, 'a'), result));
  EXPECT_FALSE(result.matched());
  EXPECT_TRUE(result.FCapturedTexts.empty());

  // 99 groups still fit.
  const Utils::RegEx fits(pattern.substr(3), true, false);
  // Dropping the first "(a)" leaves 99 groups, and with the whole match that is 100 texts, which
  // fit.
  EXPECT_TRUE(fits.match(std::string(99, 'a'), result));
  EXPECT_EQ(result.FCapturedTexts.size(), 100u);
}

TEST(RegEx, CopiesCompileTheirOwnForm) {
  auto original = std::make_unique<Utils::RegEx>("^disk[0-9]+$", false, false);
  // The copy and the assignment are used after the original is destroyed, so each must hold a
  // compiled form of its own. The caseless flag carries over, so "DISK2" matches.
  const Utils::RegEx copy(*original);
  Utils::RegEx assigned;
  assigned = *original;
  original.reset();
  Utils::RegExMatch result;
  EXPECT_TRUE(copy.match("DISK2", result));
  EXPECT_TRUE(assigned.match("disk10", result));
  EXPECT_FALSE(assigned.match("disk", result));

  Utils::RegEx failed("(", true, false);
  // A copy of a RegEx that failed to compile keeps the failure and a nonzero error code.
  const Utils::RegEx failedCopy(failed);
  EXPECT_FALSE(failedCopy.isValid());
  EXPECT_NE(failedCopy.getErrorCode(), 0);
}

}  // namespace
