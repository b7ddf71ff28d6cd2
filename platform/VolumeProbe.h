#pragma once

#include <sys/types.h>

#include <string>

namespace Platform {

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
};

// Reads the signature with libblkid over a read-only descriptor. The node
// is opened without following a link in its last component and used only
// when it is a block device with the expected number, so a path that was
// swapped for something else is never read.
class LinuxVolumeProbe : public VolumeProbe {
 public:
  // The swap areas in use are read from swapsPath.
  explicit LinuxVolumeProbe(const std::string& swapsPath = "/proc/swaps") : FSwapsPath(swapsPath) {}

  bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) override;
  bool isSwapInUse(dev_t device) override;

 private:
  std::string FSwapsPath;
};

}  // namespace Platform
