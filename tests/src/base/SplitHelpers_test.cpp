/*
 * Checks split, which breaks a text at a separator string, trims each piece by a character set and
 * appends the pieces to the caller's vector, in narrow and wide forms. It also checks the buffer
 * tests isAllZero and isAllEqual, and random64 against a seeded rand().
 */
#include "SplitHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Utils;

// Empty pieces between, before and after separators are kept, but an empty or all-trimmed text
// without a separator gives none, while " , " gives two empty pieces. An empty separator only
// trims. A match is case-sensitive and needs the whole separator, so "a-b" stays whole at "--".
TEST(SplitHelpers, Split) {
  const struct {
    const char* text;
    const char* separator;
    const char* trimCharacters;
    std::vector<std::string> pieces;
  } cases[] = {
      {"1.2.3", ".", "", {"1", "2", "3"}},
      {"user, system ,en", ",", " ", {"user", "system", "en"}},
      {"a,,b", ",", "", {"a", "", "b"}},
      {",a", ",", "", {"", "a"}},
      {"a,", ",", "", {"a", ""}},
      {"", ",", "", {}},
      {"   ", ",", " ", {}},
      {" , ", ",", " ", {"", ""}},
      {" abc ", "", " ", {"abc"}},
      {"a--b--c", "--", "", {"a", "b", "c"}},
      {"a-b", "--", "", {"a-b"}},
      {"aXb", "x", "", {"aXb"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    split(c.text, c.separator, c.trimCharacters, pieces);
    EXPECT_EQ(pieces, c.pieces) << "'" << c.text << "' at '" << c.separator << "'";
  }
}

TEST(SplitHelpers, SplitAppendsAndHasAWideForm) {
  // split appends rather than replacing, so "kept" stays first. The wide form takes a separator
  // beyond ASCII and keeps the empty piece after the last one.
  std::vector<std::string> pieces = {"kept"};
  split("x;y", ";", "", pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "x", "y"}));

  std::vector<std::wstring> wide = {L"kept"};
  split(L"\u00E9 \u2192 b\u2192", L"\u2192", L" ", wide);
  EXPECT_EQ(wide, (std::vector<std::wstring>{L"kept", L"\u00E9", L"b", L""}));
}

TEST(SplitHelpers, BufferTests) {
  const uint8_t zeros[] = {0, 0, 1};
  const uint8_t ones[] = {0xFF, 0xFF};
  // A length of 0 is true for any value. isAllZero(zeros, 2) looks only at the first two bytes, so
  // the trailing 1 is ignored.
  EXPECT_TRUE(isAllZero(zeros, 0));
  EXPECT_TRUE(isAllZero(zeros, 2));
  EXPECT_FALSE(isAllZero(zeros, 3));
  EXPECT_TRUE(isAllEqual(ones, 2, 0xFF));
  EXPECT_FALSE(isAllEqual(ones, 2, 0xFE));
  EXPECT_TRUE(isAllEqual(ones, 0, 0x00));
}

TEST(SplitHelpers, Random64FollowsTheSeededGenerator) {
  // Each byte is bits 8 to 15 of one rand() result, the first byte highest.
  std::srand(42);
  uint64_t expected = 0;
  // Rebuilds the expected values from the same seed. Since the second value comes from the
  // continuing sequence, random64 must draw exactly eight rand() results per call.
  for (int i = 0; i < 8; ++i) expected = (expected << 8) | ((std::rand() >> 8) & 0xFF);
  const uint64_t next = [] {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | ((std::rand() >> 8) & 0xFF);
    return value;
  }();
  std::srand(42);
  EXPECT_EQ(random64(), expected);
  EXPECT_EQ(random64(), next);
}
