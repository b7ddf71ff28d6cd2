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
// their source, when that is a node beneath deviceFolder: the source text
// is the mounter's to choose, and a path elsewhere may lead into a file
// system that never answers.
std::string findDeviceHolding(const Files::HeldFolder& folder, const std::string& name,
                              const std::vector<std::string>& devicePaths,
                              const std::string& mountInfoPath = "/proc/self/mountinfo",
                              const std::string& deviceFolder = "/dev");

// Whether the held folder takes its name (getName()) spelled with every
// ASCII letter's case turned for the same entry, as FAT, exFAT and a folder
// with ext4's case folding do: names that differ only in case are one name
// there. It does when it finds the name in both spellings and does not list
// both: two files, or a hard link, under the two spellings are listed as
// two. False when the name holds no such letter, names nothing now, the
// folder cannot be listed, or it is not held. Looked up and listed with the
// folder's rights.
bool foldsCase(const Files::HeldFolder& folder);

}  // namespace Platform
