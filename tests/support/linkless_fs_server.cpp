// A file system of one folder of files, kept in memory, that offers what a
// FAT volume through FUSE offers: no rename that replaces nothing (a rename
// with flags answers EINVAL), no links (EPERM) and no access bits (chmod
// answers ENOSYS; every file shows 0644). A file keeps its inode number for
// as long as it exists, across renames; no number is given twice. With
// --node-numbers the numbers shown are libfuse's node ids instead, as on a
// FUSE file system mounted without use_ino: a file has its number only while
// the kernel keeps its node, and one the kernel forgets (its caches dropped)
// comes back under a new one.
//
// With --fold-case, names that differ only in ASCII case are one name, as
// on FAT; the folder lists each in small letters.
//
//   linkless_fs_server [--node-numbers] [--fold-case] [--slow MICROSECONDS]
//                      [--slow-close MICROSECONDS] MOUNTPOINT
//
// With --slow every read, write and flush to the storage (fsync) takes at
// least that long, as on a slow stick or card, and each reaches the server:
// nothing is read from or written into the kernel's cache. With --slow-close
// closing a file takes at least that long: the server sleeps on every flush
// (which the closer waits for) and on every release, as a server that writes
// a file out when it is closed does. It runs in the foreground, one request
// at a time, until it is unmounted or gets SIGTERM.

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

struct Node {
  ino_t inode;
  std::string data;
};

std::map<std::string, Node> files;
ino_t nextInode = 2;
bool ownNumbers = true;
bool foldCase = false;
long slowMicroseconds = 0;
long slowCloseMicroseconds = 0;

// Holds a request up for that long, all of it even when a signal comes.
void holdUp(long microseconds) {
  if (microseconds == 0) return;
  timespec left = {microseconds / 1000000, microseconds % 1000000 * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The file's name in the folder, "" for the folder itself or a path that
// names nothing here.
std::string nameOf(const char* path) {
  if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return "";
  std::string name = path + 1;
  if (foldCase) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

Node* find(const char* path) {
  const auto found = files.find(nameOf(path));
  return found != files.end() ? &found->second : nullptr;
}

void* start(fuse_conn_info*, fuse_config* config) {
  // The numbers shown are the server's own unless asked otherwise, and
  // nothing is answered from a cache: every look reaches the server.
  config->use_ino = ownNumbers ? 1 : 0;
  config->hard_remove = 1;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  if (slowMicroseconds > 0) config->direct_io = 1;
  return nullptr;
}

int attributes(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof(*status));
  status->st_uid = getuid();
  status->st_gid = getgid();
  if (std::strcmp(path, "/") == 0) {
    status->st_ino = 1;
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  const Node* node = find(path);
  if (node == nullptr) return -ENOENT;
  status->st_ino = node->inode;
  status->st_mode = S_IFREG | 0644;
  status->st_nlink = 1;
  status->st_size = static_cast<off_t>(node->data.size());
  status->st_blocks = static_cast<blkcnt_t>((node->data.size() + 511) / 512);
  status->st_blksize = 4096;
  return 0;
}

int list(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  const auto flags = static_cast<fuse_fill_dir_flags>(0);
  fill(entries, ".", nullptr, 0, flags);
  fill(entries, "..", nullptr, 0, flags);
  for (const auto& [name, node] : files) fill(entries, name.c_str(), nullptr, 0, flags);
  return 0;
}

int createFile(const char* path, mode_t, fuse_file_info* info) {
  const std::string name = nameOf(path);
  if (name.empty()) return -EACCES;
  const auto found = files.find(name);
  if (found != files.end()) {
    if ((info->flags & O_EXCL) != 0) return -EEXIST;
    if ((info->flags & O_TRUNC) != 0) found->second.data.clear();
    return 0;
  }
  files[name] = Node{nextInode++, std::string()};
  return 0;
}

int openFile(const char* path, fuse_file_info* info) {
  Node* node = find(path);
  if (node == nullptr) return -ENOENT;
  if ((info->flags & O_TRUNC) != 0) node->data.clear();
  return 0;
}

int readFile(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  holdUp(slowMicroseconds);
  const Node* node = find(path);
  if (node == nullptr) return -ENOENT;
  const size_t from = std::min(static_cast<size_t>(offset), node->data.size());
  const size_t count = std::min(size, node->data.size() - from);
  std::memcpy(buffer, node->data.data() + from, count);
  return static_cast<int>(count);
}

int writeFile(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  holdUp(slowMicroseconds);
  Node* node = find(path);
  if (node == nullptr) return -ENOENT;
  const size_t from = static_cast<size_t>(offset);
  if (node->data.size() < from + size) node->data.resize(from + size);
  std::memcpy(&node->data[from], buffer, size);
  return static_cast<int>(size);
}

int truncateFile(const char* path, off_t size, fuse_file_info*) {
  Node* node = find(path);
  if (node == nullptr) return -ENOENT;
  node->data.resize(static_cast<size_t>(size));
  return 0;
}

int removeFile(const char* path) { return files.erase(nameOf(path)) == 1 ? 0 : -ENOENT; }

int renameFile(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  const auto found = files.find(nameOf(from));
  const std::string name = nameOf(to);
  if (found == files.end()) return -ENOENT;
  if (name.empty()) return -EACCES;
  const Node node = found->second;
  files.erase(found);
  files[name] = node;
  return 0;
}

int linkFile(const char*, const char*) { return -EPERM; }

int changeMode(const char*, mode_t, fuse_file_info*) { return -ENOSYS; }

int syncFile(const char*, int, fuse_file_info*) {
  holdUp(slowMicroseconds);
  return 0;
}

int flushFile(const char*, fuse_file_info*) {
  holdUp(slowCloseMicroseconds);
  return 0;
}

int releaseFile(const char*, fuse_file_info*) {
  holdUp(slowCloseMicroseconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool usable = argc >= 2;
  for (int i = 1; usable && i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--node-numbers") == 0) {
      ownNumbers = false;
    } else if (std::strcmp(argv[i], "--fold-case") == 0) {
      foldCase = true;
    } else if ((std::strcmp(argv[i], "--slow") == 0 || std::strcmp(argv[i], "--slow-close") == 0) &&
               i + 1 < argc - 1) {
      long& microseconds = std::strcmp(argv[i], "--slow") == 0 ? slowMicroseconds : slowCloseMicroseconds;
      char* end = nullptr;
      microseconds = std::strtol(argv[++i], &end, 10);
      usable = end != argv[i] && *end == '\0' && microseconds > 0;
    } else {
      usable = false;
    }
  }
  if (!usable) {
    std::fprintf(stderr,
                 "usage: %s [--node-numbers] [--fold-case] [--slow MICROSECONDS] [--slow-close MICROSECONDS] "
                 "MOUNTPOINT\n",
                 argv[0]);
    return 2;
  }
  fuse_operations operations{};
  operations.init = start;
  operations.getattr = attributes;
  operations.readdir = list;
  operations.create = createFile;
  operations.open = openFile;
  operations.read = readFile;
  operations.write = writeFile;
  operations.truncate = truncateFile;
  operations.unlink = removeFile;
  operations.rename = renameFile;
  operations.link = linkFile;
  operations.chmod = changeMode;
  operations.fsync = syncFile;
  operations.flush = flushFile;
  operations.release = releaseFile;
  char foreground[] = "-f", single[] = "-s", o[] = "-o", options[] = "fsname=linkless,subtype=linkless";
  char* fuseArguments[] = {argv[0], foreground, single, o, options, argv[argc - 1], nullptr};
  return fuse_main(6, fuseArguments, &operations, nullptr);
}
