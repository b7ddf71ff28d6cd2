/*
 * A VolumeProbe for tests that answers from tables the test fills in and records what it is asked.
 * ask() saves the mount points whose figures a look requests, and figures() answers only for
 * those. probe() logs each path with its device numbers before the lookup.
 */
#include <sys/sysmacros.h>

#include <algorithm>

#include "FixtureVolumeProbe.h"

namespace Platform {

void FixtureVolumeProbe::ask(const std::vector<VolumeQuestion>&, const std::vector<FiguresQuestion>& fileSystems) {
  FFiguresAsked.clear();
  for (const FiguresQuestion& fileSystem : fileSystems) FFiguresAsked.push_back(fileSystem.mountPath);
}

void FixtureVolumeProbe::figures(const FiguresQuestion& fileSystem, Devices::OSX::FileSystemFigures& figures) {
  figures = Devices::OSX::FileSystemFigures();
  figures.unknown = Devices::fuNotRead;
  // Figures start reset with unknown set to fuNotRead, so a mount point left out of the last ask
  // stays not read even if figures were set for it.
  if (std::find(FFiguresAsked.begin(), FFiguresAsked.end(), fileSystem.mountPath) == FFiguresAsked.end()) return;
  const auto set = FFigures.find(fileSystem.mountPath);
  if (set != FFigures.end()) {
    figures = set->second;
  } else if (FHasAllFigures) {
    figures = FAllFigures;
  }
}

bool FixtureVolumeProbe::probe(const std::string& path, dev_t device, VolumeIdentity& identity) {
  FCalls.push_back(path + " " + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
  auto found = FVolumes.find(path);
  if (found == FVolumes.end()) {
    identity = VolumeIdentity();
    return false;
  }
  identity = found->second;
  // A volume set with no type holds what else it tells: a partition table,
  // or why what it holds is not known.
  return identity.unknown == Devices::cuKnown && !identity.type.empty();
}

}  // namespace Platform
