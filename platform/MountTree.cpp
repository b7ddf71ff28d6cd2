/*
 * Resolves paths against a mount table without asking any file system. The constructor indexes
 * each entry by its mount number and by the pair (index of the mount it stands on, its mount
 * path). walk then follows a path's folders through that index, crossing mount points as the
 * kernel does, and isReached, leadsInto, findCovered and leadsElsewhere are all built on walk. The
 * other functions ask the kernel about a folder or device node through openat2 and statx.
 */
#include "MountTree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Descriptor.h"

namespace Platform {

MountTree::MountTree(const std::vector<MountInfoEntry>& entries) : FEntries(entries) {
  // emplace keeps the first index when two entries share a mount number.
  for (size_t index = 0; index < entries.size(); ++index) FById.emplace(entries[index].mountId, index);
  for (size_t index = 0; index < entries.size(); ++index) {
    const MountInfoEntry& entry = entries[index];
    // The root of the namespace stands on itself; one whose parent the
    // table does not list stands on the file system of the process's root.
    const auto parent = FById.find(entry.parentId);
    // A mount whose parent is itself or unlisted is filed under entries.size(), the key walk
    // starts from, so the root mount is found at "/".
    const size_t on = parent == FById.end() || entry.parentId == entry.mountId ? entries.size() : parent->second;
    FStanding[{on, entry.mountPoint.getMountPath()}].push_back(index);
  }
}

MountTree::EPathEnd MountTree::walk(const std::string& path, size_t& index) const {
  index = FEntries.size();
  if (path.empty() || path[0] != '/') return peUnknown;
  const std::string_view whole(path);
  // "/" itself, each folder on the way, and the path.
  std::vector<std::string_view> folders{whole.substr(0, 1)};
  // Searching from position 1 skips the leading slash: for "/a/b" the folders are "/", "/a" and
  // then the whole path "/a/b".
  for (size_t slash = whole.find('/', 1); slash != std::string_view::npos; slash = whole.find('/', slash + 1)) {
    folders.push_back(whole.substr(0, slash));
  }
  if (whole.size() > 1) folders.push_back(whole);
  size_t at = FEntries.size();
  for (const std::string_view folder : folders) {
    // Up through what is stacked there; a table that loops ends the walk.
    for (size_t hops = 0;; ++hops) {
      const auto standing = FStanding.find({at, folder});
      if (standing == FStanding.end()) break;
      // Without a cycle each hop reaches a different mount, so more hops than there are entries
      // means the table loops.
      if (standing->second.size() > 1 || hops > FEntries.size()) return peUnknown;
      // Example: index 0 is the root with itself as parent, and index 1 is "/home" with parent 0.
      // Walking "/home/x" moves to 0 at "/", then to 1 at "/home", and ends on index 1.
      at = standing->second.front();
    }
  }
  index = at;
  return at == FEntries.size() ? peUnlisted : peListed;
}

bool MountTree::isReached(size_t index) const {
  size_t reached = 0;
  return walk(FEntries[index].mountPoint.getMountPath(), reached) == peListed && reached == index;
}

bool MountTree::leadsInto(const std::string& path, unsigned mountId) const {
  size_t reached = 0;
  const EPathEnd end = walk(path, reached);
  const auto mount = FById.find(mountId);
  // A mount number the table lacks can only be the unlisted file system under a chroot's root.
  if (mount == FById.end()) return end == peUnlisted;
  return end == peListed && reached == mount->second;
}

std::vector<bool> findCovered(const std::vector<MountInfoEntry>& entries) {
  const MountTree tree(entries);
  std::vector<bool> covered(entries.size(), false);
  for (size_t index = 0; index < entries.size(); ++index) covered[index] = !tree.isReached(index);
  return covered;
}

bool leadsElsewhere(const std::vector<MountInfoEntry>& entries, const std::string& path, unsigned mountId) {
  return !MountTree(entries).leadsInto(path, mountId);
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
  // AT_EMPTY_PATH with "" makes statx describe the open descriptor itself.
  if (statx(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0) return false;
  // Fails when the kernel reports no mount number or no mount-root attribute, or the number does
  // not fit in unsigned.
  if ((status.stx_mask & STATX_MNT_ID) == 0 || (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
      (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 || status.stx_mnt_id > UINT_MAX) {
    return false;
  }
  mountId = static_cast<unsigned>(status.stx_mnt_id);
  return true;
}

bool statDeviceNode(const std::string& deviceFolder, const std::string& path, struct stat& status) {
  const std::string prefix = deviceFolder + "/";
  // A path outside the folder, or equal to its prefix, fails with EXDEV before anything is opened.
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
