#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Platform {

// A process that has a device open.
struct DeviceOpener {
  int32_t processID = 0;
  // Its command name as the system shows it, with anything but printable
  // ASCII replaced by '?': the process chose it.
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
  // The other processes that have one of the devices open now, each once,
  // known by the device a descriptor leads to, never by the name it was
  // opened under. False (errno set) when the processes cannot be listed.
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
// of every process under /proc: a block device by its device number, any
// other file (a stand-in for one) by its file identity, each as the kernel
// holds it, never asking a file system's server.
class LinuxRawDevices : public RawDevices {
 public:
  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) override;
  int claim(const std::string& path) override;
  bool findOpeners(const std::vector<std::string>& paths,
                   std::vector<DeviceOpener>& openers) override;
  bool rereadPartitionTable(const std::string& path) override;
};

// Opens the regular files that stand in for device nodes in tests, plainly,
// and records what it is asked.
class RecordingRawDevices : public RawDevices {
 public:
  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) override;
  int claim(const std::string& path) override;
  bool findOpeners(const std::vector<std::string>& paths,
                   std::vector<DeviceOpener>& openers) override;
  bool rereadPartitionTable(const std::string& path) override;

  // "open <path> ro", "open <path> rw", "close <path>", "claim <path>",
  // "unclaim <path>" (the claim's descriptor closed) and "reread <path>", in
  // call order.
  const std::vector<std::string>& getCalls() const { return FCalls; }
  // The next open of the path fails with this errno value.
  void setOpenError(const std::string& path, int error) { FOpenErrors[path] = error; }
  // A claim of the path fails with EBUSY.
  void setBusy(const std::string& path) { FBusy.insert(path); }
  // Another process has the path open.
  void addOpener(const std::string& path, const DeviceOpener& opener) {
    FOpeners.push_back({path, opener});
  }
  // The disk sequence number reported for the path (0 unless set).
  void setDiskSequence(const std::string& path, uint64_t diskSequence) {
    FDiskSequences[path] = diskSequence;
  }
  // The descriptors and claims handed out and not yet closed.
  size_t getOpenCount() const { return FOpen.size() + FClaims.size(); }

 private:
  std::vector<std::string> FCalls;
  std::map<std::string, int> FOpenErrors;
  std::set<std::string> FBusy;
  std::vector<std::pair<std::string, DeviceOpener>> FOpeners;
  std::map<std::string, uint64_t> FDiskSequences;
  std::map<int, std::string> FOpen;
  std::map<int, std::string> FClaims;
};

}  // namespace Platform
