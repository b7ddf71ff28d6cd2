/*
 * Converts text between UTF-8, UTF-16 and UTF-32 in strict or lenient mode. Each direction is one
 * template routine that reads the source through a cursor and writes through a sink. BoundedSink
 * fills a caller's buffer and moves the caller's cursor; AppendSink grows a string. On a stop the
 * routine leaves the source cursor at the first unit not converted and reports why. The
 * ConvertXtoY functions pick the sink, and the Utils functions adapt char types, lengths and a
 * lenient flag to the bounded forms through wrap.
 */
#include "UTF.h"

namespace {

const UTF32 kReplacementChar = 0xFFFD;
const UTF32 kMaxBMP = 0xFFFF;
const UTF32 kMaxLegalUTF32 = 0x10FFFF;
const UTF32 kHighSurrogateStart = 0xD800;
const UTF32 kHighSurrogateEnd = 0xDBFF;
const UTF32 kLowSurrogateStart = 0xDC00;
const UTF32 kLowSurrogateEnd = 0xDFFF;
// For the surrogate split, a value above U+FFFF minus kHalfBase leaves 20 bits. The top 10 go into
// the high surrogate and the bottom 10, kHalfMask, into the low one.
const int kHalfShift = 10;
const UTF32 kHalfBase = 0x10000;
const UTF32 kHalfMask = 0x3FF;

// Number of trailing bytes announced by a lead byte. 0xF8 to 0xFF announce
// 4 and 5 so that such sequences are consumed as units and then rejected.
const uint8_t trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// What the marker bits of a sequence with that many trailing bytes add up
// to once accumulated; subtracting it leaves the code point.
const UTF32 offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                  0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Marker bits of the lead byte, by sequence length.
const UTF8 firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Any flag other than strictConversion counts as lenient.
bool isStrict(ConversionFlags flags) { return flags == strictConversion; }

// Covers both halves, U+D800 to U+DFFF.
bool isSurrogate(UTF32 ch) { return ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd; }

// Bounded target: a cursor the caller gets back, and the end of the buffer.
template <typename Unit>
class BoundedSink {
 public:
  // The cursor is held by address, so each put moves the caller's own pointer and the caller sees
  // how far writing got.
  BoundedSink(Unit** cursor, Unit* end) : FCursor(cursor), FEnd(end) {}
  // Room is counted in target units. The routines ask for a whole pair or sequence before writing
  // it, so none is written in part.
  bool hasRoom(size_t units) const { return static_cast<size_t>(FEnd - *FCursor) >= units; }
  void put(UTF32 unit) { *(*FCursor)++ = static_cast<Unit>(unit); }
  void putSequence(const UTF8* bytes, int length) {
    for (int i = 0; i < length; ++i) put(bytes[i]);
  }

 private:
  Unit** FCursor;
  Unit* FEnd;
};

// Growing target: never runs out of room.
template <typename String>
class AppendSink {
 public:
  // Holds a reference, so the sink can be passed by value to the routines and still grow the
  // caller's string. hasRoom is always true, so targetExhausted never comes from here.
  explicit AppendSink(String& target) : FTarget(target) {}
  bool hasRoom(size_t) const { return true; }
  void put(UTF32 unit) { FTarget.push_back(static_cast<typename String::value_type>(unit)); }
  void putSequence(const UTF8* bytes, int length) {
    // The UTF-8 routines call this with std::string targets, whose char holds the bytes as they
    // are.
    FTarget.append(reinterpret_cast<const typename String::value_type*>(bytes), static_cast<size_t>(length));
  }

