#pragma once

// Text forms: std::string holds UTF-8 (or raw bytes), std::wstring one code
// point per 32-bit wchar_t. None of these functions fails: bad input gives a
// shortened or altered result, as stated per function.

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>

namespace Utils {

// Between the four string types, all lenient. UTF-8 input ends at its first
// illegal or truncated sequence.
std::u16string utf8ToUTF16(const std::string& text);
std::u32string utf8ToUTF32(const std::string& text);
// A lone surrogate becomes a three-byte sequence; a final high surrogate is
// dropped.
std::string utf16ToUTF8(const std::u16string& text);
// Surrogate values become three-byte sequences, values above U+10FFFF U+FFFD.
std::string utf32ToUTF8(const std::u32string& text);
// Through UTF-8: ends before the first surrogate value.
std::u16string utf32ToUTF16(const std::u32string& text);
// Through UTF-8: ends before the first lone surrogate.
std::u32string utf16ToUTF32(const std::u16string& text);

// The wide forms below stop at the first NUL character; utf8ToWString is
// fromUTF8 up to there.
std::u32string wstringToUTF32(const std::wstring& text);
std::string wstringToUTF8(const std::wstring& text);
std::u16string wstringToUTF16(const std::wstring& text);
std::wstring utf8ToWString(const std::string& text);
std::wstring utf16ToWString(const std::u16string& text);
std::wstring utf32ToWString(const std::u32string& text);

// Strict validity tests. startsWithLegalUTF8 looks at the first sequence only
// and is false for an empty text.
bool startsWithLegalUTF8(const std::string& text);
bool isValidUTF16(const std::u16string& text);
bool isValidUTF32(const std::u32string& text);
bool isValidUTF32(const std::wstring& text);

// Whole-string conversions, embedded NULs included. Neither stops: toUTF8
// writes surrogates as three-byte sequences, values above U+10FFFF and
// negative wchar_t as U+FFFD; fromUTF8 puts one U+FFFD for each illegal or
// truncated sequence (its longest start that could have been a character,
// or one byte) and goes on. The output argument's previous content is
// replaced.
void toUTF8(const std::wstring& text, std::string& out);
void toUTF8(const wchar_t* text, std::string& out);
std::string toUTF8(const std::wstring& text);
std::string toUTF8(const wchar_t* text);
void fromUTF8(const std::string& text, std::wstring& out);
void fromUTF8(const char* text, std::wstring& out);
std::wstring fromUTF8(const std::string& text);
std::wstring fromUTF8(const char* text);

// The marks that change the direction of the text around them or of what
// follows them, and the invisible ones that isolate or embed a run of it
// (U+200E, U+200F, U+061C, U+202A-U+202E, U+2066-U+2069). A name that holds
// one can read as another: a label or a mount path starting with U+202E
// turns the rest of the sentence that names the device around.
bool isDirectionControl(char32_t c);
// The control characters: C0 (NUL, tab and line feed among them), DEL and
// C1 (U+0080-U+009F).
bool isControl(char32_t c);
// The UTF-8 text with each sequence that is not a whole character written
// as U+FFFD, one for each that fromUTF8 would mark; every other byte, NUL
// included, stays as it is. Texts joined afterwards then join only whole
// characters: a value that ends in the first bytes of a character and
// another that begins with its last ones form none between them.
std::string markBrokenSequences(const std::string& text);
// As markBrokenSequences, and each direction mark written as U+FFFD too.
std::string markDirectionControls(const std::string& text);
// As markDirectionControls, and each control character but tab written as
// U+FFFD too, NUL included: for text a program wrote, which reaches the
// log as it is, and a terminal that shows the log would obey an escape
// sequence (ESC, or C1's CSI) in it.
std::string markControls(const std::string& text);
// Writes each NUL of the text as U+FFFD too: a window's text ends at its
// first NUL where it meets the toolkit, and a sentence would lose the rest.
void markNuls(std::string& text);
// Whether a line a program wrote says something: it holds a letter or a
// digit, of any script, outside the escape sequences a terminal would take
// from it (ESC or a C1 control with what belongs to it). A line of blanks,
// controls, escape sequences, direction marks, punctuation and signs, of
// characters that show nothing (Unicode's default-ignorable code points,
// the Hangul fillers and the tags among them), or of bytes that are not
// UTF-8, says nothing: quoted as the program's reason, it would show only
// marks, or nothing, in place of the line that says why. Outside ASCII
// every character counts but those of the blocks that hold only spaces,
// marks, punctuation and signs, and the default-ignorable ones.
bool holdsWords(const std::string& line);

// Case mapping by the Unicode case table: one character in, one out.
typedef std::unordered_map<int32_t, int32_t> CaseMap;
extern const int32_t casePairs[][2];  // ends with {0, 0}
extern CaseMap lowerCaseMap;
extern CaseMap upperCaseMap;
// Fills both maps from casePairs, the earliest pair winning in each map.
// Safe to call from any thread, any number of times; only the first fills.
void initCaseMaps();

std::wstring toLowerCase(const std::wstring& text);
std::wstring toUpperCase(const std::wstring& text);
std::string toLowerCase(const std::string& text);
std::string toUpperCase(const std::string& text);
bool isLowerCase(const std::string& text);
bool isLowerCase(const std::wstring& text);
bool isUpperCase(const std::string& text);
bool isUpperCase(const std::wstring& text);

// ASCII case, byte by byte. toLowerASCII/toUpperASCII go through the C
// library (current locale); lowerCaseASCII/upperCaseASCII touch only A-Z/a-z.
std::string toLowerASCII(const std::string& text);
std::string toUpperASCII(const std::string& text);
std::string lowerCaseASCII(const std::string& text);
std::string upperCaseASCII(const std::string& text);
// False when any byte is a control character or above 0x7F; 0x7F passes.
bool isPrintableASCII(const std::string& text);
bool isLowerCaseASCII(const std::string& text);
bool isUpperCaseASCII(const std::string& text);

// Through the C library's current LC_CTYPE; out becomes empty when it cannot
// convert a character (or there is nothing to convert).
void toMultiByte(const std::wstring& text, std::string& out);
void fromMultiByte(const std::string& text, std::wstring& out);

}  // namespace Utils

// Writes the UTF-8 form of a wide text (up to its first NUL).
std::ostream& operator<<(std::ostream& out, const std::wstring& text);
