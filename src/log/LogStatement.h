#pragma once

// The log statement; include "Log.h" to use it. Call sites write
//   LOG(Log::llDebug) << "Scanning devices" << Log::Key("Path") << path;
//   LOG_THIS(Log::llError) << ...;    // in member functions: "this=" and *this
//   LOG_GLOBAL(Log::llDebug) << ...;  // in free or static functions
// A statement whose level is below Log::globalMinLevel builds nothing and
// evaluates none of its items.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "Time.h"

namespace Log {

enum ELogLevel : int { llTrace = 0, llDebug = 1, llInfo = 2, llWarning = 3, llError = 4 };

class LogDispatcher;
class ValueWriter;

// Nothing in the system raises it; every level passes while it stays 0.
extern int globalMinLevel;
// Replaced only at start-up and shut-down, while no other thread logs.
extern std::shared_ptr<LogDispatcher> globalDispatcher;

// "trace" … "error"; "Invalid" for any other value.
const char* getLevelName(int level);
// The part of a path after its last slash or backslash.
const char* getFileNamePart(const char* path);

// Puts a backslash before square brackets and backslashes; with quoteSpaces
// (values) also before apostrophes, and a text holding a blank goes between
// apostrophes.
class TextEscaper {
 public:
  explicit TextEscaper(bool quoteSpaces) : FQuoteSpaces(quoteSpaces) {}

  bool needsEscaping(const std::string& text) const;
  std::string escapeText(const std::string& text) const;
  // The text itself when nothing needs escaping, else the escaped copy, valid
  // until the next call on this escaper.
  const std::string& escape(const std::string& text);

 private:
  std::string FScratch;
  bool FQuoteSpaces;
};

// A named value: Key("Path") then the value writes "Path=value".
class Key {
 public:
  explicit Key(const char* name) : FName(name != nullptr ? name : "") {}
  const std::string& getName() const { return FName; }

 private:
  std::string FName;
};

// Puts one blank before the next item.
class Separator {};

// The record every dispatcher receives.
class Loggable {
 public:
  Loggable(const char* functionName, const char* fileName, int line, int level);
  virtual std::string getPrefix() const = 0;
  virtual std::string getMessage() const = 0;
  virtual ~Loggable();

  Utils::Time getTime() const { return Utils::Time(FTime); }
  pthread_t getThread() const { return FThread; }
  const char* getFunctionName() const { return FFunctionName; }
  const char* getFileName() const { return FFileName; }
  int getLine() const { return FLine; }
  int getLevel() const { return FLevel; }

  // The record as one text line, without a line end.
  std::string formatLine(bool withPrefix) const;
  // Hands the record to the global dispatcher when the levels let it through.
  void dispatch() const;

 protected:
  Loggable(const Loggable&) = default;
  Loggable& operator=(const Loggable&) = default;

  uint64_t FTime;
  pthread_t FThread;
  const char* FFunctionName;
  const char* FFileName;
  int FLine;
  int FLevel;
  bool FEnabled = true;
};

// The statement object: filled like a stream, dispatched when destroyed.
class ObjectLogLine : public Loggable {
 public:
  ObjectLogLine(const char* functionName, const char* fileName, int line, int level);
  ~ObjectLogLine() override;
  ObjectLogLine(const ObjectLogLine&) = delete;
  ObjectLogLine& operator=(const ObjectLogLine&) = delete;

  std::string getPrefix() const override { return FPrefixStream.str(); }
  std::string getMessage() const override { return FMessageStream.str(); }

  // Prefix "this=" and the object's inline rendering.
  template <typename T>
  ObjectLogLine& writeThis(const T& object);
  // Prefix "this=[Global:]".
  ObjectLogLine& writeGlobalThis();

  ObjectLogLine& operator<<(const std::string& text);
  ObjectLogLine& operator<<(const char* text);
  ObjectLogLine& operator<<(bool value);
  ObjectLogLine& operator<<(char value);
  ObjectLogLine& operator<<(unsigned char value);
  ObjectLogLine& operator<<(int value);
  ObjectLogLine& operator<<(long value);
  ObjectLogLine& operator<<(long long value);
  ObjectLogLine& operator<<(unsigned long value);
  ObjectLogLine& operator<<(unsigned long long value);
  ObjectLogLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&));
  ObjectLogLine& operator<<(const Key& key);
  ObjectLogLine& operator<<(const Separator&);
  ObjectLogLine& operator<<(const std::exception& error);
  // Any other value, rendered inline by the value writer.
  template <typename T, typename = std::enable_if_t<!std::is_base_of<std::exception, T>::value>>
  ObjectLogLine& operator<<(const T& value);

 private:
  // A pending blank goes out before the next item.
  void writePendingBlank();
  // As writePendingBlank, but a text that starts with a blank swallows it and
  // an empty text keeps it pending.
  void writeText(const std::string& text);

  bool FPendingBlank = false;
  std::stringstream FPrefixStream;
  std::stringstream FMessageStream;
  std::ostream* FCurrentStream;
  TextEscaper FEscaper;
};

// A source path cut at its extension, made at compile time so that a log
// line names "src/controller/Controller" for src/controller/Controller.cpp.
template <std::size_t N>
struct SourcePath {
  char text[N] = {};
  constexpr explicit SourcePath(const char (&path)[N]) {
    std::size_t end = N - 1;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (path[i] == '/' || path[i] == '\\') {
        end = N - 1;
      } else if (path[i] == '.') {
        end = i;
      }
    }
    for (std::size_t i = 0; i < end; ++i) text[i] = path[i];
  }
};

// Ends a statement expression; lets the statement stand as the last operand
// of a conditional expression, which stays unambiguous in an unbraced if/else.
struct StatementEnd {
  void operator&(const ObjectLogLine&) const {}
};

}  // namespace Log

#define QIV_LOG_SOURCE                                                                   \
  ([]() noexcept -> const char* {                                                        \
    static constexpr ::Log::SourcePath<sizeof(__FILE__)> qivLogSource(__FILE__);         \
    return qivLogSource.text;                                                            \
  }())

#define LOG(level)                                                                       \
  (::Log::globalMinLevel > (level))                                                      \
      ? (void)0                                                                          \
      : ::Log::StatementEnd() & ::Log::ObjectLogLine(__func__, QIV_LOG_SOURCE, __LINE__, (level))

#define LOG_THIS(level)                                                                  \
  (::Log::globalMinLevel > (level))                                                      \
      ? (void)0                                                                          \
      : ::Log::StatementEnd() &                                                          \
            ::Log::ObjectLogLine(__func__, QIV_LOG_SOURCE, __LINE__, (level)).writeThis(*this)

#define LOG_GLOBAL(level)                                                                \
  (::Log::globalMinLevel > (level))                                                      \
      ? (void)0                                                                          \
      : ::Log::StatementEnd() &                                                          \
            ::Log::ObjectLogLine(__func__, QIV_LOG_SOURCE, __LINE__, (level)).writeGlobalThis()
