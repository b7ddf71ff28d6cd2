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
  return true;
}

}  // namespace Platform
