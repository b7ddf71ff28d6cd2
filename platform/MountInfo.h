#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "MountTable.h"

namespace Platform {

// One line of the table, with the device number the kernel gives the mounted
// source (0:0 when the line has none that reads) and what it takes to mount
// the same again.
struct MountInfoEntry {
  Devices::OSX::MacMountPoint mountPoint;
  unsigned major = 0;
  unsigned minor = 0;
  // The kernel's number for this mount (0 when it does not read), and that
  // of the mount it is mounted on (itself for the root of the namespace).
  unsigned mountId = 0;
  unsigned parentId = 0;
  // The folder of the file system that shows at the mount point: "/" when
  // the whole file system does.
  std::string root;
  // The per-mount options and the file system's own, comma-separated as the
  // kernel writes them (escapes kept); empty when the line has none.
  std::string mountOptions;
  std::string superOptions;
  // The optional fields between the per-mount options and the separator:
  // how mounts propagate to and from this one ("shared:3", "master:1",
  // "propagate_from:1", "unbindable"); none for a private mount.
  std::vector<std::string> optionalFields;
};

// The mount table as the kernel lists it in a mountinfo file: for each line
// the mount point, and after the " - " separator the file-system type and
// the source, with every octal escape the kernel writes (\ooo: blank, tab,
// line feed and backslash in the paths, '#' too in the type and the source)
// decoded in the paths, the type and the source. Lines of another shape are
// skipped.
class MountInfoTable : public Files::MountTable {
 public:
  explicit MountInfoTable(const std::string& mountInfoPath = "/proc/self/mountinfo");

  std::vector<Devices::OSX::MacMountPoint> getMountPoints() const override;
  // The same lines with their device numbers.
  std::vector<MountInfoEntry> getEntries() const;
  // The same, telling an unreadable table (false) from an empty one.
  bool readEntries(std::vector<MountInfoEntry>& entries) const;

 private:
  std::string FMountInfoPath;
};

// The same lines from a table open (a mountinfo file), read from where it
// stands to its end: a table just opened, or one set back to its start.
// False when a read fails.
bool readMountInfo(int descriptor, std::vector<MountInfoEntry>& entries);

// For each mount of the table, whether its mount point no longer leads to
// it: another mount stands on its folder, or on a folder on the way there,
// that it is not itself mounted within (a later mount over the same folder,
// or over one above it). What such a path leads to is that other mount,
// which may be anyone's (a FUSE file system an ordinary user mounted over a
// folder of their own), and nothing of it may be asked through the path.
// Read from the table alone: no file system is asked.
std::vector<bool> findCovered(const std::vector<MountInfoEntry>& entries);

// The folder at an absolute path (a mount point), opened only to name it
// (O_PATH), reached without following any link on the way; -1 (errno set)
// when it cannot be.
int openMountPoint(const std::string& path);

// The kernel's number of the mount whose root the open folder is; false
// when it is no mount's root. The file system's server is not asked.
bool mountRootIdOf(int folder, unsigned& mountId);

// The device numbers of the swap areas in use, from a swaps table as the
// kernel lists it ("/proc/swaps", paths escaped as in mountinfo): a swap
// partition's own number, and for a swap file the number of the file system
// holding it. False when the table cannot be read.
bool readSwapDevices(const std::string& swapsPath, std::vector<dev_t>& devices);

}  // namespace Platform
