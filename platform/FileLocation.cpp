#include "FileLocation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>

#include "MountInfo.h"

namespace Platform {

std::string findDeviceHolding(const Files::HeldFolder& folder, const std::string& name,
                              const std::vector<std::string>& devicePaths,
                              const std::string& mountInfoPath) {
  if (!folder.isHeld()) return "";
  struct stat file;
  const bool exists =
      fstatat(folder.getDescriptor(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && fstat(folder.getDescriptor(), &file) != 0) return "";

  // The device numbers of the file system holding the file: its own, and
  // for file systems that number themselves (network, fuse, some
  // multi-device ones) those of the sources mounted under that number.
  std::set<dev_t> fileSystem{file.st_dev};
  for (const MountInfoEntry& entry : MountInfoTable(mountInfoPath).getEntries()) {
    if (makedev(entry.major, entry.minor) != file.st_dev) continue;
    struct stat source;
    const std::string sourcePath = entry.mountPoint.getFromName();
    if (!sourcePath.empty() && sourcePath[0] == '/' && stat(sourcePath.c_str(), &source) == 0 &&
        S_ISBLK(source.st_mode)) {
      fileSystem.insert(source.st_rdev);
    }
  }

  for (const std::string& devicePath : devicePaths) {
    struct stat device;
    if (devicePath.empty() || stat(devicePath.c_str(), &device) != 0) continue;
    if (exists && device.st_dev == file.st_dev && device.st_ino == file.st_ino) return devicePath;
    if (!S_ISBLK(device.st_mode)) continue;
    if (exists && S_ISBLK(file.st_mode) && file.st_rdev == device.st_rdev) return devicePath;
    if (fileSystem.count(device.st_rdev) != 0) return devicePath;
  }
  return "";
}

bool foldsCase(const Files::HeldFolder& folder, const std::string& mountInfoPath) {
  struct stat status;
  if (!folder.isHeld() || fstat(folder.getDescriptor(), &status) != 0) return false;
  static const char* const folding[] = {"vfat", "msdos", "exfat"};
  for (const MountInfoEntry& entry : MountInfoTable(mountInfoPath).getEntries()) {
    if (makedev(entry.major, entry.minor) != status.st_dev) continue;
    for (const char* type : folding) {
      if (entry.mountPoint.getFileSystemType() == type) return true;
    }
  }
  const int descriptor = folder.openAt(".", O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return false;
  // File systems write an int or a long: the rest of the long stays 0.
  long flags = 0;
  const bool folds = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  close(descriptor);
  return folds;
}

}  // namespace Platform
