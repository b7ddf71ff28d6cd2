/*
 * Implements the log statement at run time: the level and dispatcher globals, level names, text
 * escaping, the one-line record format and the stream-like item writers of ObjectLogLine. Items go
 * into the message stream, except that writeThis or writeGlobalThis fills the prefix stream. Every
 * writer first settles the blank that a Separator left pending. The statement's destructor calls
 * dispatch, which checks FEnabled, globalMinLevel and the dispatcher's own minimum, and the
 * dispatcher then calls formatLine to get the text.
 */
#include "Log.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace Log {

int globalMinLevel = 0;
// Until start-up replaces it, every record goes to standard output without its prefix.
std::shared_ptr<LogDispatcher> globalDispatcher = std::make_shared<LogDispatcherStdOut>();

namespace {

// Stands in for a null C string and a null what(); a function-local static, so it is built on
// first use.
const std::string& nullText() {
  static const std::string text("<null>");
  return text;
}

}  // namespace

const char* getLevelName(int level) {
  static const char* const names[] = {"trace", "debug", "info", "warning", "error"};
  // Keeps names[] in bounds: 5 or -1 both give "Invalid".
  if (level < llTrace || level > llError) return "Invalid";
  return names[level];
}

const char* getFileNamePart(const char* path) {
  if (path == nullptr) return nullptr;
  const char* part = path;
  // The part starts after the last separator: "src/log/Log" gives "Log", a path without one comes
  // back whole, and one ending in a slash gives "".
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') part = p + 1;
  }
  return part;
}

// --- TextEscaper ---

bool TextEscaper::needsEscaping(const std::string& text) const {
  // Without quoteSpaces, blanks and apostrophes pass unchanged, so only brackets and backslashes
  // cost a copy.
  return text.find_first_of(FQuoteSpaces ? " []'\\" : "[]\\") != std::string::npos;
}

