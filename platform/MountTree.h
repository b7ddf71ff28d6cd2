#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MountInfo.h"

// Where a path leads among the mounts, told from the mount table and the
// kernel's own knowledge, never by asking a file system: a file system
// mounted over a folder (an ordinary user may mount one over a folder of
// their own) may never answer, and whoever asks it then waits in the
// kernel, past any signal.

namespace Platform {

// What a path walked from "/" leads into, told from the mount table as the
// kernel walks it: at each folder on the way, and at the path itself, into
// the mount standing on that folder of the mount reached so far, and on up
// through whatever is stacked on that one's root. Read from the table alone:
// no file system is asked.
class MountTree {
 public:
  enum EPathEnd {
    // A mount of the table: index says which.
    peListed,
    // The file system that holds the process's root, where the table does
    // not list it: a chroot whose root is no mount point lists only what is
    // mounted within it, and whatever lies on none of those lies on a file
    // system the table does not say.
    peUnlisted,
    // The table cannot tell: two mounts stand on one folder of one mount.
    peUnknown
  };

  // The entries must outlive the tree.
  explicit MountTree(const std::vector<MountInfoEntry>& entries);

  // Where an absolute path leads.
  EPathEnd walk(const std::string& path, size_t& index) const;
  // Whether the mount at index is what its own mount point leads to.
  bool isReached(size_t index) const;
  // Whether a path leads into the mount numbered mountId; where the table
  // does not list that mount (a chroot's file system, which it cannot),
  // whether it leads into none of those it lists.
  bool leadsInto(const std::string& path, unsigned mountId) const;

 private:
  const std::vector<MountInfoEntry>& FEntries;
  // The index of each mount by its number.
  std::map<unsigned, size_t> FById;
  // The mounts by the mount they stand on (its index; FEntries.size() for
  // one the table does not list) and the folder they stand on.
  std::map<std::pair<size_t, std::string_view>, std::vector<size_t>> FStanding;
};

// For each mount of the table, whether its mount point no longer leads to
// it: another mount stands on its folder, or on a folder on the way there,
// as the kernel walks the path (a later mount over the same folder, or over
// one above it, that it is not itself mounted within). What such a path
// leads to is that other mount, which may be anyone's (a FUSE file system an
// ordinary user mounted over a folder of their own), and nothing of it may
// be asked through the path. Where the table cannot tell, covered.
std::vector<bool> findCovered(const std::vector<MountInfoEntry>& entries);

// Whether a path leads, by the table, elsewhere than into the mount
// numbered mountId (MountTree::leadsInto). Asks no file system.
bool leadsElsewhere(const std::vector<MountInfoEntry>& entries, const std::string& path, unsigned mountId);

// The folder at an absolute path (a mount point), opened only to name it
// (O_PATH), reached without following any link on the way; -1 (errno set)
// when it cannot be.
int openMountPoint(const std::string& path);

// The kernel's number of the mount whose root the open folder is; false
// when it is no mount's root. The file system's server is not asked.
bool mountRootIdOf(int folder, unsigned& mountId);

// The node at path under deviceFolder ("/dev"), reached beneath that folder
// without leaving its file system (no mount over a folder of it, as on
// /dev/shm, which anyone may write, and no link out of it; links within it,
// as /dev/mapper's, are followed), and its status; false (errno set) for a
// path outside it or one that cannot be reached so.
bool statDeviceNode(const std::string& deviceFolder, const std::string& path, struct stat& status);

}  // namespace Platform
