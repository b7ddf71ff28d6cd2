/*
 * Checks how a statement turns streamed items into its message, how a finished record is formatted
 * as a line, and how the LOG macros fill and filter records. messageOf builds one statement under
 * a ScopedLogCapture and returns its message; StampedLine replaces the time stamp so formatted
 * lines are fixed; localStamp turns a local clock time into microseconds. Volume supplies
 * writeToLog, so it can be written both as an item and as the this= prefix of a statement made in
 * its member function. ScopedMinLevel raises the global level filter for one test and restores it
 * afterwards.
 */
#include "Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "DeviceEnums.h"
#include "../LogCapture.h"

namespace LogTest {

namespace {

// The message a statement builds from the given items.
std::string messageOf(const std::function<void(Log::ObjectLogLine&)>& items) {
  // The capture is made before the line, so it is destroyed after it and is still in place when
  // the line dispatches itself at the end of the function.
  ScopedLogCapture capture;
  Log::ObjectLogLine line("f", "src/F", 1, Log::llDebug);
  items(line);
  return line.getMessage();
}

// A record with a chosen time stamp, as a statement of that moment makes it.
class StampedLine : public Log::ObjectLogLine {
 public:
  StampedLine(uint64_t time, const char* function, const char* file, int line, int level)
      : ObjectLogLine(function, file, line, level) {
    // FTime is set after the base constructor has taken the current time, so it overwrites that
    // stamp.
    FTime = time;
  }
};

// The date is fixed so only the clock fields vary; extraMicroseconds adds time below the
// millisecond, e.g. 500 on 23:59:59.999 still prints .999, which shows the milliseconds are cut,
// not rounded.
uint64_t localStamp(int hour, int minute, int second, int millisecond, int extraMicroseconds = 0) {
  Utils::DateTime local;
  local.FYear = 2024;
  local.FMonth = 0;
  local.FDay = 31;
  local.FHour = hour;
  local.FMinute = minute;
  local.FSecond = second;
  local.FMillisecond = millisecond;
  Utils::Time time;
  // Fails the test if setLocalDateTime rejects the given fields.
  EXPECT_TRUE(time.setLocalDateTime(local));
  return time.getMicroseconds() + static_cast<uint64_t>(extraMicroseconds);
}

std::string threadText() {
  std::ostringstream text;
  // The thread id is printed as a pointer, so its text matches the "(T:0x...)" part of a formatted
  // line.
  text << reinterpret_cast<const void*>(static_cast<uintptr_t>(pthread_self()));
  return text.str();
}

}  // namespace

// Outside the anonymous namespace, so that the type names reduce to the bare
// class names.
class Volume {
 public:
  // Writes one field; the type is outside the anonymous namespace so the writer names it plain
  // "Volume".
  void writeToLog(Log::ValueWriter& writer) const {
    writer.beginField("FName", false);
    Log::LogValue<std::string>(FName).write(writer);
    writer.endField();
  }
  // LOG_THIS inside a member function takes the object as the this= prefix; the first captured
  // record's prefix is returned.
  std::string describe() const {
    ScopedLogCapture capture;
    LOG_THIS(Log::llInfo) << "Mounted";
    return capture.records().at(0).prefix;
  }

  std::string FName = "my disk";
};

namespace {

// Raises the minimum level for one test.
class ScopedMinLevel {
 public:
  explicit ScopedMinLevel(int level) : FOld(Log::globalMinLevel) { Log::globalMinLevel = level; }
  ~ScopedMinLevel() { Log::globalMinLevel = FOld; }

