#pragma once

// Byte-by-byte (or wide-character-by-wide-character) text helpers; none of
// them decodes UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils {

// Removes from both ends every character that occurs in `characters`.
std::string trim(const std::string& text, const std::string& characters);
std::wstring trim(const std::wstring& text, const std::wstring& characters);

// Trims with every element of the array as the set, its terminating NUL
// included.
template <size_t N>
std::string trim(const std::string& text, const char (&characters)[N]) {
  return trim(text, std::string(characters, N));
}

// Removes blanks, tabs and NUL characters from both ends.
std::string trim(const std::string& text);

// Two digits per byte, high nibble first.
std::string hexEncode(const uint8_t* data, size_t length, bool upperCase);

// Hexadecimal digits only (no sign, prefix or blanks); -1 for any other
// character, 0 for the empty text. Digits beyond the sixteenth shift the
// first ones out.
int64_t parseHex(const std::string& text);

// Bytes as two digits each, optionally prefixed "0x", `separator` between
// bytes (whatever its value).
std::string hexDump(const uint8_t* data, size_t length, bool upperCase, bool withPrefix, char separator);

// Bytes below 0x20 and above 0x7F become \xNN; everything else is copied.
std::string escapeNonPrintable(const uint8_t* data, size_t length, bool upperCase);
std::string escapeNonPrintable(const uint8_t* data, size_t length);

// Whether a fixed-size field holds printable ASCII up to its first NUL,
// followed by NUL padding, or by any one repeated fill byte when `anyFill`.
bool isPrintableText(const uint8_t* data, size_t length, bool anyFill);

// The text stored in the byte range [begin, end) of a raw buffer, up to its
// first NUL; the wide form reads whole 32-bit characters only.
std::string extractString(const void* buffer, size_t begin, size_t end);
std::wstring extractWString(const void* buffer, size_t begin, size_t end);

// Each line feed (alone or after a carriage return) becomes "<BR>"; other
// carriage returns are dropped. Nothing else is escaped.
std::string lineBreaksToHTML(const std::string& text);
std::wstring lineBreaksToHTML(const std::wstring& text);

// Whether a comes before b when each run of digits counts as the number it
// writes ("loop2" before "loop108", "sda2" before "sda10"); everything else,
// and runs of equal numbers written with more leading zeros, by their bytes.
bool naturalLess(const std::string& a, const std::string& b);

// The text as HTML character data that is also safe inside a quoted
// attribute: '&', '<', '>', '"' and '\'' become character references.
std::string escapeHTML(const std::string& text);

}  // namespace Utils