 private:
  String& FTarget;
};

// Encodes one value into bytes[0..length), writing from the last byte back.
// Values above U+10FFFF come out as U+FFFD; `replaced` tells the caller.
int encodeUTF8(UTF32 ch, UTF8 bytes[4], bool& replaced) {
  int length;
  replaced = false;
  if (ch < 0x80) {
    length = 1;
  } else if (ch < 0x800) {
    length = 2;
  } else if (ch < 0x10000) {
    // Surrogate values land here too and are written as three bytes; the strict callers refuse
    // them before encoding.
    length = 3;
  } else if (ch <= kMaxLegalUTF32) {
    length = 4;
  } else {
    length = 3;
    ch = kReplacementChar;
    replaced = true;
  }
  // Each trailing byte takes the low 6 bits under the 10xxxxxx mark. U+00E9 gives bytes[1] = 0x29
  // | 0x80 = 0xA9, leaving 3, and then bytes[0] = 3 | 0xC0 = 0xC3.
  for (int i = length - 1; i > 0; --i) {
    bytes[i] = static_cast<UTF8>((ch & 0x3F) | 0x80);
    ch >>= 6;
  }
  bytes[0] = static_cast<UTF8>(ch | firstByteMark[length]);
  return length;
}

template <typename Sink>
ConversionResult utf8ToUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, Sink sink, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF8* source = *sourceStart;
  while (source < sourceEnd) {
    // The lead byte decides how many bytes follow. A sequence that reaches past the end stops as
    // sourceExhausted, with the cursor left on its lead byte.
    const int extra = trailingBytesForUTF8[*source];
    if (extra >= sourceEnd - source) {
      result = sourceExhausted;
      break;
    }
    // Checked before any byte is consumed, so an illegal sequence also leaves the cursor on its
    // lead byte.
    if (!isLegalUTF8(source, extra + 1)) {
      result = sourceIllegal;
      break;
    }
    const UTF8* lead = source;
    UTF32 ch = 0;
    // Adds up the raw bytes, marker bits included, then strips them. C3 A9 gives 0xC3 << 6 plus
    // 0xA9 = 0x3169, less 0x3080 = U+00E9.
    for (int i = 0; i <= extra; ++i) ch = (ch << 6) + *source++;
    ch -= offsetsFromUTF8[extra];
    // Checked after decoding, so the cursor goes back to the lead byte and a later call can resume
    // with this character.
    if (!sink.hasRoom(1)) {
      source = lead;
      result = targetExhausted;
      break;
    }
    if (ch <= kMaxBMP) {
      if (isSurrogate(ch)) {
        if (isStrict(flags)) {
          source = lead;
          result = sourceIllegal;
          break;
        }
        sink.put(kReplacementChar);
      } else {
        sink.put(ch);
      }
    } else if (ch > kMaxLegalUTF32) {
      if (isStrict(flags)) {
        source = lead;
        result = sourceIllegal;
        break;
      }
      sink.put(kReplacementChar);
    } else {
      // A pair needs two units; with only one left, the character is not split.
      if (!sink.hasRoom(2)) {
        source = lead;
        result = targetExhausted;
        break;
      }
      // U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      ch -= kHalfBase;
      sink.put((ch >> kHalfShift) + kHighSurrogateStart);
      sink.put((ch & kHalfMask) + kLowSurrogateStart);
    }
  }
  *sourceStart = source;
  return result;
}

template <typename Sink>
ConversionResult utf8ToUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, Sink sink, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF8* source = *sourceStart;
  while (source < sourceEnd) {
    const int extra = trailingBytesForUTF8[*source];
    if (extra >= sourceEnd - source) {
      result = sourceExhausted;
      break;
    }
    if (!isLegalUTF8(source, extra + 1)) {
      result = sourceIllegal;
      break;
    }
    const UTF8* lead = source;
    UTF32 ch = 0;
    for (int i = 0; i <= extra; ++i) ch = (ch << 6) + *source++;
    ch -= offsetsFromUTF8[extra];
    if (!sink.hasRoom(1)) {
      source = lead;
      result = targetExhausted;
      break;
    }
    // Reads as utf8ToUTF16 does. Values up to U+10FFFF are written as one unit each, surrogates
    // aside.
    if (ch <= kMaxLegalUTF32) {
      if (isSurrogate(ch)) {
        if (isStrict(flags)) {
          source = lead;
          result = sourceIllegal;
          break;
        }
        sink.put(kReplacementChar);
      } else {
        sink.put(ch);
      }
    } else {
      // Past U+10FFFF the result records the error, but conversion goes on in either mode with
      // U+FFFD written.
      result = sourceIllegal;
      sink.put(kReplacementChar);
    }
  }
  *sourceStart = source;
  return result;
}

// Reads one value from UTF-16, joining surrogate pairs. Returns false with
// `result` set when conversion must stop at `source`.
bool readUTF16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& ch,
               ConversionResult& result) {
  // Kept so that every early return rewinds to the unit that began the character.
  const UTF16* start = source;
  ch = *source++;
  if (ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd) {
    // A high surrogate as the last unit stops as sourceExhausted in either mode, with the cursor
    // before it.
    if (source >= sourceEnd) {
      source = start;
      result = sourceExhausted;
      return false;
    }
    const UTF32 ch2 = *source;
    if (ch2 >= kLowSurrogateStart && ch2 <= kLowSurrogateEnd) {
      // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
      ch = ((ch - kHighSurrogateStart) << kHalfShift) + (ch2 - kLowSurrogateStart) + kHalfBase;
      ++source;
    } else if (isStrict(flags)) {
      source = start;
      result = sourceIllegal;
      return false;
    }
  } else if (isStrict(flags) && ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd) {
    source = start;
    result = sourceIllegal;
    return false;
  }
  return true;
}

