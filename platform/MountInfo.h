#pragma once

#include <string>
#include <vector>

#include "MountTable.h"

namespace Platform {

// The mount table as the kernel lists it in a mountinfo file: for each line
// the mount point, and after the " - " separator the file-system type and
// the source, with the kernel's octal escapes of blank, tab, line feed and
// backslash decoded. Lines of another shape are skipped.
class MountInfoTable : public Files::MountTable {
 public:
  explicit MountInfoTable(const std::string& mountInfoPath = "/proc/self/mountinfo");

  std::vector<Devices::OSX::MacMountPoint> getMountPoints() const override;

 private:
  std::string FMountInfoPath;
};

}  // namespace Platform