 private:
  int FOld;
};

}  // namespace

// Each case builds a fresh statement. A Separator writes a blank only before a later item and
// gives none when the next text already starts with a blank, though an empty string still keeps
// it; std::hex stays on and adds 0x except for zero. const char* and std::string text escape
// brackets and backslashes, but char* and other types go through the value writer, which also
// quotes texts with blanks.
TEST(LogStatement, ItemsAndBlankRules) {
  char mutableText[] = "No such file";
  char* nullText = nullptr;
  const struct {
    const char* name;
    std::function<void(Log::ObjectLogLine&)> items;
    const char* expected;
  } cases[] = {
      {"null C string", [](Log::ObjectLogLine& l) { l << static_cast<const char*>(nullptr); }, "<null>"},
      {"keys and separator",
       [](Log::ObjectLogLine& l) { l << Log::Key("A") << 1 << Log::Separator() << Log::Key("B") << 2; },
       "A=1 B=2"},
      {"text starting with a blank", [](Log::ObjectLogLine& l) { l << "x" << Log::Separator() << " y"; }, "x y"},
      {"empty text keeps the blank",
       [](Log::ObjectLogLine& l) { l << "x" << Log::Separator() << std::string() << "y"; }, "x y"},
      {"number after separator", [](Log::ObjectLogLine& l) { l << "a" << Log::Separator() << 5; }, "a 5"},
      {"blank character after separator",
       [](Log::ObjectLogLine& l) { l << "a" << Log::Separator() << ' ' << 'b'; }, "a b"},
      {"character after separator", [](Log::ObjectLogLine& l) { l << 'a' << Log::Separator() << 'b'; }, "a b"},
      {"trailing separator writes nothing", [](Log::ObjectLogLine& l) { l << "x" << Log::Separator(); }, "x"},
      {"hex", [](Log::ObjectLogLine& l) { l << std::hex << 255; }, "0xff"},
      {"hex zero", [](Log::ObjectLogLine& l) { l << std::hex << 0; }, "0"},
      {"hex stays", [](Log::ObjectLogLine& l) { l << std::hex << 255 << Log::Separator() << 16ull; }, "0xff 0x10"},
      {"negative", [](Log::ObjectLogLine& l) { l << -7 << Log::Separator() << -8L << Log::Separator() << -9LL; },
       "-7 -8 -9"},
      {"message keeps apostrophes",
       [](Log::ObjectLogLine& l) { l << "'Whole' not found for " << std::string("disk2"); },
       "'Whole' not found for disk2"},
      {"brackets escaped", [](Log::ObjectLogLine& l) { l << "a[1]"; }, "a\\[1\\]"},
      {"backslash escaped", [](Log::ObjectLogLine& l) { l << std::string("C:\\dir"); }, "C:\\\\dir"},
      {"bool", [](Log::ObjectLogLine& l) { l << true << Log::Separator() << false; }, "true false"},
      {"unsigned char is a number", [](Log::ObjectLogLine& l) { l << static_cast<unsigned char>(200); }, "200"},
      {"key name unescaped", [](Log::ObjectLogLine& l) { l << Log::Key("A[0]") << 1; }, "A[0]=1"},
      {"exception text escaped",
       [](Log::ObjectLogLine& l) { l << "x" << Log::Separator() << std::runtime_error("bad [x]"); },
       "x bad \\[x\\]"},
      // Other types go through the value writer, which quotes texts with blanks.
      {"mutable C string as a value", [&](Log::ObjectLogLine& l) { l << mutableText; }, "'No such file'"},
      {"null mutable C string", [&](Log::ObjectLogLine& l) { l << nullText; }, "<null>"},
      {"unsigned int after separator", [](Log::ObjectLogLine& l) { l << "n" << Log::Separator() << 7u; }, "n 7"},
      {"unsigned int in hex", [](Log::ObjectLogLine& l) { l << std::hex << 255u; }, "0xff"},
      {"enumeration printer", [](Log::ObjectLogLine& l) { l << Devices::dcLogical; }, "dcLogical"},
      {"object", [](Log::ObjectLogLine& l) { l << Volume(); }, "[Volume: Name='my disk']"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf(c.items), c.expected) << c.name;
  }
}

// A message escaper (false) escapes only brackets and backslashes; a value escaper (true) also
// escapes apostrophes and wraps text holding a blank in single quotes, while a tab or an empty
// text is left as it is.
TEST(LogStatement, TextEscaper) {
  const struct {
    bool quoteSpaces;
    const char* text;
    const char* expected;
  } cases[] = {
      {false, "'Whole' not found for ", "'Whole' not found for "},
      {false, "a[1]", "a\\[1\\]"},
      {false, "C:\\dir", "C:\\\\dir"},
      {true, "a b", "'a b'"},
      {true, "it's", "it\\'s"},
      {true, "x's y", "'x\\'s y'"},
      {true, "[1]", "\\[1\\]"},
      {true, "", ""},
      {true, "plain", "plain"},
      {true, "caf\xc3\xa9\t", "caf\xc3\xa9\t"},
  };
  for (const auto& c : cases) {
    Log::TextEscaper escaper(c.quoteSpaces);
    EXPECT_EQ(escaper.escape(c.text), c.expected) << c.text;
  }
  Log::TextEscaper message(false);
  // Apostrophes and blanks need nothing in message mode, so this is false.
  EXPECT_FALSE(message.needsEscaping("it's a b"));
  EXPECT_TRUE(message.needsEscaping("\\"));
  Log::TextEscaper value(true);
  EXPECT_TRUE(value.needsEscaping("it's"));
  // Nothing to escape: the very text comes back, no copy.
  const std::string plain("plain");
  // Comparing addresses proves escape returned a reference to its argument rather than a new
  // string.
  EXPECT_EQ(&value.escape(plain), &plain);
}

// Levels 0 to 4 have names and anything outside gets "Invalid"; the file part is what follows the
// last slash or backslash, empty when the path ends in one, the whole text when there is none.
TEST(LogLineFormat, LevelNamesAndFileParts) {
  const struct {
    int level;
    const char* name;
  } levels[] = {{-1, "Invalid"}, {0, "trace"}, {1, "debug"}, {2, "info"},
                {3, "warning"},  {4, "error"}, {5, "Invalid"}};
  for (const auto& c : levels) EXPECT_STREQ(Log::getLevelName(c.level), c.name) << c.level;

  const struct {
    const char* path;
    const char* part;
  } paths[] = {{"OSX/src/MacIORegistry", "MacIORegistry"}, {"C:\\src\\x", "x"}, {"a/b\\c", "c"},
               {"src/", ""}, {"Group", "Group"}};
  for (const auto& c : paths) EXPECT_STREQ(Log::getFileNamePart(c.path), c.part) << c.path;
}

TEST(LogLineFormat, ExampleLineInBothForms) {
  ScopedLogCapture capture;
  StampedLine line(localStamp(12, 34, 56, 789), "getLogicalDevices", "OSX/src/MacIORegistry", 88,
                   Log::llWarning);
  // writeGlobalThis sets the prefix to "this=[Global:]", which only the long form shows.
  line.writeGlobalThis() << "'Whole' not found for " << std::string("disk2");
  const std::string thread = threadText();
  // Confirms the thread text has the 0x form the expected lines are built with.
  ASSERT_EQ(thread.compare(0, 2, "0x"), 0);
  EXPECT_EQ(line.formatLine(true), "12:34:56.789 (warning) (T:" + thread +
                                       ") MacIORegistry:88 [getLogicalDevices] this=[Global:]: "
                                       "'Whole' not found for disk2");

  // The stdout dispatcher writes the short form plus a newline; with no prefix, ": " still follows
  // the function name.
  testing::internal::CaptureStdout();
  Log::LogDispatcherStdOut().dispatch(line);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "12:34:56.789 (warning) (T:" + thread +
                ") MacIORegistry:88 [getLogicalDevices] : 'Whole' not found for disk2\n");
}

