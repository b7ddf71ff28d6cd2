/*
 * String and arithmetic tests with no state of their own: whether a registry path, kernel node
 * name or file path lies within another, whether a text read from a volume may be shown, and a
 * block count converted between block sizes.
 */
#include "DeviceRules.h"

#include <limits>

#include "TextConversion.h"

namespace Devices {
namespace OSX {

bool isRegistryPathWithin(const std::string& path, const std::string& container) {
  if (container.empty() || path.compare(0, container.size(), container) != 0) return false;
  return path.size() == container.size() || path[container.size()] == '/';
}

bool isNodeOfDisk(const std::string& node, const std::string& disk) {
  if (disk.empty() || node.compare(0, disk.size(), disk) != 0) return false;
  if (node.size() == disk.size()) return true;
  size_t position = disk.size();
  // After a trailing digit the partition number needs a 'p': disk "loop0" takes "loop0p1" but not
  // "loop01", while disk "sda" takes "sda1" but not "sdap1".
  if (disk.back() >= '0' && disk.back() <= '9') {
    if (node[position] != 'p') return false;
    ++position;
  }
  if (position == node.size()) return false;
  for (; position < node.size(); ++position)
    if (node[position] < '0' || node[position] > '9') return false;
  return true;
}

bool isPathOnMountPoint(const std::string& path, const std::string& mountPoint) {
  if (mountPoint.empty() || path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  // A mount point ending in '/' holds everything below it: "/" holds "/home", while "/mnt" holds
  // "/mnt/x" but not "/mnt2".
  return path.size() == mountPoint.size() || mountPoint.back() == '/' ||
         path[mountPoint.size()] == '/';
}

bool isShowableText(const std::string& text) {
  if (text.empty()) return false;
  // As every window shows it: a byte that is not UTF-8 as U+FFFD.
  for (wchar_t c : Utils::fromUTF8(text))
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
        Utils::isDirectionControl(static_cast<char32_t>(c)))
      return false;
  return true;
}

uint64_t convertBlocks(uint64_t count, uint32_t fromSize, uint32_t toSize) {
  if (toSize == 0) return 0;
  // The 128-bit product cannot overflow: 10 blocks of 4096 become 80 of 512, 3 of 512 become 0 of
  // 4096, and a result beyond 64 bits is capped at the largest 64-bit value.
  unsigned __int128 blocks = static_cast<unsigned __int128>(count) * fromSize / toSize;
  return blocks > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                       : static_cast<uint64_t>(blocks);
}

}  // namespace OSX
}  // namespace Devices
