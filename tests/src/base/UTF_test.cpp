/*
 * Tests the UTF-8, UTF-16 and UTF-32 conversion routines and the Utils wrappers over them. The
 * bounded forms write between a target cursor and end, and the appending forms add to a string.
 * runBounded and runAppending run one routine on one input and reduce the run to an Outcome. One
 * comparison then checks the result code, how far the source cursor moved and what was written.
 * Most cases run every form of a routine against the same expectation.
 */
#include "UTF.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ConversionFlags kModes[] = {strictConversion, lenientConversion};

struct Outcome {
  ConversionResult result;
  size_t consumed;  // source units
  // Units are widened to uint32_t, so UTF-8, UTF-16 and UTF-32 output compare as one type.
  std::vector<uint32_t> written;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.result == b.result && a.consumed == b.consumed && a.written == b.written;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "{result " << o.result << ", consumed " << o.consumed << ", written";
  for (uint32_t unit : o.written) out << ' ' << std::hex << unit << std::dec;
  return out << '}';
}

// Runs a bounded routine with the given target capacity.
template <typename Source, typename Target, typename Routine>
Outcome runBounded(Routine routine, const std::vector<Source>& input, size_t capacity, ConversionFlags flags) {
  std::vector<Target> buffer(capacity + 1, Target(0x5A));  // one guard unit past the end
  const Source* source = input.data();
  Target* target = buffer.data();
  // The end passed is buffer + capacity, which leaves the guard unit outside the range the routine
  // may write.
  const ConversionResult result = routine(&source, input.data() + input.size(), &target, buffer.data() + capacity, flags);
  // The guard must still hold its filler, showing the routine stayed within the given end.
  EXPECT_EQ(buffer[capacity], Target(0x5A)) << "wrote past the target end";
  // Consumed and written are both measured from how far each cursor moved, so they count only what
  // the routine committed before stopping.
  return {result, static_cast<size_t>(source - input.data()),
          std::vector<uint32_t>(buffer.data(), target)};
}

// Runs an appending routine onto an empty string.
template <typename Source, typename String, typename Routine>
Outcome runAppending(Routine routine, const std::vector<Source>& input, ConversionFlags flags) {
  String target;
  const Source* source = input.data();
  const ConversionResult result = routine(&source, input.data() + input.size(), target, flags);
  std::vector<uint32_t> written;
  // make_unsigned converts char, char16_t or char32_t to an unsigned type first. A byte such as
  // 0xF0 in a std::string, where char may be signed, therefore widens to 0xF0 instead of a
  // sign-extended value.
  for (auto unit : target) written.push_back(static_cast<typename std::make_unsigned<decltype(unit)>::type>(unit));
  return {result, static_cast<size_t>(source - input.data()), written};
}

// Casting a routine name to one of these pointer types picks the overload, since the bounded and
// appending forms share each name.
typedef ConversionResult (*Utf8To16)(const UTF8**, const UTF8*, UTF16**, UTF16*, ConversionFlags);
typedef ConversionResult (*Utf8To32)(const UTF8**, const UTF8*, UTF32**, UTF32*, ConversionFlags);
typedef ConversionResult (*Utf16To8)(const UTF16**, const UTF16*, UTF8**, UTF8*, ConversionFlags);
typedef ConversionResult (*Utf16To32)(const UTF16**, const UTF16*, UTF32**, UTF32*, ConversionFlags);
typedef ConversionResult (*Utf32To8)(const UTF32**, const UTF32*, UTF8**, UTF8*, ConversionFlags);
typedef ConversionResult (*Utf32To16)(const UTF32**, const UTF32*, UTF16**, UTF16*, ConversionFlags);
typedef ConversionResult (*Utf8To16Append)(const UTF8**, const UTF8*, std::u16string&, ConversionFlags);
typedef ConversionResult (*Utf8To32Append)(const UTF8**, const UTF8*, std::u32string&, ConversionFlags);
typedef ConversionResult (*Utf16To8Append)(const UTF16**, const UTF16*, std::string&, ConversionFlags);
typedef ConversionResult (*Utf16To32Append)(const UTF16**, const UTF16*, std::u32string&, ConversionFlags);
typedef ConversionResult (*Utf32To8Append)(const UTF32**, const UTF32*, std::string&, ConversionFlags);
typedef ConversionResult (*Utf32To16Append)(const UTF32**, const UTF32*, std::u16string&, ConversionFlags);

}  // namespace

