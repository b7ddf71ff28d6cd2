#pragma once

#include <string>
#include <vector>

namespace Platform {

// Which of the devices holds the file: the file system the file lies on is
// mounted from that device, or the file is that device itself (the same
// device node, or the same file where regular files stand in for devices).
// For a file not made yet, the folder that would hold it decides. Returns
// that device's path, or "" when none of them holds it or when neither the
// file nor its folder can be examined. File systems that report a device
// number of their own are traced through the mount table to their source.
std::string findDeviceHolding(const std::string& filePath,
                              const std::vector<std::string>& devicePaths,
                              const std::string& mountInfoPath = "/proc/self/mountinfo");

}  // namespace Platform
