/*
 * Tests how addStatusVariables turns an OperationStatus into named text variables in a
 * Translation::VariableSet. The tests build a status, let the function fill a set, and read each
 * entry back with get. They cover how percentages and elapsed times are derived, how enums become
 * names, and when a field is left empty. They also cover escaping of outside text when the html
 * flag is set, marking of control characters in folder names, and keeping entries that were
 * already in the set.
 */
#include <gtest/gtest.h>

#include <string>

#include "Operation.h"

namespace {

// Builds a fresh set with the default two-argument call, so every test that uses it sees the
// non-HTML form.
Translation::VariableSet statusVariables(const OperationStatus& status) {
  Translation::VariableSet vars;
  addStatusVariables(status, vars);
  return vars;
}

}  // namespace

// The expected values show truncation that lifts only values just below the next whole number:
// 0.999 gives 99.9 and shows "100", 0.9989 gives 99.89 and stays "99", and 0.005 gives 0.5 and
// stays "0".
TEST(OperationStatusVariables, PercentRoundsOnlyTheFloatNoiseUp) {
  const std::pair<float, const char*> cases[] = {
      {0.999f, "100"}, {0.9989f, "99"}, {0.005f, "0"}, {1.0f, "100"}, {0.29f, "29"}, {0.0f, "0"}};
  // Each case uses a fresh status, so only progress differs from the defaults.
  for (const auto& c : cases) {
    OperationStatus status;
    status.progress = c.first;
    // Streaming the input float names the failing case in the gtest message.
    EXPECT_EQ(statusVariables(status).get("OperationStatusProgressPercent"), c.second) << c.first;
  }
}

