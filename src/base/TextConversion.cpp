#include "TextConversion.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

#include "UTF.h"

namespace Utils {

namespace {

const char32_t kReplacementCharacter = 0xFFFD;

const UTF8* bytesOf(const std::string& text) { return reinterpret_cast<const UTF8*>(text.data()); }

// The text up to (not including) its first NUL.
template <typename String>
String beforeFirstNul(const String& text) {
  const size_t nul = text.find(typename String::value_type(0));
  return nul == String::npos ? text : text.substr(0, nul);
}

std::u32string wideToU32(const std::wstring& text) {
  std::u32string result;
  result.reserve(text.size());
  for (wchar_t ch : text) result.push_back(static_cast<char32_t>(ch));
  return result;
}

// The bytes of an ill-formed sequence at source that one U+FFFD stands
// for: its first byte and those after it that could still have continued
// it (what Unicode calls the maximal subpart), at least one.
size_t illFormedLength(const UTF8* source, const UTF8* end) {
  const UTF8 lead = *source;
  const size_t whole = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  size_t length = 1;
  while (length < whole && source + length < end && isLegalUTF8(source, static_cast<int>(length + 1)))
    ++length;
  return length;
}

std::wstring u32ToWide(const std::u32string& text) {
  std::wstring result;
  result.reserve(text.size());
  for (char32_t ch : text) result.push_back(static_cast<wchar_t>(ch));
  return result;
}

std::wstring mapCase(const std::wstring& text, const CaseMap& map) {
  initCaseMaps();
  std::wstring result(text);
  for (wchar_t& ch : result) {
    const auto found = map.find(static_cast<int32_t>(ch));
    if (found != map.end()) ch = static_cast<wchar_t>(found->second);
  }
  return result;
}

template <typename Transform>
std::string mapBytes(const std::string& text, Transform transform) {
  std::string result(text);
  for (char& ch : result) ch = static_cast<char>(transform(static_cast<unsigned char>(ch)));
  return result;
}

}  // namespace

std::u16string utf8ToUTF16(const std::string& text) {
  std::u16string result;
  const UTF8* source = bytesOf(text);
  ConvertUTF8toUTF16(&source, source + text.size(), result, lenientConversion);
  return result;
}

std::u32string utf8ToUTF32(const std::string& text) {
  std::u32string result;
  const UTF8* source = bytesOf(text);
  ConvertUTF8toUTF32(&source, source + text.size(), result, lenientConversion);
  return result;
}

std::string utf16ToUTF8(const std::u16string& text) {
  std::string result;
  const UTF16* source = text.data();
  ConvertUTF16toUTF8(&source, source + text.size(), result, lenientConversion);
  return result;
}

std::string utf32ToUTF8(const std::u32string& text) {
  std::string result;
  const UTF32* source = text.data();
  ConvertUTF32toUTF8(&source, source + text.size(), result, lenientConversion);
  return result;
}

std::u16string utf32ToUTF16(const std::u32string& text) { return utf8ToUTF16(utf32ToUTF8(text)); }

std::u32string utf16ToUTF32(const std::u16string& text) { return utf8ToUTF32(utf16ToUTF8(text)); }

std::u32string wstringToUTF32(const std::wstring& text) { return wideToU32(beforeFirstNul(text)); }

std::string wstringToUTF8(const std::wstring& text) { return utf32ToUTF8(wstringToUTF32(text)); }

std::u16string wstringToUTF16(const std::wstring& text) { return utf8ToUTF16(wstringToUTF8(text)); }

std::wstring utf8ToWString(const std::string& text) { return beforeFirstNul(fromUTF8(text)); }

std::wstring utf16ToWString(const std::u16string& text) { return u32ToWide(beforeFirstNul(utf16ToUTF32(text))); }

std::wstring utf32ToWString(const std::u32string& text) { return u32ToWide(beforeFirstNul(text)); }

bool startsWithLegalUTF8(const std::string& text) {
  const UTF8* source = bytesOf(text);
  return isLegalUTF8Sequence(source, source + text.size());
}

bool isValidUTF16(const std::u16string& text) {
  std::string scratch;
  const UTF16* source = text.data();
  return ConvertUTF16toUTF8(&source, source + text.size(), scratch, strictConversion) == conversionOK;
}

bool isValidUTF32(const std::u32string& text) {
  std::string scratch;
  const UTF32* source = text.data();
  return ConvertUTF32toUTF8(&source, source + text.size(), scratch, strictConversion) == conversionOK;
}

bool isValidUTF32(const std::wstring& text) { return isValidUTF32(wideToU32(text)); }

void toUTF8(const std::wstring& text, std::string& out) {
  // Four bytes per character always suffice, and lenient mode never stops.
  std::vector<char> buffer(4 * text.size() + 1);
  size_t written = 0;
  convertUTF32ToUTF8(text.data(), text.size(), buffer.data(), buffer.size(), &written, true);
  out.assign(buffer.data(), written);
}

void toUTF8(const wchar_t* text, std::string& out) { toUTF8(std::wstring(text), out); }

std::string toUTF8(const std::wstring& text) {
  std::string result;
  toUTF8(text, result);
  return result;
}

std::string toUTF8(const wchar_t* text) {
  std::string result;
  toUTF8(text, result);
  return result;
}

void fromUTF8(const std::string& text, std::wstring& out) {
  // A text with a stray byte (a Latin-1 name, a cut sequence) goes on past
  // it: stopping there would drop the rest of a window's sentence.
  std::u32string decoded;
  decoded.reserve(text.size());
  const UTF8* source = bytesOf(text);
  const UTF8* const end = source + text.size();
  while (ConvertUTF8toUTF32(&source, end, decoded, lenientConversion) != conversionOK && source < end) {
    decoded.push_back(kReplacementCharacter);
    source += illFormedLength(source, end);
  }
  out = u32ToWide(decoded);
}

void fromUTF8(const char* text, std::wstring& out) { fromUTF8(std::string(text), out); }

bool isDirectionControl(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

namespace {

// What markSequences writes as U+FFFD besides the sequences that are not
// whole characters.
enum EMarked { mkBroken, mkDirection, mkControls };

// The text with each sequence that is not a whole character written as
// U+FFFD, as fromUTF8 marks it, and each direction control, and each
// control character but tab, too where asked.
std::string markSequences(const std::string& text, EMarked marked) {
  const UTF8* const bytes = bytesOf(text);
  const UTF8* const end = bytes + text.size();
  std::string out;
  size_t copied = 0;
  const auto mark = [&](size_t at, size_t length) {
    // Room for the whole text and some marks at once: a long text grown
    // step by step is moved, and its new pages touched, at every step.
    if (copied == 0) out.reserve(text.size() + text.size() / 8 + 3);
    out.append(text, copied, at - copied).append("\xEF\xBF\xBD");
    copied = at + length;
  };
  for (size_t at = 0; at < text.size();) {
    const UTF8 lead = bytes[at];
    if (lead < 0x80) {
      if (marked == mkControls && lead != '\t' && isControl(lead)) mark(at, 1);
      ++at;
      continue;
    }
    const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > text.size() - at || !isLegalUTF8(bytes + at, static_cast<int>(length))) {
      const size_t broken = illFormedLength(bytes + at, end);
      mark(at, broken);
      at += broken;
      continue;
    }
    if (marked != mkBroken) {
      char32_t c = lead & (0x7F >> length);
      for (size_t i = 1; i < length; ++i) c = (c << 6) | (bytes[at + i] & 0x3F);
      if (isDirectionControl(c) || (marked == mkControls && isControl(c))) mark(at, length);
    }
    at += length;
  }
  if (copied == 0) return text;
  return out.append(text, copied, std::string::npos);
}

}  // namespace

std::string markBrokenSequences(const std::string& text) { return markSequences(text, mkBroken); }

std::string markDirectionControls(const std::string& text) { return markSequences(text, mkDirection); }

std::string markControls(const std::string& text) { return markSequences(text, mkControls); }

namespace {

// The blocks outside ASCII that hold no letter or digit: Latin-1's
// spaces, punctuation and signs (its ordinals, superscripts, fractions and
// micro sign aside), the multiplication and division signs, the combining
// marks, the Ogham space, the spaces, punctuation, currency signs, arrows,
// mathematical and technical signs, box drawing, shapes and dingbats, the
// supplemental punctuation, the CJK spaces, brackets and marks, the
// private use area, the specials (U+FFFD among them, which stands for
// bytes that are not UTF-8) and the pictographs.
const char32_t kWordless[][2] = {
    {0x00A0, 0x00A9}, {0x00AB, 0x00B1}, {0x00B4, 0x00B4}, {0x00B6, 0x00B8}, {0x00BB, 0x00BB},
    {0x00BF, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x0300, 0x036F}, {0x1680, 0x1680},
    {0x2000, 0x206F}, {0x20A0, 0x20FF}, {0x2190, 0x245F}, {0x2500, 0x2BFF}, {0x2E00, 0x2E7F},
    {0x3000, 0x3004}, {0x3008, 0x3020}, {0x3030, 0x3030}, {0xE000, 0xF8FF}, {0xFFF0, 0xFFFF},
    {0x1F000, 0x1FAFF}};

// The default-ignorable code points, which show nothing where a text cannot
// show them otherwise, letters among them (the Hangul fillers): the
// variation selectors, the byte order mark, the tags and their block.
const char32_t kDefaultIgnorable[][2] = {
#include "DefaultIgnorableTable.inc"
};

bool isWordCharacter(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (isControl(c) || isDirectionControl(c)) return false;
  for (const auto& block : kWordless) {
    if (c >= block[0] && c <= block[1]) return false;
  }
  for (const auto& range : kDefaultIgnorable) {
    if (c >= range[0] && c <= range[1]) return false;
  }
  return true;
}

// The end of the control that starts at the text's at, with what a
// terminal takes as part of it (ECMA-48): a control sequence (ESC [, or
// C1's CSI) ends at its final character, a control string (OSC, DCS, SOS,
// PM, APC) at its terminator (ST, or BEL), any other ESC at its final
// character, after its intermediates; any other control is one character.
size_t controlEnd(const std::wstring& text, size_t at) {
  const auto code = [&text](size_t i) { return static_cast<char32_t>(text[i]); };
  char32_t control = code(at);
  size_t i = at + 1;
  if (control == 0x1B) {
    if (i < text.size() && code(i) >= 0x40 && code(i) <= 0x5F) {
      // A C1 control written in seven bits.
      control = code(i++) + 0x40;
    } else {
      while (i < text.size() && code(i) >= 0x20 && code(i) <= 0x2F) ++i;
      return i < text.size() && code(i) >= 0x30 && code(i) <= 0x7E ? i + 1 : i;
    }
  }
  if (control == 0x9B) {
    while (i < text.size() && code(i) >= 0x20 && code(i) <= 0x3F) ++i;
    return i < text.size() && code(i) >= 0x40 && code(i) <= 0x7E ? i + 1 : i;
  }
  if (control == 0x90 || control == 0x98 || (control >= 0x9D && control <= 0x9F)) {
    for (; i < text.size(); ++i) {
      if (code(i) == 0x07 || code(i) == 0x9C) return i + 1;
      if (code(i) == 0x1B && i + 1 < text.size() && code(i + 1) == '\\') return i + 2;
    }
  }
  return i;
}

}  // namespace

bool holdsWords(const std::string& line) {
  const std::wstring text = fromUTF8(line);
  for (size_t at = 0; at < text.size();) {
    const char32_t c = static_cast<char32_t>(text[at]);
    if (isControl(c)) {
      at = controlEnd(text, at);
      continue;
    }
    if (isWordCharacter(c)) return true;
    ++at;
  }
  return false;
}

void markNuls(std::string& text) {
  size_t nul = text.find('\0');
  if (nul == std::string::npos) return;
  // Built anew: replacing in place would move the rest of the text once
  // for each NUL.
  std::string marked;
  marked.reserve(text.size() + 2 * static_cast<size_t>(std::count(text.begin() + nul, text.end(), '\0')));
  size_t copied = 0;
  for (; nul != std::string::npos; nul = text.find('\0', copied)) {
    marked.append(text.data() + copied, nul - copied).append("\xEF\xBF\xBD", 3);
    copied = nul + 1;
  }
  marked.append(text.data() + copied, text.size() - copied);
  text.swap(marked);
}

std::wstring fromUTF8(const std::string& text) {
  std::wstring result;
  fromUTF8(text, result);
  return result;
}

std::wstring fromUTF8(const char* text) {
  std::wstring result;
  fromUTF8(text, result);
  return result;
}

const int32_t casePairs[][2] = {
#include "CaseTable.inc"
};

CaseMap lowerCaseMap;
CaseMap upperCaseMap;

void initCaseMaps() {
  static std::once_flag filled;
  std::call_once(filled, [] {
    lowerCaseMap.max_load_factor(1.0f);
    upperCaseMap.max_load_factor(1.0f);
    for (const int32_t* pair = casePairs[0]; pair[0] != 0; pair += 2) {
      lowerCaseMap.emplace(pair[0], pair[1]);  // emplace keeps an existing key
      upperCaseMap.emplace(pair[1], pair[0]);
    }
  });
}

std::wstring toLowerCase(const std::wstring& text) { return mapCase(text, lowerCaseMap); }

std::wstring toUpperCase(const std::wstring& text) { return mapCase(text, upperCaseMap); }

std::string toLowerCase(const std::string& text) { return toUTF8(toLowerCase(fromUTF8(text))); }

std::string toUpperCase(const std::string& text) { return toUTF8(toUpperCase(fromUTF8(text))); }

bool isLowerCase(const std::string& text) { return toLowerCase(text) == text; }

bool isLowerCase(const std::wstring& text) { return toLowerCase(text) == text; }

bool isUpperCase(const std::string& text) { return toUpperCase(text) == text; }

bool isUpperCase(const std::wstring& text) { return toUpperCase(text) == text; }

std::string toLowerASCII(const std::string& text) {
  return mapBytes(text, [](unsigned char ch) { return std::tolower(ch); });
}

std::string toUpperASCII(const std::string& text) {
  return mapBytes(text, [](unsigned char ch) { return std::toupper(ch); });
}

std::string lowerCaseASCII(const std::string& text) {
  return mapBytes(text, [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; });
}

std::string upperCaseASCII(const std::string& text) {
  return mapBytes(text, [](unsigned char ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; });
}

bool isPrintableASCII(const std::string& text) {
  for (char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte > 0x7F) return false;
  }
  return true;
}

bool isLowerCaseASCII(const std::string& text) { return isPrintableASCII(text) && lowerCaseASCII(text) == text; }

bool isUpperCaseASCII(const std::string& text) { return isPrintableASCII(text) && upperCaseASCII(text) == text; }

void toMultiByte(const std::wstring& text, std::string& out) {
  const std::wstring wide = beforeFirstNul(text);
  std::vector<char> buffer(4 * wide.size() + 4);
  const size_t count = std::wcstombs(buffer.data(), wide.c_str(), buffer.size());
  if (count == 0 || count == static_cast<size_t>(-1)) {
    out.clear();
  } else {
    out.assign(buffer.data(), count);
  }
}

void fromMultiByte(const std::string& text, std::wstring& out) {
  const std::string narrow = beforeFirstNul(text);
  std::vector<wchar_t> buffer(narrow.size() + 1);
  const size_t count = std::mbstowcs(buffer.data(), narrow.c_str(), buffer.size());
  if (count == 0 || count == static_cast<size_t>(-1)) {
    out.clear();
  } else {
    out.assign(buffer.data(), count);
  }
}

}  // namespace Utils

std::ostream& operator<<(std::ostream& out, const std::wstring& text) { return out << Utils::wstringToUTF8(text); }
