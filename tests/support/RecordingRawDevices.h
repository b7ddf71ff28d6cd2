#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RawDevices.h"

namespace Platform {

// Opens the regular files that stand in for device nodes in tests, plainly,
// and records what it is asked. Opens, closes and identities may be asked
// from several threads at once, as the check before a start asks every
// device at once.
class RecordingRawDevices : public RawDevices {
 public:
  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence,
                   uint64_t& start) override;
  int claim(const std::string& path) override;
  // Stops (ECANCELED) when stopped says so once onFindOpeners has
  // returned, as a look that waited is told to stop.
  bool findOpeners(const std::vector<std::string>& paths, std::vector<DeviceOpener>& openers,
                   const std::function<bool()>& stopped) override;
  bool findOverlappingPartitions(const std::string& path,
                                 std::vector<OverlappingPartition>& partitions) override;
  bool rereadPartitionTable(const std::string& path) override;
  // Asked of the tests' asking program, as open and getIdentity answer
  // (errors, waits, sequences and starts as set), recording nothing; the
  // numbers are not looked at: a path set to be no device answers so.
  std::unique_ptr<ChildQuestions> askMedia(const std::vector<MediumNode>& nodes, int milliseconds,
                                           std::shared_ptr<WaitingAskers> waiting) override;

  // "open <path> ro", "open <path> rw", "close <path>", "claim <path>",
  // "unclaim <path>" (the claim's descriptor closed) and "reread <path>", in
  // call order.
  const std::vector<std::string>& getCalls() const { return FCalls; }
  // The next open of the path fails with this errno value.
  void setOpenError(const std::string& path, int error) { FOpenErrors[path] = error; }
  // An open of the path waits for as long as the file flag exists, as an
  // open of a drive checking its medium, or of a disk that does not answer,
  // can wait on the hardware.
  void setOpenWaitsWhile(const std::string& path, const std::string& flag) { FOpenWaits[path] = flag; }
  // What stands at the path is not the device listed there (a link, a
  // FIFO, another device's node), as askMedia answers; with false, it is
  // the device again.
  void setNotTheDevice(const std::string& path, bool notTheDevice = true) {
    if (notTheDevice) {
      FNotTheDevice.insert(path);
    } else {
      FNotTheDevice.erase(path);
    }
  }
  // A claim of the path fails with EBUSY.
  void setBusy(const std::string& path) { FBusy.insert(path); }
  // Another process has the path open.
  void addOpener(const std::string& path, const DeviceOpener& opener) {
    FOpeners.push_back({path, opener});
  }
  // Another partition of the disk overlaps the path's blocks.
  void addOverlap(const std::string& path, const OverlappingPartition& partition) {
    FOverlaps.push_back({path, partition});
  }
  // The disk sequence number reported for the path (0 unless set).
  void setDiskSequence(const std::string& path, uint64_t diskSequence) {
    FDiskSequences[path] = diskSequence;
  }
  // Where the path's partition starts on its disk, in bytes (0 unless set).
  void setStart(const std::string& path, uint64_t start) { FStarts[path] = start; }
  // The descriptors and claims handed out and not yet closed.
  size_t getOpenCount() const { return FOpen.size() + FClaims.size(); }
  // Called inside every look for openers, on the caller's thread.
  std::function<void()> onFindOpeners;
  // The program askMedia asks through from now on; the tests' own unless
  // set (one that may not run, to see what follows).
  void setAskingProgram(std::shared_ptr<const AskingProgramFile> program) {
    std::lock_guard<std::mutex> lock(FLock);
    FProgram = std::move(program);
  }

 private:
  std::mutex FLock;
  std::shared_ptr<const AskingProgramFile> FProgram;
  std::vector<std::string> FCalls;
  std::map<std::string, int> FOpenErrors;
  std::map<std::string, std::string> FOpenWaits;
  std::set<std::string> FBusy;
  std::set<std::string> FNotTheDevice;
  std::vector<std::pair<std::string, DeviceOpener>> FOpeners;
  std::vector<std::pair<std::string, OverlappingPartition>> FOverlaps;
  std::map<std::string, uint64_t> FDiskSequences;
  std::map<std::string, uint64_t> FStarts;
  std::map<int, std::string> FOpen;
  std::map<int, std::string> FClaims;
};

}  // namespace Platform
