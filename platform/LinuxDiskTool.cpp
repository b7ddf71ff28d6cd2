#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "DiskTool.h"
#include "Log.h"
#include "MountInfo.h"
#include "Process.h"

namespace Platform {

namespace {

// Per-mount options first, then the file system's own, each option once.
std::string joinOptions(const std::string& mountOptions, const std::string& superOptions) {
  std::vector<std::string> options;
  for (const std::string& list : {mountOptions, superOptions}) {
    std::istringstream stream(list);
    std::string option;
    while (std::getline(stream, option, ',')) {
      if (option.empty()) continue;
      bool seen = false;
      for (const std::string& known : options) seen = seen || known == option;
      if (!seen) options.push_back(option);
    }
  }
  std::string joined;
  for (const std::string& option : options) joined += (joined.empty() ? "" : ",") + option;
  return joined;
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
                             const std::string& mountProgram, const std::string& mkfsFatProgram)
    : FMountInfoPath(mountInfoPath),
      FUmountProgram(umountProgram),
      FMountProgram(mountProgram),
      FMkfsFatProgram(mkfsFatProgram) {}

bool LinuxDiskTool::findMounts(const std::string& devicePath,
                               std::vector<MountInfoEntry>& found) const {
  found.clear();
  struct stat status;
  const bool block = stat(devicePath.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
  const std::string device = canonicalPath(devicePath);
  std::vector<MountInfoEntry> entries;
  if (!MountInfoTable(FMountInfoPath).readEntries(entries)) return false;
  for (const MountInfoEntry& entry : entries) {
    bool match = block && entry.major == major(status.st_rdev) &&
                 entry.minor == minor(status.st_rdev);
    const std::string& source = entry.mountPoint.getFromName();
    if (!match && !device.empty() && !source.empty() && source[0] == '/') {
      match = canonicalPath(source) == device;
    }
    if (match) found.push_back(entry);
  }
  return true;
}

bool LinuxDiskTool::run(const std::string& program, const std::vector<std::string>& args) const {
  // A missing program would only show as a failing child; say so up front.
  if (access(program.c_str(), X_OK) != 0) return false;
  Utils::Process process;
  process.setExecutable(program);
  for (const std::string& arg : args) process.addArg(arg);
  if (!process.start()) return false;
  process.wait();
  if (process.getExitCode() != 0) {
    std::string line;
    LOG_GLOBAL(Log::llWarning) << program << " exited with " << process.getExitCode();
    while (process.readStderrLine(line)) LOG_GLOBAL(Log::llWarning) << program << ": " << line;
  }
  return true;
}

LinuxDiskTool::EMountPlace LinuxDiskTool::placeOf(const MountInfoEntry& mount) const {
  std::vector<MountInfoEntry> entries;
  if (!MountInfoTable(FMountInfoPath).readEntries(entries)) return mpCovered;
  // Later lines stack on earlier ones at the same path.
  const MountInfoEntry* top = nullptr;
  bool present = false;
  for (const MountInfoEntry& entry : entries) {
    if (entry.mountPoint.getMountPath() == mount.mountPoint.getMountPath()) top = &entry;
    present = present || entry.mountId == mount.mountId;
  }
  if (!present) return mpGone;
  return top->mountId == mount.mountId ? mpTop : mpCovered;
}

bool LinuxDiskTool::unmount(const std::string& devicePath) {
  std::vector<MountInfoEntry> mounts;
  findMounts(devicePath, mounts);
  // The unmount program takes off whatever is on top at a path: when
  // another file system covers one of the device's, it would go instead.
  for (const MountInfoEntry& mount : mounts) {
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
    if (place == mpCovered) {
      LOG_GLOBAL(Log::llWarning) << "Not unmounting " << devicePath << " from "
                                 << it->mountPoint.getMountPath() << ": it is covered now";
      started = false;
      error = EBUSY;
    } else if (!run(FUmountProgram, {"--", it->mountPoint.getMountPath()})) {
      started = false;
      error = errno;
    }
  }
  // Remember only what really came off, so that mount never stacks a second
  // mount on a volume that stayed.
  std::vector<MountInfoEntry> remaining;
  findMounts(devicePath, remaining);
  for (const MountInfoEntry& mount : mounts) {
    bool stayed = false;
    for (const MountInfoEntry& other : remaining) stayed = stayed || other.mountId == mount.mountId;
    if (!stayed) FUnmounted[devicePath].push_back(mount);
  }
  if (!started) errno = error;
  return started;
}

bool LinuxDiskTool::mount(const std::string& devicePath) {
  auto found = FUnmounted.find(devicePath);
  if (found == FUnmounted.end()) return true;
  const std::vector<MountInfoEntry> mounts = found->second;
  FUnmounted.erase(found);
  bool started = true;
  int error = 0;
  for (const MountInfoEntry& mount : mounts) {
    // A mount that showed a sub-folder would show the whole file system if
    // mounted back from the device; leave it to the user.
    const std::string& mountPath = mount.mountPoint.getMountPath();
    if (mount.root != "/") {
      LOG_GLOBAL(Log::llWarning) << "Not mounting " << devicePath << " on " << mountPath
                                 << " again: it showed only " << mount.root;
      continue;
    }
    if (!run(FMountProgram, {"-t", mount.mountPoint.getFileSystemType(), "-o",
                             joinOptions(mount.mountOptions, mount.superOptions), "--", devicePath,
                             mountPath})) {
      started = false;
      error = errno;
    }
  }
  if (!started) errno = error;
  return started;
}

bool LinuxDiskTool::isMounted(const std::string& devicePath) {
  std::vector<MountInfoEntry> mounts;
  // A table that cannot be read proves nothing: count the device as mounted.
  if (!findMounts(devicePath, mounts)) {
    LOG_GLOBAL(Log::llWarning) << "Cannot read the mount table " << FMountInfoPath;
    return true;
  }
  return !mounts.empty();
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
