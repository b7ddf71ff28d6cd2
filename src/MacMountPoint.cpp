/*
 * Turns one mount-table record into readable text of its source, mount path and file-system type.
 */
#include "MacMountPoint.h"

namespace Devices {
namespace OSX {

std::ostream& operator<<(std::ostream& out, const MacMountPoint& mountPoint) {
  return out << mountPoint.getFromName() << " on " << mountPoint.getMountPath() << " fs "
             << mountPoint.getFileSystemType();
}

}  // namespace OSX
}  // namespace Devices