TEST(UTF, DecodingUTF8IsTheSameInBothModes) {
  // Conversion stops before a bad sequence, so consumed counts only the bytes ahead of it. A lead
  // byte whose sequence would run past the end gives sourceExhausted even when that lead can never
  // be legal, as 0xF8 alone shows; once all its bytes are present it gives sourceIllegal. Overlong
  // forms, encoded surrogates and values above U+10FFFF are illegal, while U+D7FF just below the
  // surrogates is accepted.
  const struct {
    std::vector<UTF8> input;
    ConversionResult result;
    size_t consumed;
    std::vector<uint32_t> utf32;
    std::vector<uint32_t> utf16;
  } cases[] = {
      {{}, conversionOK, 0, {}, {}},
      {{0x41, 0xC3, 0xA9}, conversionOK, 3, {0x41, 0xE9}, {0x41, 0xE9}},
      {{0xC3}, sourceExhausted, 0, {}, {}},
      {{0x41, 0xE2, 0x82}, sourceExhausted, 1, {0x41}, {0x41}},
      {{0xC3, 0x28}, sourceIllegal, 0, {}, {}},
      {{0x61, 0x80}, sourceIllegal, 1, {0x61}, {0x61}},  // stray trailing byte
      {{0xF8}, sourceExhausted, 0, {}, {}},               // announces four trailing bytes
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, sourceIllegal, 0, {}, {}},
      {{0xED, 0xA0, 0x80}, sourceIllegal, 0, {}, {}},        // encoded surrogate
      {{0xC0, 0x80}, sourceIllegal, 0, {}, {}},              // overlong
      {{0xE0, 0x9F, 0xBF}, sourceIllegal, 0, {}, {}},        // overlong
      {{0xF0, 0x8F, 0xBF, 0xBF}, sourceIllegal, 0, {}, {}},  // overlong
      {{0xF4, 0x90, 0x80, 0x80}, sourceIllegal, 0, {}, {}},  // above U+10FFFF
      {{0xF5, 0x80, 0x80, 0x80}, sourceIllegal, 0, {}, {}},
      {{0xF4, 0x8F, 0xBF, 0xBF}, conversionOK, 4, {0x10FFFF}, {0xDBFF, 0xDFFF}},
      {{0xF0, 0x9F, 0x98, 0x80, 0x21}, conversionOK, 5, {0x1F600, 0x21}, {0xD83D, 0xDE00, 0x21}},
      {{0xED, 0x9F, 0xBF}, conversionOK, 3, {0xD7FF}, {0xD7FF}},
  };
  for (const auto& c : cases) {
    for (ConversionFlags mode : kModes) {
      SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << " mode " << mode);
      const Outcome to32{c.result, c.consumed, c.utf32};
      const Outcome to16{c.result, c.consumed, c.utf16};
      // Capacity 8 exceeds the longest expected output of three units, so no case runs out of
      // room.
      EXPECT_EQ((runBounded<UTF8, UTF32>(Utf8To32(ConvertUTF8toUTF32), c.input, 8, mode)), to32);
      EXPECT_EQ((runBounded<UTF8, UTF16>(Utf8To16(ConvertUTF8toUTF16), c.input, 8, mode)), to16);
      EXPECT_EQ((runAppending<UTF8, std::u32string>(Utf8To32Append(ConvertUTF8toUTF32), c.input, mode)), to32);
      EXPECT_EQ((runAppending<UTF8, std::u16string>(Utf8To16Append(ConvertUTF8toUTF16), c.input, mode)), to16);
    }
  }
}

