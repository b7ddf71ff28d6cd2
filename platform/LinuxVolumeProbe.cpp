#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "MountInfo.h"
#include "MountNamespaces.h"
#include "VolumeProbe.h"

namespace Platform {

namespace {

std::string lookup(blkid_probe probe, const char* name) {
  const char* value = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || value == nullptr) return "";
  // The library counts the closing NUL.
  std::string text(value, length);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace

bool LinuxVolumeProbe::probe(const std::string& path, dev_t device, VolumeIdentity& identity) {
  identity = VolumeIdentity();
  // O_NONBLOCK: an optical drive without its disc answers at once.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISBLK(status.st_mode) || status.st_rdev != device) {
    close(descriptor);
    return false;
  }
  bool found = false;
  if (blkid_probe probe = blkid_new_probe()) {
    if (blkid_probe_set_device(probe, descriptor, 0, 0) == 0) {
      blkid_probe_enable_superblocks(probe, 1);
      blkid_probe_set_superblocks_flags(probe,
                                        BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
      // 0: exactly one signature. Two that contradict each other (1 is none,
      // -2 ambiguous) name nothing the user could rely on.
      if (blkid_do_safeprobe(probe) == 0) {
        identity.type = lookup(probe, "TYPE");
        identity.label = lookup(probe, "LABEL");
        identity.uuid = lookup(probe, "UUID");
        found = !identity.type.empty();
      }
    }
    blkid_free_probe(probe);
  }
  close(descriptor);
  if (!found) identity = VolumeIdentity();
  return found;
}

bool LinuxVolumeProbe::isSwapInUse(dev_t device) {
  std::vector<dev_t> devices;
  readSwapDevices(FSwapsPath, devices);
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

LinuxVolumeProbe::LinuxVolumeProbe(const std::string& swapsPath, const std::string& procRoot)
    : FSwapsPath(swapsPath), FWatcher(std::make_unique<MountNamespaceWatcher>(procRoot)) {}

LinuxVolumeProbe::~LinuxVolumeProbe() = default;

std::map<dev_t, DeviceOpener> LinuxVolumeProbe::mountedElsewhere() { return FWatcher->getMounts(); }

uint64_t LinuxVolumeProbe::getMountedElsewhereVersion() { return FWatcher->getVersion(); }

}  // namespace Platform
