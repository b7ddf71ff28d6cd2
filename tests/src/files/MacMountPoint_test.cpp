/*
 * Checks that a mount point streams as device, on, path, fs and type, with empty fields keeping
 * their spaces.
 */
#include "MacMountPoint.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(MacMountPoint, StreamsAsFromOnPathFsType) {
  std::ostringstream out;
  out << Devices::OSX::MacMountPoint("/dev/sdb1", "/media/My Disk", "vfat") << "|"
      << Devices::OSX::MacMountPoint();
  EXPECT_EQ(out.str(), "/dev/sdb1 on /media/My Disk fs vfat| on  fs ");
}
