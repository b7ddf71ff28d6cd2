#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Log.h"
#include "RawDevices.h"

namespace Platform {

int LinuxRawDevices::open(const std::string& path, bool write) {
  const int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int descriptor = ::open(path.c_str(), flags | O_DIRECT);
  const bool direct = descriptor != -1;
  if (!direct && errno == EINVAL) descriptor = ::open(path.c_str(), flags);
  if (descriptor == -1) return -1;
  if (!direct) {
    LOG_GLOBAL(Log::llWarning) << "O_DIRECT refused for " << path
                               << ", using buffered I/O with the cache dropped";
  }
  // Random-access advice switches read-ahead off.
  int error = posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
  if (error == 0 && !direct) error = posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
  if (error != 0) {
    LOG_GLOBAL(Log::llWarning) << "posix_fadvise " << path << ": " << error;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

void LinuxRawDevices::close(int descriptor) { ::close(descriptor); }

bool LinuxRawDevices::getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  diskSequence = 0;
  if (!S_ISBLK(status.st_mode)) {
    size = static_cast<uint64_t>(status.st_size);
    return true;
  }
  if (ioctl(descriptor, BLKGETSIZE64, &size) != 0) return false;
  // Kernels before 5.15 number no disks.
  uint64_t sequence = 0;
  if (ioctl(descriptor, BLKGETDISKSEQ, &sequence) == 0) {
    diskSequence = sequence;
  } else if (errno != ENOTTY && errno != EINVAL) {
    return false;
  }
  return true;
}

bool LinuxRawDevices::isFree(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  if (descriptor == -1) return false;
  ::close(descriptor);
  return true;
}

bool LinuxRawDevices::rereadPartitionTable(const std::string& path) {
  // Read-only: closing a disk opened for writing would set off a probe of
  // its own.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return false;
  struct stat status;
  bool done = fstat(descriptor, &status) == 0;
  if (done && S_ISBLK(status.st_mode)) done = ioctl(descriptor, BLKRRPART) == 0;
  const int error = errno;
  ::close(descriptor);
  errno = error;
  return done;
}

}  // namespace Platform
