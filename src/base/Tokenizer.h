#pragma once

// Cutting texts into fields, and expanding variable references.

#include <functional>
#include <string>
#include <vector>

namespace Utils {

// Cuts `text` at any character of `separators` and appends the fields to
// `fields`. A field may be enclosed in any character of `quotes` (closed by
// the same character; separators are ordinary inside); a character of
// `escapes` makes the next character literal. With `keepEmpty`, runs of
// separators give empty fields. False when the text ends inside a quoted
// field (the unfinished field is still appended) or with an escape character
// (the unfinished field is not); the fields appended before stay.
bool tokenize(const std::string& text, std::vector<std::string>& fields, const std::string& separators,
              const std::string& quotes, const std::string& escapes, bool keepEmpty);
// Works on the UTF-8 form: a non-ASCII set character stands for each of its
// bytes.
bool tokenize(const std::wstring& text, std::vector<std::wstring>& fields, const std::wstring& separators,
              const std::wstring& quotes, const std::wstring& escapes, bool keepEmpty);

// Reference forms for expandVariables; also the `kind` passed to the lookup.
enum EVariableKind {
  vkParentheses = 1,  // $(name)
  vkBrackets = 2,     // $[name]
  vkBraces = 4,       // ${name}
};

// Returns the value text for a name, or null when the name is unknown.
typedef std::function<const char*(int kind, const std::string& name)> VariableLookup;

// Replaces every reference of an enabled kind (a bit set of EVariableKind)
// by its value, or by "<UNDEF:name>". Names may themselves hold references,
// which are expanded first. A reference without its closing bracket runs to
// the end of the text.
std::string expandVariables(const std::string& text, VariableLookup lookup, int kinds);

}  // namespace Utils
