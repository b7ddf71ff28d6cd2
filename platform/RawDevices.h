#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Platform {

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
  // Whether the system would let this program claim the device for itself
  // now: nothing mounted from it (or, for a disk, from its partitions) and no
  // other program holding it so. False, errno set, otherwise.
  virtual bool isFree(const std::string& path) = 0;
  // Has the system read the partition table of a disk again, after a write
  // may have changed it. True for what is not a disk; false (errno set)
  // when the system refuses.
  virtual bool rereadPartitionTable(const std::string& path) = 0;
};

// O_DIRECT with random-access advice; where O_DIRECT is refused (some file
// systems holding test images), buffered I/O with the cache dropped, and a
// warning. The exclusive probe is an O_EXCL open, which the kernel refuses
// while a device or a partition of it is mounted or claimed.
class LinuxRawDevices : public RawDevices {
 public:
  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) override;
  bool isFree(const std::string& path) override;
  bool rereadPartitionTable(const std::string& path) override;
};

// Opens the regular files that stand in for device nodes in tests, plainly,
// and records what it is asked.
class RecordingRawDevices : public RawDevices {
 public:
  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence) override;
  bool isFree(const std::string& path) override;
  bool rereadPartitionTable(const std::string& path) override;

  // "open <path> ro", "open <path> rw", "close <path>" and "reread <path>",
  // in call order.
  const std::vector<std::string>& getCalls() const { return FCalls; }
  // The next open of the path fails with this errno value.
  void setOpenError(const std::string& path, int error) { FOpenErrors[path] = error; }
  // The probe reports the path as held (EBUSY).
  void setBusy(const std::string& path) { FBusy.insert(path); }
  // The disk sequence number reported for the path (0 unless set).
  void setDiskSequence(const std::string& path, uint64_t diskSequence) {
    FDiskSequences[path] = diskSequence;
  }
  // The descriptors handed out and not yet closed.
  size_t getOpenCount() const { return FOpen.size(); }

 private:
  std::vector<std::string> FCalls;
  std::map<std::string, int> FOpenErrors;
  std::set<std::string> FBusy;
  std::map<std::string, uint64_t> FDiskSequences;
  std::map<int, std::string> FOpen;
};

}  // namespace Platform
