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
  void ask(const std::vector<VolumeQuestion>& volumes, const std::vector<FiguresQuestion>& fileSystems) override;
  bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) override;
  // What the file systems asked in the last look answer: those set for
  // their mount point, else those set for all; one not asked was not read.
  void figures(const FiguresQuestion& fileSystem, Devices::OSX::FileSystemFigures& figures) override;
  bool isSwapInUse(dev_t device) override { return FSwaps.count(device) != 0; }
  bool areSwapAreasPlaced() override { return FSwapsPlaced; }
  std::map<dev_t, DeviceOpener> mountedElsewhere() override { return FElsewhere; }
  uint64_t getMountedElsewhereVersion() override { return FElsewhereVersion; }

  // What the volume at path holds: a file system (a type), else a
  // partition table, else nothing; or why it is not known.
  void setVolume(const std::string& path, const VolumeIdentity& identity) {
    FVolumes[path] = identity;
  }
  void removeVolume(const std::string& path) { FVolumes.erase(path); }
  // What every file system asked tells, unless set for its mount point.
  void setFigures(const Devices::OSX::FileSystemFigures& figures) {
    FAllFigures = figures;
    FHasAllFigures = true;
  }
  void setFigures(const std::string& mountPath, const Devices::OSX::FileSystemFigures& figures) {
    FFigures[mountPath] = figures;
  }
  // The mount points whose figures the last look asked, in order.
  const std::vector<std::string>& getFiguresAsked() const { return FFiguresAsked; }
  void setSwapInUse(dev_t device) { FSwaps.insert(device); }
  // The system swaps to an area whose device is not known.
  void setSwapUnplaced() { FSwapsPlaced = false; }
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
  std::map<std::string, Devices::OSX::FileSystemFigures> FFigures;
  Devices::OSX::FileSystemFigures FAllFigures;
  bool FHasAllFigures = false;
  std::vector<std::string> FFiguresAsked;
  std::set<dev_t> FSwaps;
  bool FSwapsPlaced = true;
  std::map<dev_t, DeviceOpener> FElsewhere;
  uint64_t FElsewhereVersion = 0;
  std::vector<std::string> FCalls;
};

}  // namespace Platform
