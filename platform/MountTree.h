#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "MountInfo.h"

// Where a path leads among the mounts, told from the mount table and the
// kernel's own knowledge, never by asking a file system: a file system
// mounted over a folder (an ordinary user may mount one over a folder of
// their own) may never answer, and whoever asks it then waits in the
// kernel, past any signal.

namespace Platform {

// For each mount of the table, whether its mount point no longer leads to
// it: another mount stands on its folder, or on a folder on the way there,
// that it is not itself mounted within (a later mount over the same folder,
// or over one above it). What such a path leads to is that other mount,
// which may be anyone's (a FUSE file system an ordinary user mounted over a
// folder of their own), and nothing of it may be asked through the path.
// Read from the table alone: no file system is asked.
std::vector<bool> findCovered(const std::vector<MountInfoEntry>& entries);

// Whether a path walked from "/" leads, by the table, into a mount other
// than the one numbered mountId and those it is itself mounted within (a
// mount that stands on a folder on the way, or on the folder at the path);
// true when the table has no such mount. Asks no file system.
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
