/*
 * Path text helpers and POSIX file-system wrappers behind Paths.h. The narrow functions do the
 * work, and each wide overload converts through UTF-8 and calls its narrow twin. The text helpers
 * search only for '/' and '.', so they expect a normalized path. DirectoryIterator reads a
 * directory through DirectoryIteratorImpl, which owns the DIR stream and the last entry with its
 * lstat status. After opening and after each next() the iterator copies that entry into its own
 * fields, and an empty name marks the end. findFiles walks a tree breadth first, keeping a queue
 * of directories and listing each one with a DirectoryIterator.
 */
#include "Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>

#include "TextConversion.h"

namespace Files {

namespace {

template <typename String>
void normalizePathT(String& path) {
  // The result is built in a fresh string and swapped in; for example a, two backslashes, b, "//",
  // c becomes "a/b/c", and a leading "//" becomes "/".
  String result;
  result.reserve(path.size());
  bool afterSeparator = false;
  for (const auto c : path) {
    const bool separator = c == '/' || c == '\\';
    // A separator right after another is dropped, so only the first of a run survives, as '/'.
    if (separator && afterSeparator) continue;
    result += separator ? static_cast<decltype(c)>('/') : c;
    afterSeparator = separator;
  }
  path.swap(result);
}

template <typename String>
String getDirectoryT(const String& path) {
  const size_t slash = path.rfind('/');
  // Examples: "a/b" gives "a", "/etc" gives an empty text (the root itself is never returned), and
  // "name" gives an empty text.
  if (slash == String::npos || slash == 0) return String();
  return path.substr(0, slash);
}

template <typename String>
String getFileNameT(const String& path) {
  const size_t slash = path.rfind('/');
  return slash == String::npos ? path : path.substr(slash + 1);
}

template <typename String>
String getBaseNameT(const String& path) {
  const String name = getFileNameT(path);
  const size_t dot = name.rfind('.');
  // The dot is searched only in the file name, so "dir.d/file" keeps "file"; ".bashrc" has its dot
  // at 0 and gives an empty base name, and "a.tar.gz" gives "a.tar".
  return dot == String::npos ? name : name.substr(0, dot);
}

template <typename String>
String getExtensionT(const String& path) {
  const String name = getFileNameT(path);
  const size_t dot = name.rfind('.');
  // Split at the last dot of the file name: "a.tar.gz" gives "gz" and ".bashrc" gives "bashrc".
  return dot == String::npos ? String() : name.substr(dot + 1);
}

// stat follows symbolic links, so the tests built on this see a link's target.
bool statPath(const std::string& path, struct stat& status) { return stat(path.c_str(), &status) == 0; }

// The mount path holds the path when the path equals it or continues it
// with a separator; "/data" does not hold "/data2".
bool holds(const std::string& mountPath, const std::string& path) {
  // compare(0, n, mountPath) compares the path's first n characters, so a path shorter than the
  // mount path compares unequal.
  if (mountPath.empty() || path.compare(0, mountPath.size(), mountPath) != 0) return false;
  // "/" holds "/data" through its trailing '/'. "/data" holds "/data" and "/data/x", but in
  // "/data2" it finds '2' at index 5 and refuses.
  return path.size() == mountPath.size() || mountPath.back() == '/' ||
         path[mountPath.size()] == '/';
}

}  // namespace

void normalizePath(std::string& path) { normalizePathT(path); }
void normalizePath(std::wstring& path) { normalizePathT(path); }
std::string getDirectory(const std::string& path) { return getDirectoryT(path); }
std::wstring getDirectory(const std::wstring& path) { return getDirectoryT(path); }
std::string getFileName(const std::string& path) { return getFileNameT(path); }
std::wstring getFileName(const std::wstring& path) { return getFileNameT(path); }
std::string getBaseName(const std::string& path) { return getBaseNameT(path); }
std::wstring getBaseName(const std::wstring& path) { return getBaseNameT(path); }
std::string getExtension(const std::string& path) { return getExtensionT(path); }
std::wstring getExtension(const std::wstring& path) { return getExtensionT(path); }

// A narrow path is used byte for byte: a name that is not UTF-8 (a Latin-1
// folder) names that entry and no other. Wide paths go through UTF-8.

bool isFile(const std::string& path) {
  struct stat status;
  return statPath(path, status) && S_ISREG(status.st_mode);
}
bool isFile(const std::wstring& path) { return isFile(Utils::toUTF8(path)); }

bool isDirectory(const std::string& path) {
  struct stat status;
  return statPath(path, status) && S_ISDIR(status.st_mode);
}
bool isDirectory(const std::wstring& path) { return isDirectory(Utils::toUTF8(path)); }

int64_t getFileSize(const std::string& path) {
  struct stat status;
  // A path that cannot be examined and an empty file both give 0.
  return statPath(path, status) ? static_cast<int64_t>(status.st_size) : 0;
}
int64_t getFileSize(const std::wstring& path) { return getFileSize(Utils::toUTF8(path)); }

// The mode 0777 is reduced by the process's umask.
bool createDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }
bool createDirectory(const std::wstring& path) { return createDirectory(Utils::toUTF8(path)); }