template <typename Sink>
ConversionResult utf16ToUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, Sink sink, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF16* source = *sourceStart;
  while (source < sourceEnd) {
    const UTF16* start = source;
    UTF32 ch;
    // When readUTF16 refuses a character, it sets the result and rewinds source itself.
    if (!readUTF16(source, sourceEnd, flags, ch, result)) break;
    // Checked after reading, so a refused pair rewinds over both units through start.
    if (!sink.hasRoom(1)) {
      source = start;
      result = targetExhausted;
      break;
    }
    sink.put(ch);
  }
  *sourceStart = source;
  return result;
}

template <typename Sink>
ConversionResult utf16ToUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, Sink sink, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF16* source = *sourceStart;
  while (source < sourceEnd) {
    const UTF16* start = source;
    UTF32 ch;
    if (!readUTF16(source, sourceEnd, flags, ch, result)) break;
    UTF8 bytes[4];
    bool replaced;
    // Encoded before the room check so that the sequence's length is known. Lenient surrogate
    // values come out as three bytes.
    const int length = encodeUTF8(ch, bytes, replaced);
    if (!sink.hasRoom(static_cast<size_t>(length))) {
      source = start;
      result = targetExhausted;
      break;
    }
    sink.putSequence(bytes, length);
  }
  *sourceStart = source;
  return result;
}

template <typename Sink>
ConversionResult utf32ToUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, Sink sink, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF32* source = *sourceStart;
  while (source < sourceEnd) {
    // Room for one unit is checked before reading, so the cursor has not moved yet.
    if (!sink.hasRoom(1)) {
      result = targetExhausted;
      break;
    }
    UTF32 ch = *source++;
    if (ch <= kMaxBMP) {
      if (isSurrogate(ch)) {
        if (isStrict(flags)) {
          // Steps back so the cursor rests on the refused value.
          --source;
          result = sourceIllegal;
          break;
        }
        sink.put(kReplacementChar);
      } else {
        sink.put(ch);
      }
    } else if (ch > kMaxLegalUTF32) {
      // Strict mode drops the value but carries on with the rest.
      if (isStrict(flags)) {
        result = sourceIllegal;
      } else {
        sink.put(kReplacementChar);
      }
    } else {
      if (!sink.hasRoom(2)) {
        // Steps back so the pair is retried whole on a later call.
        --source;
        result = targetExhausted;
        break;
      }
      ch -= kHalfBase;
      sink.put((ch >> kHalfShift) + kHighSurrogateStart);
      sink.put((ch & kHalfMask) + kLowSurrogateStart);
    }
  }
  *sourceStart = source;
  return result;
}

template <typename Sink>
ConversionResult utf32ToUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, Sink sink, ConversionFlags flags) {
  ConversionResult result = conversionOK;
  const UTF32* source = *sourceStart;
  while (source < sourceEnd) {
    // Read without advancing. The cursor moves only after the sequence is written, so every stop
    // leaves it on the value not consumed.
    const UTF32 ch = *source;
    if (isStrict(flags) && isSurrogate(ch)) {
      result = sourceIllegal;
      break;
    }
    UTF8 bytes[4];
    bool replaced;
    const int length = encodeUTF8(ch, bytes, replaced);
    if (!sink.hasRoom(static_cast<size_t>(length))) {
      result = targetExhausted;
      break;
    }
    // A value above U+10FFFF is written as U+FFFD and marks the result, but conversion goes on.
    if (replaced) result = sourceIllegal;
    sink.putSequence(bytes, length);
    ++source;
  }
  *sourceStart = source;
  return result;
}

// Any value outside the three named cases also maps to crSourceIllegal.
Utils::EConversionResult toEConversionResult(ConversionResult result) {
  switch (result) {
    case conversionOK:
      return Utils::crOK;
    case sourceExhausted:
      return Utils::crSourceExhausted;
    case targetExhausted:
      return Utils::crTargetExhausted;
    case sourceIllegal:
      break;
  }
  return Utils::crSourceIllegal;
}

ConversionFlags flagsFor(bool lenient) { return lenient ? lenientConversion : strictConversion; }

