#include "SwapAreas.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "MountInfo.h"
#include "MountTree.h"

namespace Platform {

bool readSwapDevices(const std::string& swapsPath, std::vector<dev_t>& devices, const std::string& mountInfoPath,
                     const std::string& deviceFolder) {
  devices.clear();
  std::string content;
  std::vector<MountInfoEntry> mounts;
  if (!readKernelTableText(swapsPath, content) || !MountInfoTable(mountInfoPath).readEntries(mounts)) return false;
  const std::vector<std::string> lines = splitLines(content);
  // The first line is the heading.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string path = decodeEscapes(line.substr(0, line.find_first_of(" \t")));
    // The kernel wrote the path the area was switched on by, with links
    // resolved; a file deleted since ends in " (deleted)", and is swapped
    // to all the same.
    if (path.empty() || path[0] != '/') continue;
    struct stat node;
    if (statDeviceNode(deviceFolder, path, node)) {
      if (S_ISBLK(node.st_mode)) devices.push_back(node.st_rdev);
      continue;
    }
    const MountInfoEntry* holder = nullptr;
    size_t deepest = 0;
    for (const MountInfoEntry& mount : mounts) {
      const std::string& folder = mount.mountPoint.getMountPath();
      const bool onTheWay = folder == "/" || (path.compare(0, folder.size(), folder) == 0 &&
                                              path.size() > folder.size() && path[folder.size()] == '/');
      if (!onTheWay || (holder != nullptr && folder.size() <= deepest)) continue;
      holder = &mount;
      deepest = folder.size();
    }
    if (holder != nullptr) devices.push_back(makedev(holder->major, holder->minor));
  }
  return true;
}

}  // namespace Platform
