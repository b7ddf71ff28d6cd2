/*
 * Stores named text values for one text expansion in a map whose lookups fall back to a parent
 * set, and renders them as Lua source. Lookups walk the parent chain from nearest to farthest. The
 * set overloads add a value only when the name is absent from this set's own map, while assign and
 * assignDateTime overwrite it and clear empties only the own map. toLuaPrologue turns each own
 * entry into a Lua local and a field of Vars, using the scanners in the anonymous namespace to
 * choose between a bare number and an escaped string literal.
 */
#include "VariableSet.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "Log.h"

namespace Translation {

namespace {

// Never destroyed, so references to it stay valid until the process ends.
const std::string& emptyText() {
  static const std::string* const text = new std::string();
  return *text;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLuaIdentifier(const std::string& name) {
  static const char* const keywords[] = {"and",   "break", "do",     "else", "elseif", "end",
                                         "false", "for",   "function", "if", "in",     "local",
                                         "nil",   "not",   "or",     "repeat", "return", "then",
                                         "true",  "until", "while"};
  // An empty name, or one that starts with a digit, is rejected before the character scan: "1x"
  // fails here, while "_x1" goes on to the keyword check.
  if (name.empty() || isDigit(name[0])) return false;
  for (char c : name) {
    if (!isAsciiLetter(c) && !isDigit(c) && c != '_') return false;
  }
  // Reserved words pass the character test but cannot be assigned to in Lua, so "end" or "local"
  // is rejected here.
  for (const char* keyword : keywords) {
    if (name == keyword) return false;
  }
  return true;
}

size_t skipDigits(const std::string& text, size_t position, bool hex) {
  // isxdigit takes an unsigned char value; without the cast, a byte above 0x7F held in a signed
  // char would be passed as a negative number.
  while (position < text.size() && (hex ? isxdigit(static_cast<unsigned char>(text[position])) != 0
                                        : isDigit(text[position]))) {
    ++position;
  }
  return position;
}

// A number as Lua's own lexer reads one, with an optional minus: decimal
// with fraction and exponent, or hexadecimal digits after 0x. Texts the C
// library would also take for numbers ("+5", " 5", "inf", "nan", "0x1p3")
// are not written bare, since Lua would not read them as numbers.
bool isLuaNumber(const std::string& text) {
  // A leading minus is skipped, so "-" alone has no digits left and fails the digit check further
  // down.
  size_t position = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (text.compare(position, 2, "0x") == 0 || text.compare(position, 2, "0X") == 0) {
    const size_t end = skipDigits(text, position + 2, true);
    // Needs at least one hex digit and nothing after the digits: "0x1F" passes, while "0x" and
    // "0x1G" fail.
    return end > position + 2 && end == text.size();
  }
  const size_t integerEnd = skipDigits(text, position, false);
  size_t end = integerEnd;
  size_t fractionDigits = 0;
  if (end < text.size() && text[end] == '.') {
    const size_t fractionEnd = skipDigits(text, end + 1, false);
    fractionDigits = fractionEnd - end - 1;
    end = fractionEnd;
  }
  // A point needs digits on at least one side: "5." and ".5" pass, "." fails.
  if (integerEnd == position && fractionDigits == 0) return false;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    end = skipDigits(text, exponent, false);
    // An exponent marker needs a digit after its optional sign, so "1e" and "1e+" are rejected
    // while "1e-3" passes.
    if (end == exponent) return false;
  }
  return end == text.size();
}

// A Lua string literal: quotes and backslashes escaped, control characters
// as three-digit decimal escapes, so that a value holding a line break still
// compiles.
void writeLuaString(std::ostream& out, const std::string& value) {
  out << '"';
  for (char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      // Always three digits, so that a digit following in the value is not read as part of the
      // escape: a line break before "1" becomes \0101, which Lua reads as \010 and then 1. Bytes
      // from 0x80 up are written unchanged.
      snprintf(escape, sizeof(escape), "\\%03u", unsigned(byte));
      out << escape;
    } else {
      out << c;
    }
  }
  out << '"';
}

}  // namespace

