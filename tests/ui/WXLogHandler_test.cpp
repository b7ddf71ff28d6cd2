/*
 * Tests that WXLogHandler turns each toolkit log record into a framework log line, read back
 * through LogTest::ScopedLogCapture. They check how levels map, that the source position and a
 * global prefix are carried over, that square brackets in the message are escaped, and that
 * records below Log::globalMinLevel are dropped. The last test installs the handler as the
 * toolkit's active log target, logs through a toolkit macro, and then restores the previous
 * target.
 */
#include "WXLogHandler.h"

#include <gtest/gtest.h>

#include "../src/LogCapture.h"

namespace {

struct LevelCase {
  wxLogLevel toolkit;
  int framework;
};

// Every toolkit record becomes one framework line at the mapped level.
TEST(WXLogHandler, MapsEveryToolkitLevel) {
  // Any level from wxLOG_User upward maps to llWarning, for example wxLOG_User + 5.
  const LevelCase cases[] = {
      {wxLOG_FatalError, Log::llError}, {wxLOG_Error, Log::llError},
      {wxLOG_Warning, Log::llWarning},  {wxLOG_Message, Log::llInfo},
      {wxLOG_Status, Log::llInfo},      {wxLOG_Info, Log::llInfo},
      {wxLOG_Debug, Log::llDebug},      {wxLOG_Trace, Log::llTrace},
      {wxLOG_Progress, Log::llDebug},   {wxLOG_User, Log::llWarning},
      {wxLOG_User + 5, Log::llWarning},
  };
  WXUtils::WXLogHandler handler;
  for (const LevelCase& c : cases) {
    // A new capture for each case, so the size check sees only that case's record.
    LogTest::ScopedLogCapture capture;
    handler.DoLogRecord(c.toolkit, wxString::FromUTF8("Größe [1]"),
                        wxLogRecordInfo("src/common/log.cpp", 42, "DoSomething", "wx"));
    auto records = capture.records();
    ASSERT_EQ(1u, records.size()) << "toolkit level " << c.toolkit;
    EXPECT_EQ(c.framework, records[0].level) << "toolkit level " << c.toolkit;
    EXPECT_EQ("DoSomething", records[0].function);
    EXPECT_EQ("src/common/log.cpp", records[0].file);
    EXPECT_EQ(42, records[0].line);
    EXPECT_EQ("this=[Global:]", records[0].prefix);
    // The non-ASCII text passes through unchanged, while each bracket gains a backslash.
    EXPECT_EQ("Größe \\[1\\]", records[0].message);
  }
}

TEST(WXLogHandler, RecordsBelowTheFrameworkMinimumAreDropped) {
  const int savedMinLevel = Log::globalMinLevel;
  Log::globalMinLevel = Log::llWarning;
  WXUtils::WXLogHandler handler;
  LogTest::ScopedLogCapture capture;
  for (wxLogLevel level : {wxLOG_FatalError, wxLOG_Error, wxLOG_Warning, wxLOG_Message, wxLOG_Status,
                           wxLOG_Info, wxLOG_Debug, wxLOG_Trace, wxLOG_Progress, wxLOG_User})
    handler.DoLogRecord(level, "record", wxLogRecordInfo("log.cpp", 1, "f", "wx"));
  // Restored before the checks, so later tests log with the earlier minimum.
  Log::globalMinLevel = savedMinLevel;
  std::vector<int> levels;
  for (const auto& record : capture.records()) levels.push_back(record.level);
  // With the minimum at llWarning, only the two error levels, wxLOG_Warning and wxLOG_User remain.
  // Info, Debug and Trace records are dropped.
  EXPECT_EQ((std::vector<int>{Log::llError, Log::llError, Log::llWarning, Log::llWarning}), levels);
}

// A record made without the toolkit's macros has no source position.
TEST(WXLogHandler, RecordWithoutSourcePositionLogsEmptyNames) {
  WXUtils::WXLogHandler handler;
  LogTest::ScopedLogCapture capture;
  handler.DoLogRecord(wxLOG_Warning, "no position", wxLogRecordInfo(nullptr, 0, nullptr, nullptr));
  auto records = capture.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("", records[0].function);
  EXPECT_EQ("", records[0].file);
  EXPECT_EQ("no position", records[0].message);
  // Even without a position, the line still carries the prefix.
  EXPECT_FALSE(records[0].prefix.empty());
}

// Installed as the active target, it receives what the toolkit logs.
TEST(WXLogHandler, ReceivesTheToolkitsRecordsWhenActive) {
  LogTest::ScopedLogCapture capture;
  wxLog* previous = wxLog::SetActiveTarget(new WXUtils::WXLogHandler);
  wxLogWarning("disk %d is gone", 3);
  // SetActiveTarget hands back our handler, which is deleted here.
  delete wxLog::SetActiveTarget(previous);
  // The toolkit may log something of its own meanwhile; ours must be there.
  bool found = false;
  for (const auto& record : capture.records()) {
    if (record.message != "disk 3 is gone") continue;
    found = true;
    EXPECT_EQ(Log::llWarning, record.level);
    // The macro records its own position, which is in this test file.
    EXPECT_NE(std::string::npos, record.file.find("WXLogHandler_test"));
  }
  EXPECT_TRUE(found);
}

}  // namespace
