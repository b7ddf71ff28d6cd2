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

// The kernel writes a byte of a path, a type or a source that would break
// a table's lines or fields (blank, tab, line feed, backslash, and in a
// type and a source also '#') as a backslash and three octal digits: any
// such escape stands for one byte, since a backslash of the text itself is
// escaped too. "\000" is left as it is: the kernel never writes a NUL, and
// one would cut the path short wherever it is used.
std::string decodeEscapes(const std::string& field);

// The whole of one of the kernel's tables, which report no size: read
// until the end. False when it cannot be opened, or a read fails, since a
// table cut off would pass for a complete one.
bool readKernelTableText(const std::string& path, std::string& text);

// The lines of a table; the last one needs no line end.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace Platform
