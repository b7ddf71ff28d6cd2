#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildQuestions.h"
#include "MountInfo.h"

namespace Platform {

// How a process holds a device or a file on it.
enum EHoldKind : int32_t {
  hkOpen = 0,           // a descriptor of it is open
  hkMapped = 1,         // it is mapped into the process's memory
  hkWorkingFolder = 2,  // it is the process's working folder
  hkRootFolder = 3,     // it is the process's root folder
  // A file system of it is mounted in the process's mount namespace, which
  // is not this program's: the mount holds it, whatever the process does.
  hkMountedElsewhere = 4,
  // A device of the kernel's that did not tell in time what it is made of
  // (a loop device whose backing's file system did not answer): it may be
  // made of the device, and so counts, but is not known to hold it.
  hkUnanswered = 5,
};

// A process that has a device open or mapped (or a file on it), or a device
// the kernel made over it (a loop device, device-mapper, md, bcache), which
// holds it with no process behind it.
struct DeviceOpener {
  DeviceOpener() = default;
  DeviceOpener(int32_t process, const std::string& processName,
               const std::string& fileMountPoint = std::string(), EHoldKind holdKind = hkOpen)
      : processID(process), name(processName), mountPoint(fileMountPoint), kind(holdKind) {}

  // 0 for a device of the kernel's.
  int32_t processID = 0;
  // The process's command name as the system shows it, or the kernel's
  // name of the device ("loop3", "dm-0"), with anything but printable ASCII
  // replaced by '?': the process chose it.
  std::string name;
  // For one that holds a file, a working folder, a root or a mapping on a
  // file system mounted from one of the devices, not the device itself:
  // where that file system is mounted (the first mount of it in the mount
  // table; the device's path when the table shows it nowhere). "" for one
  // that holds the device.
  std::string mountPoint;
  // How a process holds it; hkOpen for a device of the kernel's, or
  // hkUnanswered for one that did not tell in time what it is made of.
  EHoldKind kind = hkOpen;
  // When it holds the whole disk of a partition looked for, not the
  // partition itself: the disk's kernel name ("sdb"), with anything but
  // printable ASCII replaced by '?'; "" otherwise.
  std::string disk;
  // The process is an asking program of this program's own (isOwnAsker),
  // known by its number, never by its name: it holds what it was asked
  // about (the device, a file system of it) while it waits for the answer,
  // which has not come. No other program holds it through that process.
  bool ownAsker = false;
};

// Another partition of a partition's disk whose blocks overlap some of its
// own: the kernel accepts partition tables whose entries overlap, and then
// two nodes reach the same blocks.
struct OverlappingPartition {
  // The kernel's name ("sdb2"), with anything but printable ASCII replaced
  // by '?'.
  std::string name;
  // Its node.
  std::string path;
  // Where a file system of it is mounted (the first mount in the mount
  // table), "" when none is.
  std::string mountPoint;
};

// A node whose medium is asked for (RawDevices::askMedia), and the number
// of the block device it must be, as listed (0 when it was listed with
// none: then nothing is).
struct MediumNode {
  std::string path;
  dev_t number = 0;
};

// What a node answers now when it is opened for reading, as open and
// getIdentity answer (RawDevices::askMedia).
struct MediumAnswer {
  // The node is not the block device with the number asked for (a link, a
  // FIFO or another file put in its place, another device's node):
  // nothing of it was asked, and the rest is 0.
  bool notTheDevice = false;
  // The errno of an open that failed, else 0.
  int32_t openError = 0;
  // The errno of getIdentity when it failed, else 0.
  int32_t identityError = 0;
  uint64_t bytes = 0;
  uint64_t diskSequence = 0;
  uint64_t start = 0;

  // As the asking program sends it, and back: false for bytes that are
  // not one.
  std::string encode() const;
  static bool decode(const std::string& bytes, MediumAnswer& answer);
};

// The key of a question about what the node at path answers: a node that
// an earlier look still waits on is not asked again.
uint64_t mediumQuestionKey(const std::string& path);

// Opening devices for raw whole-block transfers, and the checks the engine
// makes before it writes to one.
class RawDevices {
 public:
  virtual ~RawDevices() = default;

