/*
 * Raw device access for tests that opens real files in place of device nodes. Each open, close,
 * claim and reread is recorded in FCalls under FLock. Per-path settings inject open errors,
 * delays, disk sequences and start offsets. open() and claim() keep their descriptors in separate
 * maps, so close() logs "close" or "unclaim" to match. askMedia packs the same per-path settings
 * into question words for the asking program, and findOpeners and findOverlappingPartitions answer
 * from preset lists.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "AskingProgram.h"
#include "RecordingRawDevices.h"
#include "TestAsker.h"

namespace Platform {

int RecordingRawDevices::open(const std::string& path, bool write) {
  std::string flag;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.push_back("open " + path + (write ? " rw" : " ro"));
    const auto waits = FOpenWaits.find(path);
    if (waits != FOpenWaits.end()) flag = waits->second;
  }
  while (!flag.empty() && access(flag.c_str(), F_OK) == 0) usleep(10000);
  std::lock_guard<std::mutex> lock(FLock);
  auto error = FOpenErrors.find(path);
  if (error != FOpenErrors.end()) {
    errno = error->second;
    // The error is used up, so the next open of the same path reaches the file.
    FOpenErrors.erase(error);
    return -1;
  }
  const int descriptor = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (descriptor != -1) FOpen[descriptor] = path;
  return descriptor;
}

void RecordingRawDevices::close(int descriptor) {
  std::lock_guard<std::mutex> lock(FLock);
  auto claim = FClaims.find(descriptor);
  if (claim != FClaims.end()) {
    FCalls.push_back("unclaim " + claim->second);
    FClaims.erase(claim);
    ::close(descriptor);
    return;
  }
  auto found = FOpen.find(descriptor);
  // A descriptor this object did not open is logged as "?" and still closed.
  FCalls.push_back("close " + (found == FOpen.end() ? std::string("?") : found->second));
  if (found != FOpen.end()) FOpen.erase(found);
  ::close(descriptor);
}

bool RecordingRawDevices::getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence,
                                      uint64_t& start) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  // The size comes from the file. Sequence and start stay 0 unless they were set for the path this
  // descriptor was opened with, and a claimed descriptor is not in FOpen, so it always gets 0.
  size = static_cast<uint64_t>(status.st_size);
  diskSequence = 0;
  start = 0;
  std::lock_guard<std::mutex> lock(FLock);
  auto path = FOpen.find(descriptor);
  if (path != FOpen.end()) {
    auto sequence = FDiskSequences.find(path->second);
    if (sequence != FDiskSequences.end()) diskSequence = sequence->second;
    auto found = FStarts.find(path->second);
    if (found != FStarts.end()) start = found->second;
  }
  return true;
}

int RecordingRawDevices::claim(const std::string& path) {
  std::lock_guard<std::mutex> lock(FLock);
  FCalls.push_back("claim " + path);
  // A path set busy fails with EBUSY without being opened.
  if (FBusy.count(path) != 0) {
    errno = EBUSY;
    return -1;
  }
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor != -1) FClaims[descriptor] = path;
  return descriptor;
}

bool RecordingRawDevices::findOpeners(const std::vector<std::string>& paths, std::vector<DeviceOpener>& openers,
                                      const std::function<bool()>& stopped) {
  openers.clear();
  if (onFindOpeners) onFindOpeners();
  // onFindOpeners runs before the stop check, so a test can request stopping from inside it and
  // get ECANCELED with an empty list.
  if (stopped && stopped()) {
    errno = ECANCELED;
    return false;
  }
  // Openers come out in FOpeners order, not in the order of paths, and a path listed twice yields
  // its openers twice.
  for (const auto& opener : FOpeners) {
    for (const std::string& path : paths) {
      if (opener.first == path) openers.push_back(opener.second);
    }
  }
  return true;
}

bool RecordingRawDevices::findOverlappingPartitions(
    const std::string& path, std::vector<OverlappingPartition>& partitions) {
  partitions.clear();
  for (const auto& overlap : FOverlaps) {
    if (overlap.first == path) partitions.push_back(overlap.second);
  }
  return true;
}

bool RecordingRawDevices::rereadPartitionTable(const std::string& path) {
  std::lock_guard<std::mutex> lock(FLock);
  FCalls.push_back("reread " + path);
  return true;
}

std::unique_ptr<ChildQuestions> RecordingRawDevices::askMedia(const std::vector<MediumNode>& nodes,
                                                              int milliseconds,
                                                              std::shared_ptr<WaitingAskers> waiting) {
  std::vector<AskedQuestion> questions;
  std::shared_ptr<const AskingProgramFile> program;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // With no program set, the default test asking program is used.
    program = FProgram ? FProgram : testAskingProgram();
    // A path with no setting gets the map's default value: 0 for numbers and an empty wait path.
    const auto valueOf = [](const auto& values, const std::string& path) {
      const auto found = values.find(path);
      return found == values.end() ? typename std::decay_t<decltype(values)>::mapped_type() : found->second;
    };
    for (const MediumNode& node : nodes) {
      const std::string& path = node.path;
      // The words are "fixture-medium", the path, the open errno, the wait file, the disk
      // sequence, the start offset, and 1 or 0 for whether the path is marked as not the device.
      questions.push_back(
          {mediumQuestionKey(path),
           {"fixture-medium", path, Asking::numberWord(static_cast<uint64_t>(valueOf(FOpenErrors, path))),
            valueOf(FOpenWaits, path), Asking::numberWord(valueOf(FDiskSequences, path)),
            Asking::numberWord(valueOf(FStarts, path)), Asking::numberWord(FNotTheDevice.count(path))}});
    }
  }
  return std::make_unique<ChildQuestions>(std::move(program), std::move(questions), milliseconds,
                                          std::move(waiting));
}

}  // namespace Platform
