#include "MountTree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>

#include "Descriptor.h"

namespace Platform {

namespace {

// The mounts of a table by number and by mount point, to tell what a path
// walked from "/" leads into.
class MountTree {
 public:
  explicit MountTree(const std::vector<MountInfoEntry>& entries) {
    for (const MountInfoEntry& entry : entries) {
      FById[entry.mountId] = &entry;
      FByPath[entry.mountPoint.getMountPath()].push_back(&entry);
    }
  }

  // Whether the path leads into a mount other than the one numbered within
  // and those it stands within: a mount on a folder on the way, or on the
  // folder at the path, that is none of them.
  bool leadsElsewhere(const std::string& path, unsigned within) const {
    // The mount and those it stands within, up to the namespace's root; a
    // table that loops ends the walk.
    std::set<unsigned> chain{within};
    const auto first = FById.find(within);
    if (first == FById.end()) return true;
    for (auto at = FById.find(first->second->parentId); at != FById.end() && chain.insert(at->first).second;
         at = FById.find(at->second->parentId)) {
    }
    std::vector<std::string> folders{"/"};
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folders.push_back(path.substr(0, slash));
    }
    if (path != "/") folders.push_back(path);
    for (const std::string& folder : folders) {
      const auto standing = FByPath.find(folder);
      if (standing == FByPath.end()) continue;
      for (const MountInfoEntry* other : standing->second) {
        if (chain.count(other->mountId) == 0) return true;
      }
    }
    return false;
  }

 private:
  std::map<unsigned, const MountInfoEntry*> FById;
  std::map<std::string, std::vector<const MountInfoEntry*>> FByPath;
};

}  // namespace

std::vector<bool> findCovered(const std::vector<MountInfoEntry>& entries) {
  const MountTree tree(entries);
  std::vector<bool> covered(entries.size(), false);
  for (size_t index = 0; index < entries.size(); ++index) {
    covered[index] = tree.leadsElsewhere(entries[index].mountPoint.getMountPath(), entries[index].mountId);
  }
  return covered;
}

bool leadsElsewhere(const std::vector<MountInfoEntry>& entries, const std::string& path, unsigned mountId) {
  return MountTree(entries).leadsElsewhere(path, mountId);
}

int openMountPoint(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  struct open_how how;
  std::memset(&how, 0, sizeof(how));
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how)));
}

bool mountRootIdOf(int folder, unsigned& mountId) {
  // The mount and whether the folder is its root are the kernel's own
  // knowledge: not synced, a FUSE server is not asked for attributes.
  struct statx status;
  if (statx(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0) return false;
  if ((status.stx_mask & STATX_MNT_ID) == 0 || (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
      (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 || status.stx_mnt_id > UINT_MAX) {
    return false;
  }
  mountId = static_cast<unsigned>(status.stx_mnt_id);
  return true;
}

bool statDeviceNode(const std::string& deviceFolder, const std::string& path, struct stat& status) {
  const std::string prefix = deviceFolder + "/";
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) {
    errno = EXDEV;
    return false;
  }
  const Files::Descriptor folder(open(deviceFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.isOpen()) return false;
  struct open_how how;
  std::memset(&how, 0, sizeof(how));
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
  const Files::Descriptor node(
      static_cast<int>(syscall(SYS_openat2, folder.get(), path.c_str() + prefix.size(), &how, sizeof(how))));
  return node.isOpen() && fstat(node.get(), &status) == 0;
}

}  // namespace Platform