  // Opens the device with read-ahead and caching off; -1 (errno set) on
  // failure, EROFS for writing to a device the system has set read-only.
  // Transfers through it use aligned buffers and whole blocks.
  virtual int open(const std::string& path, bool write) = 0;
  virtual void close(int descriptor) = 0;
  // The size in bytes of an open device, the sequence number the system
  // gave its disk (0 when the system numbers no disks) and, for a
  // partition, where it starts on that disk in bytes (0 for anything
  // else): a partition table written anew may move a partition and keep
  // its size and its disk's number. False, errno set, when they cannot be
  // read.
  virtual bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence,
                           uint64_t& start) = 0;
  // Claims the device for this program until the descriptor returned is
  // closed: meanwhile nothing can be mounted from it (or, for a disk, from
  // its partitions) and no other program can claim it. -1, errno set
  // (EBUSY while something is mounted from it or holds it so), otherwise.
  virtual int claim(const std::string& path) = 0;
  // What holds one of the devices now, each once: the other processes that
  // have it open or mapped, known by the device a descriptor or a mapping
  // leads to, never by the name it was opened under, and the kernel's own
  // devices made over it. Whatever holds the whole disk of a partition
  // holds the partition too, and names the disk. A process (or loop
  // device) that holds a file on a file system mounted from one of the
  // devices, or has its working or root folder there, holds that device
  // too, and keeps the file system from coming off; so does a mount of one
  // in another mount namespace (findMountsElsewhere), named by a process of
  // that namespace. An asking program of this program's own that holds one
  // of them counts too, told apart (DeviceOpener::ownAsker): what it waits
  // on keeps the device as busy as any other holder. False (errno set)
  // when the processes cannot be listed, with EPERM when the loop devices
  // cannot be asked what backs them (no asking program may run), and with
  // ECANCELED when stopped (when given), asked while the look waits and
  // between its parts, said to stop: what was found by then is not all
  // there is.
  virtual bool findOpeners(const std::vector<std::string>& paths, std::vector<DeviceOpener>& openers,
                           const std::function<bool()>& stopped) = 0;
  // The other partitions of a partition's disk whose blocks overlap some of
  // its own, as the kernel lists them now; none for a whole disk or what is
  // not a block device. False (errno set) when the kernel's lists cannot be
  // read.
  virtual bool findOverlappingPartitions(const std::string& path,
                                         std::vector<OverlappingPartition>& partitions) = 0;
  // Has the system read the partition table of a disk again, after a write
  // may have changed it. True for what is not a disk; false (errno set)
  // when the system refuses.
  virtual bool rereadPartitionTable(const std::string& path) = 0;
  // Asks, off the calling thread, what each node answers now when it is
  // opened for reading, as open and getIdentity would (a MediumAnswer for
  // each, in order), each within milliseconds: an open may wait on the
  // hardware (a drive checking its medium), and a node whose disk does not
  // answer holds whoever opens it. A node that is not the block device of
  // its number is neither followed nor waited on, nor asked anything: it
  // answers so. The askers given up on are kept in waiting, and a node one
  // of them still waits for is not asked.
  virtual std::unique_ptr<ChildQuestions> askMedia(const std::vector<MediumNode>& nodes, int milliseconds,
                                                   std::shared_ptr<WaitingAskers> waiting) = 0;
};

// O_DIRECT with random-access advice; where O_DIRECT is refused (some file
// systems holding test images), buffered I/O with the cache dropped, and a
// warning. A claim is an O_EXCL open, which the kernel refuses while a
// device or a partition of it is mounted or claimed; it does not see plain
// openers, which are found as fuser finds them, through the descriptor
// links, the working and root folders and the mappings of every process
// under /proc: a block device by its device number (and a file on a file
// system mounted from it by the file's), any other file (a stand-in for
// one) by its file identity, each as the kernel holds it, never asking a
// file system's server. Nor does it see a loop device set up over the
// device: the kernel's own holders are read from sysfs, and each loop
// device is asked for the numbers of what backs it, which the kernel finds
// through the backing's file system, asking its server: a child process
// asks them all at once, and the look waits for its answers only so long,
// and no longer once it is told to stop.
// One whose server does not answer stalls its question alone: the look
// names it, and until it has answered the asker it stalled (also one that
// a look told to stop let go), later looks count that loop device as
// holding without asking it again.
class LinuxRawDevices : public RawDevices {
 public:
  // The device number of a block-device node; false for anything else.
  typedef std::function<bool(const std::string& path, dev_t& number)> NodeNumberFunction;

