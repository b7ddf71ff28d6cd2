// A file system of one file, "disk", that stands for a failing disk: it
// serves the bytes of a backing file and answers EIO to every read, or
// write, that touches one of the ranges given, as a disk's bad sectors do.
// A loop device with direct transfers over "disk" then fails exactly there.
//
//   failing_disk_server BACKING MOUNTPOINT [--read-error FROM:TO]... [--write-error FROM:TO]...
//                       [--stall-while FLAG]
//
// With --stall-while, every read, write and flush of "disk" waits for as long
// as the file FLAG exists, as a disk that stops answering while the kernel
// retries, or a network disk that is gone, holds whoever reads it: a reader
// of the loop device waits in the kernel, where not even SIGKILL reaches it.
//
// FROM and TO are byte offsets, TO excluded. It runs in the foreground, one
// request at a time, until it is unmounted or gets SIGTERM. The kernel's
// write-back cache stays off: with it, a refused write would show only at
// the next flush, for whatever had been written since.

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Range {
  uint64_t from;
  uint64_t to;
};

const char* const kName = "disk";
int backing = -1;
std::vector<Range> readErrors;
std::vector<Range> writeErrors;
const char* stallFlag = nullptr;

// Holds a transfer up while the flag file exists.
void waitWhileStalled() {
  if (stallFlag == nullptr) return;
  while (access(stallFlag, F_OK) == 0) usleep(10000);
}

bool touches(const std::vector<Range>& ranges, off_t offset, size_t size) {
  const uint64_t from = static_cast<uint64_t>(offset), to = from + size;
  for (const Range& range : ranges) {
    if (from < range.to && range.from < to) return true;
  }
  return false;
}

bool isDisk(const char* path) { return path[0] == '/' && std::strcmp(path + 1, kName) == 0; }

void* start(fuse_conn_info* connection, fuse_config* config) {
  connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  // Every transfer reaches the server: nothing is answered from a cache.
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  return nullptr;
}

int attributes(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof(*status));
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0700;
    status->st_nlink = 2;
    return 0;
  }
  if (!isDisk(path)) return -ENOENT;
  struct stat file;
  if (fstat(backing, &file) != 0) return -errno;
  status->st_mode = S_IFREG | 0600;
  status->st_nlink = 1;
  status->st_size = file.st_size;
  status->st_blocks = file.st_blocks;
  status->st_blksize = 4096;
  return 0;
}

int list(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*,
         fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  for (const char* name : {".", "..", kName}) fill(entries, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int openFile(const char* path, fuse_file_info*) { return isDisk(path) ? 0 : -ENOENT; }

int readFile(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  waitWhileStalled();
  if (touches(readErrors, offset, size)) return -EIO;
  const ssize_t done = pread(backing, buffer, size, offset);
  return done < 0 ? -errno : static_cast<int>(done);
}

int writeFile(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  waitWhileStalled();
  if (touches(writeErrors, offset, size)) return -EIO;
  const ssize_t done = pwrite(backing, buffer, size, offset);
  return done < 0 ? -errno : static_cast<int>(done);
}

int syncFile(const char*, int, fuse_file_info*) {
  waitWhileStalled();
  return fsync(backing) == 0 ? 0 : -errno;
}

bool parseRange(const char* text, Range& range) {
  char* end = nullptr;
  range.from = std::strtoull(text, &end, 10);
  if (end == text || *end != ':') return false;
  const char* second = end + 1;
  range.to = std::strtoull(second, &end, 10);
  return end != second && *end == '\0' && range.from < range.to;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s BACKING MOUNTPOINT [--read-error FROM:TO]... [--write-error FROM:TO]... "
                 "[--stall-while FLAG]\n",
                 argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--stall-while" && i + 1 < argc) {
      stallFlag = argv[i + 1];
      continue;
    }
    Range range;
    if (i + 1 >= argc || !parseRange(argv[i + 1], range) ||
        (option != "--read-error" && option != "--write-error")) {
      std::fprintf(stderr, "%s: bad argument %s\n", argv[0], argv[i]);
      return 2;
    }
    (option == "--read-error" ? readErrors : writeErrors).push_back(range);
  }
  backing = open(argv[1], O_RDWR | O_CLOEXEC);
  if (backing == -1) {
    std::perror(argv[1]);
    return 1;
  }
  fuse_operations operations{};
  operations.init = start;
  operations.getattr = attributes;
  operations.readdir = list;
  operations.open = openFile;
  operations.read = readFile;
  operations.write = writeFile;
  operations.fsync = syncFile;
  char foreground[] = "-f", single[] = "-s", o[] = "-o", options[] = "fsname=failing-disk,subtype=failing-disk";
  char* fuseArguments[] = {argv[0], foreground, single, o, options, argv[2], nullptr};
  return fuse_main(6, fuseArguments, &operations, nullptr);
}