TEST(UTF, DecodingUTF16) {
  // Strict mode stops before an unpaired surrogate with sourceIllegal. Lenient mode copies it
  // through as a code point, which UTF-8 encodes in three bytes: 0xD800 as ED A0 80. A high
  // surrogate at the very end gives sourceExhausted in both modes, since its partner could still
  // follow. The last case hits both ends of the one-, two- and three-byte UTF-8 lengths.
  const struct {
    std::vector<UTF16> input;
    ConversionFlags mode;
    ConversionResult result;
    size_t consumed;
    std::vector<uint32_t> utf32;
    std::vector<uint32_t> utf8;
  } cases[] = {
      {{0x41, 0xD83D, 0xDE00}, strictConversion, conversionOK, 3, {0x41, 0x1F600}, {0x41, 0xF0, 0x9F, 0x98, 0x80}},
      {{0x41, 0xD800}, strictConversion, sourceExhausted, 1, {0x41}, {0x41}},
      {{0x41, 0xD800}, lenientConversion, sourceExhausted, 1, {0x41}, {0x41}},
      {{0xD800, 0x41}, strictConversion, sourceIllegal, 0, {}, {}},
      {{0xD800, 0x41}, lenientConversion, conversionOK, 2, {0xD800, 0x41}, {0xED, 0xA0, 0x80, 0x41}},
      {{0xDC00, 0x41}, strictConversion, sourceIllegal, 0, {}, {}},
      {{0xDC00, 0x41}, lenientConversion, conversionOK, 2, {0xDC00, 0x41}, {0xED, 0xB0, 0x80, 0x41}},
      {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
       strictConversion,
       conversionOK,
       5,
       {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
       {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    const Outcome to32{c.result, c.consumed, c.utf32};
    const Outcome to8{c.result, c.consumed, c.utf8};
    EXPECT_EQ((runBounded<UTF16, UTF32>(Utf16To32(ConvertUTF16toUTF32), c.input, 16, c.mode)), to32);
    EXPECT_EQ((runBounded<UTF16, UTF8>(Utf16To8(ConvertUTF16toUTF8), c.input, 16, c.mode)), to8);
    EXPECT_EQ((runAppending<UTF16, std::u32string>(Utf16To32Append(ConvertUTF16toUTF32), c.input, c.mode)), to32);
    EXPECT_EQ((runAppending<UTF16, std::string>(Utf16To8Append(ConvertUTF16toUTF8), c.input, c.mode)), to8);
  }
}

TEST(UTF, EncodingUTF32) {
  // The two targets treat bad UTF-32 input differently. For a value above U+10FFFF, UTF-8 output
  // gets the replacement EF BF BD with sourceIllegal. UTF-16 output drops that value in strict
  // mode and writes 0xFFFD with conversionOK in lenient mode. Both go on past it, so consumed
  // counts every unit. A surrogate stops strict conversion before it, while lenient mode writes
  // 0xFFFD to UTF-16 but the raw ED A0 80 to UTF-8.
  const struct {
    std::vector<UTF32> input;
    ConversionFlags mode;
    Outcome utf16;
    Outcome utf8;
  } cases[] = {
      {{0x110000, 0x41}, strictConversion, {sourceIllegal, 2, {0x41}}, {sourceIllegal, 2, {0xEF, 0xBF, 0xBD, 0x41}}},
      {{0x110000, 0x41},
       lenientConversion,
       {conversionOK, 2, {0xFFFD, 0x41}},
       {sourceIllegal, 2, {0xEF, 0xBF, 0xBD, 0x41}}},
      {{0x41, 0xD800, 0x42}, strictConversion, {sourceIllegal, 1, {0x41}}, {sourceIllegal, 1, {0x41}}},
      {{0xD800}, lenientConversion, {conversionOK, 1, {0xFFFD}}, {conversionOK, 1, {0xED, 0xA0, 0x80}}},
      {{0x1F600}, strictConversion, {conversionOK, 1, {0xD83D, 0xDE00}}, {conversionOK, 1, {0xF0, 0x9F, 0x98, 0x80}}},
      {{0xFFFFFFFF}, strictConversion, {sourceIllegal, 1, {}}, {sourceIllegal, 1, {0xEF, 0xBF, 0xBD}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    EXPECT_EQ((runBounded<UTF32, UTF16>(Utf32To16(ConvertUTF32toUTF16), c.input, 16, c.mode)), c.utf16);
    EXPECT_EQ((runBounded<UTF32, UTF8>(Utf32To8(ConvertUTF32toUTF8), c.input, 16, c.mode)), c.utf8);
    EXPECT_EQ((runAppending<UTF32, std::u16string>(Utf32To16Append(ConvertUTF32toUTF16), c.input, c.mode)), c.utf16);
    EXPECT_EQ((runAppending<UTF32, std::string>(Utf32To8Append(ConvertUTF32toUTF8), c.input, c.mode)), c.utf8);
  }
}

TEST(UTF, BoundedTargetStopsBeforeACharacterThatDoesNotFit) {
  // A character that needs more units than remain is not started: the routine returns
  // targetExhausted with the source cursor on it, so no half surrogate pair or partial UTF-8
  // sequence appears. For UTF-16, capacity 2 would hold one pair, but A has already taken a unit.
  const std::vector<UTF8> utf8 = {0x41, 0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ((runBounded<UTF8, UTF16>(Utf8To16(ConvertUTF8toUTF16), utf8, 2, strictConversion)),
            (Outcome{targetExhausted, 1, {0x41}}));
  EXPECT_EQ((runBounded<UTF8, UTF32>(Utf8To32(ConvertUTF8toUTF32), utf8, 1, strictConversion)),
            (Outcome{targetExhausted, 1, {0x41}}));

  const std::vector<UTF16> utf16 = {0x41, 0xD83D, 0xDE00};
  EXPECT_EQ((runBounded<UTF16, UTF8>(Utf16To8(ConvertUTF16toUTF8), utf16, 4, strictConversion)),
            (Outcome{targetExhausted, 1, {0x41}}));
  EXPECT_EQ((runBounded<UTF16, UTF32>(Utf16To32(ConvertUTF16toUTF32), utf16, 1, strictConversion)),
            (Outcome{targetExhausted, 1, {0x41}}));

  // A later lack of room replaces an earlier sourceIllegal.
  const std::vector<UTF32> utf32 = {0x110000, 0x1F600};
  // The replacement takes three of the five bytes, leaving two for the four that U+1F600 needs, so
  // the cursor stops at index 1.
  EXPECT_EQ((runBounded<UTF32, UTF8>(Utf32To8(ConvertUTF32toUTF8), utf32, 5, strictConversion)),
            (Outcome{targetExhausted, 1, {0xEF, 0xBF, 0xBD}}));
  // Toward UTF-16 the illegal value writes nothing, yet with capacity zero the routine stops
  // before it and consumes nothing.
  EXPECT_EQ((runBounded<UTF32, UTF16>(Utf32To16(ConvertUTF32toUTF16), utf32, 1, strictConversion)),
            (Outcome{targetExhausted, 1, {}}));
  EXPECT_EQ((runBounded<UTF32, UTF16>(Utf32To16(ConvertUTF32toUTF16), utf32, 0, strictConversion)),
            (Outcome{targetExhausted, 0, {}}));
}

TEST(UTF, AppendingKeepsWhatTheTargetHeld) {
  const UTF32 source[] = {0x41, 0x1F600};
  const UTF32* cursor = source;
  std::u16string target = u"x";
  EXPECT_EQ(ConvertUTF32toUTF16(&cursor, source + 2, target, strictConversion), conversionOK);
  EXPECT_EQ(target, (std::u16string{0x78, 0x41, 0xD83D, 0xDE00}));

  // What was appended before a stop stays appended.
  const UTF8 bytes[] = {0x61, 0x62, 0xC3};
  const UTF8* byteCursor = bytes;
  std::u32string text = U"z";
  // The lone 0xC3 gives sourceExhausted, and the cursor stays on it at bytes + 2, leaving the
  // unread byte to the caller.
  EXPECT_EQ(ConvertUTF8toUTF32(&byteCursor, bytes + 3, text, strictConversion), sourceExhausted);
  EXPECT_EQ(text, U"zab");
  EXPECT_EQ(byteCursor, bytes + 2);
}

TEST(UTF, LegalSequenceTests) {
  const struct {
    // Only the sequence at the first byte is judged, with its length taken from the lead byte. An
    // empty range, a cut-off sequence, a stray trailing byte, the overlong C1 lead and a five-byte
    // form all fail.
    std::vector<UTF8> bytes;
    bool legal;
  } cases[] = {
      {{}, false},
      {{0x61, 0xFF}, true},  // only the first sequence counts
      {{0xC3}, false},
      {{0xC3, 0xA9}, true},
      {{0x80}, false},
      {{0xC1, 0xBF}, false},
      {{0xF4, 0x8F, 0xBF, 0xBF}, true},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLegalUTF8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.legal)
        << "case " << (&c - cases);
  }
  const UTF8 ascii = 0x41;
  // With an explicit length, 0 and 5 lie outside the one to four bytes a sequence may have, so
  // even a valid ASCII byte fails.
  EXPECT_FALSE(isLegalUTF8(&ascii, 0));
  EXPECT_FALSE(isLegalUTF8(&ascii, 5));
}

TEST(UTF, WrappersReportWrittenUnitsAndMapResults) {
  // written starts at 99 so the test sees the wrapper overwrite it, with 0 when nothing fits.
  size_t written = 99;
  char16_t utf16[4];
  const char32_t smiley[] = {0x1F600};
  EXPECT_EQ(Utils::convertUTF32ToUTF16(smiley, 1, utf16, 1, &written, false), Utils::crTargetExhausted);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Utils::convertUTF32ToUTF16(smiley, 1, utf16, 4, &written, false), Utils::crOK);
  EXPECT_EQ(written, 2u);

  char32_t utf32[4];
  // Each Utils result mirrors a ConversionResult. written counts the units stored before the
  // failure, here the a, and a null written pointer is accepted.
  EXPECT_EQ(Utils::convertUTF8ToUTF32("a\xC3\x28", 3, utf32, 4, &written, true), Utils::crSourceIllegal);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Utils::convertUTF8ToUTF32("a\xC3", 2, utf32, 4, nullptr, false), Utils::crSourceExhausted);

  const char16_t lone[] = {0xD800, 0x41};
  char bytes[8];
  // The last argument true selects lenient mode, which passes 0xD800 through as ED A0 80. false
  // selects strict mode, which stops before it and writes nothing.
  EXPECT_EQ(Utils::convertUTF16ToUTF8(lone, 2, bytes, 8, &written, true), Utils::crOK);
  EXPECT_EQ(std::string(bytes, written), "\xED\xA0\x80" "A");
  EXPECT_EQ(Utils::convertUTF16ToUTF8(lone, 2, bytes, 8, &written, false), Utils::crSourceIllegal);
  EXPECT_EQ(written, 0u);

  const char16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(Utils::convertUTF16ToUTF32(pair, 2, utf32, 4, &written, false), Utils::crOK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(utf32[0], 0x1F600u);
  EXPECT_EQ(Utils::convertUTF8ToUTF16("\xF0\x9F\x98\x80", 4, utf16, 4, &written, false), Utils::crOK);
  EXPECT_EQ(std::u16string(utf16, written), (std::u16string{0xD83D, 0xDE00}));

  // wchar_t forms: a negative value is above U+10FFFF.
  const wchar_t wide[] = {L'a', static_cast<wchar_t>(-1)};
  // The replacement EF BF BD follows a, and the result is still crSourceIllegal although lenient
  // mode was asked for.
  EXPECT_EQ(Utils::convertUTF32ToUTF8(wide, 2, bytes, 8, &written, true), Utils::crSourceIllegal);
  EXPECT_EQ(std::string(bytes, written), "a\xEF\xBF\xBD");
  const char32_t text32[] = {0x41, 0xE9};
  // é needs two bytes but only one remains after A, so only A is written.
  EXPECT_EQ(Utils::convertUTF32ToUTF8(text32, 2, bytes, 2, &written, false), Utils::crTargetExhausted);
  EXPECT_EQ(written, 1u);
  wchar_t wideOut[4];
  EXPECT_EQ(Utils::convertUTF8ToUTF32("\xC3\xA9", 2, wideOut, 4, &written, false), Utils::crOK);
  EXPECT_EQ(std::wstring(wideOut, written), L"\u00E9");
}
