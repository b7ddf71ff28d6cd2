#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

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

// Text a process or the kernel chose, with anything but printable ASCII
// replaced by '?'.
std::string printable(const char* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? bytes[i] : '?';
  return text;
}

// What a small file (a process's name, a sysfs value) holds, without the
// newline that ends it; "" when it cannot be read.
std::string readValue(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return std::string();
  // A sysfs value fills at most a page.
  char buffer[8192];
  const ssize_t done = read(descriptor, buffer, sizeof(buffer));
  ::close(descriptor);
  if (done <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(done) - (buffer[done - 1] == '\n' ? 1 : 0));
}

// The process's command name, which it may have set to any bytes.
std::string commandName(const std::string& process) {
  const std::string name = readValue("/proc/" + process + "/comm");
  return printable(name.data(), name.size());
}

std::string deviceNumber(dev_t number) {
  return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// The names in a folder, without . and ..; none when it cannot be read.
std::vector<std::string> folderNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const struct dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

bool isAnyOf(const struct statx& open, const std::vector<struct stat>& devices) {
  for (const struct stat& device : devices) {
    if (isSameDevice(open, device)) return true;
  }
  return false;
}

// Whether one of a process's descriptors leads to one of the devices.
bool hasOpen(const std::string& process, const std::vector<struct stat>& devices) {
  // Gone meanwhile, or (for an ordinary user) another user's.
  DIR* descriptors = opendir(("/proc/" + process + "/fd").c_str());
  if (descriptors == nullptr) return false;
  bool holds = false;
  while (!holds) {
    const struct dirent* link = readdir(descriptors);
    if (link == nullptr) break;
    if (link->d_name[0] == '.') continue;
    // Follows the link to the open file itself, not to a name, and takes
    // what the kernel holds of it: asking a network or FUSE file system's
    // server could wait for ever, past any signal.
    struct statx open;
    if (statx(dirfd(descriptors), link->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO,
              &open) != 0 ||
        (open.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO))
      continue;
    holds = isAnyOf(open, devices);
  }
  closedir(descriptors);
  return holds;
}

// Mapped files met in one scan, by the device and inode numbers the
// kernel lists them with: whether each is one of the devices.
typedef std::map<std::pair<dev_t, ino_t>, bool> MappedFiles;

// Whether a process maps one of the devices: a mapping outlives the
// descriptor it was made through, and a shared one writes to the device.
// The list of its mappings gives each file's numbers (the rest of a line,
// the file's name, is the process's to choose and is not read); the file
// behind a pair of numbers met for the first time is looked at through
// map_files, as the kernel holds it.
bool hasMapped(const std::string& process, const std::vector<struct stat>& devices,
               MappedFiles& known, std::string& buffer) {
  const int list = ::open(("/proc/" + process + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
  if (list == -1) return false;
  // The buffer only grows: it serves every process of the scan.
  size_t size = 0;
  for (;;) {
    if (buffer.size() - size < 4096) buffer.resize(std::max<size_t>(65536, buffer.size() * 2));
    const ssize_t done = read(list, &buffer[size], buffer.size() - size);
    if (done <= 0) break;
    size += static_cast<size_t>(done);
  }
  ::close(list);
  for (size_t line = 0; line < size;) {
    const char* newline = static_cast<const char*>(memchr(&buffer[line], '\n', size - line));
    const size_t end = newline == nullptr ? size : newline - buffer.data();
    // start-end perms offset major:minor inode name, in hex but for the
    // inode; what matters fits in the head of the line.
    char head[128];
    const size_t length = std::min(end - line, sizeof(head) - 1);
    memcpy(head, buffer.data() + line, length);
    head[length] = '\0';
    line = end + 1;
    char* next;
    const unsigned long start = strtoul(head, &next, 16);
    if (*next != '-') continue;
    const unsigned long stop = strtoul(next + 1, &next, 16);
    // Past the permissions and the offset.
    for (int field = 0; field < 2 && next != nullptr; ++field) next = strchr(next + 1, ' ');
    if (next == nullptr) continue;
    const unsigned int high = static_cast<unsigned int>(strtoul(next + 1, &next, 16));
    if (*next != ':') continue;
    const unsigned int low = static_cast<unsigned int>(strtoul(next + 1, &next, 16));
    if (*next != ' ') continue;
    const unsigned long inode = strtoul(next + 1, &next, 10);
    if (inode == 0) continue;
    const std::pair<dev_t, ino_t> file(makedev(high, low), static_cast<ino_t>(inode));
    auto found = known.find(file);
    if (found == known.end()) {
      char name[64];
      snprintf(name, sizeof(name), "%lx-%lx", start, stop);
      struct statx mapped;
      if (statx(AT_FDCWD, ("/proc/" + process + "/map_files/" + name).c_str(), AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_INO, &mapped) != 0 ||
          (mapped.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO))
        continue;
      found = known.emplace(file, isAnyOf(mapped, devices)).first;
    }
    if (found->second) return true;
  }
  return false;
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

LinuxRawDevices::LinuxRawDevices(const std::string& sysfsRoot) : FSysfsRoot(sysfsRoot) {}

void LinuxRawDevices::addWholeDisks(std::vector<struct stat>& devices) const {
  const size_t count = devices.size();
  for (size_t i = 0; i < count; ++i) {
    if (!S_ISBLK(devices[i].st_mode)) continue;
    const std::string entry = FSysfsRoot + "/dev/block/" + deviceNumber(devices[i].st_rdev);
    if (access((entry + "/partition").c_str(), F_OK) != 0) continue;
    // A partition's folder stands in its disk's.
    unsigned int high = 0, low = 0;
    if (sscanf(readValue(entry + "/../dev").c_str(), "%u:%u", &high, &low) != 2) continue;
    struct stat disk = {};
    disk.st_mode = S_IFBLK;
    disk.st_rdev = makedev(high, low);
    bool listed = false;
    for (const struct stat& device : devices) {
      listed = listed || (S_ISBLK(device.st_mode) && device.st_rdev == disk.st_rdev);
    }
    if (!listed) devices.push_back(disk);
  }
}

void LinuxRawDevices::findKernelHolders(const std::vector<struct stat>& devices,
                                        std::vector<DeviceOpener>& holders) const {
  // Device-mapper, md and bcache list themselves under the devices they are
  // made of.
  for (const struct stat& device : devices) {
    if (!S_ISBLK(device.st_mode)) continue;
    const std::string folder =
        FSysfsRoot + "/dev/block/" + deviceNumber(device.st_rdev) + "/holders";
    for (const std::string& name : folderNames(folder)) {
      // One made of two of the devices is named once.
      const std::string shown = printable(name.data(), name.size());
      bool named = false;
      for (const DeviceOpener& holder : holders) named = named || holder.name == shown;
      if (!named) holders.push_back({0, shown});
    }
  }
  // A loop device lists nowhere what it is made of but in the name of its
  // backing file, which says where the file was when the loop device was
  // set up: it counts by what stands there, a link never followed and no
  // automount set off.
  for (const std::string& name : folderNames(FSysfsRoot + "/block")) {
    if (name.compare(0, 4, "loop") != 0) continue;
    const std::string backing = readValue(FSysfsRoot + "/block/" + name + "/loop/backing_file");
    struct statx file;
    if (backing.empty() ||
        statx(AT_FDCWD, backing.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_INO, &file) != 0 ||
        (file.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO) ||
        !isAnyOf(file, devices))
      continue;
    holders.push_back({0, printable(name.data(), name.size())});
  }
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
  // Whatever holds the whole disk reaches each of its partitions.
  addWholeDisks(devices);
  findKernelHolders(devices, openers);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(getpid());
  MappedFiles mapped;
  std::string buffer;
  while (const struct dirent* process = readdir(processes)) {
    const std::string id = process->d_name;
    if (id.find_first_not_of("0123456789") != std::string::npos || id == self) continue;
    if (hasOpen(id, devices) || hasMapped(id, devices, mapped, buffer)) {
      openers.push_back({static_cast<int32_t>(std::stol(id)), commandName(id)});
    }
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
