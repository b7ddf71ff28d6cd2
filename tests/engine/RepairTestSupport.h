#pragma once

// Helpers for the tests of backup, restore, wipe and format: pseudo-random
// device contents and one operation run as the worker runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "Operation.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "RawDevices.h"
#include "RecordingRawDevices.h"

namespace RepairTest {

inline std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// What the user says yes to when Start asks about a backup: it may replace
// the file under its image's name now, and the image a backup before it in
// the run makes there (made holds those of the run so far; none for a
// backup alone in its run).
inline void agreeToReplace(OperationBackupRestore& backup, OperationBackupRestore::ImagesMade& made) {
  OperationBackupRestore::Replaceable replaceable;
  backup.replacesFile(made, &replaceable);
  backup.setReplaceable(std::move(replaceable));
}
inline void agreeToReplace(OperationBackupRestore& backup) {
  OperationBackupRestore::ImagesMade made;
  agreeToReplace(backup, made);
}

// The names in a folder, sorted.
inline std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Prepares the operation as the worker does; false when prepare failed.
inline bool prepareRunning(Operation& operation, QivDevice* device) {
  const EResultCode result = operation.prepare(device);
  EXPECT_EQ(result, resOK);
  if (result != resOK) return false;
  OperationStatus status = operation.getStatus();
  status.state = Running;
  operation.setStatus(status);
  return true;
}

// Ticks until the operation says it is done, keeping the status after each
// tick. The bound only keeps a broken operation from hanging the suite.
inline std::vector<OperationStatus> tickToEnd(Operation& operation, int fd) {
  std::vector<OperationStatus> statuses;
  bool more = true;
  while (more && statuses.size() < 100000) {
    more = operation.tick(fd);
    statuses.push_back(operation.getStatus());
  }
  return statuses;
}

// Runs one operation through a manager over the recording stand-ins and
// returns its final status (the manager deletes the operation); with
// seenRunningUS, how long it surely ran as one who polls it sees it
// (EngineTest::RunWatch).
inline OperationStatus runThroughManager(Operation* operation, Platform::DiskTool& disk,
                                         Platform::RecordingRawDevices& raw,
                                         uint64_t* seenRunningUS = nullptr) {
  OperationManager manager(&disk, &raw);
  manager.addOperation(operation);
  manager.start();
  const uint64_t seen = EngineTest::pollWatching(manager, *operation);
  if (seenRunningUS != nullptr) *seenRunningUS = seen;
  return operation->getStatus();
}

}  // namespace RepairTest