// Every field gets a non-default value, then all 65 names are checked so that an added or renamed
// variable fails here.
TEST(OperationStatusVariables, EveryFieldInPlainDecimalOrByName) {
  OperationStatus status;
  status.passIndex = -1;
  // Times are derived by truncating division: 1999999 us is 1999 ms and 1 s, not rounded up to
  // 2000 or 2.
  status.elapsedUS = 1999999;
  status.state = Failed;
  status.result = resCancelled;
  // The largest 64-bit unsigned value must print in full, with no sign and no wrap.
  status.currentSector = 18446744073709551615ull;
  status.ioByteCount = 1234567;
  // The last block is first + count - 1: 131072 + 131072 - 1 = 262143.
  status.failedFirstBlock = 131072;
  status.failedBlockCount = 131072;
  status.failedTransfer = ftRead;
  // A first block of 0 with a count of 1 gives a last block of 0, and both still show "0" because
  // a transfer failure is set.
  status.alsoFailedFirstBlock = 0;
  status.alsoFailedBlockCount = 1;
  status.leftUnmountedReason = luPartlyWrittenOver;
  const Translation::VariableSet vars = statusVariables(status);
  EXPECT_EQ(vars.get("OperationStatusPassIndex"), "-1");
  EXPECT_EQ(vars.get("OperationStatusUSElapsed"), "1999999");
  EXPECT_EQ(vars.get("OperationStatusMSElapsed"), "1999");
  EXPECT_EQ(vars.get("OperationStatusSecondsElapsed"), "1");
  // Some enums show without their prefix (Failed, Read, PartlyWrittenOver), while the result keeps
  // its "res" prefix.
  EXPECT_EQ(vars.get("OperationStatusState"), "Failed");
  EXPECT_EQ(vars.get("OperationStatusResult"), "resCancelled");
  EXPECT_EQ(vars.get("OperationStatusCurrentSector"), "18446744073709551615");
  EXPECT_EQ(vars.get("OperationStatusIOByteCount"), "1234567");
  EXPECT_EQ(vars.get("OperationStatusFailedFirstBlock"), "131072");
  EXPECT_EQ(vars.get("OperationStatusFailedLastBlock"), "262143");
  EXPECT_EQ(vars.get("OperationStatusFailedTransfer"), "Read");
  EXPECT_EQ(vars.get("OperationStatusAlsoFailedFirstBlock"), "0");
  EXPECT_EQ(vars.get("OperationStatusAlsoFailedLastBlock"), "0");
  // Outside texts never set on the status come out empty, but each name is still in the set.
  EXPECT_EQ(vars.get("OperationStatusOpenerProcess"), "");
  EXPECT_EQ(vars.get("OperationStatusOpenerName"), "");
  EXPECT_EQ(vars.get("OperationStatusHolderName"), "");
  EXPECT_EQ(vars.get("OperationStatusNotMountedAgain"), "");
  EXPECT_EQ(vars.get("OperationStatusNotMountedReason"), "");
  EXPECT_EQ(vars.get("OperationStatusMountedWithFewerOptions"), "");
  EXPECT_EQ(vars.get("OperationStatusMountedWithoutPeers"), "");
  EXPECT_EQ(vars.get("OperationStatusImageFileFailed"), "");
  EXPECT_EQ(vars.get("OperationStatusImageFolderFoldsCase"), "");
  EXPECT_EQ(vars.get("OperationStatusImageUnanswered"), "");
  EXPECT_EQ(vars.get("OperationStatusUnsafePathKind"), "");
  EXPECT_EQ(vars.get("OperationStatusUnsafePath"), "");
  EXPECT_EQ(vars.get("OperationStatusUnsafePathUser"), "");
  EXPECT_EQ(vars.get("OperationStatusMountedReadWrite"), "");
  EXPECT_EQ(vars.get("OperationStatusMountedReadWriteElsewhere"), "");
  EXPECT_EQ(vars.get("OperationStatusReadWriteElsewhereProcess"), "");
  EXPECT_EQ(vars.get("OperationStatusReadWriteElsewhereName"), "");
  EXPECT_EQ(vars.get("OperationStatusLeftUnmounted"), "");
  EXPECT_EQ(vars.get("OperationStatusLeftUnmountedReason"), "PartlyWrittenOver");
  EXPECT_EQ(vars.get("OperationStatusStarted"), "");
  EXPECT_EQ(vars.get("OperationStatusRan"), "");
  EXPECT_EQ(vars.get("OperationStatusTooSmall"), "");
  EXPECT_EQ(vars.get("OperationStatusWriteAfter"), "");
  EXPECT_EQ(vars.get("OperationStatusWriteAfterMethod"), "");
  EXPECT_EQ(vars.get("OperationStatusWriteAfterDevice"), "");
  EXPECT_EQ(vars.get("OperationStatusTransferBytes"), "");
  EXPECT_EQ(vars.get("OperationStatusBackupIncomplete"), "");
  EXPECT_EQ(vars.get("OperationStatusBackupRefused"), "");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedAt"), "");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedGone"), "");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedChanged"), "");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedNoMedium"), "");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedNotAsked"), "");
  EXPECT_EQ(vars.get("OperationStatusRunStoppedRefused"), "");
  EXPECT_EQ(vars.get("OperationStatusOpenerMountPoint"), "");
  EXPECT_EQ(vars.get("OperationStatusOverlapName"), "");
  EXPECT_EQ(vars.get("OperationStatusOverlapMountPoint"), "");
  EXPECT_EQ(vars.get("OperationStatusCoveredMountPoint"), "");
  // The hold shows a name even on a default status, so "Open" is what a default openerHold yields.
  EXPECT_EQ(vars.get("OperationStatusOpenerHold"), "Open");
  EXPECT_EQ(vars.get("OperationStatusOpenerOwnAsker"), "");
  EXPECT_EQ(vars.get("OperationStatusOpenerDisk"), "");
  EXPECT_EQ(vars.get("OperationStatusChangedDevice"), "");
  EXPECT_EQ(vars.get("OperationStatusChangedBytesThen"), "");
  EXPECT_EQ(vars.get("OperationStatusChangedBytesNow"), "");
  EXPECT_EQ(vars.get("OperationStatusChangedStartThen"), "");
  EXPECT_EQ(vars.get("OperationStatusChangedStartNow"), "");
  EXPECT_EQ(vars.get("OperationStatusNotTheDevice"), "");
  EXPECT_EQ(vars.get("OperationStatusAskerRefusal"), "");
  EXPECT_EQ(vars.get("OperationStatusAskerRefusedPath"), "");
  EXPECT_EQ(vars.get("OperationStatusChecking"), "");
  EXPECT_EQ(vars.get("OperationStatusToolMessage"), "");
  // The count pins the full set of names the function adds.
  EXPECT_EQ(vars.getVariables().size(), 65u);
}

