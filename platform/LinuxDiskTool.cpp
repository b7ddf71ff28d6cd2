#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "DiskTool.h"
#include "Log.h"
#include "MountInfo.h"
#include "Process.h"

namespace Platform {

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

std::string canonicalPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result(resolved);
  free(resolved);
  return result;
}

}  // namespace

LinuxDiskTool::LinuxDiskTool(const std::string& mountInfoPath, const std::string& umountProgram,
                             const std::string& mountProgram, const std::string& mkfsFatProgram,
                             NodeNumberFunction nodeNumber,
                             const std::vector<std::string>& helperFolders)
    : FMountInfoPath(mountInfoPath),
      FUmountProgram(umountProgram),
      FMountProgram(mountProgram),
      FMkfsFatProgram(mkfsFatProgram),
      FNodeNumber(nodeNumber ? nodeNumber : blockNodeNumber),
      FHelperFolders(helperFolders) {}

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
      LOG_GLOBAL(Log::llWarning) << program << ": " << line;
      if (message.empty()) message = line;
    }
    if (message.empty()) message = program + " exited with " + std::to_string(status);
  }
  return status;
}

LinuxDiskTool::EMountPlace LinuxDiskTool::placeOf(const MountInfoEntry& mount) const {
  std::vector<MountInfoEntry> entries;
  if (!MountInfoTable(FMountInfoPath).readEntries(entries)) return mpCovered;
  // Later lines stack on earlier ones at the same path.
  const MountInfoEntry* top = nullptr;
  bool present = false;
  for (const MountInfoEntry& entry : entries) {
    if (entry.mountPoint.getMountPath() == mount.mountPoint.getMountPath()) top = &entry;
    present = present || sameMount(entry, mount);
  }
  if (!present) return mpGone;
  // Nothing at its path while it is still there: it was moved elsewhere,
  // where its old path cannot take it off.
  return top != nullptr && sameMount(*top, mount) ? mpTop : mpCovered;
}

bool LinuxDiskTool::unmount(const std::string& devicePath) {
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
    // The unmount program takes off whatever is on top at a path: when
    // another file system covers one of the device's, it would go instead.
    if (placeOf(mount) != mpCovered) continue;
    LOG_GLOBAL(Log::llWarning) << "Not unmounting " << devicePath << ": another file system "
                               << "is mounted over it on " << mount.mountPoint.getMountPath();
    errno = EBUSY;
    return false;
  }
  bool started = true;
  int error = 0;
  // Mounts on top of others come later in the table; take them off first.
  for (auto it = mounts.rbegin(); it != mounts.rend() && started; ++it) {
    // The table may have changed since the look above.
    const EMountPlace place = placeOf(*it);
    if (place == mpGone) continue;
    std::string message;
    if (place == mpCovered) {
      LOG_GLOBAL(Log::llWarning) << "Not unmounting " << devicePath << " from "
                                 << it->mountPoint.getMountPath() << ": it is covered or moved now";
      started = false;
      error = EBUSY;
    } else if (run(FUmountProgram, {"--", it->mountPoint.getMountPath()}, message) == -1) {
      started = false;
      error = errno;
    }
    // A volume the program could not take off stays mounted, for isMounted
    // to tell.
  }
  // Remember only what really came off, so that mount never stacks a second
  // mount on a volume that stayed.
  std::vector<MountInfoEntry> remaining;
  findMounts(devicePath, remaining);
  for (const MountInfoEntry& mount : mounts) {
    bool stayed = false;
    for (const MountInfoEntry& other : remaining) stayed = stayed || sameMount(other, mount);
    if (!stayed) FUnmounted[devicePath].push_back(mount);
  }
  if (!started) errno = error;
  return started;
}

std::string LinuxDiskTool::refuseMountingBack(const MountInfoEntry& mount) const {
  const std::string& mountPath = mount.mountPoint.getMountPath();
  const std::string& type = mount.mountPoint.getFileSystemType();
  // Mounted back from the device, a mount that showed a sub-folder would
  // show the whole file system; leave it to the user.
  if (mount.root != "/") return mountPath + " showed only the folder " + mount.root + " of it";
  if (isHelperType(type) || !isKernelTypeName(type)) {
    return type + " is not a file system the kernel mounts by itself";
  }
  // The mount point's owner may have swapped it, or a folder above it, for
  // a link since the unmount: root would mount wherever that leads.
  struct stat status;
  if (canonicalPath(mountPath) != mountPath || lstat(mountPath.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return mountPath + " is no longer the folder it was mounted on";
  }
  return std::string();
}

int LinuxDiskTool::mountAt(const std::string& devicePath, const MountInfoEntry& mount,
                           const std::string& options, std::string& message) const {
  // -i: the kernel's own file system, never a mount helper. The options
  // are one argument: data, whatever they hold.
  return run(FMountProgram,
             {"-i", "-t", mount.mountPoint.getFileSystemType(), "-o", options, "--", devicePath,
              mount.mountPoint.getMountPath()},
             message);
}

bool LinuxDiskTool::isMountedAt(const std::string& devicePath, const std::string& mountPath) const {
  std::vector<MountInfoEntry> mounts;
  findMounts(devicePath, mounts);
  for (const MountInfoEntry& mount : mounts) {
    if (mount.mountPoint.getMountPath() == mountPath) return true;
  }
  return false;
}

bool LinuxDiskTool::mount(const std::string& devicePath, std::string& reason, bool& fewerOptions) {
  reason.clear();
  fewerOptions = false;
  auto found = FUnmounted.find(devicePath);
  if (found == FUnmounted.end()) return true;
  const std::vector<MountInfoEntry> mounts = found->second;
  FUnmounted.erase(found);
  for (const MountInfoEntry& mount : mounts) {
    const std::string& mountPath = mount.mountPoint.getMountPath();
    std::string why = refuseMountingBack(mount);
    if (why.empty()) {
      const std::string own = mountBackOptions(mount, true);
      const int status = mountAt(devicePath, mount, own, why);
      if (status == 0) continue;
      // A mount program that failed after mounting (its own records) has
      // brought the volume back: nothing is stacked on it.
      if (status > 0 && isMountedAt(devicePath, mountPath)) {
        LOG_GLOBAL(Log::llWarning) << devicePath << " is mounted on " << mountPath
                                   << " again, although the mount program said: " << why;
        continue;
      }
      // The mount program may refuse what the kernel showed (an option the
      // file system takes only when first made, one this mount program does
      // not know): the generic options still bring the volume back.
      const std::string generic = mountBackOptions(mount, false);
      if (status > 0 && generic != own) {
        LOG_GLOBAL(Log::llWarning) << "Mounting " << devicePath << " on " << mountPath
                                   << " with " << own << " failed (" << why
                                   << "); trying with " << generic;
        if (mountAt(devicePath, mount, generic, why) == 0) {
          fewerOptions = true;
          continue;
        }
      }
    }
    LOG_GLOBAL(Log::llWarning) << "Not mounting " << devicePath << " on " << mountPath
                               << " again: " << why;
    reason += (reason.empty() ? "" : "; ") + why;
  }
  return reason.empty();
}

std::vector<std::string> LinuxDiskTool::takenOff(const std::string& devicePath) const {
  std::vector<std::string> folders;
  auto found = FUnmounted.find(devicePath);
  if (found == FUnmounted.end()) return folders;
  for (const MountInfoEntry& mount : found->second) {
    folders.push_back(mount.mountPoint.getMountPath());
  }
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
  FUnmounted.erase(devicePath);
  tool = std::move(process);
  return resOK;
}

}  // namespace Platform