  // The kernel's device tree is read under sysfsRoot, the nodes of the
  // devices it names in deviceFolder, the mount table from mountInfoPath,
  // and a path's device number through nodeNumber (by default, the node's
  // own): fixtures in tests.
  explicit LinuxRawDevices(const std::string& sysfsRoot = "/sys",
                           const std::string& deviceFolder = "/dev",
                           const std::string& mountInfoPath = "/proc/self/mountinfo",
                           NodeNumberFunction nodeNumber = NodeNumberFunction());

  // Reaps, without waiting, what asked the loop devices for an earlier
  // look and has ended since.
  ~LinuxRawDevices() override;

  // How long a child that asks the loop devices what backs them has for
  // its answers: the one it was asking when that time ran out holds every
  // device, and those after it are asked by the next child, which has that
  // time again. Five seconds unless set: a busy machine answers for a loop
  // device whose backing's server does in that time.
  void setLoopAnswerTime(int milliseconds);

  int open(const std::string& path, bool write) override;
  void close(int descriptor) override;
  bool getIdentity(int descriptor, uint64_t& size, uint64_t& diskSequence,
                   uint64_t& start) override;
  int claim(const std::string& path) override;
  bool findOpeners(const std::vector<std::string>& paths, std::vector<DeviceOpener>& openers,
                   const std::function<bool()>& stopped) override;
  bool findOverlappingPartitions(const std::string& path,
                                 std::vector<OverlappingPartition>& partitions) override;
  bool rereadPartitionTable(const std::string& path) override;
  std::unique_ptr<ChildQuestions> askMedia(const std::vector<MediumNode>& nodes, int milliseconds,
                                           std::shared_ptr<WaitingAskers> waiting) override;

  // The asking program's answers to the questions of the kinds "loop" (a
  // loop device's node and its number: what backs it) and "medium" (a node,
  // its number and the sysfs root: its MediumAnswer), which the looks put.
  static std::string answerLoop(const std::vector<std::string>& words);
  static std::string answerMedium(const std::vector<std::string>& words);

 private:
  // What the path is, as stat gives it, with the device number nodeNumber
  // gives when there is one.
  bool describe(const std::string& path, struct stat& status) const;
  // Adds the whole disk of each partition among the devices, and its
  // kernel name to disks under its number.
  void addWholeDisks(std::vector<struct stat>& devices,
                     std::map<dev_t, std::string>& disks) const;
  // The loop devices made over one of the block devices, or over a file on
  // a file system mounted from one, and the devices sysfs lists as holders
  // of one. A loop device whose backing cannot be told holds them all.
  // disks names the whole disks added for partitions; mountPointOf names
  // where the file system of a device is mounted. False (errno set as
  // askLoops sets it) when stopped said to stop while the loop devices were
  // asked, or they could not be asked.
  bool findKernelHolders(const std::vector<struct stat>& devices,
                         const std::map<dev_t, std::string>& disks,
                         const std::function<std::string(dev_t)>& mountPointOf,
                         const std::function<bool()>& stopped, std::vector<DeviceOpener>& holders);
  // The mount table, for naming where a file system is mounted; empty when
  // it cannot be read.
  std::vector<MountInfoEntry> readMounts() const;

  std::string FSysfsRoot;
  std::string FDeviceFolder;
  std::string FMountInfoPath;
  NodeNumberFunction FNodeNumber;
  int FLoopAnswerTime = 5000;
  // The children that asked the loop devices for an earlier look and had
  // not ended when it was over, each with the numbers of the loop devices
  // it had not answered for then: one may wait for a file system server
  // past any signal, and a loop device it waits for is not asked again
  // until it answers. Reaped by a later look.
  std::shared_ptr<WaitingAskers> FLoopAskers = std::make_shared<WaitingAskers>();
};

}  // namespace Platform
