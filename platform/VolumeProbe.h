#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "RawDevices.h"

namespace Platform {

class MountNamespaceWatcher;

// What a volume's own signature tells about it; a text it does not tell
// stays empty.
struct VolumeIdentity {
  std::string type;   // "ext4", "vfat", "swap"
  // As stored on the volume: any bytes, in whatever encoding its maker chose.
  std::string label;
  std::string uuid;
};

// Reads which file system a volume holds from the volume itself, whether it
// is mounted or not, and whether the system swaps to it; nothing is ever
// written.
class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;

  // The identity of what is stored on the node at path, which must be the
  // block device with the number device (the node the device registry
  // found). False, with identity cleared, when the node is anything else,
  // cannot be read or holds no signature this system knows.
  virtual bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) = 0;
  // Whether the system swaps to the block device with that number, or to a
  // file on the file system it holds, now.
  virtual bool isSwapInUse(dev_t device) = 0;
  // The block devices mounted in another mount namespace than this
  // program's and not in its own, by number, each with a process of that
  // namespace (findMountsElsewhere), as far as they are known now; none
  // when that cannot be told.
  virtual std::map<dev_t, DeviceOpener> mountedElsewhere() = 0;
  // Counts the changes of what mountedElsewhere answers: a caller that
  // keeps it can tell whether its answer is out of date.
  virtual uint64_t getMountedElsewhereVersion() { return 0; }
};

// Reads the signature with libblkid over a read-only descriptor. The node
// is opened without following a link in its last component and used only
// when it is a block device with the expected number, so a path that was
// swapped for something else is never read. The mounts of the other mount
// namespaces are kept by a watcher of its own (MountNamespaceWatcher) from
// its construction on: mountedElsewhere answers at once with what the
// watcher has found by then, however long the other namespaces' tables.
class LinuxVolumeProbe : public VolumeProbe {
 public:
  // The swap areas in use are read from swapsPath, the processes and their
  // mount namespaces under procRoot.
  explicit LinuxVolumeProbe(const std::string& swapsPath = "/proc/swaps",
                            const std::string& procRoot = "/proc");
  ~LinuxVolumeProbe() override;

  bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) override;
  bool isSwapInUse(dev_t device) override;
  std::map<dev_t, DeviceOpener> mountedElsewhere() override;
  uint64_t getMountedElsewhereVersion() override;

 private:
  std::string FSwapsPath;
  std::unique_ptr<MountNamespaceWatcher> FWatcher;
};

}  // namespace Platform
