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
// and for a swap file the number of the file system that holds it, by the
// mount table at mountInfoPath: the one mounted on the deepest folder of
// its path, the first mounted there (one mounted over a folder on the way
// since the swap file was switched on takes its place, and the area then
// counts for no device). False when a table cannot be read.
bool readSwapDevices(const std::string& swapsPath, std::vector<dev_t>& devices,
                     const std::string& mountInfoPath = "/proc/self/mountinfo",
                     const std::string& deviceFolder = "/dev");

}  // namespace Platform
