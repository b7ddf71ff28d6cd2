#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../src/LogCapture.h"
#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "OperationFormat.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "RepairTestSupport.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

std::vector<std::string> messagesFrom(const LogTest::ScopedLogCapture& capture, int level,
                                      const std::string& start) {
  std::vector<std::string> found;
  for (const LogTest::CapturedRecord& record : capture.records()) {
    if (record.level == level && record.message.rfind(start, 0) == 0) {
      found.push_back(record.message);
    }
  }
  return found;
}

bool logged(const LogTest::ScopedLogCapture& capture, int level, const std::string& part) {
  for (const LogTest::CapturedRecord& record : capture.records()) {
    if (record.level == level && record.message.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The tool's lines reach the log in order as they arrive, as the rows show
// them (a byte that is not UTF-8, a direction mark and every control
// character but tab, NUL and ESC among them, as U+FFFD: a terminal that
// shows the log would obey an escape sequence); its exit status decides
// the outcome, and a tool that failed leaves the last line of its error
// output that holds words (Utils::holdsWords), as the rows show it, in the
// status: its own words for why. A line of blanks, controls, escape
// sequences, direction marks, bytes that are not UTF-8 or characters that
// show nothing (a Hangul filler, a tag) holds none.
TEST(Format, TheToolsOutputAndExitStatus) {
  const std::string mark = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    const char* script;
    EOperationState state;
    EResultCode result;
    std::vector<std::string> out;
    std::vector<std::string> err;
    // The words as the status and the error line quote them.
    std::string said;
  } cases[] = {
      {"three lines",
       "echo one; echo two; sleep 0.05; echo three",
       Completed,
       resOK,
       {"stdout: one", "stdout: two", "stdout: three"},
       {},
       ""},
      {"a failure status",
       "echo partial; echo 'mkfs.fat 4.2' >&2; printf 'cannot open \\377 ${x} <b>\\n' >&2; exit 1", Failed,
       resUnhandledOSError, {"stdout: partial"}, {"stderr: mkfs.fat 4.2", "stderr: cannot open " + mark + " ${x} <b>"},
       "cannot open " + mark + " ${x} <b>"},
      {"marks and blank lines after the words",
       "printf 'a\\000b \\342\\200\\256x \\342\\200\\n\\n \\t\\n' >&2; printf '\\000\\342\\201\\247\\n'; exit 1", Failed,
       resUnhandledOSError, {"stdout: " + mark + mark}, {"stderr: a" + mark + "b " + mark + "x " + mark, "stderr: ",
       "stderr:  \t"}, "a" + mark + "b " + mark + "x " + mark},
      {"escape sequences", "printf 'mkfs: \\033[2J\\033]0;owned\\007 x\\n' >&2; exit 1", Failed, resUnhandledOSError,
       {}, {"stderr: mkfs: " + mark + "\\[2J" + mark + "\\]0;owned" + mark + " x"},
       "mkfs: " + mark + "[2J" + mark + "]0;owned" + mark + " x"},
      // U+009B (C1's CSI) and U+0080, DEL, VT, FF; tab and U+00A0 stay.
      {"C1 controls, DEL, VT and FF", "printf 'a\\302\\233b\\302\\200c\\177d\\013e\\014f\\tg\\302\\240h\\n' >&2; exit 1",
       Failed, resUnhandledOSError, {},
       {"stderr: a" + mark + "b" + mark + "c" + mark + "d" + mark + "e" + mark + "f\tg\u00A0h"},
       "a" + mark + "b" + mark + "c" + mark + "d" + mark + "e" + mark + "f\tg\u00A0h"},
      {"a line of only a form feed after the words", "printf 'mkfs: cannot open device\\n\\f\\n' >&2; exit 1",
       Failed, resUnhandledOSError, {}, {"stderr: mkfs: cannot open device", "stderr: " + mark},
       "mkfs: cannot open device"},
      {"lines of only NULs, or controls, blanks and direction marks, after the words",
       "printf 'mkfs: cannot open device\\n\\000\\000\\n \\033\\t\\302\\205\\342\\200\\256\\177\\n' >&2; exit 1", Failed,
       resUnhandledOSError, {},
       {"stderr: mkfs: cannot open device", "stderr: " + mark + mark, "stderr:  " + mark + "\t" + mark + mark + mark},
       "mkfs: cannot open device"},
      {"lines of only an escape sequence, or bytes that are not UTF-8, after the words",
       "printf 'mkfs: cannot open device\\n\\033[0m\\n\\377\\376\\n' >&2; exit 1", Failed, resUnhandledOSError, {},
       {"stderr: mkfs: cannot open device", "stderr: " + mark + "\\[0m", "stderr: " + mark + mark},
       "mkfs: cannot open device"},
      // U+3164, then U+E0001 and U+E0100, then U+FFA0 and U+180B.
      {"lines of only a Hangul filler, tags or a variation selector after the words",
       "printf 'mkfs: cannot open device\\n\\343\\205\\244\\n\\363\\240\\200\\201\\363\\240\\204\\200\\n"
       "\\357\\276\\240\\341\\240\\213\\n' >&2; exit 1",
       Failed, resUnhandledOSError, {},
       {"stderr: mkfs: cannot open device", "stderr: \u3164", "stderr: \U000E0001\U000E0100",
        "stderr: \uFFA0\u180B"},
       "mkfs: cannot open device"},
      {"last words without a line end", "printf 'mkfs.vfat: unable to synchronize' >&2; exit 1", Failed,
       resUnhandledOSError, {}, {"stderr: mkfs.vfat: unable to synchronize"}, "mkfs.vfat: unable to synchronize"},
      {"a warning before success", "echo 'only a warning' >&2", Completed, resOK, {}, {"stderr: only a warning"}, ""},
      {"killed", "kill -KILL $$", Failed, resUnhandledOSError, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceFixture devices;
    devices.addVolume("v");
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    disk.setEraseProgram({"/bin/sh", "-c", c.script});
    LogTest::ScopedLogCapture capture;
    const OperationStatus status =
        runThroughManager(new OperationFormat("id:v", &disk), disk, raw);
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(status.progress, 0.0f);
    EXPECT_EQ(status.currentSector, 0u);
    EXPECT_EQ(messagesFrom(capture, Log::llDebug, "stdout: "), c.out);
    EXPECT_EQ(messagesFrom(capture, Log::llDebug, "stderr: "), c.err);
    EXPECT_EQ(status.toolMessage, c.said);
    EXPECT_EQ(logged(capture, Log::llError, "Format of " + devices.path("v") + " failed"),
              c.state == Failed);
    if (!c.said.empty()) {
      // The log writes a '[', ']' or '\' with a '\' before it.
      std::string said;
      for (const char ch : c.said) said += std::string(ch == '[' || ch == ']' || ch == '\\' ? "\\" : "") + ch;
      EXPECT_TRUE(logged(capture, Log::llError, "the tool ended with 1: " + said));
    }
    // The worker's gate unmounts the volume before the tool erases it; a
    // format, completed or failed, leaves it unmounted.
    EXPECT_EQ(disk.getCalls(), (std::vector<std::string>{
                                   "unmount " + devices.path("v"),
                                   "eraseVolume MS-DOS \"\" " + devices.path("v"),
                                   "unmount " + devices.path("v"), "keepOff " + devices.path("v")}));
    // The tool claims the volume itself: the gate's claim goes before it runs.
    EXPECT_EQ(raw.getCalls(), (std::vector<std::string>{"open " + devices.path("v") + " rw",
                                                        "claim " + devices.path("v"),
                                                        "unclaim " + devices.path("v"),
                                                        "close " + devices.path("v")}));
  }
}

// A tool that ends its line with a carriage return and writes the line feed
// only later (the reader ends the line at the carriage return, as it must,
// and reads an empty line when the line feed comes) keeps its words.
TEST(Format, ALateLineFeedLeavesTheToolsWords) {
  DeviceFixture devices;
  devices.addVolume("v");
  const std::string go = devices.path("go");
  Platform::RecordingDiskTool disk;
  disk.setEraseProgram({"/bin/sh", "-c",
                        "printf 'mkfs.fat: cannot format\\r' >&2; while [ ! -e \"$0\" ]; do sleep 0.01; done; "
                        "printf '\\n' >&2; exit 1",
                        go});
  LogTest::ScopedLogCapture capture;
  OperationFormat format("id:v", &disk);
  ASSERT_TRUE(prepareRunning(format, devices.findDevice("id:v")));
  // The words are read while the tool still waits to write the line feed.
  for (int i = 0; i < 100000 && messagesFrom(capture, Log::llDebug, "stderr: ").empty(); ++i)
    ASSERT_TRUE(format.tick(-1));
  ASSERT_EQ(messagesFrom(capture, Log::llDebug, "stderr: "),
            (std::vector<std::string>{"stderr: mkfs.fat: cannot format"}));
  writeWholeFile(go, "");
  while (format.tick(-1)) {
  }
  format.finalize();
  EXPECT_EQ(messagesFrom(capture, Log::llDebug, "stderr: "),
            (std::vector<std::string>{"stderr: mkfs.fat: cannot format", "stderr: "}));
  EXPECT_EQ(format.getStatus().result, resUnhandledOSError);
  EXPECT_EQ(format.getStatus().toolMessage, "mkfs.fat: cannot format");
}

TEST(Format, TheCommandForEachFileSystem) {
  const struct {
    EFileSystem fileSystem;
    bool quick;
    const char* call;
  } cases[] = {
      {FAT, true, "eraseVolume MS-DOS \"\" "},
      {FAT, false, "eraseVolume MS-DOS \"\" "},
      {HFSPlus, true, "eraseVolume HFS+ \"NONAME\" "},
  };
  for (const auto& c : cases) {
    DeviceFixture devices;
    devices.addVolume("v");
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    OperationFormat* format = new OperationFormat("id:v", &disk);
    format->setFileSystem(c.fileSystem);
    format->setQuickFormat(c.quick);
    EXPECT_EQ(format->isQuickFormat(), c.quick);
    EXPECT_EQ(runThroughManager(format, disk, raw).state, Completed);
    ASSERT_GE(disk.getCalls().size(), 2u);
    EXPECT_EQ(disk.getCalls()[1], c.call + devices.path("v"));
  }
}

// Nothing is started for a whole disk, an unknown file system, or one this
// system has no tool for.
TEST(Format, RefusedBeforeTheToolRuns) {
  DeviceFixture devices;
  devices.addVolume("v");
  devices.addDisk("d", 2);
  const std::string volume = devices.path("v");
  writeWholeFile(devices.path("table"), "40 1 0:50 / /m rw - vfat " + volume + " rw\n");
  const std::string ran = devices.path("ran");
  const std::string program = devices.path("program");
  writeWholeFile(program, "#!/bin/sh\ntouch '" + ran + "'\n");
  chmod(program.c_str(), 0755);
  Platform::LinuxDiskTool linuxTool(devices.path("table"), program, program);
  const struct {
    const char* what;
    const char* device;
    EFileSystem fileSystem;
    bool onThisSystem;
    EResultCode result;
    std::string error;
  } cases[] = {
      {"a whole disk", "d", FAT, false, resInvalidParameter, ""},
      {"an unknown file system", "v", static_cast<EFileSystem>(7), false, resInternalError,
       "Unsupported filesystem for format of " + volume + ": 7"},
      {"HFS+ on this system", "v", HFSPlus, true, resNotSupported, "Cannot format " + volume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    LogTest::ScopedLogCapture capture;
    Platform::DiskTool* tool = &disk;
    if (c.onThisSystem) tool = &linuxTool;
    OperationFormat* format = new OperationFormat(std::string("id:") + c.device, tool);
    format->setFileSystem(c.fileSystem);
    const OperationStatus status = runThroughManager(format, *tool, raw);
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, c.result);
    for (const std::string& call : disk.getCalls()) EXPECT_EQ(call.rfind("mount ", 0), 0u);
    EXPECT_NE(access(ran.c_str(), F_OK), 0);
    if (!c.error.empty()) {
      EXPECT_TRUE(logged(capture, Log::llError, c.error));
    }
  }
}

// A cancelled format hangs the tool up and waits for it.
TEST(Format, CancellingStopsTheTool) {
  DeviceFixture devices;
  devices.addVolume("v");
  const std::string started = devices.path("started");
  const std::string hungUp = devices.path("hungup");
  Platform::RecordingDiskTool disk;
  Platform::RecordingRawDevices raw;
  disk.setEraseProgram({"/bin/sh", "-c",
                        "trap 'echo hup > \"$1\"; exit 0' HUP; touch \"$0\"; "
                        "while :; do sleep 0.02; done",
                        started, hungUp});
  OperationManager manager(&disk, &raw);
  OperationFormat* format = new OperationFormat("id:v", &disk);
  manager.addOperation(format);
  manager.start();
  for (int i = 0; i < 100000 && access(started.c_str(), F_OK) != 0; ++i) {
    manager.poll();
    usleep(200);
  }
  manager.cancel();
  pollUntilIdle(manager);
  EXPECT_EQ(format->getStatus().state, Failed);
  EXPECT_EQ(format->getStatus().result, resCancelled);
  EXPECT_EQ(readWholeFile(hungUp), "hup\n");
}

TEST(Format, ReportsNoBlocks) {
  DeviceFixture devices;
  devices.addVolume("v", 64);
  Platform::RecordingDiskTool disk;
  OperationFormat format("id:v", &disk);
  Translation::VariableSet before;
  format.getProperties(before);
  EXPECT_EQ(before.get("OperationName"), "RepairFormat");
  EXPECT_EQ(before.get("OperationBlockCount"), "0");
  ASSERT_TRUE(prepareRunning(format, devices.findDevice("id:v")));
  while (format.tick(-1)) {
  }
  format.finalize();
  Translation::VariableSet after;
  format.getProperties(after);
  EXPECT_EQ(after.get("OperationBlockCount"), "0");
  EXPECT_EQ(format.getStatus().result, resOK);
}