// Runs a bounded routine over (source, length) into (target, capacity).
template <typename SourceUnit, typename TargetUnit, typename Routine>
Utils::EConversionResult wrap(Routine routine, const SourceUnit* source, size_t sourceLength, TargetUnit* target,
                              size_t capacity, size_t* written, bool lenient) {
  // Local copies let the routine move both cursors without touching the caller's pointers.
  const SourceUnit* sourceCursor = source;
  TargetUnit* targetCursor = target;
  const ConversionResult result =
      routine(&sourceCursor, source + sourceLength, &targetCursor, target + capacity, flagsFor(lenient));
  // Counts the units written even when conversion stopped early, so a caller can keep the
  // converted prefix.
  if (written != nullptr) *written = static_cast<size_t>(targetCursor - target);
  return toEConversionResult(result);
}

}  // namespace

// Checks one sequence whose length the caller supplies, normally the one the lead byte announces;
// lengths 5 and 6 are refused outright. Trailing bytes are tested from the last one back.
bool isLegalUTF8(const UTF8* source, int length) {
  if (length < 1 || length > 4) return false;
  const UTF8 lead = source[0];
  if (length == 4 && (source[3] < 0x80 || source[3] > 0xBF)) return false;
  if (length >= 3 && (source[2] < 0x80 || source[2] > 0xBF)) return false;
  if (length >= 2) {
    // Every trailing byte is 0x80 to 0xBF; some lead bytes narrow that for
    // the second one.
    const UTF8 second = source[1];
    if (second < 0x80 || second > 0xBF) return false;
    switch (lead) {
      case 0xE0:  // overlong three-byte form
        // E0 80 80 would be an overlong form of a value below U+0800.
        if (second < 0xA0) return false;
        break;
      case 0xED:  // encoded surrogate
        if (second > 0x9F) return false;
        break;
      case 0xF0:  // overlong four-byte form
        if (second < 0x90) return false;
        break;
      case 0xF4:  // above U+10FFFF
        if (second > 0x8F) return false;
        break;
      default:
        break;
    }
  }
  // 0x80 to 0xBF are trailing bytes, and C0 and C1 could only start overlong two-byte forms. Leads
  // above F4 start values past U+10FFFF. A single byte below 0x80 passes.
  if (lead >= 0x80 && lead < 0xC2) return false;
  return lead <= 0xF4;
}

// Unlike isLegalUTF8, it reads the length from the lead byte and refuses a sequence that would run
// past sourceEnd. It is false for an empty range.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
  if (source >= sourceEnd) return false;
  const int length = trailingBytesForUTF8[*source] + 1;
  if (length > sourceEnd - source) return false;
  return isLegalUTF8(source, length);
}

// The six bounded forms write into [*targetStart, targetEnd) and move both cursors. The six string
// forms below append to the string instead, so they never stop for room.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
  return utf8ToUTF16(sourceStart, sourceEnd, BoundedSink<UTF16>(targetStart, targetEnd), flags);
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags) {
  return utf8ToUTF32(sourceStart, sourceEnd, BoundedSink<UTF32>(targetStart, targetEnd), flags);
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
  return utf16ToUTF8(sourceStart, sourceEnd, BoundedSink<UTF8>(targetStart, targetEnd), flags);
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags) {
  return utf16ToUTF32(sourceStart, sourceEnd, BoundedSink<UTF32>(targetStart, targetEnd), flags);
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
  return utf32ToUTF8(sourceStart, sourceEnd, BoundedSink<UTF8>(targetStart, targetEnd), flags);
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags) {
  return utf32ToUTF16(sourceStart, sourceEnd, BoundedSink<UTF16>(targetStart, targetEnd), flags);
}

// Appends to target without clearing it first.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, std::u16string& target,
                                    ConversionFlags flags) {
  return utf8ToUTF16(sourceStart, sourceEnd, AppendSink<std::u16string>(target), flags);
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, std::u32string& target,
                                    ConversionFlags flags) {
  return utf8ToUTF32(sourceStart, sourceEnd, AppendSink<std::u32string>(target), flags);
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, std::string& target,
                                    ConversionFlags flags) {
  return utf16ToUTF8(sourceStart, sourceEnd, AppendSink<std::string>(target), flags);
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, std::u32string& target,
                                     ConversionFlags flags) {
  return utf16ToUTF32(sourceStart, sourceEnd, AppendSink<std::u32string>(target), flags);
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, std::string& target,
                                    ConversionFlags flags) {
  return utf32ToUTF8(sourceStart, sourceEnd, AppendSink<std::string>(target), flags);
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, std::u16string& target,
                                     ConversionFlags flags) {
  return utf32ToUTF16(sourceStart, sourceEnd, AppendSink<std::u16string>(target), flags);
}

