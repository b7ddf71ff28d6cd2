/*
 * Provides split and join for texts and a few byte-buffer helpers; the narrow and wide split forms
 * share one template that relies on trim from StringUtils.
 */
#include "SplitHelpers.h"

#include <cstdlib>

#include "StringUtils.h"

namespace Utils {

namespace {

template <typename String>
void splitText(const String& text, const String& separator, const String& trimCharacters,
               std::vector<String>& pieces) {
  // Only a blank text gives nothing: " , " with trim set " " still gives two empty pieces.
  if (trim(text, trimCharacters).empty()) return;
  auto find = [&](size_t from) {
    // Returning npos at the end of the text stops the loop, so "a," ends with one empty piece
    // after "a".
    if (separator.empty() || from >= text.size()) return String::npos;
    return text.find(separator, from);
  };
  size_t start = 0;
  for (size_t found = find(start); found != String::npos; found = find(start)) {
    pieces.push_back(trim(text.substr(start, found - start), trimCharacters));
    start = found + separator.size();
  }
  pieces.push_back(trim(text.substr(start), trimCharacters));
}

}  // namespace

void split(const std::string& text, const std::string& separator, const std::string& trimCharacters,
           std::vector<std::string>& pieces) {
  splitText(text, separator, trimCharacters, pieces);
}

void split(const std::wstring& text, const std::wstring& separator, const std::wstring& trimCharacters,
           std::vector<std::wstring>& pieces) {
  splitText(text, separator, trimCharacters, pieces);
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
  std::string text;
  // The separator is added only once the text is non-empty, so {"", "b"} joined by "," gives "b".
  for (const std::string& piece : pieces) text += (text.empty() ? "" : separator) + piece;
  return text;
}

uint64_t random64() {
  uint64_t value = 0;
  // Takes bits 8 to 15 of each rand() result and shifts the earlier bytes up.
  for (int i = 0; i < 8; ++i) value = (value << 8) | ((static_cast<unsigned>(std::rand()) >> 8) & 0xFF);
  return value;
}

bool isAllZero(const void* data, size_t length) { return isAllEqual(data, length, 0); }

bool isAllEqual(const void* data, size_t length, uint8_t value) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

}  // namespace Utils