// A device of the kernel's that held the device has no process: the texts
// name it on its own, and a process is never taken for one.
TEST(OperationStatusVariables, AHolderWithoutAProcessIsNamedApart) {
  // Each case gives the opener's process number, its name, and the two texts expected back.
  const struct {
    int32_t process;
    const char* name;
    const char* processText;
    const char* holder;
  } cases[] = {{0, "loop3", "", "loop3"}, {4321, "dd", "4321", ""}};
  for (const auto& c : cases) {
    OperationStatus status;
    status.state = Failed;
    status.result = resBusy;
    status.openerProcess = c.process;
    status.openerName = c.name;
    const Translation::VariableSet vars = statusVariables(status);
    // A process of 0 leaves OpenerProcess empty; a real process number prints as decimal.
    EXPECT_EQ(vars.get("OperationStatusOpenerProcess"), c.processText) << c.name;
    // The name goes to HolderName only when there is no process, so "dd" with process 4321 leaves
    // HolderName empty.
    EXPECT_EQ(vars.get("OperationStatusHolderName"), c.holder) << c.name;
  }
}

// No transfer failed: no blocks, not block 0, and no way.
TEST(OperationStatusVariables, NoFailedBlocksWithoutAFailedWrite) {
  // Unlike the full-field test, failedTransfer stays at its default here.
  OperationStatus status;
  status.state = Failed;
  status.result = resIOError;
  const Translation::VariableSet vars = statusVariables(status);
  // All five block and transfer entries are empty, even though the default block fields could read
  // as 0.
  EXPECT_EQ(vars.get("OperationStatusFailedFirstBlock"), "");
  EXPECT_EQ(vars.get("OperationStatusFailedLastBlock"), "");
  EXPECT_EQ(vars.get("OperationStatusAlsoFailedFirstBlock"), "");
  EXPECT_EQ(vars.get("OperationStatusAlsoFailedLastBlock"), "");
  EXPECT_EQ(vars.get("OperationStatusFailedTransfer"), "");
}

