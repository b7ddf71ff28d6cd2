#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MountInfo.h"
#include "RawDevices.h"
#include "ResultCode.h"

namespace Utils {
class Process;
}

namespace Platform {

// Where the file systems that DiskTool::mount did not bring back were
// mounted, and how those it brought back differ from how they were.
struct MountedAgain {
  // The folders those were mounted on that are not mounted again, each
  // as the mount table showed it: "/media/user/DATA".
  std::vector<std::string> notMountedOn;
  // One came back with fewer options than it had: the tool refused its
  // own, or it could not be given back its propagation (a slave of another
  // mount's group, or when its mount point no longer leads to it).
  bool fewerOptions = false;
  // Where those are mounted that shared what is mounted in them with
  // another mount of the file system (a peer group), and came back without
  // it: "/mnt/p2".
  std::vector<std::string> withoutPeers;
};

// The disk tool's verbs that the operation engine needs around raw writes.
// Devices are named by their raw device paths. Used by one thread at a time.
class DiskTool {
 public:
  virtual ~DiskTool() = default;

  // Takes every file system mounted from the device off its mount point and
  // remembers each, with the folder it covered, for mount. Each goes off
  // exactly as it was checked: reached at its mount point without following
  // a link, and the kernel's mount there the one the table listed. False
  // (errno EBUSY) when another file system is mounted over one of the
  // device's, one is mounted through a helper program, which nothing may
  // take off in its place, or one is no longer what its mount point leads
  // to: then nothing more is taken off (what already came off is still
  // remembered). A volume that stays mounted otherwise is for isMounted to
  // tell.
  //
  // The unmount itself names the mount point within the folder that holds
  // it, and from a user namespace made before the mounts a user may rename
  // mount points of this namespace (the kernel refuses that only in the
  // caller's own): between the check and the unmount, any mount whose
  // folder lies in a folder that user can write can be put under the
  // volume's name and come off in its place. The volume then stays mounted
  // and the write is refused as busy; nothing is lost, and that user could
  // take that mount off anyway, by removing its folder.
  virtual bool unmount(const std::string& devicePath) = 0;
  // Where the last unmount that refused found another file system mounted
  // over one of the device's, over its folder or a folder on the way to it
  // (which it would have taken off in the device's place, or walked into):
  // that mount point of the device's ("/media/user/DATA"); "" when it
  // refused for another reason, or took everything off.
  virtual std::string getCoveredMountPoint() const { return std::string(); }
  // Mounts again the file systems that unmount took off this device, each
  // on the very folder it covered, and forgets them; nothing else is
  // mounted. A mount point that now leads through a link or to another
  // folder is not mounted on; what happens to the names after that look
  // does not move the mount. One that shared with other mounts of its
  // file system joins them again where one of them is back or stayed.
  // False when one of them is not mounted again; reason then says why, in
  // the words of the tool (Utils::markControls marks what a terminal would
  // obey) or, for one this program would not mount, in its own, and back
  // names the folder each was to go back on. back tells how those that
  // came back differ from before.
  virtual bool mount(const std::string& devicePath, std::string& reason, MountedAgain& back) = 0;
  // Where the file systems that unmount took off this device were mounted,
  // while mount would still bring them back; none when it would mount
  // nothing.
  virtual std::vector<std::string> takenOff(const std::string& devicePath) const = 0;
  // Forgets what unmount took off this device: it stays off, and mount no
  // longer brings it back.
  virtual void keepOff(const std::string& devicePath) = 0;
  // Whether a file system is mounted from the device now, by a fresh read of
  // the mount table; true when the table cannot be read.
  virtual bool isMounted(const std::string& devicePath) = 0;
  // Whether a file system the kernel holds writable is mounted from the
  // device now, by a fresh read of the mount table, so what is stored on the
  // device may change at any moment; true when the table cannot be read.
  virtual bool isMountedReadWrite(const std::string& devicePath) = 0;
  // Which of the devices are mounted in another mount namespace and in
  // none of this program's, by one fresh look at every namespace
  // (findMountsElsewhere), each with a process of that namespace. The look
  // takes as long as the tables are: not for the window's thread, which
  // takes what the device list last saw instead.
  virtual std::map<std::string, DeviceOpener> findMountedElsewhere(
      const std::vector<std::string>& devicePaths) = 0;
  // Whether a file system the kernel holds writable is mounted from the
  // device in the mount namespace of holder, a process found to mount it
  // there, by a fresh look at that namespace's table, not this one's: what
  // is stored on the device may change at any moment, though this
  // program's table shows it nowhere. True when that table no longer tells.
  virtual bool isMountedReadWriteElsewhere(const std::string& devicePath,
                                           const DeviceOpener& holder) = 0;
  // Starts erasing a volume: the tool makes a new, empty file system of the
  // format ("MS-DOS" or "HFS+") on it, named name ("" for none). What is
  // mounted from the volume is taken off first. On resOK tool holds the
  // running tool, for the caller to poll, drain, wait for and judge by its
  // exit code; the file system that was mounted is gone, so mount no longer
  // brings it back, and the new one is left unmounted. Otherwise tool is
  // empty, nothing was started and a log line says why: resNotSupported
  // when this system has no tool for the format, resBusy when the volume
  // stays mounted or unmount refuses it, resInternalError when the tool
  // cannot be started.
  virtual EResultCode eraseVolume(const std::string& format, const std::string& name,
                                  const std::string& devicePath,
                                  std::unique_ptr<Utils::Process>& tool) = 0;
  // Whether eraseVolume can make the format on this system at all, asked
  // before anything is unmounted for it.
  virtual bool canErase(const std::string& format) const = 0;
};

// Runs the system's mount and mkfs.vfat programs (argument vectors, no
// shell), takes mounts off and sets their propagation itself, and reads the
// kernel's mount table. The paths, how a node's device number is read and
// the calls that go to the kernel through open folders are there for tests.
// FAT is made with mkfs.vfat; the system has no tool for HFS+. The
// processes, and through them the other mount namespaces, are those under
// procRoot.
//
// Anyone may mount something whose mount-table source names a device node
// (a FUSE file system's fsname, tmpfs), so a line belongs to a device only
// by the device number the kernel gives it. What is mounted through a helper
// program (FUSE, or a type with a mount.<type> program in one of the helper
// folders, which the mount program would run) is never taken off or mounted
// back. A file system goes back with its kernel type and the options the
// kernel showed for it: the per-mount flags and the file system's own
// options, less those that cannot safely go back (see passesBack in the
// source); when the mount program refuses those, with the generic flags
// only, and mount says so. It goes back onto the folder it covered, which
// the mount program is given as a descriptor, never by its name (where the
// program's words name that descriptor, reason names the folder), and then
// gets the propagation it had (shared, private, unbindable); one that was
// shared joins the peer group of a mount of the device that was in its
// group before (one that stayed, or came back before it), through the
// roots of the two mounts.
class LinuxDiskTool : public DiskTool {
 public:
  // The device number of a block-device node; false for anything else.
  typedef std::function<bool(const std::string& path, dev_t& number)> NodeNumberFunction;
  // What is asked of the kernel through open folders (opened with O_PATH).
  // One left empty is the system's own.
  struct MountCalls {
    // The kernel's number of the mount whose root the folder is; false when
    // it is no mount's root.
    std::function<bool(int folder, unsigned& mountId)> mountRootId;
    // Takes off the mount on top at name in the folder, following no link
    // there; false (errno set) when it stays.
    std::function<bool(int folder, const std::string& name)> unmountAt;
    // Gives the mount whose root the folder is the propagation (MS_SHARED,
    // MS_PRIVATE or MS_UNBINDABLE); false (errno set) when it cannot.
    std::function<bool(int root, unsigned long propagation)> propagate;
    // Makes the private mount whose root the folder to is a peer of the
    // shared mount whose root the folder from is, a mount of the same file
    // system; false (errno set) when it cannot.
    std::function<bool(int from, int to)> joinPeers;
  };
  static MountCalls systemMountCalls();

