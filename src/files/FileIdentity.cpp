#include "FileIdentity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace Files {

bool FileIdentity::is(const FileIdentity& now) const {
  if (!known || !now.known || device != now.device || inode != now.inode) return false;
  if (hasBirth &&
      (!now.hasBirth || birthSeconds != now.birthSeconds || birthNanoseconds != now.birthNanoseconds)) {
    return false;
  }
  return !hasGeneration || (now.hasGeneration && generation == now.generation);
}

FileIdentity identifyOpen(int descriptor) {
  FileIdentity identity;
  struct stat status;
  if (fstat(descriptor, &status) != 0) return identity;
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  struct statx extended;
  if (statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME) != 0) {
    identity.hasBirth = true;
    identity.birthSeconds = extended.stx_btime.tv_sec;
    identity.birthNanoseconds = extended.stx_btime.tv_nsec;
  }
  // Asked of regular files only: a device's driver may take any request
  // for one of its own. File systems write an int or a long: the rest of
  // the long stays 0.
  long generation = 0;
  if (identity.regular && ioctl(descriptor, FS_IOC_GETVERSION, &generation) == 0) {
    identity.hasGeneration = true;
    identity.generation = generation;
  }
  return identity;
}

}  // namespace Files
