#pragma once

#include <cstdint>
#include <string>

namespace Devices {
namespace OSX {

// Whether the registry entry at path lies at or below container, comparing
// whole path components: "/a/loop1" contains "/a/loop1/x" but not "/a/loop10".
bool isRegistryPathWithin(const std::string& path, const std::string& container);

// Whether node is the disk node itself or one of its partitions as the
// kernel names them: "sda" -> "sda1", and after a trailing digit a "p":
// "loop0" -> "loop0p1", "nvme0n1" -> "nvme0n1p2", "mmcblk0" -> "mmcblk0p1".
bool isNodeOfDisk(const std::string& node, const std::string& disk);

// Whether path lies at or below the mount point, comparing whole components.
bool isPathOnMountPoint(const std::string& path, const std::string& mountPoint);

// Whether a text read from a volume may be shown: not empty, and without
// control characters or direction and invisible format marks. Whoever
// formatted the volume chose it, and it need not be UTF-8 (a FAT label is
// in the DOS code page of the system that wrote it): a byte that is not
// shows as U+FFFD, as in a path.
bool isShowableText(const std::string& text);

// A count of blocks of one size as a count of blocks of another, rounded
// down; 0 when the target size is 0.
uint64_t convertBlocks(uint64_t count, uint32_t fromSize, uint32_t toSize);

}  // namespace OSX
}  // namespace Devices
