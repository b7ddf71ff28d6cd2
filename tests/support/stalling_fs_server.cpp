// A file system of one empty folder that stops answering, as one an
// ordinary user may mount over a folder of their own (fusermount3) and
// never answer: while the file FLAG exists, its statfs and every lookup of
// a name in it wait, and so does whoever asks them, in the kernel, past
// SIGKILL once the request was read. The folder itself answers: the kernel
// asks it as the file system is mounted.
//
//   stalling_fs_server MOUNTPOINT FLAG [DEVICE]
//
// With DEVICE, a block device's node, it is mounted as that device's file
// system (fuseblk), as a FUSE driver of a disk's file system is: what lies
// on it has the device's number. It answers again once FLAG is gone, and
// ends when it is unmounted or gets SIGTERM, a request that waits included.

#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* stallFlag = nullptr;

void waitWhileStalled() {
  fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
  while (access(stallFlag, F_OK) == 0 && !fuse_session_exited(session)) usleep(10000);
}

void* start(fuse_conn_info*, fuse_config* config) {
  // Nothing is answered from the kernel's cache: every lookup reaches here.
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

int attributes(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof(*status));
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  waitWhileStalled();
  return -ENOENT;
}

int figures(const char*, struct statvfs* told) {
  waitWhileStalled();
  std::memset(told, 0, sizeof(*told));
  told->f_bsize = told->f_frsize = 4096;
  told->f_blocks = 7;
  told->f_namemax = 255;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s MOUNTPOINT FLAG [DEVICE]\n", argv[0]);
    return 2;
  }
  stallFlag = argv[2];
  fuse_operations operations{};
  operations.init = start;
  operations.getattr = attributes;
  operations.statfs = figures;
  std::string options = argc == 4 ? std::string("blkdev,fsname=") + argv[3] + ",subtype=cover"
                                  : std::string("fsname=cover,subtype=cover");
  char foreground[] = "-f", single[] = "-s", o[] = "-o";
  char* fuseArguments[] = {argv[0], foreground, single, o, &options[0], argv[1], nullptr};
  return fuse_main(6, fuseArguments, &operations, nullptr);
}
