#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Platform {

// The device numbers of the swap areas in use, from a swaps table as the
// kernel lists it ("/proc/swaps", paths escaped as in mountinfo), told
// without asking any file system (a folder on the way to a swap file may
// be covered by another user's file system, which may never answer): a
// swap partition's own number, its node reached beneath deviceFolder only,
// and for a swap file the number of the file system its path leads into by
// the mount table at mountInfoPath (MountTree; one mounted over a folder on
// the way since the swap file was switched on takes its place). unplaced
// says whether an area in use lies on a device these cannot tell: a file
// on a file system the table does not list (in a chroot whose root is no
// mount point, every folder but those mounted within it), or a partition
// whose node is not there. False when a table cannot be read.
bool readSwapDevices(const std::string& swapsPath, std::vector<dev_t>& devices, bool& unplaced,
                     const std::string& mountInfoPath = "/proc/self/mountinfo",
                     const std::string& deviceFolder = "/dev");

}  // namespace Platform
