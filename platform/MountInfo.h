#pragma once

#include <string>
#include <vector>

#include "MountTable.h"

namespace Platform {

// One line of the table, with the device number the kernel gives the mounted
// source (0:0 when the line has none that reads).
struct MountInfoEntry {
  Devices::OSX::MacMountPoint mountPoint;
  unsigned major = 0;
  unsigned minor = 0;
};

// The mount table as the kernel lists it in a mountinfo file: for each line
// the mount point, and after the " - " separator the file-system type and
// the source, with the kernel's octal escapes of blank, tab, line feed and
// backslash decoded. Lines of another shape are skipped.
class MountInfoTable : public Files::MountTable {
 public:
  explicit MountInfoTable(const std::string& mountInfoPath = "/proc/self/mountinfo");

  std::vector<Devices::OSX::MacMountPoint> getMountPoints() const override;
  // The same lines with their device numbers.
  std::vector<MountInfoEntry> getEntries() const;

 private:
  std::string FMountInfoPath;
};

}  // namespace Platform
