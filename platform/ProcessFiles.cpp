/*
 * Reads small kernel files under /proc and /sys as short strings. Any failure gives an empty
 * result rather than an error. commandName passes readValue's text through printable, so bytes a
 * process chose reach callers only as printable ASCII.
 */
#include "ProcessFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

std::string printable(const char* bytes, size_t size) {
  std::string text;
  // Whether char is signed or not, a byte of 0x80 or above fails one of the two bounds and becomes
  // '?', as do control bytes such as a newline.
  for (size_t i = 0; i < size; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? bytes[i] : '?';
  return text;
}

std::string readValue(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return std::string();
  // A sysfs value fills at most a page.
  char buffer[8192];
  const ssize_t done = read(descriptor, buffer, sizeof(buffer));
  ::close(descriptor);
  if (done <= 0) return std::string();
  // Here done is at least 1, so buffer[done - 1] is in range. Only one trailing newline goes: the
  // 4 bytes "abc\n" give "abc".
  return std::string(buffer, static_cast<size_t>(done) - (buffer[done - 1] == '\n' ? 1 : 0));
}

std::string commandName(const std::string& processFolder) {
  const std::string name = readValue(processFolder + "/comm");
  return printable(name.data(), name.size());
}

std::string mountNamespaceOf(const std::string& processFolder) {
  char target[128];
  const ssize_t length = readlink((processFolder + "/ns/mnt").c_str(), target, sizeof(target));
  // A length that fills the buffer may be a cut-off target, so it is treated like a failed read.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) return std::string();
  return std::string(target, static_cast<size_t>(length));
}

std::vector<std::string> folderNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const struct dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

}  // namespace Platform