bool createDirectories(const std::string& path) {
  // Normalizing first lets the loop split on '/' alone.
  std::string normalized = path;
  normalizePath(normalized);
  size_t slash = 0;
  while (true) {
    // Each pass takes the prefix up to the next '/'. For "a/b" it checks "a" and then, with slash
    // at npos, the whole "a/b".
    slash = normalized.find('/', slash);
    const std::string prefix = normalized.substr(0, slash);
    // The empty prefix before the leading '/' of an absolute path is skipped, and an existing
    // directory is not created again. The first failing mkdir ends the loop with false and leaves
    // the earlier levels in place.
    if (!prefix.empty() && !isDirectory(prefix) && !createDirectory(prefix)) return false;
    if (slash == std::string::npos) return true;
    // Step past the separator so that the next find looks further on.
    ++slash;
  }
}
bool createDirectories(const std::wstring& path) { return createDirectories(Utils::toUTF8(path)); }

bool deleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }
bool deleteFile(const std::wstring& path) { return deleteFile(Utils::toUTF8(path)); }
bool removeFile(const std::wstring& path) { return deleteFile(path); }
bool removeFile(const std::string& path) { return deleteFile(path); }

std::string getTempFileName(const std::string& pattern) {
  std::string directory = "/tmp";
  normalizePath(directory);
  directory += '/';
  const size_t percent = pattern.find('%');
  if (percent == std::string::npos) return std::string();
  // Fresh entropy for every name: a fixed seed would hand every run the
  // same sequence of names.
  std::random_device entropy;
  std::uniform_int_distribution<int> number(0, RAND_MAX);
  while (true) {
    // The pattern "job%.tmp" yields "/tmp/job", then two random numbers, then ".tmp"; only the
    // first '%' is replaced.
    const std::string candidate = directory + pattern.substr(0, percent) +
                                  std::to_string(number(entropy)) + std::to_string(number(entropy)) +
                                  pattern.substr(percent + 1);
    // Any entry takes the name, a dangling symbolic link included.
    struct stat status;
    // The first candidate for which lstat fails is returned. A taken name draws a new candidate,
    // and the loop has no limit.
    if (lstat(candidate.c_str(), &status) != 0) return candidate;
  }
}
std::wstring getTempFileName(const std::wstring& pattern) {
  return Utils::fromUTF8(getTempFileName(Utils::toUTF8(pattern)));
}

bool isValidFileName(const std::string& name) {
  // The limit counts bytes of the narrow text, so the wide overload counts UTF-8 bytes.
  if (name.empty() || name[0] == '.' || name.size() >= 1024) return false;
  // The length 3 matters: built from the literal alone, the string would stop at its leading NUL
  // and refuse nothing.
  return name.find_first_of(std::string("\0/:", 3)) == std::string::npos;
}
bool isValidFileName(const std::wstring& name) { return isValidFileName(Utils::toUTF8(name)); }

std::string getMountPoint(const std::string& path, const MountTable& table) {
  std::string result;
  for (const auto& mountPoint : table.getMountPoints()) {
    const std::string& mountPath = mountPoint.getMountPath();
    // The strict '>' keeps the first of equally long matches. With "/" and "/data" in the table,
    // "/data/x" gives "/data".
    if (mountPath.size() > result.size() && holds(mountPath, path)) result = mountPath;
  }
  return result;
}
std::wstring getMountPoint(const std::wstring& path, const MountTable& table) {
  return Utils::fromUTF8(getMountPoint(Utils::toUTF8(path), table));
}

void findFiles(const std::string& root, std::list<std::string>& files) {
  std::string base = root;
  // The base is normalized like the entry paths so that the prefix cut below lines up.
  normalizePath(base);
  std::deque<std::string> directories{base};
  while (!directories.empty()) {
    const std::string directory = directories.front();
    directories.pop_front();
    for (DirectoryIterator it(directory); !it.atEnd(); it.next()) {
      const std::string name = it.getName();
      // The iterator lists "." and "..", which would lead the walk back into directories it has
      // already queued.
      if (name == "." || name == "..") continue;
      std::string path = it.getPath();
      normalizePath(path);
      // The iterator's directory flag comes from lstat, so a link to a directory is listed as a
      // file and never queued.
      if (it.isDirectory()) {
        directories.push_back(path);
        continue;
      }
      // The path starts with the base, which the iterator put in front.
      std::string relative = path.substr(base.size());
      if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
      files.push_back(relative);
    }
  }
}

