#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "DiskTool.h"
#include "Log.h"
#include "Process.h"

namespace Platform {

namespace {

// The kernel writes blanks, tabs, line feeds and backslashes in paths as a
// backslash and three octal digits.
std::string decodeField(const std::string& field) {
  std::string result;
  result.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        result += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    result += field[i];
  }
  return result;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  std::string field;
  while (stream >> field) fields.push_back(field);
  return fields;
}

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

// "id parent major:minor root mountpoint options [optional...] - type source superoptions"
bool parseLine(const std::string& line, LinuxDiskTool::MountEntry& entry) {
  const std::vector<std::string> fields = splitFields(line);
  for (size_t i = 6; i < fields.size(); ++i) {
    if (fields[i] != "-") continue;
    if (i + 2 >= fields.size()) return false;
    entry.id = fields[0];
    entry.deviceNumber = fields[2];
    entry.root = decodeField(fields[3]);
    entry.mountPoint = decodeField(fields[4]);
    entry.fileSystemType = decodeField(fields[i + 1]);
    entry.source = decodeField(fields[i + 2]);
    entry.options = joinOptions(fields[5], i + 3 < fields.size() ? fields[i + 3] : "");
    return true;
  }
  return false;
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
                               std::vector<MountEntry>& found) const {
  found.clear();
  struct stat status;
  std::string deviceNumber;
  if (stat(devicePath.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
    deviceNumber =
        std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
  }
  const std::string device = canonicalPath(devicePath);
  std::ifstream table(FMountInfoPath);
  if (!table) return false;
  std::string line;
  while (std::getline(table, line)) {
    MountEntry entry;
    if (!parseLine(line, entry)) continue;
    bool match = !deviceNumber.empty() && entry.deviceNumber == deviceNumber;
    if (!match && !device.empty() && !entry.source.empty() && entry.source[0] == '/') {
      match = canonicalPath(entry.source) == device;
    }
    if (match) found.push_back(entry);
  }
  return !table.bad();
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

bool LinuxDiskTool::unmount(const std::string& devicePath) {
  std::vector<MountEntry> mounts;
  findMounts(devicePath, mounts);
  bool started = true;
  int error = 0;
  // Mounts on top of others come later in the table; take them off first.
  for (auto it = mounts.rbegin(); it != mounts.rend() && started; ++it) {
    if (!run(FUmountProgram, {"--", it->mountPoint})) {
      started = false;
      error = errno;
    }
  }
  // Remember only what really came off, so that mount never stacks a second
  // mount on a volume that stayed.
  std::vector<MountEntry> remaining;
  findMounts(devicePath, remaining);
  for (const MountEntry& mount : mounts) {
    bool stayed = false;
    for (const MountEntry& other : remaining) stayed = stayed || other.id == mount.id;
    if (!stayed) FUnmounted[devicePath].push_back(mount);
  }
  if (!started) errno = error;
  return started;
}

bool LinuxDiskTool::mount(const std::string& devicePath) {
  auto found = FUnmounted.find(devicePath);
  if (found == FUnmounted.end()) return true;
  const std::vector<MountEntry> mounts = found->second;
  FUnmounted.erase(found);
  bool started = true;
  int error = 0;
  for (const MountEntry& mount : mounts) {
    // A mount that showed a sub-folder would show the whole file system if
    // mounted back from the device; leave it to the user.
    if (mount.root != "/") {
      LOG_GLOBAL(Log::llWarning) << "Not mounting " << devicePath << " on " << mount.mountPoint
                                 << " again: it showed only " << mount.root;
      continue;
    }
    if (!run(FMountProgram, {"-t", mount.fileSystemType, "-o", mount.options, "--", devicePath,
                             mount.mountPoint})) {
      started = false;
      error = errno;
    }
  }
  if (!started) errno = error;
  return started;
}

bool LinuxDiskTool::isMounted(const std::string& devicePath) {
  std::vector<MountEntry> mounts;
  // A table that cannot be read proves nothing: count the device as mounted.
  if (!findMounts(devicePath, mounts)) {
    LOG_GLOBAL(Log::llWarning) << "Cannot read the mount table " << FMountInfoPath;
    return true;
  }
  return !mounts.empty();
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
