/*
 * Answers the platform's questions for Linux: where the running executable is, the share folder
 * and icon of an install laid out under a <prefix>/bin folder, the build-time version and
 * identifier, the user data folder and a lock folder. getExecutablePath asks the kernel through
 * /proc/self/exe and falls back to locateProgram, which resolves the start-up name as a shell
 * would. The resource and icon lookups both strip the bin folder through installPrefix, and the
 * icon is only sought once the resource folder is found.
 */
#include "LinuxSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "Paths.h"
#include "SplitHelpers.h"

namespace Platform {

namespace {

// True for a regular file with any execute bit (owner, group or other) set; stat follows links, so
// a link to such a file counts too.
bool isExecutableFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & 0111) != 0;
}

}  // namespace

std::string locateProgram(const std::string& programPath, const std::string& startupPath,
                          const char* searchPath) {
  if (programPath.empty()) return std::string();
  if (programPath[0] == '/') return programPath;
  // Not checked for being executable: "bin/qiv" started from "/home/u" gives "/home/u/bin/qiv"
  // whether or not it exists.
  if (programPath.find('/') != std::string::npos) return startupPath + "/" + programPath;
  std::vector<std::string> folders;
  // A null search path is split as an empty one.
  Utils::split(searchPath != nullptr ? searchPath : "", ":", "", folders);
  for (const std::string& folder : folders) {
    // An empty entry stands for the working folder.
    const std::string candidate = (folder.empty() ? startupPath : folder) + "/" + programPath;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::string();
}

std::string LinuxSystemServices::getExecutablePath(const std::string& programPath,
                                                   const std::string& startupPath) const {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  // readlink writes no closing NUL and silently cuts a long target, so a length filling the whole
  // buffer may be truncated and falls back to the search instead.
  if (length > 0 && size_t(length) < sizeof(buffer)) return std::string(buffer, size_t(length));
  return locateProgram(programPath, startupPath, getenv("PATH"));
}

namespace {

// The <prefix> of <prefix>/bin; false for a folder not named bin.
bool installPrefix(const std::string& executableDirectory, std::string& prefix) {
  static const std::string kBin = "/bin";
  // "/usr/bin" gives the prefix "/usr"; "/bin" itself gives an empty prefix, so resources are
  // sought at "/share/<name>".
  if (executableDirectory.size() < kBin.size() ||
      executableDirectory.compare(executableDirectory.size() - kBin.size(), kBin.size(), kBin) != 0)
    return false;
  prefix = executableDirectory.substr(0, executableDirectory.size() - kBin.size());
  return true;
}

}  // namespace

std::string LinuxSystemServices::getInstalledResourcePath(
    const std::string& executableDirectory) const {
  std::string prefix;
  if (!installPrefix(executableDirectory, prefix)) return std::string();
  const std::string resources = prefix + "/share/" + QIV_APP_NAME;
  return Files::isDirectory(resources) ? resources : std::string();
}

std::string LinuxSystemServices::getInstalledIconPath(const std::string& executableDirectory) const {
  std::string prefix;
  // The resource folder is checked first, so an install without its share folder reports no icon
  // either.
  if (getInstalledResourcePath(executableDirectory).empty() ||
      !installPrefix(executableDirectory, prefix))
    return std::string();
  const std::string icon = prefix + "/" + QIV_ICON_FOLDER + "/" + QIV_APP_NAME + ".svg";
  return Files::isFile(icon) ? icon : std::string();
}

std::string LinuxSystemServices::getVersionText() const { return QIV_VERSION_TEXT; }

std::string LinuxSystemServices::getIdentifier() const { return QIV_APP_IDENTIFIER; }

std::string LinuxSystemServices::getUserDataPath(const std::string& homePath) const {
  const char* data = getenv("XDG_DATA_HOME");
  // A relative or empty value is ignored in favour of the home folder's default.
  if (data != nullptr && data[0] == '/') return data;
  return homePath + "/.local/share";
}

bool LinuxSystemServices::isPrivileged() const { return geteuid() == 0; }

std::string LinuxSystemServices::getLockFolder() const {
  if (geteuid() == 0) return std::string("/run/") + QIV_APP_NAME;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat status;
  // lstat rather than stat: a symbolic link put in place of the folder fails S_ISDIR and is
  // refused.
  if (runtime == nullptr || runtime[0] != '/' || lstat(runtime, &status) != 0 ||
      !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::string();
  return std::string(runtime) + "/" + QIV_APP_NAME;
}

}  // namespace Platform