const VariableSet& emptyVariables() {
  // Like emptyText, built once and never destroyed, so the returned reference outlives every
  // caller.
  static const VariableSet* const set = new VariableSet();
  return *set;
}

bool VariableSet::has(const std::string& name) const { return find(name) != nullptr; }

const std::string* VariableSet::find(const std::string& name) const {
  // The first set that holds the name wins, so a child's entry hides the same name in any
  // ancestor.
  for (const VariableSet* set = this; set != nullptr; set = set->FParent.get()) {
    const auto found = set->FVars.find(name);
    if (found != set->FVars.end()) return &found->second;
  }
  return nullptr;
}

const std::string& VariableSet::get(const std::string& name) const {
  const std::string* value = find(name);
  return value != nullptr ? *value : emptyText();
}

void VariableSet::set(const std::string& name, const std::string& value) {
  // try_emplace leaves an existing own entry untouched, so the first value given wins; a name held
  // only by a parent is still added here and from then on hides the parent's value.
  FVars.try_emplace(name, value);
}

void VariableSet::set(const std::string& name, bool value) {
  FVars.try_emplace(name, value ? "true" : "false");
}

void VariableSet::set(const std::string& name, EResultCode value) {
  FVars.try_emplace(name, getResultCodeName(value));
}

void VariableSet::toLuaPrologue(std::ostream& out) const {
  out << "Vars = { }\n";
  for (const auto& variable : FVars) {
    const std::string& name = variable.first;
    if (!isLuaIdentifier(name)) continue;
    // The literal is built once and written twice, so the local and the Vars field always get the
    // same text.
    std::ostringstream value;
    if (isLuaNumber(variable.second)) {
      value << variable.second;
    } else {
      writeLuaString(value, variable.second);
    }
    out << "local " << name << " = " << value.str() << ";\n";
    out << "Vars." << name << " = " << value.str() << ";\n";
  }
}

// Unlike set, operator[] replaces any value already held under the name.
void VariableSet::assign(const std::string& name, const std::string& value) { FVars[name] = value; }

void VariableSet::assign(const std::string& name, int value) { FVars[name] = Utils::toString(value); }

void VariableSet::clear() { FVars.clear(); }

namespace {

const char* weekDayName(int32_t weekDay) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // An index outside 0..6 gives an empty name instead of reading past the table.
  return weekDay >= 0 && weekDay < 7 ? names[weekDay] : "";
}

template <typename Store>
void storeDateTime(const std::string& prefix, const Utils::Time& time, bool local, Store store) {
  const Utils::DateTime dateTime = local ? time.toLocalDateTime() : time.toUTCDateTime();
  store(prefix + "Year", Utils::toString(dateTime.FYear));
  // The stored month is FMonth plus one: an FMonth of 0 becomes "1".
  store(prefix + "Month", Utils::toString(dateTime.FMonth + 1));
  store(prefix + "Day", Utils::toString(dateTime.FDay));
  store(prefix + "Hour", Utils::toString(dateTime.FHour));
  store(prefix + "Minute", Utils::toString(dateTime.FMinute));
  store(prefix + "Second", Utils::toString(dateTime.FSecond));
  store(prefix + "WeekDay", std::string(weekDayName(dateTime.FWeekDay)));
}

}  // namespace

// Goes through set, so names already present in this set keep their values; assignDateTime below
// replaces them instead.
void VariableSet::setDateTime(const std::string& prefix, const Utils::Time& time, bool local) {
  storeDateTime(prefix, time, local,
                [this](const std::string& name, const std::string& value) { set(name, value); });
}

void VariableSet::assignDateTime(const std::string& prefix, const Utils::Time& time, bool local) {
  storeDateTime(prefix, time, local,
                [this](const std::string& name, const std::string& value) { assign(name, value); });
}

void VariableSet::writeToLog(Log::ValueWriter& writer) const {
  Log::writeField(writer, "FVars", FVars, true);
}

}  // namespace Translation
