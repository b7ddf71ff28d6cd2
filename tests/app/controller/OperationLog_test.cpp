// The log says what each operation did: a line when a run takes it up and
// a line with its whole status when it has ended, for every operation of a
// run, also one that fails before its work begins and one that ends while
// it waits.

#include "OperationLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../src/LogCapture.h"
#include "../AppTestSupport.h"
#include "OperationBackupRestore.h"
#include "OperationPatternIO.h"
#include "OperationTexts.h"
#include "OperationWipe.h"

namespace {

bool runToEnd(QivController* controller) {
  OperationManager& manager = controller->getOperationManager();
  manager.start();
  for (int i = 0; i < 200000 && manager.isRunning(); ++i) {
    manager.poll();
    if (manager.isRunning()) usleep(200);
  }
  return !manager.isRunning();
}

// The operation log's lines by operation: "Started: <header>" and
// "Ended: <full status>", in order.
std::map<std::string, std::vector<std::string>> linesByOperation(
    const LogTest::ScopedLogCapture& capture) {
  std::map<std::string, std::vector<std::string>> lines;
  for (const LogTest::CapturedRecord& record : capture.records()) {
    if (record.file.find("OperationLog") == std::string::npos) continue;
    const size_t space = record.message.find(' ');
    const size_t id = record.message.find("ID", space);
    const size_t colon = record.message.find("): ");
    if (space == std::string::npos || id == std::string::npos || colon == std::string::npos) {
      ADD_FAILURE() << record.message;
      continue;
    }
    const std::string operation = record.message.substr(id, record.message.find(' ', id) - id);
    lines[operation].push_back(record.message.substr(0, space) + ": " +
                               record.message.substr(colon + 3));
  }
  return lines;
}

// The operations whose end the log gave, in the order it gave them.
std::vector<std::string> endedInOrder(const LogTest::ScopedLogCapture& capture) {
  std::vector<std::string> ends;
  for (const LogTest::CapturedRecord& record : capture.records()) {
    if (record.file.find("OperationLog") == std::string::npos || record.message.rfind("Ended ", 0) != 0)
      continue;
    const size_t id = record.message.find("ID");
    ends.push_back(record.message.substr(id, record.message.find(' ', id) - id));
  }
  return ends;
}

}  // namespace

TEST(OperationLog, EveryOperationOfARunHasAStartAndAResultLine) {
  AppTest::App app;
  QivController* controller = app.start();
  ASSERT_TRUE(controller->updateDevices());
  OperationManager& manager = controller->getOperationManager();
  const auto identifier = [&](const char* name) { return app.disk(name)->getIdentifier(); };
  auto* read = new OperationDiagnosticSequentialRead(identifier("sdb1"));
  manager.addOperation(read);
  // Its image is missing: it fails before its work begins.
  auto* restore = new OperationRestore(identifier("sda1"));
  restore->setFileName(app.path("home") + "/missing.img");
  manager.addOperation(restore);
  // Its folder cannot be made; the wipe queued behind it ends unstarted.
  auto* backup = new OperationBackup(identifier("sda2"));
  writeWholeFile(app.path("home") + "/blocked", "");
  backup->setFileName(app.path("home") + "/blocked/sda2.img");
  manager.addOperation(backup);
  auto* wipe = new OperationWipe(identifier("sda2"));
  manager.addOperation(wipe);

  LogTest::ScopedLogCapture capture;
  ASSERT_TRUE(runToEnd(controller));
  ASSERT_EQ(read->getStatus().state, Completed);
  ASSERT_EQ(restore->getStatus().state, Failed);
  ASSERT_EQ(backup->getStatus().state, Failed);
  ASSERT_EQ(wipe->getStatus().result, resCancelled);
  const auto lines = linesByOperation(capture);
  // The start names the image file a backup writes or a restore reads.
  const std::pair<const Operation*, std::string> started[] = {
      {read, ""},
      {restore, " · Image file: " + app.path("home") + "/missing.img"},
      {backup, " · Image file: " + app.path("home") + "/blocked/sda2.img"}};
  for (const auto& [operation, image] : started) {
    const OperationTexts texts = describeOperation(*operation);
    EXPECT_EQ(lines.at(operation->getId()),
              (std::vector<std::string>{"Started: " + texts.header + image, "Ended: " + texts.fullStatus}));
  }
  EXPECT_EQ(lines.at(wipe->getId()),
            (std::vector<std::string>{"Ended: Cancelled before it started: the backup of its "
                                      "device before it failed or was cancelled; its data is "
                                      "not saved"}));
  EXPECT_NE(describeOperation(*restore).fullStatus.find("the image file " + app.path("home") +
                                                       "/missing.img could not be read"),
            std::string::npos);

  // A device gone when Start is pressed fails its operation before the run.
  auto* orphan = new OperationDiagnosticSequentialRead(identifier("mmcblk0"));
  manager.addOperation(orphan);
  app.devices().removeDisk("mmcblk0");
  ASSERT_TRUE(controller->updateDevices());
  ASSERT_TRUE(runToEnd(controller));
  ASSERT_EQ(orphan->getStatus().result, resNotReady);
  EXPECT_EQ(linesByOperation(capture).at(orphan->getId()),
            (std::vector<std::string>{"Ended: " + describeOperation(*orphan).fullStatus}));
  // Nothing is logged twice.
  EXPECT_EQ(linesByOperation(capture).at(read->getId()).size(), 2u);
}

