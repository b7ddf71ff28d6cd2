#include "SwapAreas.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "MountInfo.h"
#include "MountTree.h"

namespace Platform {

bool readSwapDevices(const std::string& swapsPath, std::vector<dev_t>& devices, bool& unplaced,
                     const std::string& mountInfoPath, const std::string& deviceFolder) {
  devices.clear();
  unplaced = false;
  std::string content;
  std::vector<MountInfoEntry> mounts;
  if (!readKernelTableText(swapsPath, content) || !MountInfoTable(mountInfoPath).readEntries(mounts)) return false;
  const MountTree tree(mounts);
  const std::vector<std::string> lines = splitLines(content);
  // The first line is the heading.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t pathEnd = line.find_first_of(" \t");
    if (pathEnd == std::string::npos) continue;
    const size_t typeStart = line.find_first_not_of(" \t", pathEnd);
    const std::string type = typeStart == std::string::npos
                                 ? std::string()
                                 : line.substr(typeStart, line.find_first_of(" \t", typeStart) - typeStart);
    // The kernel wrote the path the area was switched on by, with links
    // resolved; a file deleted since ends in " (deleted)", and is swapped
    // to all the same.
    const std::string path = decodeEscapes(line.substr(0, pathEnd));
    if (path.empty() || path[0] != '/') continue;
    if (type == "partition") {
      struct stat node;
      if (statDeviceNode(deviceFolder, path, node) && S_ISBLK(node.st_mode)) {
        devices.push_back(node.st_rdev);
      } else {
        unplaced = true;
      }
      continue;
    }
    size_t holder = 0;
    if (tree.walk(path, holder) == MountTree::peListed) {
      devices.push_back(makedev(mounts[holder].major, mounts[holder].minor));
    } else {
      unplaced = true;
    }
  }
  return true;
}

}  // namespace Platform