  explicit LinuxDiskTool(const std::string& mountInfoPath = "/proc/self/mountinfo",
                         const std::string& mountProgram = "/bin/mount",
                         const std::string& mkfsFatProgram = "/sbin/mkfs.vfat",
                         NodeNumberFunction nodeNumber = NodeNumberFunction(),
                         const MountCalls& mountCalls = MountCalls(),
                         const std::vector<std::string>& helperFolders = {"/sbin", "/sbin/fs.d",
                                                                          "/sbin/fs"},
                         const std::string& procRoot = "/proc");

  bool unmount(const std::string& devicePath) override;
  std::string getCoveredMountPoint() const override { return FCoveredMountPoint; }
  bool mount(const std::string& devicePath, std::string& reason, MountedAgain& back) override;
  std::vector<std::string> takenOff(const std::string& devicePath) const override;
  void keepOff(const std::string& devicePath) override;
  bool isMounted(const std::string& devicePath) override;
  // A file system is writable unless the kernel holds it read-only (its
  // super options): a mount of it that is read-only by itself does not
  // keep another mount, here or in another namespace, from writing.
  bool isMountedReadWrite(const std::string& devicePath) override;
  std::map<std::string, DeviceOpener> findMountedElsewhere(
      const std::vector<std::string>& devicePaths) override;
  bool isMountedReadWriteElsewhere(const std::string& devicePath, const DeviceOpener& holder) override;
  EResultCode eraseVolume(const std::string& format, const std::string& name,
                          const std::string& devicePath,
                          std::unique_ptr<Utils::Process>& tool) override;
  bool canErase(const std::string& format) const override;

