#include "Tokenizer.h"

#include "TextConversion.h"

namespace Utils {

namespace {

bool isIn(char ch, const std::string& set) { return set.find(ch) != std::string::npos; }

// The kind a bracket opens or closes when that kind is enabled, else 0.
int openedKind(char ch, int kinds) {
  const int kind = ch == '(' ? vkParentheses : ch == '[' ? vkBrackets : ch == '{' ? vkBraces : 0;
  return kind & kinds;
}

int closedKind(char ch, int kinds) {
  const int kind = ch == ')' ? vkParentheses : ch == ']' ? vkBrackets : ch == '}' ? vkBraces : 0;
  return kind & kinds;
}

// The kind of the reference starting at `position`, or 0 when none does.
int referenceAt(const std::string& text, size_t position, int kinds) {
  if (text[position] != '$' || position + 1 >= text.size()) return 0;
  return openedKind(text[position + 1], kinds);
}

// Position of the bracket closing a reference of `kind` whose name starts at
// `position`, skipping nested references whole; text.size() when missing.
size_t findClosing(const std::string& text, size_t position, int kind, int kinds) {
  while (position < text.size()) {
    if (closedKind(text[position], kinds) == kind) return position;
    const int nested = referenceAt(text, position, kinds);
    if (nested != 0) {
      position = findClosing(text, position + 2, nested, kinds);
      if (position >= text.size()) break;
    }
    ++position;
  }
  return text.size();
}

}  // namespace

bool tokenize(const std::string& text, std::vector<std::string>& fields, const std::string& separators,
              const std::string& quotes, const std::string& escapes, bool keepEmpty) {
  // After a closing quote the field is already appended: the separator or
  // end of text that follows ends nothing more and adds no empty field.
  enum { sBetween, sPlain, sQuoted, sAfterQuote } state = sBetween;
  std::string field;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (state == sBetween || state == sAfterQuote) {
      if (isIn(ch, separators)) {
        if (state == sBetween && keepEmpty && i != 0) fields.push_back(std::string());
        state = sBetween;
        continue;
      }
      if (isIn(ch, quotes)) {
        quote = ch;
        state = sQuoted;
        continue;
      }
      state = sPlain;
    } else if (state == sPlain && isIn(ch, separators)) {
      fields.push_back(field);
      field.clear();
      state = sBetween;
      continue;
    } else if (state == sQuoted && ch == quote) {
      fields.push_back(field);
      field.clear();
      state = sAfterQuote;
      continue;
    }
    // Take the character, or the one after an escape.
    if (isIn(ch, escapes)) {
      if (++i >= text.size()) return false;
      field += text[i];
    } else {
      field += ch;
    }
  }
  switch (state) {
    case sBetween:
      if (keepEmpty && !text.empty()) fields.push_back(std::string());
      return true;
    case sPlain:
      fields.push_back(field);
      return true;
    case sQuoted:
      fields.push_back(field);
      return false;
    case sAfterQuote:
      break;
  }
  return true;
}

bool tokenize(const std::wstring& text, std::vector<std::wstring>& fields, const std::wstring& separators,
              const std::wstring& quotes, const std::wstring& escapes, bool keepEmpty) {
  std::vector<std::string> narrowFields;
  const bool result = tokenize(wstringToUTF8(text), narrowFields, wstringToUTF8(separators), wstringToUTF8(quotes),
                               wstringToUTF8(escapes), keepEmpty);
  for (const std::string& field : narrowFields) fields.push_back(utf8ToWString(field));
  return result;
}

std::string expandVariables(const std::string& text, VariableLookup lookup, int kinds) {
  std::string result;
  size_t position = 0;
  while (position < text.size()) {
    const int kind = referenceAt(text, position, kinds);
    if (kind == 0) {
      result += text[position++];
      continue;
    }
    const size_t nameStart = position + 2;
    const size_t closing = findClosing(text, nameStart, kind, kinds);
    const std::string name = expandVariables(text.substr(nameStart, closing - nameStart), lookup, kinds);
    const char* value = lookup(kind, name);
    if (value != nullptr) {
      result += value;
    } else {
      result += "<UNDEF:" + name + ">";
    }
    position = closing + 1;
  }
  return result;
}

}  // namespace Utils
