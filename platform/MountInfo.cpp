#include "MountInfo.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "File.h"

namespace Platform {

namespace {

// The kernel writes a byte of a path, a type or a source that would break
// the table's lines or fields (blank, tab, line feed, backslash, and in a
// type and a source also '#') as a backslash and three octal digits: any
// such escape stands for one byte, since a backslash of the text itself is
// escaped too. "\000" is left as it is: the kernel never writes a NUL, and
// one would cut the path short wherever it is used.
std::string decodeField(const std::string& field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string result;
  result.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        octal(field[i + 2]) && octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value != 0) {
        result += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    result += field[i];
  }
  return result;
}

// The whole of one of the kernel's tables, which report no size: read
// until the end. False when it cannot be opened, or a read fails, since a
// table cut off would pass for a complete one.
bool readTable(const std::string& path, std::string& text) {
  text.clear();
  Files::File file(path);
  if (!file.open(false)) return false;
  char buffer[4096];
  uint32_t done;
  while ((done = file.read(buffer, sizeof(buffer))) > 0) text.append(buffer, done);
  return file.getLastError() == 0;
}

// The rest of a table open, to its end.
bool readOpenTable(int descriptor, std::string& text) {
  text.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t done = read(descriptor, buffer, sizeof(buffer));
    if (done == 0) return true;
    if (done < 0 && errno != EINTR) return false;
    if (done > 0) text.append(buffer, static_cast<size_t>(done));
  }
}

// The lines of a table; the last one needs no line end.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = line.find(' ', start);
    const size_t length = end == std::string::npos ? std::string::npos : end - start;
    fields.push_back(line.substr(start, length));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// "id parent major:minor root mountpoint options [optional...] - type source superoptions"
bool parseLine(const std::string& line, MountInfoEntry& entry) {
  const std::vector<std::string> fields = splitFields(line);
  const size_t kId = 0, kParent = 1, kDevice = 2, kRoot = 3, kMountPoint = 4, kOptions = 5, kFirstOptional = 6;
  for (size_t i = kFirstOptional; i < fields.size(); ++i) {
    if (fields[i] != "-") continue;
    if (i + 2 >= fields.size() || fields[kMountPoint].empty()) return false;
    entry.mountPoint = Devices::OSX::MacMountPoint(decodeField(fields[i + 2]),
                                                   decodeField(fields[kMountPoint]),
                                                   decodeField(fields[i + 1]));
    unsigned major = 0, minor = 0, id = 0;
    char end = 0;
    if (sscanf(fields[kDevice].c_str(), "%u:%u%c", &major, &minor, &end) == 2) {
      entry.major = major;
      entry.minor = minor;
    }
    if (sscanf(fields[kId].c_str(), "%u%c", &id, &end) == 1) entry.mountId = id;
    if (sscanf(fields[kParent].c_str(), "%u%c", &id, &end) == 1) entry.parentId = id;
    entry.root = decodeField(fields[kRoot]);
    entry.mountOptions = fields[kOptions];
    entry.optionalFields.assign(fields.begin() + kFirstOptional, fields.begin() + i);
    if (i + 3 < fields.size()) entry.superOptions = fields[i + 3];
    return true;
  }
  return false;
}

void parseEntries(const std::string& text, std::vector<MountInfoEntry>& entries) {
  for (const std::string& line : splitLines(text)) {
    MountInfoEntry entry;
    if (parseLine(line, entry)) entries.push_back(entry);
  }
}

}  // namespace

MountInfoTable::MountInfoTable(const std::string& mountInfoPath) : FMountInfoPath(mountInfoPath) {}

std::vector<Devices::OSX::MacMountPoint> MountInfoTable::getMountPoints() const {
  std::vector<Devices::OSX::MacMountPoint> result;
  for (const MountInfoEntry& entry : getEntries()) result.push_back(entry.mountPoint);
  return result;
}

std::vector<MountInfoEntry> MountInfoTable::getEntries() const {
  std::vector<MountInfoEntry> result;
  readEntries(result);
  return result;
}

bool MountInfoTable::readEntries(std::vector<MountInfoEntry>& entries) const {
  entries.clear();
  std::string text;
  if (!readTable(FMountInfoPath, text)) return false;
  parseEntries(text, entries);
  return true;
}

bool readMountInfo(int descriptor, std::vector<MountInfoEntry>& entries) {
  entries.clear();
  std::string text;
  if (!readOpenTable(descriptor, text)) return false;
  parseEntries(text, entries);
  return true;
}

std::vector<bool> findCovered(const std::vector<MountInfoEntry>& entries) {
  std::map<unsigned, const MountInfoEntry*> byId;
  std::map<std::string, std::vector<const MountInfoEntry*>> byPath;
  for (const MountInfoEntry& entry : entries) {
    byId[entry.mountId] = &entry;
    byPath[entry.mountPoint.getMountPath()].push_back(&entry);
  }
  std::vector<bool> covered(entries.size(), false);
  for (size_t index = 0; index < entries.size(); ++index) {
    const MountInfoEntry& mount = entries[index];
    // The mounts it stands within, up to the namespace's root; a table
    // that loops ends the walk.
    std::set<unsigned> within{mount.mountId};
    for (auto at = byId.find(mount.parentId); at != byId.end() && within.insert(at->first).second;
         at = byId.find(at->second->parentId)) {
    }
    // Each folder on the way, from "/" to the mount point itself.
    const std::string& path = mount.mountPoint.getMountPath();
    std::vector<std::string> folders{"/"};
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folders.push_back(path.substr(0, slash));
    }
    if (path != "/") folders.push_back(path);
    for (const std::string& folder : folders) {
      const auto standing = byPath.find(folder);
      if (standing == byPath.end()) continue;
      for (const MountInfoEntry* other : standing->second) {
        if (within.count(other->mountId) == 0) covered[index] = true;
      }
    }
  }
  return covered;
}

int openMountPoint(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  struct open_how how;
  std::memset(&how, 0, sizeof(how));
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how)));
}

bool mountRootIdOf(int folder, unsigned& mountId) {
  // The mount and whether the folder is its root are the kernel's own
  // knowledge: not synced, a FUSE server is not asked for attributes.
  struct statx status;
  if (statx(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0) return false;
  if ((status.stx_mask & STATX_MNT_ID) == 0 || (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
      (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 || status.stx_mnt_id > UINT_MAX) {
    return false;
  }
  mountId = static_cast<unsigned>(status.stx_mnt_id);
  return true;
}

bool readSwapDevices(const std::string& swapsPath, std::vector<dev_t>& devices) {
  devices.clear();
  std::string content;
  if (!readTable(swapsPath, content)) return false;
  const std::vector<std::string> lines = splitLines(content);
  // The first line is the heading.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string path = decodeField(line.substr(0, line.find_first_of(" \t")));
    // The kernel wrote the path the area was switched on by, with links
    // resolved; a file deleted since reads "(deleted)" and is skipped.
    struct stat status;
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &status) != 0) continue;
    if (S_ISBLK(status.st_mode))
      devices.push_back(status.st_rdev);
    else if (S_ISREG(status.st_mode))
      devices.push_back(status.st_dev);
  }
  return true;
}

}  // namespace Platform