std::string TextEscaper::escapeText(const std::string& text) const {
  std::string result;
  result.reserve(text.size() + 8);
  bool hasBlank = false;
  // With quoteSpaces, "a b[1]" becomes "a b\[1\]" in the loop and then "'a b\[1\]'" once the blank
  // is seen.
  for (const char c : text) {
    switch (c) {
      case ' ':
        hasBlank = true;
        break;
      case '\'':
        if (FQuoteSpaces) result += '\\';
        break;
      case '[':
      case '\\':
      case ']':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  if (hasBlank && FQuoteSpaces) {
    result.insert(result.begin(), '\'');
    result += '\'';
  }
  return result;
}

const std::string& TextEscaper::escape(const std::string& text) {
  // An unchanged text is returned as the caller's own object; an escaped one overwrites FScratch,
  // which makes any reference from an earlier call stale.
  if (!needsEscaping(text)) return text;
  FScratch = escapeText(text);
  return FScratch;
}

// --- Loggable ---

Loggable::Loggable(const char* functionName, const char* fileName, int line, int level)
    : FTime(Utils::Time::getCurrentUnixTimeUS()),
      FThread(pthread_self()),
      FFunctionName(functionName),
      FFileName(fileName),
      FLine(line),
      FLevel(level) {}

Loggable::~Loggable() = default;

std::string Loggable::formatLine(bool withPrefix) const {
  std::ostringstream line;
  // The thread id is printed through uintptr_t as a pointer, so it shows in hex.
  line << getTime().toLocalString(false, true, true) << " (" << getLevelName(FLevel) << ") (T:"
       << reinterpret_cast<const void*>(static_cast<uintptr_t>(FThread)) << ") ";
  if (FFileName != nullptr) {
    line << getFileNamePart(FFileName);
    if (FLine != 0) line << ':' << FLine;
    line << ' ';
  }
  if (FFunctionName != nullptr) line << '[' << FFunctionName << "] ";
  if (withPrefix) line << getPrefix();
  line << ": " << getMessage();
  return line.str();
}

void Loggable::dispatch() const {
  // The macros test globalMinLevel before building; the test is repeated here when the record is
  // sent, and then the dispatcher's own minimum is applied.
  if (!FEnabled || FLevel < globalMinLevel) return;
  LogDispatcher* dispatcher = globalDispatcher.get();
  if (dispatcher != nullptr && FLevel >= dispatcher->getMinLevel()) dispatcher->dispatch(*this);
}

// --- ObjectLogLine ---

ObjectLogLine::ObjectLogLine(const char* functionName, const char* fileName, int line, int level)
    : Loggable(functionName, fileName, line, level),
      FPrefixStream(std::ios_base::in | std::ios_base::out),
      FMessageStream(std::ios_base::in | std::ios_base::out),
      FCurrentStream(&FMessageStream),
      FEscaper(false) {
  // Only the message stream gets showbase, so `<< std::hex << 255` writes "0xff".
  FMessageStream.setf(std::ios_base::showbase);
}

// The macros build the statement as a temporary, so the record is sent at the end of the full
// expression.
ObjectLogLine::~ObjectLogLine() { dispatch(); }

ObjectLogLine& ObjectLogLine::writeGlobalThis() {
  FPrefixStream << "this=[Global:]";
  // Items written after the prefix go to the message.
  FCurrentStream = &FMessageStream;
  return *this;
}

void ObjectLogLine::writePendingBlank() {
  if (FPendingBlank) {
    FPendingBlank = false;
    *FCurrentStream << ' ';
  }
}

void ObjectLogLine::writeText(const std::string& text) {
  if (text.empty()) return;
  if (FPendingBlank) {
    FPendingBlank = false;
    // A text that starts with a blank supplies its own, so no blank is doubled.
    if (text[0] != ' ') *FCurrentStream << ' ';
  }
  *FCurrentStream << FEscaper.escape(text);
}

ObjectLogLine& ObjectLogLine::operator<<(const std::string& text) {
  writeText(text);
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(const char* text) {
  if (text == nullptr) {
    writeText(nullText());
    return *this;
  }
  // Literals rarely need escaping: write them without a string copy.
  const std::size_t length = strlen(text);
  if (length == 0) return *this;
  // FEscaper was built without quoteSpaces, so only these three characters can change a text;
  // other literals are written straight away.
  if (strpbrk(text, "[]\\") != nullptr) {
    writeText(std::string(text, length));
    return *this;
  }
  if (FPendingBlank) {
    FPendingBlank = false;
    if (text[0] != ' ') *FCurrentStream << ' ';
  }
  FCurrentStream->write(text, static_cast<std::streamsize>(length));
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(bool value) {
  static const std::string trueText("true");
  static const std::string falseText("false");
  // Static strings let writeText take a reference without building a string on each call.
  writeText(value ? trueText : falseText);
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(char value) {
  if (FPendingBlank) {
    FPendingBlank = false;
    // A blank character takes the place of the pending blank instead of adding a second one.
    if (value != ' ') *FCurrentStream << ' ';
  }
  *FCurrentStream << value;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(unsigned char value) {
  writePendingBlank();
  *FCurrentStream << static_cast<unsigned int>(value);
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(int value) {
  writePendingBlank();
  *FCurrentStream << value;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(long value) {
  writePendingBlank();
  *FCurrentStream << value;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(long long value) {
  writePendingBlank();
  *FCurrentStream << value;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(unsigned long value) {
  writePendingBlank();
  *FCurrentStream << value;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(unsigned long long value) {
  writePendingBlank();
  *FCurrentStream << value;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  // The manipulator stays in force for the later items of the statement and leaves a pending blank
  // pending.
  manipulator(*FCurrentStream);
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(const Key& key) {
  writePendingBlank();
  *FCurrentStream << key.getName() << '=';
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(const Separator&) {
  // Only marks the blank: two separators give one blank, and a trailing one writes nothing.
  FPendingBlank = true;
  return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(const std::exception& error) {
  writePendingBlank();
  const char* what = error.what();
  *FCurrentStream << FEscaper.escape(what != nullptr ? std::string(what) : nullText());
  return *this;
}

}  // namespace Log