namespace Utils {

namespace {

const UTF8* asUTF8(const char* text) { return reinterpret_cast<const UTF8*>(text); }
UTF8* asUTF8(char* text) { return reinterpret_cast<UTF8*>(text); }

// wchar_t is 32 bits wide here and holds one code point per unit.
static_assert(sizeof(wchar_t) == sizeof(UTF32), "wchar_t must be a UTF-32 unit");
const UTF32* asUTF32(const wchar_t* text) { return reinterpret_cast<const UTF32*>(text); }
UTF32* asUTF32(wchar_t* text) { return reinterpret_cast<UTF32*>(text); }

// ConvertUTF8toUTF16 and its kin are overloaded, so these typed pointers pick the bounded forms
// that wrap can call with cursor pointers.
ConversionResult (*const boundedUTF8toUTF16)(const UTF8**, const UTF8*, UTF16**, UTF16*,
                                             ConversionFlags) = ConvertUTF8toUTF16;
ConversionResult (*const boundedUTF8toUTF32)(const UTF8**, const UTF8*, UTF32**, UTF32*,
                                             ConversionFlags) = ConvertUTF8toUTF32;
ConversionResult (*const boundedUTF16toUTF8)(const UTF16**, const UTF16*, UTF8**, UTF8*,
                                             ConversionFlags) = ConvertUTF16toUTF8;
ConversionResult (*const boundedUTF16toUTF32)(const UTF16**, const UTF16*, UTF32**, UTF32*,
                                              ConversionFlags) = ConvertUTF16toUTF32;
ConversionResult (*const boundedUTF32toUTF8)(const UTF32**, const UTF32*, UTF8**, UTF8*,
                                             ConversionFlags) = ConvertUTF32toUTF8;
ConversionResult (*const boundedUTF32toUTF16)(const UTF32**, const UTF32*, UTF16**, UTF16*,
                                              ConversionFlags) = ConvertUTF32toUTF16;

}  // namespace

// capacity and written count target units: char16_t here, and bytes for the UTF-8 targets.
EConversionResult convertUTF8ToUTF16(const char* source, size_t sourceLength, char16_t* target, size_t capacity,
                                     size_t* written, bool lenient) {
  return wrap(boundedUTF8toUTF16, asUTF8(source), sourceLength, target, capacity, written, lenient);
}

EConversionResult convertUTF8ToUTF32(const char* source, size_t sourceLength, char32_t* target, size_t capacity,
                                     size_t* written, bool lenient) {
  return wrap(boundedUTF8toUTF32, asUTF8(source), sourceLength, target, capacity, written, lenient);
}

// The static_assert above lets the wchar_t buffer be used as UTF-32 units.
EConversionResult convertUTF8ToUTF32(const char* source, size_t sourceLength, wchar_t* target, size_t capacity,
                                     size_t* written, bool lenient) {
  return convertUTF8ToUTF32(source, sourceLength, asUTF32(target), capacity, written, lenient);
}

EConversionResult convertUTF16ToUTF8(const char16_t* source, size_t sourceLength, char* target, size_t capacity,
                                     size_t* written, bool lenient) {
  UTF8* bytes = asUTF8(target);
  // capacity is in bytes. A stop before a multi-byte sequence that does not fit can leave written
  // short of capacity.
  return wrap(boundedUTF16toUTF8, source, sourceLength, bytes, capacity, written, lenient);
}

EConversionResult convertUTF16ToUTF32(const char16_t* source, size_t sourceLength, char32_t* target,
                                      size_t capacity, size_t* written, bool lenient) {
  return wrap(boundedUTF16toUTF32, source, sourceLength, target, capacity, written, lenient);
}

EConversionResult convertUTF32ToUTF8(const char32_t* source, size_t sourceLength, char* target, size_t capacity,
                                     size_t* written, bool lenient) {
  UTF8* bytes = asUTF8(target);
  return wrap(boundedUTF32toUTF8, source, sourceLength, bytes, capacity, written, lenient);
}

EConversionResult convertUTF32ToUTF8(const wchar_t* source, size_t sourceLength, char* target, size_t capacity,
                                     size_t* written, bool lenient) {
  return convertUTF32ToUTF8(asUTF32(source), sourceLength, target, capacity, written, lenient);
}

EConversionResult convertUTF32ToUTF16(const char32_t* source, size_t sourceLength, char16_t* target,
                                      size_t capacity, size_t* written, bool lenient) {
  // In strict mode a surrogate stops conversion, and a value past U+10FFFF is skipped; lenient
  // mode writes U+FFFD for both.
  return wrap(boundedUTF32toUTF16, source, sourceLength, target, capacity, written, lenient);
}

}  // namespace Utils
