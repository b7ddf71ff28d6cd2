#pragma once

#include <vector>

#include "MacMountPoint.h"

namespace Files {

// Where the list of mounted file systems comes from. The platform layer
// supplies the system's table; tests supply their own.
class MountTable {
 public:
  virtual ~MountTable() = default;
  // The mounted file systems in table order; empty when the table cannot be
  // read.
  virtual std::vector<Devices::OSX::MacMountPoint> getMountPoints() const = 0;
};

}  // namespace Files
