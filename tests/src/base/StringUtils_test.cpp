/*
 * Checks helpers for strings and byte buffers: trim with its character sets, hex encoding, parsing
 * and dumping, escaping of non-printable bytes, a printable-field test, and extraction of narrow
 * and wide strings between two offsets. It also covers HTML line breaks and escaping, and
 * naturalLess ordering. The bytes helper feeds the buffer functions.
 */
#include "StringUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Utils;

namespace {

// Copies by iterators, so NULs inside the string are kept.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

TEST(StringUtils, Trim) {
  // The default set includes space, tab and NUL, so both trailing NULs go.
  EXPECT_EQ(trim(std::string(" \tab c\0\0", 8)), "ab c");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  // Only characters at the ends are trimmed, so the inner "x" of "AxB" stays.
  EXPECT_EQ(trim("xyAxBxy", std::string("xy")), "AxB");
  EXPECT_EQ(trim("xyxy", std::string("xy")), "");
  EXPECT_EQ(trim(" a ", std::string()), " a ");
  // The array form counts the literal's terminating NUL as part of the set.
  EXPECT_EQ(trim(std::string("\0-a-\0", 5), "-"), "a");
  // With std::string("-") the set has no NUL, so the NULs at both ends stop the trim and the text
  // comes back whole.
  EXPECT_EQ(trim(std::string("\0-a-\0", 5), std::string("-")), std::string("\0-a-\0", 5));
  EXPECT_EQ(trim(std::wstring(L"\u00E9\u00E9a b\u00E9"), std::wstring(L"\u00E9")), L"a b");
}

TEST(StringUtils, HexEncodeAndParse) {
  const uint8_t data[] = {0x00, 0x7F, 0xFF};
  EXPECT_EQ(hexEncode(data, 0, true), "");
  EXPECT_EQ(hexEncode(data, 3, true), "007FFF");
  EXPECT_EQ(hexEncode(data, 3, false), "007fff");

  // Any non-hex character gives -1, including a leading space, a "0x" prefix and a sign, while an
  // empty text gives 0. Seventeen digits keep the low 64 bits, so "10000000000000001" reads as 1.
  // Sixteen F's set every bit and read as -1.
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"", 0},           {"ff", 255},   {"FF", 255},
      {"1234", 4660},    {"12g4", -1},  {" 12", -1},
      {"0x12", -1},      {"-1", -1},    {"7fffffffffffffff", INT64_MAX},
      {"FFFFFFFFFFFFFFFF", -1},         {"10000000000000001", 1},  // the first digit shifts out
  };
  for (const auto& c : cases) EXPECT_EQ(parseHex(c.text), c.value) << c.text;
}

TEST(StringUtils, HexDump) {
  const uint8_t data[] = {0x01, 0xAB};
  // The third argument selects uppercase and the fourth the "0x" prefix. The separator goes only
  // between bytes.
  EXPECT_EQ(hexDump(data, 2, true, true, ' '), "0x01 0xAB");
  EXPECT_EQ(hexDump(data, 2, false, false, ':'), "01:ab");
  EXPECT_EQ(hexDump(data, 1, true, true, ' '), "0x01");
  EXPECT_EQ(hexDump(data, 0, true, true, ' '), "");
  // A '\0' separator is written as a real NUL byte, hence the five-byte result.
  EXPECT_EQ(hexDump(data, 2, true, false, '\0'), std::string("01\0AB", 5));
}

TEST(StringUtils, EscapeNonPrintable) {
  const auto input = bytes("a\tb\x80\x7F\\ \x1F");
  // Bytes below 0x20 and above 0x7F become \xNN in lowercase, while 0x7F and the backslash stay as
  // they are.
  EXPECT_EQ(escapeNonPrintable(input.data(), input.size()), "a\\x09b\\x80\x7F\\ \\x1f");
  const uint8_t high[] = {0xAB};
  EXPECT_EQ(escapeNonPrintable(high, 1, true), "\\xAB");
  EXPECT_EQ(escapeNonPrintable(high, 1, false), "\\xab");
  EXPECT_EQ(escapeNonPrintable(high, 1), "\\xab");
}

// A NUL ends the text, and what follows must be fill. With false only NULs count as fill, with
// true spaces as well. 0x7F passes, 0x01 and 0x80 do not, and an empty field is printable.
TEST(StringUtils, IsPrintableText) {
  const struct {
    std::string field;
    bool strictFill, anyFill;
  } cases[] = {
      {std::string("AB\0\0", 4), true, true},
      {std::string("AB\0 ", 4), false, true},
      {std::string("AB\0 x", 5), false, false},
      {std::string("AB\0  ", 5), false, true},
      {std::string("A\x01"), false, false},
      {std::string("A\x80"), false, false},
      {std::string("A\x7F~ "), true, true},
      {std::string("AB\0", 3), true, true},
      {std::string(), true, true},
  };
  for (const auto& c : cases) {
    const auto data = bytes(c.field);
    // (&c - cases) prints the index of the failing case.
    EXPECT_EQ(isPrintableText(data.data(), data.size(), false), c.strictFill) << (&c - cases);
    EXPECT_EQ(isPrintableText(data.data(), data.size(), true), c.anyFill) << (&c - cases);
  }
}