// The open directory stream and the last entry read from it.
class DirectoryIteratorImpl {
 public:
  // The stream is not open yet, so readEntry only zeroes the entry and its status; openStream
  // opens the stream.
  explicit DirectoryIteratorImpl(const std::string& directory) : FDirectory(directory) {
    readEntry();
  }
  ~DirectoryIteratorImpl() { closeStream(); }

  void openStream() {
    FStream = opendir(FDirectory.c_str());
    // The first entry is read at once. If the directory cannot be opened or has no readable entry,
    // the stream is closed, and the zeroed entry marks the end.
    if (!readEntry()) closeStream();
  }
  bool hasStream() const { return FStream != nullptr; }
  void closeStream() {
    if (FStream != nullptr) closedir(FStream);
    FStream = nullptr;
  }

  // Moves to the next entry whose status can be read. An entry that
  // vanished or cannot be examined is passed over, not taken for the end.
  bool readEntry() {
    clear();
    if (FStream == nullptr) return false;
    while (const dirent* entry = readdir(FStream)) {
      // POSIX reads "//" between the directory and the name as one separator, whether or not the
      // directory text ends in '/'.
      const std::string path = FDirectory + "//" + entry->d_name;
      // lstat examines a symbolic link itself, not its target.
      if (lstat(path.c_str(), &FStatus) == 0) {
        // The system's record may be shorter than a whole dirent: copy only
        // what it holds.
        FEntry.d_ino = entry->d_ino;
        FEntry.d_type = entry->d_type;
        // A name longer than the copy's field is cut to fit, with room left for the NUL.
        const size_t length = strnlen(entry->d_name, sizeof(FEntry.d_name) - 1);
        memcpy(FEntry.d_name, entry->d_name, length);
        FEntry.d_name[length] = '\0';
        return true;
      }
    }
    // The stream has run out, so the entry is cleared again and its empty name marks the end.
    clear();
    return false;
  }

  const dirent& entry() const { return FEntry; }
  const struct stat& status() const { return FStatus; }

 private:
  void clear() {
    // Zeroing also covers the dirent fields that readEntry does not copy.
    memset(&FEntry, 0, sizeof(FEntry));
    memset(&FStatus, 0, sizeof(FStatus));
  }

  std::string FDirectory;
  // Null before openStream and after closeStream, so the destructor closes the stream only while
  // it is open.
  DIR* FStream = nullptr;
  dirent FEntry;
  struct stat FStatus;
};

DirectoryIterator::DirectoryIterator(const std::wstring& directory)
    : FDirectory(Utils::toUTF8(directory)) {
  open();
}

DirectoryIterator::DirectoryIterator(const std::string& directory) : FDirectory(directory) {
  open();
}

DirectoryIterator::~DirectoryIterator() = default;

void DirectoryIterator::open() {
  // The impl gets the directory as given, while FDirectory gains a '/' so that getPath can append
  // a name directly.
  const std::string given = FDirectory;
  if (!FDirectory.empty() && FDirectory.back() != '/') FDirectory += '/';
  FImpl.reset(new DirectoryIteratorImpl(given));
  FImpl->openStream();
  copyEntry();
}

void DirectoryIterator::next() {
  // At the end nothing more is read, so repeated calls change nothing.
  if (atEnd() || !FImpl->hasStream()) return;
  if (!FImpl->readEntry()) FImpl->closeStream();
  copyEntry();
}

void DirectoryIterator::copyEntry() {
  const dirent& entry = FImpl->entry();
  // An empty name is the end signal. Every field is reset so that a finished iterator reports
  // nothing.
  if (entry.d_name[0] == '\0') {
    FName.clear();
    FSize = 0;
    FModificationTime = FAccessTime = FStatusChangeTime = Utils::Time();
    FIsDirectory = FIsFile = false;
    return;
  }
  const struct stat& status = FImpl->status();
  FName = entry.d_name;
  FModificationTime.fromSeconds(static_cast<uint64_t>(status.st_mtime));
  FAccessTime.fromSeconds(static_cast<uint64_t>(status.st_atime));
  FStatusChangeTime.fromSeconds(static_cast<uint64_t>(status.st_ctime));
  FSize = status.st_size;
  FIsDirectory = S_ISDIR(status.st_mode);
  // A symbolic link is shown as a file, whatever it points to.
  FIsFile = S_ISREG(status.st_mode) || S_ISLNK(status.st_mode);
}

std::wstring DirectoryIterator::getWideName() const { return Utils::fromUTF8(FName); }

std::wstring DirectoryIterator::getWideDirectory() const { return Utils::fromUTF8(FDirectory); }

// Directory "/a" (stored as "/a/") with entry "x" gives "/a/x".
std::string DirectoryIterator::getPath() const { return FDirectory + FName; }

}  // namespace Files