// What the worker found outside is the outside's text: escaped for a
// report, as it is for a row.
TEST(OperationStatusVariables, TextsFromOutsideAreEscapedForHTMLOnly) {
  // One status carries characters that HTML treats specially in every outside text field, and it
  // is rendered both ways.
  OperationStatus status;
  status.state = Completed;
  // An out-of-range result value, which later shows as "<Unknown>".
  status.result = static_cast<EResultCode>(39);
  status.openerProcess = 4321;
  status.openerName = "<b>x";
  status.notMountedAgain = "/media/a&b";
  status.notMountedReason = "mount: /media/a&b: wrong fs type";
  // This value has no characters to escape, so both renderings match.
  status.mountedWithFewerOptions = "/dev/sdb2";
  status.mountedWithoutPeers = "/mnt/a&b";
  status.imageFileFailed = true;
  status.imageFolderFoldsCase = true;
  status.unsafeImagePath.kind = Files::PathRefusal::rkLink;
  status.unsafeImagePath.path = "/home/<u>/images";
  status.unsafeImagePath.userName = "a&b";
  status.mountedReadWrite = "/dev/disk/by-label/a&b";
  status.mountedReadWriteElsewhere = "/dev/sd&c1";
  status.readWriteElsewhereProcess = 5325;
  status.readWriteElsewhereName = "<s>";
  status.started = true;
  status.leftUnmounted = "/media/a&b";
  status.openerMountPoint = "/media/<i>";
  status.overlapName = "sdb&2";
  status.overlapMountPoint = "/media/x&y";
  status.coveredMountPoint = "/media/<c>";
  status.openerHold = Platform::hkWorkingFolder;
  status.openerDisk = "sd<b>";
  status.toolMessage = "mkfs.vfat: <b>a&b</b>";
  // The refusal's third argument, not the program path, is what OperationStatusAskerRefusedPath
  // shows.
  status.refusedAsker = Platform::AskingProgramFile::refuse("/opt/<q>&a/libexec/qiv/qiv-ask", Platform::arOwner,
                                                            "/opt/<q>&a");
  for (bool html : {false, true}) {
    Translation::VariableSet vars;
    // The third argument chooses HTML escaping; without it the plain form is produced.
    addStatusVariables(status, vars, html);
    // Process numbers and true flags are program-made, so they read the same in both modes.
    EXPECT_EQ(vars.get("OperationStatusOpenerProcess"), "4321");
    EXPECT_EQ(vars.get("OperationStatusOpenerName"), html ? "&lt;b&gt;x" : "<b>x");
    EXPECT_EQ(vars.get("OperationStatusNotMountedAgain"), html ? "/media/a&amp;b" : "/media/a&b");
    EXPECT_EQ(vars.get("OperationStatusNotMountedReason"),
              html ? "mount: /media/a&amp;b: wrong fs type" : "mount: /media/a&b: wrong fs type");
    EXPECT_EQ(vars.get("OperationStatusMountedWithFewerOptions"), "/dev/sdb2");
    EXPECT_EQ(vars.get("OperationStatusMountedWithoutPeers"), html ? "/mnt/a&amp;b" : "/mnt/a&b");
    EXPECT_EQ(vars.get("OperationStatusMountedReadWrite"),
              html ? "/dev/disk/by-label/a&amp;b" : "/dev/disk/by-label/a&b");
    EXPECT_EQ(vars.get("OperationStatusMountedReadWriteElsewhere"), html ? "/dev/sd&amp;c1" : "/dev/sd&c1");
    EXPECT_EQ(vars.get("OperationStatusReadWriteElsewhereProcess"), "5325");
    EXPECT_EQ(vars.get("OperationStatusReadWriteElsewhereName"), html ? "&lt;s&gt;" : "<s>");
    EXPECT_EQ(vars.get("OperationStatusImageFileFailed"), "true");
    EXPECT_EQ(vars.get("OperationStatusImageFolderFoldsCase"), "true");
    EXPECT_EQ(vars.get("OperationStatusUnsafePathKind"), "Link");
    EXPECT_EQ(vars.get("OperationStatusUnsafePath"), html ? "/home/&lt;u&gt;/images" : "/home/<u>/images");
    EXPECT_EQ(vars.get("OperationStatusUnsafePathUser"), html ? "a&amp;b" : "a&b");
    EXPECT_EQ(vars.get("OperationStatusStarted"), "true");
    EXPECT_EQ(vars.get("OperationStatusLeftUnmounted"), html ? "/media/a&amp;b" : "/media/a&b");
    EXPECT_EQ(vars.get("OperationStatusOpenerMountPoint"), html ? "/media/&lt;i&gt;" : "/media/<i>");
    EXPECT_EQ(vars.get("OperationStatusOverlapName"), html ? "sdb&amp;2" : "sdb&2");
    EXPECT_EQ(vars.get("OperationStatusOverlapMountPoint"), html ? "/media/x&amp;y" : "/media/x&y");
    EXPECT_EQ(vars.get("OperationStatusCoveredMountPoint"), html ? "/media/&lt;c&gt;" : "/media/<c>");
    EXPECT_EQ(vars.get("OperationStatusOpenerDisk"), html ? "sd&lt;b&gt;" : "sd<b>");
    EXPECT_EQ(vars.get("OperationStatusToolMessage"),
              html ? "mkfs.vfat: &lt;b&gt;a&amp;b&lt;/b&gt;" : "mkfs.vfat: <b>a&b</b>");
    EXPECT_EQ(vars.get("OperationStatusAskerRefusedPath"), html ? "/opt/&lt;q&gt;&amp;a" : "/opt/<q>&a");
    // The program's own names stay usable in translation IDs.
    EXPECT_EQ(vars.get("OperationStatusResult"), "<Unknown>");
    EXPECT_EQ(vars.get("OperationStatusAskerRefusal"), "arOwner");
    EXPECT_EQ(vars.get("OperationStatusOpenerHold"), "WorkingFolder");
  }
}

