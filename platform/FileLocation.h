#pragma once

#include <string>
#include <vector>

#include "HeldFolder.h"

namespace Platform {

// Which of the devices holds the entry name of the held folder: the file
// system it lies on is mounted from that device, or it is that device itself
// (the same device node, or the same file where regular files stand in for
// devices; a link there is examined as itself, never followed). For a file
// not made yet, the folder decides. Returns that device's path, or "" when
// none of them holds it or when the folder is not held. File systems that
// report a device number of their own are traced through the mount table to
// their source.
std::string findDeviceHolding(const Files::HeldFolder& folder, const std::string& name,
                              const std::vector<std::string>& devicePaths,
                              const std::string& mountInfoPath = "/proc/self/mountinfo");

// Whether the held folder's file system takes names that differ only in
// case for one name there: FAT and exFAT (by the type the mount table gives
// the folder's file system), and a folder that has case folding set (ext4's
// attribute). False for any other, and when the folder is not held.
bool foldsCase(const Files::HeldFolder& folder, const std::string& mountInfoPath = "/proc/self/mountinfo");

}  // namespace Platform
