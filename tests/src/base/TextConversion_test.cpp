#include "TextConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <thread>
#include <vector>

using namespace Utils;

TEST(TextConversion, WholeStringConversionsKeepEmbeddedNuls) {
  const std::wstring withNul(L"a\0b", 3);
  EXPECT_EQ(toUTF8(withNul), std::string("a\0b", 3));
  EXPECT_EQ(wstringToUTF8(withNul), "a");

  EXPECT_EQ(fromUTF8(std::string("a\xFF" "b")), L"a\uFFFDb");
  EXPECT_EQ(utf8ToWString("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(fromUTF8(std::string("a\0b", 3)), withNul);
  EXPECT_EQ(utf8ToWString(std::string("a\0b", 3)), L"a");
  EXPECT_EQ(fromUTF8("\xC3\xA9t\xC3\xA9"), L"\u00E9t\u00E9");

  EXPECT_EQ(toUTF8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xED\xA0\x80");
  EXPECT_EQ(toUTF8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(toUTF8(std::wstring(1, static_cast<wchar_t>(-5))), "\xEF\xBF\xBD");
  EXPECT_EQ(toUTF8(L"\U0001F600x"), "\xF0\x9F\x98\x80x");
}

// A stray byte does not end the text: each ill-formed sequence shows as one
// U+FFFD (as much of it as could have begun a character), and what follows
// it is kept.
TEST(TextConversion, IllFormedSequencesAreReplacedAndTheRestKept) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"/media/user/CAF\xC9", L"/media/user/CAF\uFFFD"},  // Latin-1 at the end
      {"CAF\xC9. Everything", L"CAF\uFFFD. Everything"},
      {"\xC9t\xC9", L"\uFFFDt\uFFFD"},
      {"a\x80" "b", L"a\uFFFDb"},                         // a lone continuation byte
      {"a\xE2\x82", L"a\uFFFD"},                          // cut at the end
      {"a\xE2\x82" "b", L"a\uFFFDb"},                     // cut before a character
      {"\xF0\x9F\x98" "x\xF0\x9F\x98\x80", L"\uFFFDx\U0001F600"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // an overlong "/"
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFE\xFF", L"\uFFFD\uFFFD"},
      // A byte that cannot continue a sequence ends it and is read on its
      // own, whatever the lead byte narrows.
      {"\xED" "A\x80", L"\uFFFDA\uFFFD"},
      {"ab\xED<\x80z", L"ab\uFFFD<\uFFFDz"},
      {"\xF4\x1B\x80\x80", L"\uFFFD\x1B\uFFFD\uFFFD"},
      {"\xE0" "A\x80", L"\uFFFDA\uFFFD"},
      {"\xF0" "A\x80\x80", L"\uFFFDA\uFFFD\uFFFD"},
      {std::string("\xFF\0z", 3), std::wstring(L"\uFFFD\0z", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fromUTF8(c.utf8), c.wide) << c.utf8;
    // Marked in the UTF-8 text itself, the same marks in the same places.
    EXPECT_EQ(markBrokenSequences(c.utf8), toUTF8(c.wide)) << c.utf8;
    std::wstring out = L"old";
    fromUTF8(c.utf8.c_str(), out);
    EXPECT_EQ(out, c.wide.substr(0, c.wide.find(L'\0'))) << c.utf8;
  }
}

// A mark that turns text around, or isolates or embeds a run of it, shows
// as U+FFFD, as a stray byte does; its neighbours in Unicode, other scripts
// and the whole characters around it stay as they are.
TEST(TextConversion, DirectionControlsAreMarked) {
  const struct {
    std::string text;
    std::string marked;
  } cases[] = {
      {"/media/user/\xE2\x80\xAE" "atad kcots", "/media/user/\xEF\xBF\xBD" "atad kcots"},  // U+202E
      {"a\xE2\x80\x8E" "b\xE2\x80\x8F", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},          // U+200E, U+200F
      {"\xD8\x9C" "1", "\xEF\xBF\xBD" "1"},                                        // U+061C
      {"\xE2\x80\xAA\xE2\x80\xAA", "\xEF\xBF\xBD\xEF\xBF\xBD"},                       // U+202A twice
      {"x\xE2\x81\xA6" "y\xE2\x81\xA9", "x\xEF\xBF\xBD" "y\xEF\xBF\xBD"},          // U+2066, U+2069
      {std::string("a\0\xE2\x80\xAE", 5), std::string("a\0\xEF\xBF\xBD", 5)},
      // Bytes that are no whole character are marked as the wide form marks
      // them: what follows cannot finish them.
      {"CAF\xC9\xE2\x80\xAE", "CAF\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x80\xE2\x80\xAE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xE2\x80", "a\xEF\xBF\xBD"},
      {"\xAE" "b", "\xEF\xBF\xBD" "b"},
      // An overlong U+202E is no character: four stray bytes.
      {"\xF0\x82\x80\xAE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Neighbours: U+200D, U+2010, U+202F, U+2065, U+206A, U+061B.
      {"\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
       "\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},
      {"\xD8\xA7\xD9\x84\xD8\xB9 \xF0\x9F\x98\x80", "\xD8\xA7\xD9\x84\xD8\xB9 \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(markDirectionControls(c.text), c.marked) << c.text;
}

// A program's text shows each control character but tab as U+FFFD: C0
// (an escape sequence, BEL, VT, FF, NUL), DEL and C1 (U+0080-U+009F, its
// CSI among them), as well as what markDirectionControls marks. Their
// neighbours stay: tab, space, '~', U+00A0.
TEST(TextConversion, ControlsAreMarked) {
  const std::string mark = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string marked;
  } cases[] = {
      {"mkfs: \033[2J\033]0;owned\007 x", "mkfs: " + mark + "[2J" + mark + "]0;owned" + mark + " x"},
      {"a\xC2\x9B" "1m\xC2\x80\xC2\x9F" "b", "a" + mark + "1m" + mark + mark + "b"},
      {"\x7F\v\f\r\n", mark + mark + mark + mark + mark},
      {std::string("\0\x01\x1F", 3), mark + mark + mark},
      {"\t ~\xC2\xA0" "x", "\t ~\xC2\xA0" "x"},
      {"\xE2\x80\xAE" "x\xFF\xC2", mark + "x" + mark + mark},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(markControls(c.text), c.marked) << c.text;
}

// A line a program wrote says something when a letter or a digit of any
// script shows in it: not in an escape sequence, which a terminal takes
// whole, parameters and text included (a colour's digits, a window
// title); not a blank, a control, a direction mark, punctuation or a sign,
// nor a byte that is not UTF-8; nor a character that shows nothing where a
// text cannot show it otherwise (a default-ignorable code point: the
// Hangul fillers, though letters, the Khmer inherent vowels, the Mongolian
// and other variation selectors, the shorthand format controls, the
// musical beams and phrases, the tags), while the letters beside them do.
TEST(TextConversion, ALineHoldsWordsWhenALetterOrDigitShowsInIt) {
  const struct {
    std::string line;
    bool words;
  } cases[] = {
      {"mount: wrong fs type", true},
      {"7", true},
      {"\033[1mmkfs\033[0m", true},
      {"\xE2\x80\xAE" "abc", true},
      {"\xFF x", true},
      {std::string("\0z", 2), true},
      {"Gr\xC3\xB6\xC3\x9F" "e", true},
      {"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0", true},
      {"\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB", true},
      {"\xD9\xA3", true},
      {"", false},
      {"\f", false},
      {" \t \xC2\xA0\xE3\x80\x80\xE2\x80\x8B", false},
      {"\033[1;31m\033[0m", false},
      {"\033]0;owned by 42\007", false},
      {"\033]0;owned\033\\", false},
      {"\xC2\x9B" "2J\xC2\x9D" "0;x\xC2\x9C", false},
      {"\033(B\033c", false},
      {"\033[", false},
      {"\033]0;never ends", false},
      {"\xE2\x80\x8F", false},
      {"\xE2\x80\xAE\xE2\x81\xA6\xD8\x9C", false},
      {"\xFF\xFE\xC0\xAF", false},
      {"--- :: ...", false},
      {"\xE2\x94\x80\xE2\x80\x94\xE2\x80\xA2\xF0\x9F\x94\xA5", false},
      // U+115F, U+1160, U+3164, U+FFA0.
      {"\xE1\x85\x9F\xE1\x85\xA0\xE3\x85\xA4\xEF\xBE\xA0", false},
      {"\xE3\x85\xA4", false},
      // U+17B4, U+17B5, U+180B, U+180E, U+180F.
      {"\xE1\x9E\xB4\xE1\x9E\xB5\xE1\xA0\x8B\xE1\xA0\x8E\xE1\xA0\x8F", false},
      // U+1BCA0, U+1BCA3, U+1D173, U+1D17A.
      {"\xF0\x9B\xB2\xA0\xF0\x9B\xB2\xA3\xF0\x9D\x85\xB3\xF0\x9D\x85\xBA", false},
      // U+E0001, U+E0041 (TAG LATIN CAPITAL LETTER A), U+E0100, U+E0FFF.
      {"\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x84\x80\xF3\xA0\xBF\xBF", false},
      // U+00AD, U+034F, U+2065, U+FFF8.
      {"\xC2\xAD\xCD\x8F\xE2\x81\xA5\xEF\xBF\xB8", false},
      // Their neighbours: U+115E, U+1161, U+3165, U+FFA1 (Hangul letters),
      // U+17B3 (a Khmer letter), U+1810 (a Mongolian digit).
      {"\xE1\x85\x9E", true},
      {"\xE1\x85\xA1", true},
      {"\xE3\x85\xA5", true},
      {"\xEF\xBE\xA1", true},
      {"\xE1\x9E\xB3", true},
      {"\xE1\xA0\x90", true},
      {"\xE3\x85\xA4" "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(holdsWords(c.line), c.words) << markControls(c.line);
}

// Each NUL shows as U+FFFD, and every other byte stays, however many there
// are and wherever they stand.
TEST(TextConversion, NulsAreMarked) {
  const std::string mark = "\xEF\xBF\xBD";
  std::string many;
  for (int i = 0; i < 1000; ++i) many += mark + "x";
  const struct {
    std::string text;
    std::string marked;
  } cases[] = {
      {"", ""},
      {"no nul \xFF", "no nul \xFF"},
      {std::string("\0", 1), mark},
      {std::string("a\0b\0\0c\0", 7), "a" + mark + "b" + mark + mark + "c" + mark},
      {std::string("\0\xE2\x80\0", 4), mark + "\xE2\x80" + mark},
      {std::string(3, '\0'), mark + mark + mark},
      {[] {
         std::string text;
         for (int i = 0; i < 1000; ++i) text += std::string("\0x", 2);
         return text;
       }(),
       many},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    markNuls(text);
    EXPECT_EQ(text, c.marked);
  }
}

TEST(TextConversion, OutputArgumentIsReplaced) {
  std::string narrow = "old";
  toUTF8(L"new", narrow);
  EXPECT_EQ(narrow, "new");
  std::wstring wide = L"old";
  fromUTF8("", wide);
  EXPECT_EQ(wide, L"");
}

TEST(TextConversion, StringTypeConversionsAtTheirEdges) {
  EXPECT_EQ(utf32ToUTF16(U"A\xD800" "B"), u"A");
  EXPECT_EQ(utf32ToUTF16(std::u32string{0x41, 0x110000}), (std::u16string{0x41, 0xFFFD}));
  EXPECT_EQ(utf16ToUTF8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16ToUTF8(std::u16string{0x41, 0xD83D}), "A");
  EXPECT_EQ(utf16ToUTF8(std::u16string{0xDC00}), "\xED\xB0\x80");
  EXPECT_EQ(utf16ToUTF32(std::u16string{0x41, 0xDC00, 0x42}), U"A");
  EXPECT_EQ(utf8ToUTF16("a\xC3"), u"a");
  EXPECT_EQ(utf8ToUTF32("\xF0\x9F\x98\x80"), U"\U0001F600");
  EXPECT_EQ(utf32ToUTF8(std::u32string{0xD800}), "\xED\xA0\x80");

  const std::wstring withNul(L"a\0b", 3);
  EXPECT_EQ(wstringToUTF32(withNul), U"a");
  EXPECT_EQ(wstringToUTF16(L"\U0001F600"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(utf16ToWString(std::u16string{0x41, 0, 0x42}), L"A");
  EXPECT_EQ(utf32ToWString(std::u32string{0x41, 0, 0x42}), L"A");
}

TEST(TextConversion, ValidityTests) {
  EXPECT_FALSE(startsWithLegalUTF8(""));
  EXPECT_TRUE(startsWithLegalUTF8("a\xFF"));
  EXPECT_FALSE(startsWithLegalUTF8("\xC3"));
  EXPECT_FALSE(isValidUTF32(std::u32string{0xD800}));
  EXPECT_FALSE(isValidUTF32(std::u32string{0x110000}));
  EXPECT_TRUE(isValidUTF32(std::u32string{0x10FFFF}));
  EXPECT_FALSE(isValidUTF32(std::wstring(1, static_cast<wchar_t>(-1))));
  EXPECT_TRUE(isValidUTF32(std::wstring(L"ok")));
  EXPECT_FALSE(isValidUTF16(std::u16string{0x41, 0xD800}));
  EXPECT_FALSE(isValidUTF16(std::u16string{0xDC00}));
  EXPECT_TRUE(isValidUTF16(std::u16string{0xD83D, 0xDE00}));
}

TEST(TextConversion, CaseTableFillsBothMapsOnce) {
  // Several threads make the first conversion at once; the fill happens once.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { toLowerCase(std::wstring(L"X")); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(lowerCaseMap.size(), 1111u);
  EXPECT_EQ(upperCaseMap.size(), 1024u);
  toUpperCase(std::wstring(L"x"));
  initCaseMaps();
  EXPECT_EQ(lowerCaseMap.size(), 1111u);
  EXPECT_EQ(upperCaseMap.size(), 1024u);

  size_t pairs = 0;
  while (casePairs[pairs][0] != 0) ++pairs;
  EXPECT_EQ(pairs, 1140u);
  EXPECT_EQ(casePairs[0][0], 0x41);
  EXPECT_EQ(casePairs[pairs - 1][0], 0x10427);
  EXPECT_EQ(casePairs[pairs - 1][1], 0x1044F);
}

TEST(TextConversion, CaseMapEntries) {
  const struct {
    int32_t from, lower, upper;  // 0: unchanged
  } cases[] = {
      {0x41, 0x61, 0},        {0x61, 0, 0x41},        {0x69, 0, 0x49},        {0x73, 0, 0x53},
      {0xDF, 0x73, 0x1E9E},   {0x130, 0x307, 0},      {0x1E9E, 0x73, 0},      {0x1F88, 0x3B9, 0},
      {0x390, 0x301, 0},      {0xFB00, 0x66, 0},      {0x3C2, 0x3C3, 0},      {0xB5, 0x3BC, 0},
      {0x345, 0x3B9, 0},      {0x212A, 0x6B, 0},      {0x3BC, 0, 0xB5},       {0x3B9, 0, 0x345},
      {0x1C6, 0, 0x1C4},      {0x301, 0, 0x390},      {0x307, 0, 0x130},      {0x6B, 0, 0x4B},
      {0xE5, 0, 0xC5},        {0x1F80, 0x3B9, 0x1F88},   {0x131, 0, 0},          {0x10427, 0x1044F, 0},
      // Case pairs added to the character database after 5.1 stay unchanged.
      {0x524, 0, 0},          {0x2C70, 0, 0},         {0xA78D, 0, 0},         {0x13F8, 0, 0},
      {0xAB70, 0, 0},         {0x104B0, 0, 0},        {0x1E900, 0, 0},
  };
  for (const auto& c : cases) {
    const std::wstring text(1, static_cast<wchar_t>(c.from));
    const wchar_t lower = static_cast<wchar_t>(c.lower ? c.lower : c.from);
    const wchar_t upper = static_cast<wchar_t>(c.upper ? c.upper : c.from);
    EXPECT_EQ(toLowerCase(text), std::wstring(1, lower)) << std::hex << c.from;
    EXPECT_EQ(toUpperCase(text), std::wstring(1, upper)) << std::hex << c.from;
  }
}

TEST(TextConversion, CaseOfTexts) {
  EXPECT_EQ(toLowerCase(std::wstring(L"\u00C0B")), L"\u00E0b");
  EXPECT_EQ(toLowerCase(std::string("ABC\xFF" "DEF")), "abc\xEF\xBF\xBD" "def");
  EXPECT_FALSE(isLowerCase(std::string("abc\xFF")));
  EXPECT_EQ(toUpperCase(std::string("stra\xC3\x9F" "e")), "STRA\xE1\xBA\x9E" "E");

  const struct {
    const char* text;
    bool lower, upper;
  } cases[] = {
      {"", true, true}, {"Hello", false, false}, {"HELLO", false, true}, {"hello 1", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLowerCase(std::string(c.text)), c.lower) << c.text;
    EXPECT_EQ(isUpperCase(std::string(c.text)), c.upper) << c.text;
    EXPECT_EQ(isLowerCase(fromUTF8(c.text)), c.lower) << c.text;
    EXPECT_EQ(isUpperCase(fromUTF8(c.text)), c.upper) << c.text;
  }
}

TEST(TextConversion, ASCIICase) {
  const std::string umlaut = "\xC3\x84";
  EXPECT_EQ(lowerCaseASCII("AbZ@[" + umlaut), "abz@[" + umlaut);
  EXPECT_EQ(upperCaseASCII("aBz`{" + umlaut), "ABZ`{" + umlaut);
  EXPECT_EQ(toLowerASCII("En-US" + umlaut), "en-us" + umlaut);
  EXPECT_EQ(toUpperASCII("de_ch" + umlaut), "DE_CH" + umlaut);

  const struct {
    std::string text;
    bool printable, lower, upper;
  } cases[] = {
      {"", true, true, true},
      {"ABC", true, false, true},
      {"AB C", true, false, true},
      {"A\tB", false, false, false},
      {"abc", true, true, false},
      {"A\x80", false, false, false},
      {"\xFF", false, false, false},
      {"a\x7F", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPrintableASCII(c.text), c.printable) << c.text;
    EXPECT_EQ(isLowerCaseASCII(c.text), c.lower) << c.text;
    EXPECT_EQ(isUpperCaseASCII(c.text), c.upper) << c.text;
  }
}

TEST(TextConversion, MultiByteThroughTheLocale) {
  std::string narrow = "old";
  toMultiByte(L"", narrow);
  EXPECT_EQ(narrow, "");
  std::wstring wide = L"old";
  fromMultiByte("", wide);
  EXPECT_EQ(wide, L"");

  // The "C" locale converts ASCII and refuses anything beyond it.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  toMultiByte(std::wstring(L"ab\0c", 4), narrow);
  EXPECT_EQ(narrow, "ab");
  fromMultiByte("xy", wide);
  EXPECT_EQ(wide, L"xy");
  toMultiByte(L"\u00E9", narrow);
  EXPECT_EQ(narrow, "");
  fromMultiByte("\xC3\xA9", wide);
  EXPECT_EQ(wide, L"");
  std::setlocale(LC_CTYPE, previous.c_str());
}

TEST(TextConversion, WideTextStreamsAsUTF8) {
  std::ostringstream out;
  out << std::wstring(L"\u00E9t\u00E9\0x", 5) << '|';
  EXPECT_EQ(out.str(), "\xC3\xA9t\xC3\xA9|");
}
