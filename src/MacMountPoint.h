#pragma once

#include <ostream>
#include <string>

namespace Devices {
namespace OSX {

// One mounted file system of the mount table. It lives below the device
// layer because the platform's table reader fills it and the framework's
// mount-point lookup reads it; the device layer builds on the same record.
class MacMountPoint {
 public:
  MacMountPoint() = default;
  MacMountPoint(const std::string& fromName, const std::string& mountPath,
                const std::string& fileSystemType)
      : FFromName(fromName), FMountPath(mountPath), FFileSystemType(fileSystemType) {}

  // The mounted source, for a disk volume its device path.
  const std::string& getFromName() const { return FFromName; }
  // The directory the file system is mounted on.
  const std::string& getMountPath() const { return FMountPath; }
  const std::string& getFileSystemType() const { return FFileSystemType; }

 private:
  std::string FFromName;
  std::string FMountPath;
  std::string FFileSystemType;
};

// "<from name> on <mount path> fs <type>", unescaped, no line end.
std::ostream& operator<<(std::ostream& out, const MacMountPoint& mountPoint);

}  // namespace OSX
}  // namespace Devices
