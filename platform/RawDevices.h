#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// A process that has a device open or mapped, or a device the kernel made
// over it (a loop device, device-mapper, md, bcache), which holds it with
// no process behind it.
struct DeviceOpener {
  // 0 for a device of the kernel's.
  int32_t processID = 0;
  // The process's command name as the system shows it, or the kernel's
  // name of the device ("loop3", "dm-0"), with anything but printable ASCII
  // replaced by '?': the process chose it.
  std::string name;
};

// Opening devices for raw whole-block transfers, and the checks the engine
// makes before it writes to one.
class RawDevices {
 public:
  virtual ~RawDevices() = default;

  // Opens the device with read-ahead and caching off; -1 (errno set) on
  // failure. Transfers through it use aligned buffers and whole blocks.
  virtual int open(const std::string& path, bool write) = 0;
  virtual void close(int descriptor) = 0;
  // The size in bytes of an open device and the sequence number the system
  // gave its disk (0 when the system numbers no disks). False, errno set,
  // when they cannot be read.
  virtual bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) = 0;
  // Claims the device for this program until the descriptor returned is
  // closed: meanwhile nothing can be mounted from it (or, for a disk, from
  // its partitions) and no other program can claim it. -1, errno set
  // (EBUSY while something is mounted from it or holds it so), otherwise.
  virtual int claim(const std::string& path) = 0;
  // What holds one of the devices now, each once: the other processes that
  // have it open or mapped, known by the device a descriptor or a mapping
  // leads to, never by the name it was opened under, and the kernel's own
  // devices made over it. Whatever holds the whole disk of a partition
  // holds the partition too. False (errno set) when the processes cannot be
  // listed.
  virtual bool findOpeners(const std::vector<std::string>& paths,
                           std::vector<DeviceOpener>& openers) = 0;
  // Has the system read the partition table of a disk again, after a write
  // may have changed it. True for what is not a disk; false (errno set)
  // when the system refuses.
  virtual bool rereadPartitionTable(const std::string& path) = 0;
};

// O_DIRECT with random-access advice; where O_DIRECT is refused (some file
// systems holding test images), buffered I/O with the cache dropped, and a
// warning. A claim is an O_EXCL open, which the kernel refuses while a
// device or a partition of it is mounted or claimed; it does not see plain
// openers, which are found as fuser finds them, through the descriptor links
// and the mappings of every process under /proc: a block device by its
// device number, any other file (a stand-in for one) by its file identity,
// each as the kernel holds it, never asking a file system's server. Nor
// does it see a loop device set up over the device: the kernel's own
// holders are read from sysfs.
class LinuxRawDevices : public RawDevices {
 public:
  // The kernel's device tree is read under sysfsRoot (a fixture tree in
  // tests).
  explicit LinuxRawDevices(const std::string& sysfsRoot = "/sys");

  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) override;
  int claim(const std::string& path) override;
  bool findOpeners(const std::vector<std::string>& paths,
                   std::vector<DeviceOpener>& openers) override;
  bool rereadPartitionTable(const std::string& path) override;

 private:
  // Adds the whole disk of each partition among the devices.
  void addWholeDisks(std::vector<struct stat>& devices) const;
  // The loop devices whose backing file is one of the devices, and the
  // devices sysfs lists as holders of one.
  void findKernelHolders(const std::vector<struct stat>& devices,
                         std::vector<DeviceOpener>& holders) const;

  std::string FSysfsRoot;
};

}  // namespace Platform