// The end of a write that a backup of its device ended, by failing or by
// being cancelled, is logged after the backup's own end, which it names as
// its cause. Cancelled at once, before any poll, the backup ends while its
// start waits, and the worker's last event is its end.
TEST(OperationLog, AWriteEndedByAnUnfinishedBackupIsLoggedAfterTheBackup) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "failed");
    AppTest::App app;
    QivController* controller = app.start();
    ASSERT_TRUE(controller->updateDevices());
    OperationManager& manager = controller->getOperationManager();
    auto* backup = new OperationBackup(app.disk("sda2")->getIdentifier());
    writeWholeFile(app.path("home") + "/blocked", "");
    backup->setFileName(app.path("home") + (cancelled ? "/sda2.img" : "/blocked/sda2.img"));
    manager.addOperation(backup);
    auto* wipe = new OperationWipe(app.disk("sda2")->getIdentifier());
    manager.addOperation(wipe);

    LogTest::ScopedLogCapture capture;
    if (cancelled) {
      manager.start();
      manager.requestCancel();
      for (int i = 0; i < 200000 && backup->getStatus().state != Failed; ++i) usleep(200);
      ASSERT_EQ(backup->getStatus().result, resCancelled);
      for (int i = 0; i < 200000 && manager.isRunning(); ++i) {
        manager.poll();
        if (manager.isRunning()) usleep(200);
      }
      ASSERT_FALSE(manager.isRunning());
    } else {
      ASSERT_TRUE(runToEnd(controller));
      ASSERT_EQ(backup->getStatus().state, Failed);
    }
    ASSERT_TRUE(wipe->getStatus().backupIncomplete);
    EXPECT_EQ(endedInOrder(capture), (std::vector<std::string>{backup->getId(), wipe->getId()}));
  }
}

// A restore's volume, taken off for it, comes back at the run's end, or
// does not: the restore's end line says what its tooltip says, a volume not
// mounted again with the folder it was to go back on and the mount tool's
// words among it, and it is logged once. The ends of the run come in queue
// order, the read's after the restore's.
TEST(OperationLog, AnEndLineNamesTheVolumeItsRunDidNotMountAgain) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "not mounted again" : "mounted again");
    AppTest::App app;
    QivController* controller = app.start();
    ASSERT_TRUE(controller->updateDevices());
    OperationManager& manager = controller->getOperationManager();
    const std::string volume = app.devices().node("sda1");
    app.diskTool().setMounted(volume);
    app.diskTool().setMountPath(volume, "/media/user/DATA");
    if (fails) app.diskTool().setMountFailure(volume, "mount: /media/user/DATA: wrong fs type");
    const std::string image = app.path("home") + "/sda1.img";
    std::filesystem::copy_file(volume, image);
    auto* restore = new OperationRestore(app.disk("sda1")->getIdentifier());
    restore->setFileName(image);
    manager.addOperation(restore);
    auto* read = new OperationDiagnosticSequentialRead(app.disk("sdb1")->getIdentifier());
    manager.addOperation(read);

    LogTest::ScopedLogCapture capture;
    ASSERT_TRUE(runToEnd(controller));
    ASSERT_EQ(restore->getStatus().state, Completed);
    ASSERT_EQ(read->getStatus().state, Completed);
    const std::string end = describeOperation(*restore).fullStatus;
    const std::string notMounted =
        "not mounted again on /media/user/DATA: mount: /media/user/DATA: wrong fs type";
    EXPECT_EQ(end.find(notMounted) != std::string::npos, fails) << end;
    const auto lines = linesByOperation(capture);
    EXPECT_EQ(lines.at(restore->getId()),
              (std::vector<std::string>{
                  "Started: " + describeOperation(*restore).header + " · Image file: " + image,
                  "Ended: " + end}));
    EXPECT_EQ(endedInOrder(capture), (std::vector<std::string>{restore->getId(), read->getId()}));
  }
}
