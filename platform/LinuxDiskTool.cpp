#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "Descriptor.h"
#include "DiskTool.h"
#include "Log.h"
#include "MountInfo.h"
#include "MountTree.h"
#include "MountNamespaces.h"
#include "Process.h"
#include "TextConversion.h"

namespace Platform {

using Files::Descriptor;

namespace {

std::vector<std::string> splitOptions(const std::string& list) {
  std::vector<std::string> options;
  std::istringstream stream(list);
  std::string option;
  while (std::getline(stream, option, ',')) options.push_back(option);
  return options;
}

// The per-mount flags the kernel shows on every mount, and the flags of the
// file system that every kernel file system takes. What a volume comes back
// with when the mount program refuses its own options.
std::vector<std::string> genericOptions(const MountInfoEntry& mount) {
  static const std::set<std::string> mountFlags = {"ro",      "rw",       "nosuid",     "nodev",
                                                   "noexec",  "noatime",  "relatime",   "nodiratime",
                                                   "nosymfollow"};
  static const std::set<std::string> superFlags = {"sync", "dirsync", "lazytime"};
  std::vector<std::string> options;
  const auto add = [&options](const std::string& option) {
    if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
  };
  for (const std::string& option : splitOptions(mount.mountOptions)) {
    if (mountFlags.count(option) != 0) add(option);
  }
  bool readOnly = false;
  for (const std::string& option : splitOptions(mount.superOptions)) {
    if (superFlags.count(option) != 0) add(option);
    readOnly = readOnly || option == "ro";
  }
  // A file system the kernel holds read-only goes back read-only.
  if (readOnly) std::replace(options.begin(), options.end(), std::string("rw"), std::string("ro"));
  // The kernel shows neither when access times are always written; the
  // mount program's default would be relatime.
  const bool atime = std::find(options.begin(), options.end(), "noatime") != options.end() ||
                     std::find(options.begin(), options.end(), "relatime") != options.end();
  if (!atime) add("strictatime");
  return options;
}

// Whether one of the file system's own options, as the kernel shows it, can
// go back to the mount program as it stands. Not: a name the mount program
// acts on itself instead of handing it to the kernel (it would set up a
// loop device, change the owner of the mounted root, bind or move mounts,
// run a helper); a value naming a file or device (an external journal or
// log), which may name something else by now; a value holding the kernel's
// octal escapes or a quote, which the mount program would pass on changed;
// and seclabel, which the kernel shows for labelled file systems but
// refuses as an option.
bool passesBack(const std::string& option) {
  static const std::set<std::string> mountProgramOwn = {
      "defaults",   "auto",       "noauto",  "user",     "nouser",  "users",   "nousers",
      "owner",      "noowner",    "group",   "nogroup",  "_netdev", "nofail",  "comment",
      "loop",       "offset",     "sizelimit", "encryption", "helper", "uhelper", "remount",
      "bind",       "rbind",      "move",    "private",  "rprivate", "shared", "rshared",
      "slave",      "rslave",     "unbindable", "runbindable"};
  static const std::set<std::string> namingDevices = {"journal_dev", "journal_path", "logdev",
                                                      "rtdev", "device"};
  const size_t equals = option.find('=');
  const std::string name = option.substr(0, equals);
  if (name.empty() || name == "seclabel" || mountProgramOwn.count(name) != 0 ||
      namingDevices.count(name) != 0)
    return false;
  for (const std::string prefix : {"x-", "X-", "verity."}) {
    if (name.compare(0, prefix.size(), prefix) == 0) return false;
  }
  if (equals != std::string::npos && option.compare(equals + 1, 1, "/") == 0) return false;
  return option.find_first_of("\\\"") == std::string::npos;
}

// The generic options, then the file system's own as the kernel shows them
// (commit=30, errors=remount-ro; uid=1000, umask=077 on FAT) where they pass
// back.
std::string mountBackOptions(const MountInfoEntry& mount, bool ownOptions) {
  std::vector<std::string> options = genericOptions(mount);
  if (ownOptions) {
    for (const std::string& option : splitOptions(mount.superOptions)) {
      if (option == "ro" || option == "rw" || !passesBack(option) ||
          std::find(options.begin(), options.end(), option) != options.end())
        continue;
      options.push_back(option);
    }
  }
  std::string joined;
  for (const std::string& option : options) joined += (joined.empty() ? "" : ",") + option;
  return joined;
}

// The names the kernel gives its own file systems: ext4, vfat, iso9660.
bool isKernelTypeName(const std::string& type) {
  if (type.empty()) return false;
  for (char c : type) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool sameMount(const MountInfoEntry& a, const MountInfoEntry& b) {
  return a.mountId == b.mountId && a.major == b.major && a.minor == b.minor;
}

bool blockNodeNumber(const std::string& path, dev_t& number) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return false;
  number = status.st_rdev;
  return true;
}

// How a mount propagates, as the optional fields of its line show it.
struct Propagation {
  bool shared = false;
  bool slave = false;
  bool unbindable = false;
};

Propagation propagationOf(const MountInfoEntry& mount) {
  Propagation propagation;
  for (const std::string& field : mount.optionalFields) {
    propagation.shared = propagation.shared || field.compare(0, 7, "shared:") == 0;
    propagation.slave = propagation.slave || field.compare(0, 7, "master:") == 0;
    propagation.unbindable = propagation.unbindable || field == "unbindable";
  }
  return propagation;
}

// The peer group a shared mount is in ("shared:5"); "" for one that shares
// nothing.
std::string peerGroupOf(const MountInfoEntry& mount) {
  for (const std::string& field : mount.optionalFields) {
    if (field.compare(0, 7, "shared:") == 0) return field;
  }
  return std::string();
}

// The propagation a call can give a mount; none makes it a slave of the
// group it had as master.
unsigned long propagationType(const Propagation& propagation) {
  if (propagation.unbindable) return MS_UNBINDABLE;
  return propagation.shared ? MS_SHARED : MS_PRIVATE;
}

// A line the tool wrote, as it is shown (Utils::markControls), with the
// folder in place of each mention of the descriptor path it was given for
// it: a path this process made up, which names nothing the user knows.
// Only the path as a whole counts, as the tool writes it: at the line's
// start or after a blank, and before a blank, a colon, a comma, a full
// stop or the line's end; not within a longer path or number. The folder
// is a value among the tool's words: marked on its own, as they are, so
// that it joins them only in whole characters.
std::string shownLine(const std::string& line, const std::string& descriptorPath,
                      const std::string& folder) {
  if (descriptorPath.empty()) return Utils::markControls(line);
  const std::string before = " \t";
  const std::string after = " \t:,.";
  std::string shown;
  size_t copied = 0;
  for (size_t at = line.find(descriptorPath); at != std::string::npos;
       at = line.find(descriptorPath, at)) {
    const size_t end = at + descriptorPath.size();
    if ((at != 0 && before.find(line[at - 1]) == std::string::npos) ||
        (end != line.size() && after.find(line[end]) == std::string::npos)) {
      ++at;
      continue;
    }
    shown += Utils::markControls(line.substr(copied, at - copied)) + Utils::markControls(folder);
    copied = at = end;
  }
  return shown + Utils::markControls(line.substr(copied));
}

bool systemUnmountAt(int folder, const std::string& name) {
  // Through the folder's descriptor: no name above it is looked up again,
  // and a link put in the name's place is not followed.
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  return umount2(path.c_str(), UMOUNT_NOFOLLOW) == 0;
}

bool systemPropagate(int root, unsigned long propagation) {
  struct mount_attr attributes;
  std::memset(&attributes, 0, sizeof(attributes));
  attributes.propagation = propagation;
  return mount_setattr(root, "", AT_EMPTY_PATH, &attributes, sizeof(attributes)) == 0;
}

bool systemJoinPeers(int from, int to) {
  return move_mount(from, "", to, "",
                    MOVE_MOUNT_SET_GROUP | MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) == 0;
}

}  // namespace

LinuxDiskTool::MountCalls LinuxDiskTool::systemMountCalls() {
  MountCalls calls;
  calls.mountRootId = mountRootIdOf;
  calls.unmountAt = systemUnmountAt;
  calls.propagate = systemPropagate;
  calls.joinPeers = systemJoinPeers;
  return calls;
}

LinuxDiskTool::LinuxDiskTool(const std::string& mountInfoPath, const std::string& mountProgram,
                             const std::string& mkfsFatProgram, NodeNumberFunction nodeNumber,
                             const MountCalls& mountCalls,
                             const std::vector<std::string>& helperFolders,
                             const std::string& procRoot)
    : FMountInfoPath(mountInfoPath),
      FMountProgram(mountProgram),
      FMkfsFatProgram(mkfsFatProgram),
      FNodeNumber(nodeNumber ? nodeNumber : blockNodeNumber),
      FMountCalls(mountCalls),
      FHelperFolders(helperFolders),
      FProcRoot(procRoot) {
  const MountCalls system = systemMountCalls();
  if (!FMountCalls.mountRootId) FMountCalls.mountRootId = system.mountRootId;
  if (!FMountCalls.unmountAt) FMountCalls.unmountAt = system.unmountAt;
  if (!FMountCalls.propagate) FMountCalls.propagate = system.propagate;
  if (!FMountCalls.joinPeers) FMountCalls.joinPeers = system.joinPeers;
}

bool LinuxDiskTool::isHelperType(const std::string& type) const {
  // FUSE file systems ("fuse", "fuseblk", "fuse.<what the mounter chose>").
  if (type.compare(0, 4, "fuse") == 0) return true;
  for (const std::string& folder : FHelperFolders) {
    if (access((folder + "/mount." + type).c_str(), F_OK) == 0) return true;
  }
  return false;
}

bool LinuxDiskTool::findMounts(const std::string& devicePath,
                               std::vector<MountInfoEntry>& found) const {
  found.clear();
  std::vector<MountInfoEntry> entries;
  if (!MountInfoTable(FMountInfoPath).readEntries(entries)) return false;
  dev_t number = 0;
  if (!FNodeNumber(devicePath, number)) return true;
  for (const MountInfoEntry& entry : entries) {
    if (makedev(entry.major, entry.minor) == number) found.push_back(entry);
  }
  return true;
}

int LinuxDiskTool::run(const std::string& program, const std::vector<std::string>& args,
                       const std::string& descriptorPath, const std::string& folder,
                       std::string& message) const {
  message.clear();
  // A missing program would only show as a failing child; say so up front.
  if (access(program.c_str(), X_OK) != 0) {
    const int error = errno;
    message = program + ": " + strerror(error);
    errno = error;
    return -1;
  }
  Utils::Process process;
  process.setExecutable(program);
  for (const std::string& arg : args) process.addArg(arg);
  if (!process.start()) {
    const int error = errno;
    message = "could not start " + program;
    errno = error;
    return -1;
  }
  process.wait();
  const int status = process.getExitCode();
  if (status != 0) {
    LOG_GLOBAL(Log::llWarning) << program << " exited with " << status;
    std::string line;
    while (process.readStderrLine(line)) {
      // The program's words, shown as every tool's are: an escape sequence
      // in them would reach the log as it is, and a terminal that shows it.
      const std::string marked = shownLine(line, descriptorPath, folder);
      LOG_GLOBAL(Log::llWarning) << program << ": " << marked;
      // The first line that says something says why; what follows it only
      // points elsewhere (to the kernel's log).
      if (message.empty() && Utils::holdsWords(line)) message = marked;
    }
    if (message.empty()) message = program + " exited with " + std::to_string(status);
  }
  return status;
}

LinuxDiskTool::EMountPlace LinuxDiskTool::placeOf(const MountInfoEntry& mount) const {
  std::vector<MountInfoEntry> entries;
  if (!MountInfoTable(FMountInfoPath).readEntries(entries)) return mpCovered;
  const std::vector<bool> covered = findCovered(entries);
  for (size_t index = 0; index < entries.size(); ++index) {
    if (!sameMount(entries[index], mount)) continue;
    // Moved elsewhere, where its old path cannot take it off; or another
    // mount stands over its folder, or a folder above it, and the path
    // leads into that one (which may never answer).
    const bool moved = entries[index].mountPoint.getMountPath() != mount.mountPoint.getMountPath();
    return moved || covered[index] ? mpCovered : mpTop;
  }
  return mpGone;
}

LinuxDiskTool::ETakeOff LinuxDiskTool::takeOff(const MountInfoEntry& mount,
                                                Unmounted& unmounted) const {
  const std::string& mountPath = mount.mountPoint.getMountPath();
  const std::string name = mountPath.substr(mountPath.rfind('/') + 1);
  // Since the look at the table, the owner of the mount point, or of a
  // folder above it, may have swapped one for a link or another folder:
  // what the path leads to is taken off only when it is the root of the
  // mount listed there.
  Descriptor root(openMountRoot(mount));
  // The folder that holds the mount point, reached from the mount itself;
  // the name stays in it while a mount is on it. The root closes first: a
  // mount whose root is open is busy.
  Descriptor parent(root.isOpen() ? openat(root.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                  : -1);
  root.reset();
  if (name.empty() || !parent.isOpen()) {
    LOG_GLOBAL(Log::llWarning) << "Not unmounting " << mountPath
                               << ": it no longer leads to the mount listed there";
    return toRefused;
  }
  if (!FMountCalls.unmountAt(parent.get(), name)) {
    const int error = errno;
    LOG_GLOBAL(Log::llWarning) << "Could not unmount " << mountPath << " - " << strerror(error);
    return toStayed;
  }
  // The folder it covered, for mount to know again.
  unmounted.mount = mount;
  const Descriptor covered(
      openat(parent.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  unmounted.folderKnown = covered.isOpen() && fstat(covered.get(), &status) == 0;
  if (unmounted.folderKnown) {
    unmounted.folderDevice = status.st_dev;
    unmounted.folderInode = status.st_ino;
  }
  return toTaken;
}

bool LinuxDiskTool::unmount(const std::string& devicePath) {
  FCoveredMountPoint.clear();
  std::vector<MountInfoEntry> mounts;
  findMounts(devicePath, mounts);
  for (const MountInfoEntry& mount : mounts) {
    // A helper's file system could only be mounted back through the helper,
    // which would then run as root on whatever the device holds.
    if (isHelperType(mount.mountPoint.getFileSystemType())) {
      LOG_GLOBAL(Log::llWarning) << "Not unmounting " << devicePath << ": it is mounted through "
                                 << "a helper program (" << mount.mountPoint.getFileSystemType()
                                 << ") on " << mount.mountPoint.getMountPath();
      errno = EBUSY;
      return false;
    }
    // An unmount takes off whatever is on top at a mount point: when
    // another file system covers one of the device's, it would go instead.
    if (placeOf(mount) != mpCovered) continue;
    LOG_GLOBAL(Log::llWarning) << "Not unmounting " << devicePath << ": another file system "
                               << "is mounted over it on " << mount.mountPoint.getMountPath();
    FCoveredMountPoint = mount.mountPoint.getMountPath();
    errno = EBUSY;
    return false;
  }
  std::vector<Unmounted> taken(mounts.size());
  std::vector<bool> tookOff(mounts.size(), false);
  bool refused = false;
  // Mounts on top of others come later in the table; take them off first.
  for (size_t i = mounts.size(); i-- > 0 && !refused;) {
    // The table may have changed since the look above.
    const EMountPlace place = placeOf(mounts[i]);
    if (place == mpGone) continue;
    if (place == mpCovered) {
      LOG_GLOBAL(Log::llWarning) << "Not unmounting " << devicePath << " from "
                                 << mounts[i].mountPoint.getMountPath()
                                 << ": it is covered or moved now";
      FCoveredMountPoint = mounts[i].mountPoint.getMountPath();
      refused = true;
      continue;
    }
    // A volume that could not be taken off stays mounted, for isMounted to
    // tell.
    const ETakeOff result = takeOff(mounts[i], taken[i]);
    refused = result == toRefused;
    tookOff[i] = result == toTaken;
  }
  // Remember only what really came off, so that mount never stacks a second
  // mount on a volume that stayed.
  std::vector<MountInfoEntry> remaining;
  findMounts(devicePath, remaining);
  for (size_t i = 0; i < mounts.size(); ++i) {
    bool stayed = false;
    for (const MountInfoEntry& other : remaining) stayed = stayed || sameMount(other, mounts[i]);
    if (tookOff[i] && !stayed) FUnmounted[devicePath].push_back(taken[i]);
  }
  if (refused) errno = EBUSY;
  return !refused;
}

std::string LinuxDiskTool::refuseMountingBack(const Unmounted& unmounted, int& folder) const {
  const MountInfoEntry& mount = unmounted.mount;
  const std::string& mountPath = mount.mountPoint.getMountPath();
  const std::string& type = mount.mountPoint.getFileSystemType();
  // Mounted back from the device, a mount that showed a sub-folder would
  // show the whole file system; leave it to the user.
  if (mount.root != "/") return mountPath + " showed only the folder " + mount.root + " of it";
  if (isHelperType(type) || !isKernelTypeName(type)) {
    return type + " is not a file system the kernel mounts by itself";
  }
  // Since the unmount, the owner of a folder on the way may have mounted a
  // file system over it (one of their own, which may never answer): the
  // path leads into that one now, and is not walked.
  std::vector<MountInfoEntry> entries;
  if (!MountInfoTable(FMountInfoPath).readEntries(entries) || leadsElsewhere(entries, mountPath, mount.parentId)) {
    return mountPath + " is no longer the folder it was mounted on";
  }
  // Or swapped one for a link or another folder: root would mount where
  // that leads.
  Descriptor opened(openMountPoint(mountPath));
  struct stat status;
  if (!opened.isOpen() || fstat(opened.get(), &status) != 0 || !unmounted.folderKnown ||
      status.st_dev != unmounted.folderDevice || status.st_ino != unmounted.folderInode) {
    return mountPath + " is no longer the folder it was mounted on";
  }
  folder = opened.release();
  return std::string();
}

int LinuxDiskTool::mountAt(const std::string& devicePath, const MountInfoEntry& mount, int folder,
                           const std::string& options, std::string& message) const {
  // -i: the kernel's own file system, never a mount helper. The options
  // are one argument: data, whatever they hold. The folder goes as this
  // process's descriptor, which the program reaches through our entry in
  // /proc (inherited, it would leak into every child started meanwhile),
  // and which it must not turn back into a name.
  const std::string target = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(folder);
  return run(FMountProgram,
             {"-i", "--no-canonicalize", "-t", mount.mountPoint.getFileSystemType(), "-o", options,
              "--", devicePath, target},
             target, mount.mountPoint.getMountPath(), message);
}

bool LinuxDiskTool::findNewMount(const std::string& devicePath,
                                 const std::vector<MountInfoEntry>& before,
                                 MountInfoEntry& found) const {
  std::vector<MountInfoEntry> mounts;
  findMounts(devicePath, mounts);
  for (const MountInfoEntry& mount : mounts) {
    bool old = false;
    for (const MountInfoEntry& other : before) old = old || sameMount(other, mount);
    if (old) continue;
    found = mount;
    return true;
  }
  return false;
}

int LinuxDiskTool::openMountRoot(const MountInfoEntry& mount) const {
  Descriptor root(openMountPoint(mount.mountPoint.getMountPath()));
  unsigned id = 0;
  if (!root.isOpen() || !FMountCalls.mountRootId(root.get(), id) || id != mount.mountId) return -1;
  return root.release();
}

bool LinuxDiskTool::givePropagationBack(const MountInfoEntry& was,
                                        const MountInfoEntry& now) const {
  const Propagation before = propagationOf(was);
  // A slave receives what its master's group mounts; that group lives
  // elsewhere, and no call makes a new mount its slave.
  const bool slaveKept = !before.slave || propagationOf(now).slave;
  const unsigned long wanted = propagationType(before);
  if (wanted == propagationType(propagationOf(now))) return slaveKept;
  const Descriptor root(openMountRoot(now));
  if (!root.isOpen() || !FMountCalls.propagate(root.get(), wanted)) {
    LOG_GLOBAL(Log::llWarning) << "Could not give " << now.mountPoint.getMountPath()
                               << " the propagation it had";
    return false;
  }
  return slaveKept;
}

bool LinuxDiskTool::joinPeers(const MountInfoEntry& member, const MountInfoEntry& now) const {
  // Both reached by their roots, each checked to be the mount meant: the
  // group is set between exactly these two mounts, and only a mount that
  // shares nothing can be given one.
  const Descriptor from(openMountRoot(member));
  const Descriptor to(openMountRoot(now));
  if (!from.isOpen() || !to.isOpen()) {
    LOG_GLOBAL(Log::llWarning) << "Could not make " << now.mountPoint.getMountPath()
                               << " share with " << member.mountPoint.getMountPath()
                               << " again: a mount point no longer leads to its mount";
    return false;
  }
  const Propagation has = propagationOf(now);
  if (((has.shared || has.slave) && !FMountCalls.propagate(to.get(), MS_PRIVATE)) ||
      !FMountCalls.joinPeers(from.get(), to.get())) {
    const int error = errno;
    LOG_GLOBAL(Log::llWarning) << "Could not make " << now.mountPoint.getMountPath()
                               << " share with " << member.mountPoint.getMountPath()
                               << " again - " << strerror(error);
    return false;
  }
  return true;
}

bool LinuxDiskTool::mount(const std::string& devicePath, std::string& reason, MountedAgain& back) {
  reason.clear();
  back = MountedAgain();
  auto found = FUnmounted.find(devicePath);
  if (found == FUnmounted.end()) return true;
  const std::vector<Unmounted> unmounted = found->second;
  FUnmounted.erase(found);
  // A mount now in each peer group the device's mounts were in, for those
  // that come back to join: one that stayed, else the first back.
  std::map<std::string, MountInfoEntry> groups;
  std::vector<MountInfoEntry> stayed;
  findMounts(devicePath, stayed);
  for (const MountInfoEntry& mount : stayed) {
    const std::string group = peerGroupOf(mount);
    if (!group.empty()) groups.emplace(group, mount);
  }
  for (const Unmounted& each : unmounted) {
    const MountInfoEntry& mount = each.mount;
    const std::string& mountPath = mount.mountPoint.getMountPath();
    int opened = -1;
    std::string why = refuseMountingBack(each, opened);
    // The folder checked: the mount goes onto it, wherever its name leads
    // by then.
    const Descriptor folder(opened);
    if (why.empty()) {
      std::vector<MountInfoEntry> before;
      findMounts(devicePath, before);
      MountInfoEntry now;
      const std::string own = mountBackOptions(mount, true);
      const std::string generic = mountBackOptions(mount, false);
      int status = mountAt(devicePath, mount, folder.get(), own, why);
      if (status > 0 && findNewMount(devicePath, before, now)) {
        // A mount program that failed after mounting (its own records) has
        // brought the volume back: nothing is stacked on it.
        LOG_GLOBAL(Log::llWarning) << devicePath << " is mounted on " << mountPath
                                   << " again, although the mount program said: " << why;
        status = 0;
      } else if (status > 0 && generic != own) {
        // The mount program may refuse what the kernel showed (an option
        // the file system takes only when first made, one this mount
        // program does not know): the generic options still bring the
        // volume back.
        LOG_GLOBAL(Log::llWarning) << "Mounting " << devicePath << " on " << mountPath
                                   << " with " << own << " failed (" << why
                                   << "); trying with " << generic;
        status = mountAt(devicePath, mount, folder.get(), generic, why);
        back.fewerOptions = back.fewerOptions || status == 0;
      }
      if (status == 0) {
        if (!findNewMount(devicePath, before, now)) {
          back.fewerOptions = true;
          continue;
        }
        const std::string group = peerGroupOf(mount);
        const auto member = group.empty() ? groups.end() : groups.find(group);
        if (member != groups.end()) {
          if (joinPeers(member->second, now)) {
            // A slave's master is a group elsewhere (see givePropagationBack).
            back.fewerOptions = back.fewerOptions || propagationOf(mount).slave;
            continue;
          }
          back.withoutPeers.push_back(mountPath);
          // Its propagation as the attempt left it.
          findNewMount(devicePath, before, now);
        }
        if (!givePropagationBack(mount, now)) {
          back.fewerOptions = true;
        } else if (!group.empty()) {
          groups.emplace(group, now);
        }
        continue;
      }
    }
    LOG_GLOBAL(Log::llWarning) << "Not mounting " << devicePath << " on " << mountPath
                               << " again: " << why;
    reason += (reason.empty() ? "" : "; ") + why;
    back.notMountedOn.push_back(mountPath);
  }
  return reason.empty();
}

std::vector<std::string> LinuxDiskTool::takenOff(const std::string& devicePath) const {
  std::vector<std::string> folders;
  auto found = FUnmounted.find(devicePath);
  if (found == FUnmounted.end()) return folders;
  for (const Unmounted& each : found->second) folders.push_back(each.mount.mountPoint.getMountPath());
  return folders;
}

void LinuxDiskTool::keepOff(const std::string& devicePath) { FUnmounted.erase(devicePath); }

bool LinuxDiskTool::isMounted(const std::string& devicePath) {
  std::vector<MountInfoEntry> mounts;
  // A table that cannot be read proves nothing: count the device as mounted.
  if (!findMounts(devicePath, mounts)) {
    LOG_GLOBAL(Log::llWarning) << "Cannot read the mount table " << FMountInfoPath;
    return true;
  }
  return !mounts.empty();
}

bool LinuxDiskTool::isMountedReadWrite(const std::string& devicePath) {
  std::vector<MountInfoEntry> mounts;
  if (!findMounts(devicePath, mounts)) {
    LOG_GLOBAL(Log::llWarning) << "Cannot read the mount table " << FMountInfoPath;
    return true;
  }
  for (const MountInfoEntry& mount : mounts) {
    const std::vector<std::string> options = splitOptions(mount.superOptions);
    if (std::find(options.begin(), options.end(), "ro") == options.end()) return true;
  }
  return false;
}

std::map<std::string, DeviceOpener> LinuxDiskTool::findMountedElsewhere(
    const std::vector<std::string>& devicePaths) {
  std::map<std::string, DeviceOpener> found;
  std::map<dev_t, DeviceOpener> elsewhere;
  if (!findMountsElsewhere(elsewhere, FProcRoot)) {
    LOG_GLOBAL(Log::llWarning) << "Cannot tell what other mount namespaces mount: " << strerror(errno);
    return found;
  }
  for (const std::string& path : devicePaths) {
    dev_t number = 0;
    if (!FNodeNumber(path, number)) continue;
    const auto mounted = elsewhere.find(number);
    if (mounted != elsewhere.end()) found[path] = mounted->second;
  }
  return found;
}

bool LinuxDiskTool::isMountedReadWriteElsewhere(const std::string& devicePath,
                                                const DeviceOpener& holder) {
  dev_t number = 0;
  if (holder.processID <= 0 || !FNodeNumber(devicePath, number)) return false;
  // That namespace's own table says how the kernel holds the file system;
  // this one's shows it nowhere. Its lines are found by device number
  // alone, and only their options are read.
  std::vector<MountInfoEntry> mounts;
  if (!MountInfoTable(FProcRoot + "/" + std::to_string(holder.processID) + "/mountinfo")
           .readEntries(mounts)) {
    return true;
  }
  bool seen = false;
  for (const MountInfoEntry& mount : mounts) {
    if (makedev(mount.major, mount.minor) != number) continue;
    seen = true;
    const std::vector<std::string> options = splitOptions(mount.superOptions);
    if (std::find(options.begin(), options.end(), "ro") == options.end()) return true;
  }
  // The process has left, or been replaced, since the look.
  return !seen;
}

bool LinuxDiskTool::canErase(const std::string& format) const {
  return format == "MS-DOS" && access(FMkfsFatProgram.c_str(), X_OK) == 0;
}

EResultCode LinuxDiskTool::eraseVolume(const std::string& format, const std::string& name,
                                       const std::string& devicePath,
                                       std::unique_ptr<Utils::Process>& tool) {
  tool.reset();
  // Refused before anything is unmounted: nothing is to change.
  if (format != "MS-DOS") {
    LOG_GLOBAL(Log::llError) << "Cannot format " << devicePath << " as " << format
                             << ": this system has no tool that makes such a file system";
    return resNotSupported;
  }
  if (access(FMkfsFatProgram.c_str(), X_OK) != 0) {
    const int error = errno;
    LOG_GLOBAL(Log::llError) << "Cannot format " << devicePath << ": no program "
                             << FMkfsFatProgram << " - " << error;
    return resInternalError;
  }
  if (!unmount(devicePath)) {
    const int error = errno;
    LOG_GLOBAL(Log::llError) << "Could not unmount " << devicePath << " - " << error;
    return resultFromErrno(error);
  }
  if (isMounted(devicePath)) {
    LOG_GLOBAL(Log::llWarning) << devicePath << " is still mounted: not formatting it";
    return resBusy;
  }
  std::unique_ptr<Utils::Process> process(new Utils::Process());
  process->setExecutable(FMkfsFatProgram);
  // The tool's own default is no name, and an empty name argument is refused.
  if (!name.empty()) {
    process->addArg("-n");
    process->addArg(name);
  }
  process->addArg("--");
  process->addArg(devicePath);
  if (!process->start()) {
    LOG_GLOBAL(Log::llError) << "Could not start " << FMkfsFatProgram << " for " << devicePath;
    return resInternalError;
  }
  // The file system that was mounted from the volume is being erased.
  keepOff(devicePath);
  tool = std::move(process);
  return resOK;
}

}  // namespace Platform