TEST(StringUtils, ExtractString) {
  const char buffer[] = {'a', 'b', 'c', '\0', 'd', 'e'};
  const struct {
    size_t begin, end;
    const char* text;
  } cases[] = {
      {0, 6, "abc"}, {2, 6, "c"}, {4, 6, "de"}, {0, 2, "ab"}, {3, 6, ""}, {6, 2, ""}, {2, 2, ""},
  };
  // Reading starts at begin and stops at the first NUL or at end. Case 4-6 starts past the NUL and
  // gives "de", and begin at or after end gives "".
  for (const auto& c : cases) EXPECT_EQ(extractString(buffer, c.begin, c.end), c.text) << c.begin << "-" << c.end;
}

TEST(StringUtils, ExtractWString) {
  // An unaligned field: one byte of something else, then the characters.
  const wchar_t text[] = {L'x', static_cast<wchar_t>(0x1F600), L'y', 0, L'z'};
  // The leading '#' byte puts the wide characters at an odd offset.
  char buffer[1 + sizeof text];
  buffer[0] = '#';
  std::memcpy(buffer + 1, text, sizeof text);
  const size_t w = sizeof(wchar_t);
  EXPECT_EQ(extractWString(buffer, 1, 1 + sizeof text), std::wstring(L"x\U0001F600y"));
  // The end falls one byte short of the second character, so only "x" is kept.
  EXPECT_EQ(extractWString(buffer, 1, 1 + 2 * w - 1), L"x");  // a character cut by the end is left out
  EXPECT_EQ(extractWString(buffer, 1 + 4 * w, 1 + 5 * w), L"z");
  EXPECT_EQ(extractWString(buffer, 1 + w, 1), L"");
  const wchar_t two[] = {L'a', L'b'};
  // With the four-byte wchar_t that 0x1F600 needs, 6 bytes hold one whole character.
  EXPECT_EQ(extractWString(two, 0, 6), L"a");
}

TEST(StringUtils, LineBreaksToHTML) {
  // CRLF and LF each become <BR>, a lone CR is dropped, and nothing else is escaped.
  EXPECT_EQ(lineBreaksToHTML("a\r\nb\rc\n"), "a<BR>bc<BR>");
  EXPECT_EQ(lineBreaksToHTML("<p>&\n\n"), "<p>&<BR><BR>");
  EXPECT_EQ(lineBreaksToHTML(""), "");
  EXPECT_EQ(lineBreaksToHTML(std::wstring(L"\u00E9\r\nb\rc\n")), L"\u00E9<BR>bc<BR>");
}

TEST(StringUtils, EscapeHTML) {
  // Five characters are escaped: <, >, &, ' and ". Bytes beyond ASCII pass through unchanged.
  EXPECT_EQ(escapeHTML("<script>alert('x&y')</script>\""),
            "&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt;&quot;");
  // Escaping twice escapes the references of the first pass.
  EXPECT_EQ(escapeHTML("&amp;"), "&amp;amp;");
  EXPECT_EQ(escapeHTML("1234 Bl\xC3\xA4tter"), "1234 Bl\xC3\xA4tter");
  EXPECT_EQ(escapeHTML(""), "");
}

TEST(StringUtils, NaturalLessCountsRunsOfDigitsAsNumbers) {
  // Each list in order: every name before every later one, none before itself.
  const std::vector<std::vector<std::string>> orders = {
      {"loop2", "loop9", "loop10", "loop108"},
      {"sda", "sda1", "sda2", "sda10", "sdb"},
      {"nvme0n1", "nvme0n1p2", "nvme0n1p10", "nvme1n1"},
      // The same number with more leading zeros comes first, as its bytes do.
      {"disk007", "disk07", "disk7", "disk8"},
      {"", "0", "a", "a0b", "a1", "b"},
      // Bytes beyond ASCII by their unsigned value; numbers longer than any integer.
      {"x99999999999999999999", "x100000000000000000000", "\xC3\xA4"},
  };
  // Checks that naturalLess is irreflexive and orders every pair in each list both ways. Digit
  // runs compare as numbers, so "loop9" comes before "loop10", however long the run.
  for (const std::vector<std::string>& order : orders) {
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_FALSE(naturalLess(order[i], order[i])) << order[i];
      for (size_t j = i + 1; j < order.size(); ++j) {
        EXPECT_TRUE(naturalLess(order[i], order[j])) << order[i] << " before " << order[j];
        EXPECT_FALSE(naturalLess(order[j], order[i])) << order[j] << " after " << order[i];
      }
    }
  }
}
