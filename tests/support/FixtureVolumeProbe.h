#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VolumeProbe.h"

namespace Platform {

// Answers from a table the test fills, for the regular files that stand in
// for device nodes, and records what it is asked.
class FixtureVolumeProbe : public VolumeProbe {
 public:
  bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) override;
  bool isSwapInUse(dev_t device) override { return FSwaps.count(device) != 0; }
  std::map<dev_t, DeviceOpener> mountedElsewhere() override { return FElsewhere; }
  uint64_t getMountedElsewhereVersion() override { return FElsewhereVersion; }

  // What the volume at path holds: a file system (a type), else a
  // partition table, else nothing; or why it is not known.
  void setVolume(const std::string& path, const VolumeIdentity& identity) {
    FVolumes[path] = identity;
  }
  void removeVolume(const std::string& path) { FVolumes.erase(path); }
  void setSwapInUse(dev_t device) { FSwaps.insert(device); }
  // The device is mounted in another mount namespace, that of the process;
  // the answer's version changes with it.
  void setMountedElsewhere(dev_t device, const DeviceOpener& process) {
    FElsewhere[device] = process;
    ++FElsewhereVersion;
  }
  // "<path> <major>:<minor>", in call order.
  const std::vector<std::string>& getCalls() const { return FCalls; }

 private:
  std::map<std::string, VolumeIdentity> FVolumes;
  std::set<dev_t> FSwaps;
  std::map<dev_t, DeviceOpener> FElsewhere;
  uint64_t FElsewhereVersion = 0;
  std::vector<std::string> FCalls;
};

}  // namespace Platform
