#include "FileLocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <set>

#include "MountInfo.h"
#include "MountTree.h"

namespace Platform {

std::string findDeviceHolding(const Files::HeldFolder& folder, const std::string& name,
                              const std::vector<std::string>& devicePaths,
                              const std::string& mountInfoPath, const std::string& deviceFolder) {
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
    if (statDeviceNode(deviceFolder, sourcePath, source) && S_ISBLK(source.st_mode)) {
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

bool foldsCase(const Files::HeldFolder& folder) {
  // Asked of the folder, as its file system answers, not of what the file
  // system calls itself: a FUSE server (FAT through FUSE) folds case under
  // a type of its own choosing. Nor of the numbers of the files found:
  // FUSE without numbers of its own gives each spelling its own, and a hard
  // link that another user made under the name in other case has the same.
  // A folder that keeps case lists every name it finds; one that folds it
  // finds the name in a spelling it does not list.
  const std::string& name = folder.getName();
  std::string turned = name;
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  struct stat status;
  std::vector<std::string> names;
  if (turned == name || folder.statAt(name, status) != 0 || folder.statAt(turned, status) != 0 ||
      folder.listAt(names) != 0) {
    return false;
  }
  const auto listed = [&names](const std::string& spelling) {
    return std::find(names.begin(), names.end(), spelling) != names.end();
  };
  return !listed(name) || !listed(turned);
}

}  // namespace Platform
