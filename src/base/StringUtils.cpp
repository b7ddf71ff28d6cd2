/*
 * Byte-level helpers for trimming, hex encoding and parsing, printable checks and escaping,
 * reading NUL-terminated fields from raw buffers, HTML line breaks and escaping, and natural
 * ordering. The narrow and wide forms of trim and lineBreaksToHTML share templates that work on
 * any std::basic_string.
 */
#include "StringUtils.h"

#include <cstdio>
#include <cstring>

namespace Utils {

namespace {

template <typename String>
String trimSet(const String& text, const String& characters) {
  // When every character is in the set, first is npos and the result is empty; otherwise the slice
  // leaves the interior untouched.
  const size_t first = text.find_first_not_of(characters);
  if (first == String::npos) return String();
  const size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

template <typename String>
String lineBreaks(const String& text, const String& breaks, const String& tag) {
  String result;
  size_t position = 0;
  for (;;) {
    const size_t found = text.find_first_of(breaks, position);
    if (found == String::npos) break;
    result.append(text, position, found - position);
    // Carriage returns are dropped simply by not being copied; only the line feed adds the tag, so
    // "a\r\nb" becomes "a<BR>b".
    if (text[found] == '\n') result += tag;
    position = found + 1;
  }
  result.append(text, position, String::npos);
  return result;
}

}  // namespace

std::string trim(const std::string& text, const std::string& characters) { return trimSet(text, characters); }

std::wstring trim(const std::wstring& text, const std::wstring& characters) { return trimSet(text, characters); }

// The literal binds to the array template, so its terminating NUL joins the set.
std::string trim(const std::string& text) { return trim(text, " \t"); }

std::string hexEncode(const uint8_t* data, size_t length, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string result(2 * length, '\0');
  for (size_t i = 0; i < length; ++i) {
    result[2 * i] = digits[data[i] >> 4];
    result[2 * i + 1] = digits[data[i] & 0x0F];
  }
  return result;
}

int64_t parseHex(const std::string& text) {
  uint64_t value = 0;
  for (char ch : text) {
    unsigned digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else if (ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      return -1;
    }
    // Four bits per digit: "1F" gives 0x1F, which is 31.
    value = (value << 4) | digit;
  }
  return static_cast<int64_t>(value);
}

std::string hexDump(const uint8_t* data, size_t length, bool upperCase, bool withPrefix, char separator) {
  std::string result;
  for (size_t i = 0; i < length; ++i) {
    if (!result.empty()) result += separator;
    if (withPrefix) result += "0x";
    char digits[3];
    // Three bytes hold the two digits and the NUL.
    std::snprintf(digits, sizeof digits, upperCase ? "%02hhX" : "%02hhx", data[i]);
    result += digits;
  }
  return result;
}

std::string escapeNonPrintable(const uint8_t* data, size_t length, bool upperCase) {
  std::string result;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    // 0x7F is copied as it stands.
    if (byte < 0x20 || byte > 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, upperCase ? "\\x%02hhX" : "\\x%02hhx", byte);
      result += escaped;
    } else {
      result += static_cast<char>(byte);
    }
  }
  return result;
}

std::string escapeNonPrintable(const uint8_t* data, size_t length) { return escapeNonPrintable(data, length, false); }

bool isPrintableText(const uint8_t* data, size_t length, bool anyFill) {
  size_t i = 0;
  for (; i < length && data[i] != 0; ++i) {
    if (data[i] < 0x20 || data[i] > 0x7F) return false;
  }
  // Reached the end with no NUL, so the whole field is text.
  if (i >= length) return true;
  // data[i] is the first NUL; the padding follows it.
  ++i;
  if (i >= length) return true;
  // With anyFill the byte after the NUL sets the fill, so "AB\0\xFF\xFF" passes; without it only
  // NULs may follow.
  const uint8_t fill = anyFill ? data[i] : 0;
  for (; i < length; ++i) {
    if (data[i] != fill) return false;
  }
  return true;
}

std::string extractString(const void* buffer, size_t begin, size_t end) {
  if (begin >= end) return std::string();
  const char* start = static_cast<const char*>(buffer) + begin;
  // memchr is bounded by the range, so a field with no NUL is read up to end and no further.
  const void* nul = std::memchr(start, 0, end - begin);
  return std::string(start, nul ? static_cast<const char*>(nul) - start : end - begin);
}

std::wstring extractWString(const void* buffer, size_t begin, size_t end) {
  std::wstring result;
  const char* bytes = static_cast<const char*>(buffer);
  // A trailing part shorter than one wchar_t is ignored.
  for (size_t offset = begin; offset < end && end - offset >= sizeof(wchar_t); offset += sizeof(wchar_t)) {
    wchar_t ch;
    std::memcpy(&ch, bytes + offset, sizeof ch);  // the field need not be aligned
    if (ch == 0) break;
    result += ch;
  }
  return result;
}

std::string lineBreaksToHTML(const std::string& text) { return lineBreaks<std::string>(text, "\r\n", "<BR>"); }

std::wstring lineBreaksToHTML(const std::wstring& text) { return lineBreaks<std::wstring>(text, L"\r\n", L"<BR>"); }

bool naturalLess(const std::string& a, const std::string& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (!digit(a[i]) || !digit(b[j])) {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
      continue;
    }
    size_t endA = i, endB = j;
    while (endA < a.size() && digit(a[endA])) ++endA;
    while (endB < b.size() && digit(b[endB])) ++endB;
    // Without leading zeros, the longer number is the larger one.
    while (i + 1 < endA && a[i] == '0') ++i;
    while (j + 1 < endB && b[j] == '0') ++j;
    // After stripping the zeros, the shorter run is the smaller number: "sda2" comes before
    // "sda10".
    if (endA - i != endB - j) return endA - i < endB - j;
    const int order = a.compare(i, endA - i, b, j, endB - j);
    if (order != 0) return order < 0;
    i = endA;
    j = endB;
  }
  // One text is a prefix of the other, and the one that ran out, the shorter, comes first.
  if (i < a.size() || j < b.size()) return j < b.size();
  // Numerically equal throughout, so the bytes decide: "a01" comes before "a1".
  return a < b;
}

std::string escapeHTML(const std::string& text) {
  // A text with nothing to escape is returned as is, without a character-by-character copy.
  if (text.find_first_of("&<>\"'") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace Utils
