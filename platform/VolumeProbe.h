#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <vector>

#include "ChildQuestions.h"
#include "DeviceEnums.h"
#include "MacMountPoint.h"
#include "RawDevices.h"

namespace Platform {

class MountNamespaceWatcher;

// What a volume's own signature tells about it; a text it does not tell
// stays empty. Only a volume that was read (unknown cuKnown) and told no
// type and no partition table holds nothing.
struct VolumeIdentity {
  VolumeIdentity() = default;
  // A file system's.
  VolumeIdentity(std::string fileSystem, std::string volumeLabel, std::string volumeUUID = std::string())
      : type(std::move(fileSystem)), label(std::move(volumeLabel)), uuid(std::move(volumeUUID)) {}

  std::string type;   // "ext4", "vfat", "swap"
  // As stored on the volume: any bytes, in whatever encoding its maker chose.
  std::string label;
  std::string uuid;
  // The partition table a whole disk begins with ("dos", "gpt"), which the
  // system need not list partitions for; "" when none.
  std::string partitionTable;
  // Why what the volume holds is not known: it was not read, or what was
  // read names nothing to rely on. Whether it holds anything is not known
  // then, which is not to hold nothing.
  Devices::EContentsUnknown unknown = Devices::cuKnown;
  // For cuUnreadable, the errno of what failed.
  int32_t error = 0;
};

// A volume to read the signature of: its node and the block device's number
// the node must have.
struct VolumeQuestion {
  std::string path;
  dev_t device;
};

// A mounted file system to ask the figures of: where it is mounted, the
// kernel's number of that mount and the block device it is mounted from,
// which the folder must still lead to (readFigures).
struct FiguresQuestion {
  std::string mountPath;
  uint32_t mountId = 0;
  dev_t device = 0;
};

// Reads which file system a volume holds from the volume itself, whether it
// is mounted or not, the figures of the file systems mounted from the
// volumes, and whether the system swaps to them; nothing is ever written.
class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;

  // Begins reading the signatures of these volumes, and the figures of
  // these mounted file systems, where reading may wait on the device or
  // the file system (off the calling thread); probe and figures then answer
  // for them from what they told. Each question replaces the ones before.
  // The default reads nothing ahead: probe reads when asked.
  virtual void ask(const std::vector<VolumeQuestion>&, const std::vector<FiguresQuestion>& = {}) {}
  // Takes in what the volumes asked have told, waiting at most milliseconds
  // (negative: until each has answered or run out of its time). True once
  // every one has.
  virtual bool collect(int) { return true; }

  // The identity of what is stored on the node at path, which must be the
  // block device with the number device (the node the device registry
  // found). True when it holds a file system; false otherwise, with what
  // identity tells: a partition table, nothing at all, or why what it holds
  // is not known (a node that is anything else, cannot be read or did not
  // tell in time).
  virtual bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) = 0;
  // The figures of a file system asked (ask), as it told them, or why they
  // are not known (not asked: Devices::fuNotRead, the default).
  virtual void figures(const FiguresQuestion& fileSystem, Devices::OSX::FileSystemFigures& figures);
  // Whether the system swaps to the block device with that number, or to a
  // file on the file system it holds, as of the last look (ask), else now.
  virtual bool isSwapInUse(dev_t device) = 0;
  // Whether isSwapInUse knows every swap area in use: false when the swap
  // areas could not be read, or one lies where the mount table does not
  // tell on which device (a file on a file system it does not list). Any
  // device may then be one the system swaps to.
  virtual bool areSwapAreasPlaced() { return true; }
  // The block devices mounted in another mount namespace than this
  // program's and not in its own, by number, each with a process of that
  // namespace (findMountsElsewhere), as far as they are known now; none
  // when that cannot be told.
  virtual std::map<dev_t, DeviceOpener> mountedElsewhere() = 0;
  // Counts the changes of what mountedElsewhere answers: a caller that
  // keeps it can tell whether its answer is out of date.
  virtual uint64_t getMountedElsewhereVersion() { return 0; }
};

// Reads the signature with libblkid over a read-only descriptor, and a
// mounted file system's figures with statvfs through its folder
// (readFigures). The node
// is opened without following a link in its last component and used only
// when it is a block device with the expected number, so a path that was
// swapped for something else is never read. The signatures are read by a
// child process (ChildQuestions, through deviceAskingProgram), all at
// once, with the figures, within one time: a disk or a file system that
// does not answer holds the child, never the caller nor the others, and is
// listed without what it holds (or its figures), and named in the log;
// while the child given up on still waits for it, a later look does not
// ask it again. probe and figures answer only for what was asked (ask). The mounts of the other mount namespaces are kept by
// a watcher of its own (MountNamespaceWatcher) from its construction on:
// mountedElsewhere answers at once with what the watcher has found by
// then, however long the other namespaces' tables.
class LinuxVolumeProbe : public VolumeProbe {
 public:
  // The swap areas in use are read from swapsPath, the processes, their
  // mount namespaces and this one's mount table under procRoot.
  explicit LinuxVolumeProbe(const std::string& swapsPath = "/proc/swaps",
                            const std::string& procRoot = "/proc");
  ~LinuxVolumeProbe() override;

  // How long a volume has to tell what it holds; five seconds unless set:
  // a busy machine reads a signature that answers in that time.
  void setAnswerTime(int milliseconds) { FAnswerTime = milliseconds; }
  // The program that asks the volumes; the program's own
  // (deviceAskingProgram) unless set.
  void setAskingProgram(std::shared_ptr<const AskingProgramFile> program) { FProgram = std::move(program); }

  void ask(const std::vector<VolumeQuestion>& volumes,
           const std::vector<FiguresQuestion>& fileSystems = {}) override;
  bool collect(int milliseconds) override;
  bool probe(const std::string& path, dev_t device, VolumeIdentity& identity) override;
  void figures(const FiguresQuestion& fileSystem, Devices::OSX::FileSystemFigures& figures) override;
  bool isSwapInUse(dev_t device) override;
  bool areSwapAreasPlaced() override;
  std::map<dev_t, DeviceOpener> mountedElsewhere() override;
  uint64_t getMountedElsewhereVersion() override;

  // Reads the signature at once, on the calling thread (a whole disk's
  // partition table too); false as probe.
  static bool read(const std::string& path, dev_t device, VolumeIdentity& identity);
  // The asking program's answer to a question of the kind "volume" (a
  // node and its device number), which ask puts.
  static std::string answer(const std::vector<std::string>& words);

 private:
  std::string FSwapsPath;
  std::string FMountInfoPath;
  void readSwapAreas();
  // The swap areas as read for the current look (isSwapInUse).
  std::vector<dev_t> FSwapDevices;
  bool FSwapsPlaced = false;
  bool FSwapsUnplacedSaid = false;
  bool FSwapsRead = false;
  std::unique_ptr<MountNamespaceWatcher> FWatcher;
  int FAnswerTime = 5000;
  std::shared_ptr<const AskingProgramFile> FProgram;
  std::vector<VolumeQuestion> FAsked;
  // Asked after the volumes, in the same look.
  std::vector<FiguresQuestion> FAskedFigures;
  std::unique_ptr<ChildQuestions> FAnswers;
  // Whether the volumes that did not answer have been named in the log.
  bool FToldStalled = false;
  std::shared_ptr<WaitingAskers> FWaiting = std::make_shared<WaitingAskers>();
};

}  // namespace Platform
