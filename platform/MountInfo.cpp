#include "MountInfo.h"

#include "File.h"

namespace Platform {

namespace {

// The kernel writes these four characters of a path as a backslash and three
// octal digits; nothing else is escaped.
std::string decodeField(const std::string& field) {
  static const struct { const char* escape; char character; } escapes[] = {
      {"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}};
  std::string result;
  result.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    bool decoded = false;
    if (field[i] == '\\') {
      for (const auto& e : escapes) {
        if (field.compare(i, 4, e.escape) == 0) {
          result += e.character;
          i += 3;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) result += field[i];
  }
  return result;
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
bool parseLine(const std::string& line, Devices::OSX::MacMountPoint& mountPoint) {
  const std::vector<std::string> fields = splitFields(line);
  const size_t kMountPoint = 4, kFirstOptional = 6;
  for (size_t i = kFirstOptional; i < fields.size(); ++i) {
    if (fields[i] != "-") continue;
    if (i + 2 >= fields.size() || fields[kMountPoint].empty()) return false;
    mountPoint = Devices::OSX::MacMountPoint(decodeField(fields[i + 2]),
                                             decodeField(fields[kMountPoint]),
                                             decodeField(fields[i + 1]));
    return true;
  }
  return false;
}

}  // namespace

MountInfoTable::MountInfoTable(const std::string& mountInfoPath) : FMountInfoPath(mountInfoPath) {}

std::vector<Devices::OSX::MacMountPoint> MountInfoTable::getMountPoints() const {
  std::vector<Devices::OSX::MacMountPoint> result;
  // The kernel's tables report no size, so read until the end.
  Files::File file(FMountInfoPath);
  if (!file.open(false)) return result;
  std::string text;
  char buffer[4096];
  uint32_t done;
  while ((done = file.read(buffer, sizeof(buffer))) > 0) text.append(buffer, done);
  // A table cut off by a read error would pass for a complete one.
  if (file.getLastError() != 0) return result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Devices::OSX::MacMountPoint mountPoint;
    if (parseLine(text.substr(start, end - start), mountPoint)) result.push_back(mountPoint);
    start = end + 1;
  }
  return result;
}

}  // namespace Platform
