#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "AskingProgram.h"
#include "ChildQuestions.h"
#include "Log.h"
#include "MountNamespaces.h"
#include "ProcessFiles.h"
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

std::string deviceNumber(dev_t number) {
  return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// The device among the devices that the open file is; null when it is none.
const struct stat* findAmong(const struct statx& open, const std::vector<struct stat>& devices) {
  for (const struct stat& device : devices) {
    if (isSameDevice(open, device)) return &device;
  }
  return nullptr;
}

// Whether the number is that of one of the block devices. A file whose own
// device number it is lies on a file system mounted from that device, which
// the file keeps in use, and which cannot come off while the file is held.
bool isBlockDeviceAmong(dev_t number, const std::vector<struct stat>& devices) {
  for (const struct stat& device : devices) {
    if (S_ISBLK(device.st_mode) && device.st_rdev == number) return true;
  }
  return false;
}

// What a process holds of the devices, and how: one of them itself, or a
// file on a file system mounted from one (fileSystem, that device's
// number). device is the number of the block device held, 0 for a file
// standing in for one.
struct Hold {
  bool found = false;
  dev_t fileSystem = 0;
  dev_t device = 0;
  EHoldKind kind = hkOpen;
};

// The number of the device held, for a block device.
dev_t blockNumber(const struct stat* device) {
  return device != nullptr && S_ISBLK(device->st_mode) ? device->st_rdev : 0;
}

// Judges a file a process holds (kind: how), as the kernel holds it.
void judge(const struct statx& file, const std::vector<struct stat>& devices, EHoldKind kind,
           Hold& hold) {
  const dev_t fileSystem = makedev(file.stx_dev_major, file.stx_dev_minor);
  if (const struct stat* device = findAmong(file, devices)) {
    hold.device = blockNumber(device);
  } else if (isBlockDeviceAmong(fileSystem, devices)) {
    hold.fileSystem = fileSystem;
    hold.device = fileSystem;
  } else {
    return;
  }
  hold.found = true;
  hold.kind = kind;
}

// What the link under /proc/<process>/ leads to: follows it to the open
// file or folder itself, not to a name, and takes what the kernel holds of
// it: asking a network or FUSE file system's server could wait for ever,
// past any signal. False when it cannot be told.
bool statLink(int folder, const char* link, struct statx& file) {
  return statx(folder, link, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &file) == 0 &&
         (file.stx_mask & (STATX_TYPE | STATX_INO)) == (STATX_TYPE | STATX_INO);
}

// Whether one of a process's descriptors, or its working or root folder,
// leads to one of the devices or to a file on one.
void findHeld(const std::string& process, const std::vector<struct stat>& devices, Hold& hold) {
  // Gone meanwhile, or (for an ordinary user) another user's.
  const int folder = ::open(("/proc/" + process).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder == -1) return;
  struct statx file;
  if (statLink(folder, "cwd", file)) judge(file, devices, hkWorkingFolder, hold);
  if (!hold.found && statLink(folder, "root", file)) judge(file, devices, hkRootFolder, hold);
  const int listing = openat(folder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* descriptors = listing == -1 ? nullptr : fdopendir(listing);
  if (descriptors == nullptr && listing != -1) ::close(listing);
  while (descriptors != nullptr && !hold.found) {
    const struct dirent* link = readdir(descriptors);
    if (link == nullptr) break;
    if (link->d_name[0] == '.') continue;
    if (statLink(dirfd(descriptors), link->d_name, file)) judge(file, devices, hkOpen, hold);
  }
  if (descriptors != nullptr) closedir(descriptors);
  ::close(folder);
}

// Mapped files met in one scan, by the device and inode numbers the
// kernel lists them with: the one of the devices each is, or null.
typedef std::map<std::pair<dev_t, ino_t>, const struct stat*> MappedFiles;

// Whether a process maps one of the devices, or a file on one: a mapping
// outlives the descriptor it was made through, and a shared one writes to
// the device. The list of its mappings gives each file's numbers (the rest
// of a line, the file's name, is the process's to choose and is not read);
// a file on a file system mounted from a device is known by the first, and
// the file behind a pair of numbers met for the first time is looked at
// through map_files, as the kernel holds it.
void findMapped(const std::string& process, const std::vector<struct stat>& devices,
                MappedFiles& known, std::string& buffer, Hold& hold) {
  const int list = ::open(("/proc/" + process + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
  if (list == -1) return;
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
    if (isBlockDeviceAmong(file.first, devices)) {
      hold.found = true;
      hold.fileSystem = file.first;
      hold.device = file.first;
      hold.kind = hkMapped;
      return;
    }
    auto found = known.find(file);
    if (found == known.end()) {
      char name[64];
      snprintf(name, sizeof(name), "%lx-%lx", start, stop);
      struct statx mapped;
      if (statx(AT_FDCWD, ("/proc/" + process + "/map_files/" + name).c_str(), AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_INO, &mapped) != 0 ||
          (mapped.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO))
        continue;
      found = known.emplace(file, findAmong(mapped, devices)).first;
    }
    if (found->second != nullptr) {
      hold.found = true;
      hold.device = blockNumber(found->second);
      hold.kind = hkMapped;
      return;
    }
  }
}

// The device numbers the kernel gives a loop device's backing (encoded as
// the kernel encodes them for user space) as this library's.
dev_t kernelDeviceNumber(uint64_t number) {
  return makedev(static_cast<unsigned int>((number >> 8) & 0xfff),
                 static_cast<unsigned int>((number & 0xff) | ((number >> 12) & 0xfff00)));
}

// What a loop device says of its backing.
enum ELoopBacking {
  lbTold,     // its numbers are in the status
  lbUnbound,  // none: nothing backs it
  lbUntold,   // the node or the backing's file system did not answer
};

// A bound loop device, what the look knows of it before asking it and
// what it tells.
struct LoopQuestion {
  // The kernel's name, and its node.
  std::string name;
  std::string node;
  // Its number, as sysfs gives it; not asked when that cannot be read.
  dev_t number = 0;
  bool asked = false;
  bool answered = false;
  // Its asker did not hear from it in time, or an earlier look's asker
  // still waits for it: it is not asked again.
  bool stalled = false;
  ELoopBacking backing = lbUntold;
  // The backing node's own device number, or 0 for a file, and the number
  // of the file system the file lies on, as the kernel encodes them.
  uint64_t backingDevice = 0;
  uint64_t fileSystem = 0;
};

// What the asking child tells of one loop device.
struct LoopAnswer {
  int32_t backing;
  uint64_t backingDevice;
  uint64_t fileSystem;
};

// Asks the loop device at the node, which must be the device of that
// number, for the status that holds the numbers of its backing file: its
// own device number for a device node (which stays right after the node
// is deleted), else the numbers of the file system and the file. The
// kernel finds them through the backing file's file system, which may ask
// its server. Async-signal-safe.
ELoopBacking readLoopBacking(const char* node, dev_t number, struct loop_info64& status) {
  const int descriptor = ::open(node, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor == -1) return lbUntold;
  ELoopBacking backing = lbUntold;
  struct stat opened;
  if (fstat(descriptor, &opened) == 0 && S_ISBLK(opened.st_mode) && opened.st_rdev == number) {
    memset(&status, 0, sizeof(status));
    if (ioctl(descriptor, LOOP_GET_STATUS64, &status) == 0) {
      backing = lbTold;
    } else if (errno == ENXIO) {
      backing = lbUnbound;
    }
  }
  ::close(descriptor);
  return backing;
}

// Takes in what the children told of the loop devices asked; 0, or EPERM
// when no asking program may run, ECANCELED when stopped said to stop.
int readLoopAnswers(ChildQuestions& children, std::vector<LoopQuestion>& questions, const std::vector<size_t>& asked,
                    int milliseconds, const std::function<bool()>& stopped) {
  if (!children.program()->mayRun()) {
    // Nothing can tell what they are made of: no write may go on as if
    // none were made of its device.
    // Which file and why was said once, where it was checked.
    LOG_GLOBAL(Log::llWarning) << "The loop devices cannot be asked what backs them: no asking program may run";
    return EPERM;
  }
  if (!children.collect(-1, stopped) && stopped && stopped()) {
    LOG_GLOBAL(Log::llInfo) << "Stopped while the loop devices were asked what backs them";
    return ECANCELED;
  }
  for (size_t k = 0; k < asked.size(); ++k) {
    LoopQuestion& question = questions[asked[k]];
    const std::string& told = children.answer(k);
    switch (children.state(k)) {
      case ChildQuestions::Answered:
        if (told.size() == sizeof(LoopAnswer)) {
          LoopAnswer answer;
          memcpy(&answer, told.data(), sizeof(answer));
          question.answered = true;
          question.backing = static_cast<ELoopBacking>(answer.backing);
          question.backingDevice = answer.backingDevice;
          question.fileSystem = answer.fileSystem;
        }
        break;
      case ChildQuestions::Stalled:
        question.stalled = true;
        if (children.stalledAsker(k) != 0) {
          LOG_GLOBAL(Log::llWarning) << question.node << " did not tell what backs it within " << milliseconds
                                     << " ms";
        } else {
          LOG_GLOBAL(Log::llWarning) << question.node
                                     << " was not asked what backs it: what asked it for an earlier look still waits";
        }
        break;
      default:
        LOG_GLOBAL(Log::llWarning) << question.node << " did not tell what backs it";
        break;
    }
  }
  return 0;
}

// Asks the loop devices from a child process (ChildQuestions), all within
// the time given: the kernel may wait for ever for the server of the file
// system a loop device's file lies on (FUSE, NFS), which a look must never
// do. Those that do not answer in time are given up, their asker kept in
// askers until each has answered; one that an earlier look's asker still
// waits for is not asked again: it would only keep another process
// waiting. False, errno ECANCELED, when stopped said to stop first: the
// asker is let go then as one given up on, kept with the loop devices it
// had not answered for, and nothing is told of those; false, errno EPERM,
// when no asking program may run.
bool askLoops(std::vector<LoopQuestion>& questions, int milliseconds, const std::shared_ptr<WaitingAskers>& askers,
              const std::function<bool()>& stopped) {
  std::vector<size_t> asked;
  for (size_t i = 0; i < questions.size(); ++i) {
    if (questions[i].asked) asked.push_back(i);
  }
  if (asked.empty()) return true;
  std::vector<AskedQuestion> put;
  for (const size_t i : asked) {
    put.push_back({static_cast<uint64_t>(questions[i].number),
                   {"loop", questions[i].node, Asking::numberWord(static_cast<uint64_t>(questions[i].number))}});
  }
  // errno is set once the asker has been let go, which may change it.
  int error = 0;
  {
    ChildQuestions children(deviceAskingProgram(), std::move(put), milliseconds, askers);
    error = readLoopAnswers(children, questions, asked, milliseconds, stopped);
  }
  errno = error;
  return error == 0;
}

// The number sysfs gives in a "dev" file; false when it does not read.
bool readDeviceNumber(const std::string& path, dev_t& number) {
  unsigned int high = 0, low = 0;
  char end = 0;
  if (sscanf(readValue(path).c_str(), "%u:%u%c", &high, &low, &end) != 2) return false;
  number = makedev(high, low);
  return true;
}

// A sysfs number of sectors; false when it does not read.
bool readSectors(const std::string& path, uint64_t& sectors) {
  const std::string text = readValue(path);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  sectors = strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Whether two runs of sectors share one. Starts and sizes are taken as
// sysfs gives them, and an end (start + size) need not fit in 64 bits: none
// is computed.
bool rangesOverlap(uint64_t start, uint64_t size, uint64_t otherStart, uint64_t otherSize) {
  if (size == 0 || otherSize == 0) return false;
  return otherStart >= start ? otherStart - start < size : start - otherStart < otherSize;
}

// The kernel name of the whole disk numbered device among those added for
// partitions; "" for any other device.
std::string diskNamed(const std::map<dev_t, std::string>& disks, dev_t device) {
  const auto disk = disks.find(device);
  return disk != disks.end() ? disk->second : std::string();
}

// Where the file system of the device is mounted, first in the table; ""
// when it is not.
std::string mountPointIn(const std::vector<MountInfoEntry>& mounts, dev_t device) {
  for (const MountInfoEntry& mount : mounts) {
    if (makedev(mount.major, mount.minor) == device) return mount.mountPoint.getMountPath();
  }
  return std::string();
}

}  // namespace

int LinuxRawDevices::open(const std::string& path, bool write) {
  const int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int descriptor = ::open(path.c_str(), flags | O_DIRECT);
  const bool direct = descriptor != -1;
  if (!direct && errno == EINVAL) descriptor = ::open(path.c_str(), flags);
  if (descriptor == -1) return -1;
  // The kernel opens a device the system set read-only for writing, and
  // then refuses every write as not permitted.
  int readOnly = 0;
  struct stat status;
  if (write && fstat(descriptor, &status) == 0 && S_ISBLK(status.st_mode) &&
      ioctl(descriptor, BLKROGET, &readOnly) == 0 && readOnly != 0) {
    LOG_GLOBAL(Log::llWarning) << path << " is set read-only";
    ::close(descriptor);
    errno = EROFS;
    return -1;
  }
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

bool LinuxRawDevices::getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence,
                                  uint64_t& start) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  diskSequence = 0;
  start = 0;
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
  // The open descriptor keeps the partition from being deleted, and so
  // from being made anew elsewhere, while it is read.
  const std::string entry = FSysfsRoot + "/dev/block/" + deviceNumber(status.st_rdev);
  if (access((entry + "/partition").c_str(), F_OK) != 0) return true;
  uint64_t sectors = 0;
  if (!readSectors(entry + "/start", sectors) || sectors > UINT64_MAX / 512) {
    errno = EIO;
    return false;
  }
  start = sectors * 512;
  return true;
}

int LinuxRawDevices::claim(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
}

LinuxRawDevices::LinuxRawDevices(const std::string& sysfsRoot, const std::string& deviceFolder,
                                 const std::string& mountInfoPath, NodeNumberFunction nodeNumber)
    : FSysfsRoot(sysfsRoot),
      FDeviceFolder(deviceFolder),
      FMountInfoPath(mountInfoPath),
      FNodeNumber(std::move(nodeNumber)) {}

LinuxRawDevices::~LinuxRawDevices() { FLoopAskers->reap(); }

namespace {

// A MediumAnswer as the asking program sends it: fixed in size.
struct MediumFrame {
  int32_t notTheDevice;
  int32_t openError;
  int32_t identityError;
  uint64_t bytes;
  uint64_t diskSequence;
  uint64_t start;
};

}  // namespace

std::string MediumAnswer::encode() const {
  const MediumFrame frame{notTheDevice ? 1 : 0, openError, identityError, bytes, diskSequence, start};
  return std::string(reinterpret_cast<const char*>(&frame), sizeof(frame));
}

bool MediumAnswer::decode(const std::string& bytes, MediumAnswer& answer) {
  MediumFrame frame;
  if (bytes.size() != sizeof(frame)) return false;
  memcpy(&frame, bytes.data(), sizeof(frame));
  answer.notTheDevice = frame.notTheDevice != 0;
  answer.openError = frame.openError;
  answer.identityError = frame.identityError;
  answer.bytes = frame.bytes;
  answer.diskSequence = frame.diskSequence;
  answer.start = frame.start;
  return true;
}

uint64_t mediumQuestionKey(const std::string& path) { return std::hash<std::string>()(path) | 1u; }

void LinuxRawDevices::setLoopAnswerTime(int milliseconds) { FLoopAnswerTime = milliseconds; }

std::string LinuxRawDevices::answerLoop(const std::vector<std::string>& words) {
  if (words.size() != 3) throw std::invalid_argument("loop: node, device");
  struct loop_info64 status;
  memset(&status, 0, sizeof(status));
  LoopAnswer answer;
  memset(&answer, 0, sizeof(answer));
  answer.backing = readLoopBacking(words[1].c_str(), static_cast<dev_t>(Asking::readNumber(words[2])), status);
  answer.backingDevice = status.lo_rdevice;
  answer.fileSystem = status.lo_device;
  return std::string(reinterpret_cast<const char*>(&answer), sizeof(answer));
}

std::string LinuxRawDevices::answerMedium(const std::vector<std::string>& words) {
  if (words.size() != 4) throw std::invalid_argument("medium: node, device, sysfs root");
  const dev_t number = static_cast<dev_t>(Asking::readNumber(words[2]));
  LinuxRawDevices devices(words[3]);
  MediumAnswer answer;
  // As every question opens a node: a link put in its place is not
  // followed, a FIFO not waited on, and nothing is asked of what is not
  // the device. Nothing is read either: an open that does not wait answers
  // for a drive without its medium too, with no bytes.
  const int descriptor = ::open(words[1].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor == -1) {
    answer.notTheDevice = errno == ELOOP;
    if (!answer.notTheDevice) answer.openError = errno != 0 ? errno : EIO;
    return answer.encode();
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    answer.identityError = errno != 0 ? errno : EIO;
  } else if (!S_ISBLK(status.st_mode) || status.st_rdev != number) {
    answer.notTheDevice = true;
  } else if (!devices.getIdentity(descriptor, answer.bytes, answer.diskSequence, answer.start)) {
    answer.identityError = errno != 0 ? errno : EIO;
  }
  ::close(descriptor);
  return answer.encode();
}

std::unique_ptr<ChildQuestions> LinuxRawDevices::askMedia(const std::vector<MediumNode>& nodes, int milliseconds,
                                                          std::shared_ptr<WaitingAskers> waiting) {
  std::vector<AskedQuestion> questions;
  for (const MediumNode& node : nodes) {
    questions.push_back({mediumQuestionKey(node.path),
                         {"medium", node.path, Asking::numberWord(static_cast<uint64_t>(node.number)), FSysfsRoot}});
  }
  return std::make_unique<ChildQuestions>(deviceAskingProgram(), std::move(questions), milliseconds,
                                          std::move(waiting));
}

bool LinuxRawDevices::describe(const std::string& path, struct stat& status) const {
  if (stat(path.c_str(), &status) != 0) return false;
  dev_t number;
  if (FNodeNumber && FNodeNumber(path, number)) {
    status.st_mode = (status.st_mode & ~S_IFMT) | S_IFBLK;
    status.st_rdev = number;
  }
  return true;
}

std::vector<MountInfoEntry> LinuxRawDevices::readMounts() const {
  std::vector<MountInfoEntry> mounts;
  MountInfoTable(FMountInfoPath).readEntries(mounts);
  return mounts;
}

void LinuxRawDevices::addWholeDisks(std::vector<struct stat>& devices,
                                    std::map<dev_t, std::string>& disks) const {
  const size_t count = devices.size();
  for (size_t i = 0; i < count; ++i) {
    if (!S_ISBLK(devices[i].st_mode)) continue;
    const std::string entry = FSysfsRoot + "/dev/block/" + deviceNumber(devices[i].st_rdev);
    if (access((entry + "/partition").c_str(), F_OK) != 0) continue;
    // A partition's folder stands in its disk's.
    struct stat disk = {};
    disk.st_mode = S_IFBLK;
    if (!readDeviceNumber(entry + "/../dev", disk.st_rdev)) continue;
    bool listed = false;
    for (const struct stat& device : devices) {
      listed = listed || (S_ISBLK(device.st_mode) && device.st_rdev == disk.st_rdev);
    }
    if (listed) continue;
    devices.push_back(disk);
    char folder[PATH_MAX];
    const char* name =
        realpath((entry + "/..").c_str(), folder) != nullptr ? strrchr(folder, '/') : nullptr;
    disks[disk.st_rdev] =
        name != nullptr ? printable(name + 1, strlen(name + 1)) : deviceNumber(disk.st_rdev);
  }
}

bool LinuxRawDevices::findKernelHolders(const std::vector<struct stat>& devices,
                                        const std::map<dev_t, std::string>& disks,
                                        const std::function<std::string(dev_t)>& mountPointOf,
                                        const std::function<bool()>& stopped,
                                        std::vector<DeviceOpener>& holders) {
  const auto diskOf = [&disks](dev_t device) { return diskNamed(disks, device); };
  // Device-mapper, md and bcache list themselves under the devices they are
  // made of.
  bool block = false;
  for (const struct stat& device : devices) {
    if (!S_ISBLK(device.st_mode)) continue;
    block = true;
    const std::string folder =
        FSysfsRoot + "/dev/block/" + deviceNumber(device.st_rdev) + "/holders";
    for (const std::string& name : folderNames(folder)) {
      // One made of two of the devices is named once.
      const std::string shown = printable(name.data(), name.size());
      bool named = false;
      for (const DeviceOpener& holder : holders) named = named || holder.name == shown;
      if (named) continue;
      holders.push_back({0, shown});
      holders.back().disk = diskOf(device.st_rdev);
    }
  }
  // Only a device is written; a file standing in for one is a test's.
  if (!block) return true;
  // A loop device lists nowhere what it is made of but in the name of its
  // backing file, which a deleted node, a rename or a mount over the folder
  // makes untrue: it counts by the numbers the kernel gives of the backing.
  // One that cannot tell them (its node does not answer as the device, or
  // its backing's file system does not, in time) counts as a holder of
  // every device; one that did not answer in time is said to be one that
  // may be made of it, not one that holds it.
  std::vector<LoopQuestion> questions;
  for (const std::string& name : folderNames(FSysfsRoot + "/block")) {
    if (name.compare(0, 4, "loop") != 0) continue;
    const std::string folder = FSysfsRoot + "/block/" + name;
    // Only a bound loop device has a backing.
    if (access((folder + "/loop").c_str(), F_OK) != 0) continue;
    LoopQuestion question;
    question.name = name;
    question.node = FDeviceFolder + "/" + name;
    question.asked = readDeviceNumber(folder + "/dev", question.number);
    questions.push_back(question);
  }
  if (!askLoops(questions, FLoopAnswerTime, FLoopAskers, stopped)) return false;
  for (const LoopQuestion& question : questions) {
    if (question.backing == lbUnbound) continue;
    DeviceOpener holder(0, printable(question.name.data(), question.name.size()));
    if (question.stalled) holder.kind = hkUnanswered;
    if (question.backing == lbTold) {
      if (question.backingDevice != 0) {
        // A device node: the device it stands for.
        const dev_t backing = kernelDeviceNumber(question.backingDevice);
        if (!isBlockDeviceAmong(backing, devices)) continue;
        holder.disk = diskOf(backing);
      } else {
        // A file, which holds the file system it lies on.
        const dev_t fileSystem = kernelDeviceNumber(question.fileSystem);
        if (!isBlockDeviceAmong(fileSystem, devices)) continue;
        holder.mountPoint = mountPointOf(fileSystem);
        holder.disk = diskOf(fileSystem);
      }
    }
    holders.push_back(holder);
  }
  return true;
}

bool LinuxRawDevices::findOpeners(const std::vector<std::string>& paths, std::vector<DeviceOpener>& openers,
                                  const std::function<bool()>& stopped) {
  openers.clear();
  const auto stop = [&stopped] {
    if (!stopped || !stopped()) return false;
    errno = ECANCELED;
    return true;
  };
  if (stop()) return false;
  std::vector<struct stat> devices;
  // The path each device was given by, for a file system mounted nowhere
  // the table shows.
  std::map<dev_t, std::string> given;
  for (const std::string& path : paths) {
    struct stat status;
    if (!describe(path, status)) continue;
    devices.push_back(status);
    if (S_ISBLK(status.st_mode)) given.emplace(status.st_rdev, path);
  }
  if (devices.empty()) return true;
  // Whatever holds the whole disk reaches each of its partitions.
  std::map<dev_t, std::string> disks;
  addWholeDisks(devices, disks);
  const std::vector<MountInfoEntry> mounts = given.empty() ? std::vector<MountInfoEntry>() : readMounts();
  const std::function<std::string(dev_t)> where = [&](dev_t fileSystem) {
    std::string mountPoint = mountPointIn(mounts, fileSystem);
    if (mountPoint.empty()) {
      auto path = given.find(fileSystem);
      mountPoint = path != given.end() ? path->second : deviceNumber(fileSystem);
    }
    return mountPoint;
  };
  // errno says why: stopped, or the loop devices could not be asked.
  if (!findKernelHolders(devices, disks, where, stopped, openers)) return false;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(getpid());
  MappedFiles mapped;
  std::string buffer;
  while (const struct dirent* process = readdir(processes)) {
    const std::string id = process->d_name;
    if (id.find_first_not_of("0123456789") != std::string::npos || id == self) continue;
    Hold hold;
    findHeld(id, devices, hold);
    if (!hold.found) findMapped(id, devices, mapped, buffer, hold);
    if (!hold.found) continue;
    const pid_t number = static_cast<pid_t>(std::stol(id));
    openers.push_back({number, commandName("/proc/" + id),
                       hold.fileSystem != 0 ? where(hold.fileSystem) : std::string(), hold.kind});
    openers.back().disk = diskNamed(disks, hold.device);
    openers.back().ownAsker = isOwnAsker(number);
  }
  closedir(processes);
  if (stop()) return false;
  // A mount in another mount namespace holds a device with no descriptor
  // of it anywhere; the process walk found none.
  std::map<dev_t, DeviceOpener> elsewhere;
  if (!given.empty() && findMountsElsewhere(elsewhere)) {
    for (const struct stat& device : devices) {
      if (!S_ISBLK(device.st_mode)) continue;
      const auto found = elsewhere.find(device.st_rdev);
      if (found == elsewhere.end()) continue;
      openers.push_back(found->second);
      openers.back().disk = diskNamed(disks, device.st_rdev);
    }
  }
  return true;
}

bool LinuxRawDevices::findOverlappingPartitions(const std::string& path,
                                                std::vector<OverlappingPartition>& partitions) {
  partitions.clear();
  struct stat device;
  if (!describe(path, device)) return false;
  if (!S_ISBLK(device.st_mode)) return true;
  const std::string entry = FSysfsRoot + "/dev/block/" + deviceNumber(device.st_rdev);
  if (access(entry.c_str(), F_OK) != 0) return false;
  if (access((entry + "/partition").c_str(), F_OK) != 0) return true;
  uint64_t start = 0, size = 0;
  if (!readSectors(entry + "/start", start) || !readSectors(entry + "/size", size)) {
    errno = EIO;
    return false;
  }
  const std::vector<MountInfoEntry> mounts = readMounts();
  // A partition's folder lies in its disk's, beside the other partitions.
  for (const std::string& name : folderNames(entry + "/..")) {
    const std::string sibling = entry + "/../" + name;
    if (access((sibling + "/partition").c_str(), F_OK) != 0) continue;
    dev_t number = 0;
    uint64_t otherStart = 0, otherSize = 0;
    if (!readDeviceNumber(sibling + "/dev", number) || !readSectors(sibling + "/start", otherStart) ||
        !readSectors(sibling + "/size", otherSize)) {
      errno = EIO;
      return false;
    }
    if (number == device.st_rdev || !rangesOverlap(start, size, otherStart, otherSize)) continue;
    partitions.push_back({printable(name.data(), name.size()), FDeviceFolder + "/" + name,
                          mountPointIn(mounts, number)});
  }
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