TEST(LogLineFormat, MissingPieces) {
  ScopedLogCapture capture;
  const std::string t = " (T:" + threadText() + ") ";
  const uint64_t stamp = localStamp(23, 59, 59, 999, 500);
  const struct {
    const char* function;
    const char* file;
    int line;
    int level;
    bool withPrefix;
    const char* expected;  // after the time stamp and thread
  } cases[] = {
      {nullptr, nullptr, 12, Log::llInfo, true, "(info)T: m"},
      {"f", "src/Group", 0, Log::llDebug, true, "(debug)TGroup [f] : m"},
      {"f", "src/", 7, Log::llDebug, true, "(debug)T:7 [f] : m"},
      {"f", "src/Group", 3, 5, true, "(Invalid)TGroup:3 [f] : m"},
      {"f", "src/Group", 3, -1, true, "(Invalid)TGroup:3 [f] : m"},
      {"f", "src/Group", 3, Log::llError, false, "(error)TGroup:3 [f] : m"},
  };
  for (const auto& c : cases) {
    StampedLine line(stamp, c.function, c.file, c.line, c.level);
    line << "m";
    std::string expected = std::string("23:59:59.999 ") + c.expected;
    // Swaps the placeholder T after ")" for the real thread text, e.g. "(info)T: m" becomes
    // "(info) (T:0x...) : m".
    expected.replace(expected.find(")T") + 1, 1, t);
    EXPECT_EQ(line.formatLine(c.withPrefix), expected);
  }
  // A prefix is left out of the short form only.
  StampedLine line(stamp, "f", "src/Group", 3, Log::llInfo);
  line.writeGlobalThis() << "m";
  EXPECT_EQ(line.formatLine(false), "23:59:59.999 (info)" + t + "Group:3 [f] : m");
  EXPECT_EQ(line.formatLine(true), "23:59:59.999 (info)" + t + "Group:3 [f] this=[Global:]: m");
}

