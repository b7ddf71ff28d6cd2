#include <sys/sysmacros.h>

#include "FixtureVolumeProbe.h"

namespace Platform {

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
