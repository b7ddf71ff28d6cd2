#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "Log.h"
#include "RawDevices.h"

namespace Platform {

namespace {

// Whether an open file is the device: the same device number for a block
// device, whatever node it was opened through; the same file otherwise.
bool isSameDevice(const struct statx& open, const struct stat& device) {
  if (S_ISBLK(device.st_mode)) {
    return S_ISBLK(open.stx_mode) &&
           makedev(open.stx_rdev_major, open.stx_rdev_minor) == device.st_rdev;
  }
  return makedev(open.stx_dev_major, open.stx_dev_minor) == device.st_dev &&
         open.stx_ino == device.st_ino;
}

// The process's command name, which it may have set to any bytes.
std::string commandName(const std::string& process) {
  const int descriptor = ::open(("/proc/" + process + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return std::string();
  char buffer[64];
  const ssize_t done = read(descriptor, buffer, sizeof(buffer));
  ::close(descriptor);
  std::string name;
  for (ssize_t i = 0; i < done; ++i) {
    if (buffer[i] == '\n' && i == done - 1) break;
    name += buffer[i] >= 0x20 && buffer[i] < 0x7f ? buffer[i] : '?';
  }
  return name;
}

}  // namespace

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

int LinuxRawDevices::claim(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
}

bool LinuxRawDevices::findOpeners(const std::vector<std::string>& paths,
                                  std::vector<DeviceOpener>& openers) {
  openers.clear();
  std::vector<struct stat> devices;
  for (const std::string& path : paths) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) devices.push_back(status);
  }
  if (devices.empty()) return true;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(getpid());
  while (const struct dirent* process = readdir(processes)) {
    const std::string id = process->d_name;
    if (id.find_first_not_of("0123456789") != std::string::npos || id == self) continue;
    // Gone meanwhile, or (for an ordinary user) another user's.
    DIR* descriptors = opendir(("/proc/" + id + "/fd").c_str());
    if (descriptors == nullptr) continue;
    bool holds = false;
    while (!holds) {
      const struct dirent* link = readdir(descriptors);
      if (link == nullptr) break;
      if (link->d_name[0] == '.') continue;
      // Follows the link to the open file itself, not to a name, and takes
      // what the kernel holds of it: asking a network or FUSE file
      // system's server could wait for ever, past any signal.
      struct statx open;
      if (statx(dirfd(descriptors), link->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO,
                &open) != 0 ||
          (open.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO))
        continue;
      for (const struct stat& device : devices) holds = holds || isSameDevice(open, device);
    }
    closedir(descriptors);
    if (holds) openers.push_back({static_cast<int32_t>(std::stol(id)), commandName(id)});
  }
  closedir(processes);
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
