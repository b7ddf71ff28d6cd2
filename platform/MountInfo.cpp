/*
 * Reads the kernel's per-process mount table, from a path or from a descriptor already open, and
 * turns each line into a MountInfoEntry. Both routes share parseEntries: the text is cut into
 * lines, each line into space-separated fields, and lines without the "-" separator or a mount
 * point are dropped without notice. MountInfoTable keeps only the path and rereads the whole table
 * at each call.
 */
#include "MountInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "File.h"

namespace Platform {

// The kernel writes space, tab, newline and backslash as \ooo; "a\040b" becomes "a b". A first
// digit of 0 to 3 keeps the value within a byte, and "\000" is left as its four characters.
std::string decodeEscapes(const std::string& field) {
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

// False when the file cannot be opened or a read fails; text then holds whatever was read before
// the failure.
bool readKernelTableText(const std::string& path, std::string& text) {
  text.clear();
  Files::File file(path);
  if (!file.open(false)) return false;
  char buffer[4096];
  uint32_t done;
  while ((done = file.read(buffer, sizeof(buffer))) > 0) text.append(buffer, done);
  return file.getLastError() == 0;
}

// The lines of a table; the last one needs no line end.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A closing "\n" adds no empty last line, but "a\n\nb" gives "a", "", "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

// The rest of a table open, to its end.
bool readOpenTable(int descriptor, std::string& text) {
  text.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t done = read(descriptor, buffer, sizeof(buffer));
    if (done == 0) return true;
    // An interrupted read is retried; any other error gives up.
    if (done < 0 && errno != EINTR) return false;
    if (done > 0) text.append(buffer, static_cast<size_t>(done));
  }
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Looping while start equals the size keeps a trailing empty field: "a b " gives "a", "b", "".
  // Two spaces in a row also give an empty field.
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
  // The count of optional fields varies, so the separator is searched from field 6 on; the first
  // "-" found ends them.
  for (size_t i = kFirstOptional; i < fields.size(); ++i) {
    if (fields[i] != "-") continue;
    // The type and source must follow the separator; the super options may be missing.
    if (i + 2 >= fields.size() || fields[kMountPoint].empty()) return false;
    entry.mountPoint = Devices::OSX::MacMountPoint(decodeEscapes(fields[i + 2]),
                                                   decodeEscapes(fields[kMountPoint]),
                                                   decodeEscapes(fields[i + 1]));
    unsigned major = 0, minor = 0, id = 0;
    char end = 0;
    // The trailing %c turns anything after the number into a third match, so "8:1x" is refused and
    // the entry keeps its default device numbers.
    if (sscanf(fields[kDevice].c_str(), "%u:%u%c", &major, &minor, &end) == 2) {
      entry.major = major;
      entry.minor = minor;
    }
    if (sscanf(fields[kId].c_str(), "%u%c", &id, &end) == 1) entry.mountId = id;
    if (sscanf(fields[kParent].c_str(), "%u%c", &id, &end) == 1) entry.parentId = id;
    entry.root = decodeEscapes(fields[kRoot]);
    // Options are kept as written, escapes undecoded.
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

// A table that cannot be read gives an empty list, the same as a table with no usable lines.
std::vector<MountInfoEntry> MountInfoTable::getEntries() const {
  std::vector<MountInfoEntry> result;
  readEntries(result);
  return result;
}

bool MountInfoTable::readEntries(std::vector<MountInfoEntry>& entries) const {
  entries.clear();
  std::string text;
  if (!readKernelTableText(FMountInfoPath, text)) return false;
  parseEntries(text, entries);
  return true;
}

// Reads from the descriptor's current offset to its end; the descriptor is left open for the
// caller.
bool readMountInfo(int descriptor, std::vector<MountInfoEntry>& entries) {
  entries.clear();
  std::string text;
  if (!readOpenTable(descriptor, text)) return false;
  parseEntries(text, entries);
  return true;
}

}  // namespace Platform
