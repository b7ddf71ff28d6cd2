#pragma once

#include <string>

#include "Registry.h"

namespace Platform {

// Fills the registry with the block devices of a sysfs tree rooted at sysRoot
// ("/sys", or a fixture tree). Every disk of <sysRoot>/block with a medium
// (a size other than 0) becomes, with paths relative to the root:
//
//   [USB device]            nearest ancestor folder holding idVendor and idProduct
//     block storage device  the disk's canonical folder: what the disk is
//       driver              <device>/driver
//         media             <driver>/media: the whole medium
//           BSD client      <media>/client
//           partition scheme, when the disk has partitions: <media>/partitions
//             media         <scheme>/<partition name>, one per partition
//               BSD client  <partition media>/client
//
// Every entry has its own path, so a disk and the medium of an unpartitioned
// disk never share an identity. Media carry "BSD Name", "BSD Major" and
// "BSD Minor" (the node's device number), "Size" (bytes),
// "Preferred Block Size", "Writable", "Removable", "Whole", "Leaf" and, when
// the kernel numbers its disks, "Disk Sequence"; an attribute that is missing
// or does not read as its type leaves its property out. A device's
// "Device Characteristics" carry its "Serial Number" where the kernel shows
// one.
// Returns false, and adds nothing, when <sysRoot>/block cannot be listed.
bool loadBlockRegistry(const std::string& sysRoot, Registry& registry);

// The kernel name ("sda1", "dm-0") of the block device with that number, read
// through <sysRoot>/dev/block/<major>:<minor>; empty when there is none.
std::string getBlockDeviceName(const std::string& sysRoot, unsigned major, unsigned minor);

}  // namespace Platform