  // The entries mounted from the device: those whose device number is the
  // node's, none for what is not a block device. False when the table
  // cannot be read.
  bool findMounts(const std::string& devicePath, std::vector<MountInfoEntry>& found) const;

 private:
  // A mount that unmount took off, and the device and inode number of the
  // folder it covered (folderKnown false when that could not be read).
  struct Unmounted {
    MountInfoEntry mount;
    bool folderKnown = false;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
  };

  // The program's exit status; -1 (errno set) when it could not be run.
  // message is the first line it wrote to its standard error that holds
  // words (Utils::holdsWords), or else what its status was. Where the line
  // names descriptorPath, an argument that stands for an open folder, it
  // names folder, the folder's path, instead (see shownLine in the source).
  int run(const std::string& program, const std::vector<std::string>& args,
          const std::string& descriptorPath, const std::string& folder,
          std::string& message) const;
  // Where a mount stands in a fresh read of the table: gone, on top at its
  // mount point, or covered by another or moved (also when the table cannot
  // be read).
  enum EMountPlace { mpGone, mpTop, mpCovered };
  EMountPlace placeOf(const MountInfoEntry& mount) const;
  // Takes the mount off its mount point, as unmount says: taken, stayed
  // (busy, or no longer there), or refused as not what the mount point
  // leads to. Once taken, unmounted holds it and the folder it covered.
  enum ETakeOff { toTaken, toStayed, toRefused };
  ETakeOff takeOff(const MountInfoEntry& mount, Unmounted& unmounted) const;
  // Why the mount cannot be mounted back as it was; "" when it can, and
  // folder then holds the folder it covered, open, for the caller to close.
  std::string refuseMountingBack(const Unmounted& unmounted, int& folder) const;
  // Whether the mount program would hand the type to a helper program.
  bool isHelperType(const std::string& type) const;
  // Runs the mount program to mount the device onto the open folder, with
  // the mount's type and the options; its exit status and message as run
  // gives them.
  int mountAt(const std::string& devicePath, const MountInfoEntry& mount, int folder,
              const std::string& options, std::string& message) const;
  // The device's mount in a fresh read of the table whose number none of
  // before has; false when there is none.
  bool findNewMount(const std::string& devicePath, const std::vector<MountInfoEntry>& before,
                    MountInfoEntry& found) const;
  // The root of the mount, opened by the path the table shows for it and
  // checked to be that mount's, for the caller to close; -1 when the path
  // leads elsewhere by now.
  int openMountRoot(const MountInfoEntry& mount) const;
  // Gives now, the mount that came back for was, the propagation was had;
  // false when it does not have all of it.
  bool givePropagationBack(const MountInfoEntry& was, const MountInfoEntry& now) const;
  // Makes now, a mount that came back, a peer of member; false when it
  // stays out of member's group.
  bool joinPeers(const MountInfoEntry& member, const MountInfoEntry& now) const;

  std::string FMountInfoPath;
  std::string FMountProgram;
  std::string FMkfsFatProgram;
  NodeNumberFunction FNodeNumber;
  MountCalls FMountCalls;
  std::vector<std::string> FHelperFolders;
  std::string FProcRoot;
  // What unmount took off, by device path, in mount-table order.
  std::map<std::string, std::vector<Unmounted>> FUnmounted;
  std::string FCoveredMountPoint;
};

}  // namespace Platform