// The folders a write found its volumes on, or left them off from, are
// named as any outside text is shown: a folder's name may hold a line feed
// or an escape (a desktop names it after a volume's label), which would
// break the row, or the report's line, that names it, or name another
// folder; each control character but tab is marked, for a row as for a
// report (a tab breaks no line, and is kept as in every text from
// outside).
TEST(OperationStatusVariables, AFoldersControlCharactersAreMarked) {
  // The expected text puts these three bytes in place of each control character.
  const std::string mark = "\xEF\xBF\xBD";
  OperationStatus status;
  status.state = Failed;
  status.result = resBusy;
  // Each folder field carries a different control byte: line feed, escape, carriage return,
  // delete, 0x01, and a two-byte sequence.
  status.openerMountPoint = "/media/u/h\nl";
  // Only the escape byte is replaced; the "[2J" after it stays as plain text.
  status.overlapMountPoint = "/media/u/\x1B[2Jx";
  status.coveredMountPoint = "/media/u/a\rb";
  // The two bytes after the folder prefix become a single mark in the expected text, and the rest,
  // including ", /mnt/a", is kept.
  status.leftUnmounted = "/media/u/\xC2\x9B" "2J, /mnt/a";
  status.notMountedAgain = "/media/u/a\x7F";
  status.mountedReadWrite = "/media/u/a\x01";
  status.mountedWithoutPeers = "/media/u/a\x1B" "b";
  const struct {
    const char* name;
    std::string shown;
  } cases[] = {{"OperationStatusOpenerMountPoint", "/media/u/h" + mark + "l"},
               {"OperationStatusOverlapMountPoint", "/media/u/" + mark + "[2Jx"},
               {"OperationStatusCoveredMountPoint", "/media/u/a" + mark + "b"},
               {"OperationStatusLeftUnmounted", "/media/u/" + mark + "2J, /mnt/a"},
               {"OperationStatusNotMountedAgain", "/media/u/a" + mark},
               {"OperationStatusMountedReadWrite", "/media/u/a" + mark},
               {"OperationStatusMountedWithoutPeers", "/media/u/a" + mark + "b"}};
  // The expected strings are the same for both modes, so the mark itself is not HTML-escaped.
  for (bool html : {false, true}) {
    Translation::VariableSet vars;
    addStatusVariables(status, vars, html);
    // The message names the variable and the mode, so a failure shows which field and which
    // rendering broke.
    for (const auto& c : cases) EXPECT_EQ(vars.get(c.name), c.shown) << c.name << (html ? " for HTML" : "");
  }
}

// Checks the behaviour on values outside the enums, and what happens to entries the caller put in
// the set beforehand.
TEST(OperationStatusVariables, UnknownStateAndResultAndEarlierValuesKept) {
  OperationStatus status;
  // Out-of-range values for both enums.
  status.state = static_cast<EOperationState>(6);
  status.result = static_cast<EResultCode>(39);
  Translation::VariableSet vars;
  // An entry under one of the status names is set before the call.
  vars.set("OperationStatusPassIndex", std::string("kept"));
  addStatusVariables(status, vars);
  // An unknown state still adds its name, with an empty value, so has() is true even though get()
  // gives "".
  EXPECT_TRUE(vars.has("OperationStatusState"));
  EXPECT_EQ(vars.get("OperationStatusState"), "");
  // An unknown state gives empty text, while an unknown result gives the "<Unknown>" marker.
  EXPECT_EQ(vars.get("OperationStatusResult"), "<Unknown>");
  // The earlier entry survives, so addStatusVariables does not replace a value already in the set.
  EXPECT_EQ(vars.get("OperationStatusPassIndex"), "kept");
}
