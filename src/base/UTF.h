#pragma once

// Conversion core between UTF-8, UTF-16 and UTF-32.
//
// Three layers:
//  1. routines converting between bounded buffers (source cursor and end,
//     target cursor and end); both cursors are left where conversion stopped;
//  2. the same conversions appending to a growing string (never run out of
//     room; what was appended before a stop stays appended);
//  3. wrappers in Utils taking lengths, reporting the units written and
//     returning Utils::EConversionResult.
//
// Decoding UTF-8 always rejects overlong forms, encoded surrogates, values
// above U+10FFFF and 5/6-byte sequences, whatever the mode. Lenient mode only
// matters for UTF-16 and UTF-32 input: it passes lone surrogates on (or
// replaces them, towards UTF-16) instead of stopping.

#include <cstddef>
#include <cstdint>
#include <string>

typedef uint8_t UTF8;
typedef char16_t UTF16;
typedef char32_t UTF32;

enum ConversionResult {
  conversionOK = 0,     // all input converted
  sourceExhausted = 1,  // the source ends inside a character
  targetExhausted = 2,  // no room in the target
  sourceIllegal = 3,    // an illegal unit or sequence
};

// Every value other than strictConversion counts as lenient.
enum ConversionFlags {
  strictConversion = 0,
  lenientConversion = 1,
};

// Layer 1: bounded buffers.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);

// True when the `length` bytes (1 to 4) form one legal UTF-8 sequence.
bool isLegalUTF8(const UTF8* source, int length);
// Tests only the first sequence of [source, sourceEnd); false when it runs
// past the end or the range is empty.
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

// Layer 2: appending to a string; targetExhausted never occurs.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, std::u16string& target,
                                    ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, std::u32string& target,
                                    ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, std::string& target,
                                    ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, std::u32string& target,
                                     ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, std::string& target,
                                    ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, std::u16string& target,
                                     ConversionFlags flags);

namespace Utils {

// Note the order: 2 and 3 are swapped relative to ConversionResult.
enum EConversionResult : int32_t {
  crOK = 0,
  crSourceExhausted = 1,
  crSourceIllegal = 2,
  crTargetExhausted = 3,
};

// Layer 3: lengths and capacities in units of their own type; `written`
// (optional) receives the number of target units written.
EConversionResult convertUTF8ToUTF16(const char* source, size_t sourceLength, char16_t* target, size_t capacity,
                                     size_t* written, bool lenient);
EConversionResult convertUTF8ToUTF32(const char* source, size_t sourceLength, char32_t* target, size_t capacity,
                                     size_t* written, bool lenient);
EConversionResult convertUTF8ToUTF32(const char* source, size_t sourceLength, wchar_t* target, size_t capacity,
                                     size_t* written, bool lenient);
EConversionResult convertUTF16ToUTF8(const char16_t* source, size_t sourceLength, char* target, size_t capacity,
                                     size_t* written, bool lenient);
EConversionResult convertUTF16ToUTF32(const char16_t* source, size_t sourceLength, char32_t* target,
                                      size_t capacity, size_t* written, bool lenient);
EConversionResult convertUTF32ToUTF8(const char32_t* source, size_t sourceLength, char* target, size_t capacity,
                                     size_t* written, bool lenient);
EConversionResult convertUTF32ToUTF8(const wchar_t* source, size_t sourceLength, char* target, size_t capacity,
                                     size_t* written, bool lenient);
EConversionResult convertUTF32ToUTF16(const char32_t* source, size_t sourceLength, char16_t* target,
                                      size_t capacity, size_t* written, bool lenient);

}  // namespace Utils