// LOG records the enclosing function (TestBody inside a gtest case), the file path without its
// extension, the line and the level, even an unnamed one such as 9. A Key directly after text gets
// no blank, as in "Scanning devicesPath=/dev/sda".
TEST(LogStatement, MacrosFillTheRecord) {
  ScopedLogCapture capture;
  const int line = __LINE__ + 1;
  LOG(Log::llDebug) << "Scanning devices" << Log::Key("Path") << std::string("/dev/sda");
  LOG_GLOBAL(Log::llError) << "x";
  LOG(9) << "odd level";
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].function, "TestBody");
  EXPECT_EQ(records[0].file, "tests/src/log/Log_test");
  EXPECT_EQ(records[0].line, line);
  EXPECT_EQ(records[0].level, Log::llDebug);
  EXPECT_EQ(records[0].prefix, "");
  EXPECT_EQ(records[0].message, "Scanning devicesPath=/dev/sda");
  EXPECT_EQ(records[1].prefix, "this=[Global:]");
  EXPECT_EQ(records[1].message, "x");
  EXPECT_EQ(records[2].level, 9);
}

TEST(LogStatement, ThisPrefix) {
  EXPECT_EQ(Volume().describe(), "this=[Volume: Name='my disk']");

  // Writing the prefix drops a blank left pending before it.
  ScopedLogCapture capture;
  {
    Log::ObjectLogLine line("describe", "tests/src/log/Log_test", 1, Log::llDebug);
    line << Log::Separator();
    // Writing the prefix clears the blank left pending by the Separator, so the message is "ready"
    // rather than " ready"; the line dispatches itself when the block ends.
    line.writeThis(Volume()) << "ready";
  }
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "ready");
}

// With the minimum at llError, filtered statements never evaluate their items, so evaluated stays
// 0 until the llError statement runs and records "1".
TEST(LogStatement, FilteredStatementEvaluatesNothing) {
  ScopedLogCapture capture;
  ScopedMinLevel minimum(Log::llError);
  int evaluated = 0;
  auto item = [&evaluated]() { return ++evaluated; };
  LOG(Log::llDebug) << item();
  LOG_GLOBAL(Log::llWarning) << item();
  // Unbraced if/else around statements keeps its meaning.
  for (const bool flag : {true, false}) {
    // If the macro expanded to a bare if, this else would bind to it; flag false still reaching
    // "else branch" shows it binds to the outer if.
    if (flag)
      LOG(Log::llDebug) << item();
    else
      LOG(Log::llError) << "else branch";
  }
  EXPECT_EQ(evaluated, 0);
  LOG(Log::llError) << item();
  EXPECT_EQ(evaluated, 1);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "else branch");
  EXPECT_EQ(records[1].message, "1");
}

}  // namespace LogTest
