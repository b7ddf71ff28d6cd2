#pragma once

// A disk of its own for root tests: an image file with one partition on a
// free loop device, ext4 on the partition, mounted in the test's folder.
// Everything is undone when the object goes.

#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../src/FileTestSupport.h"
#include "../../src/LoopTestSupport.h"
#include "DeviceLookup.h"
#include "QivDevice.h"

// <linux/fs.h> would clash with <sys/mount.h>.
#ifndef BLKGETDISKSEQ
#define BLKGETDISKSEQ _IOR(0x12, 128, uint64_t)
#endif

namespace LoopTest {

// Bytes of a device or file from offset, past any cached copy; "" when
// they cannot all be read.
inline std::string readAt(const std::string& path, uint64_t offset, size_t size) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return "";
  posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
  std::string bytes(size, '\0');
  const ssize_t done = pread(descriptor, &bytes[0], size, static_cast<off_t>(offset));
  close(descriptor);
  return done == static_cast<ssize_t>(size) ? bytes : "";
}

// Whether the ext4 superblock's magic number is where it belongs.
inline bool hasExt4Magic(const std::string& partition) {
  return readAt(partition, 1024 + 56, 2) == std::string("\x53\xEF", 2);
}

// The engine's device lookup over the views a test lists, for the life of
// the object.
class Lookup : public DeviceLookup {
 public:
  Lookup() { setDeviceLookup(this); }
  ~Lookup() override { setDeviceLookup(nullptr); }
  QivDevice* findDevice(const std::string& id) override {
    for (QivDevice* view : views) {
      if (view->getIdentifier() == id) return view;
    }
    return nullptr;
  }
  std::vector<QivDevice*> views;
};

constexpr uint64_t kImageBytes = 64ull << 20;
constexpr uint64_t kPartitionStart = 1ull << 20;

// The fields of the first row of this process's mount table that `matches`
// (it sees rows of five fields or more), none when no row does.
inline std::vector<std::string> firstMountInfoRow(
    const std::function<bool(const std::vector<std::string>&)>& matches) {
  for (const std::vector<std::string>& parts : mountInfoRows()) {
    if (parts.size() > 4 && matches(parts)) return parts;
  }
  return {};
}

// The fields of the first line of this process's mount table that mounts
// the device node, none when it is not mounted. A line is the device's by
// its device number: its source text is whatever the mounter chose.
inline std::vector<std::string> mountInfoOf(const std::string& node) {
  struct stat status;
  if (stat(node.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return {};
  const std::string number =
      std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
  return firstMountInfoRow(
      [&number](const std::vector<std::string>& parts) { return parts[2] == number; });
}

// The mount point of the first mount of a device node, "" when none.
inline std::string mountPointOf(const std::string& node) {
  const std::vector<std::string> parts = mountInfoOf(node);
  return parts.empty() ? "" : parts[4];
}

// Whether anything is mounted on the folder, by this process's mount table.
inline bool isMountPoint(const std::string& folder) {
  return !firstMountInfoRow(
              [&folder](const std::vector<std::string>& parts) { return parts[4] == folder; })
              .empty();
}

// Adds (BLKPG_ADD_PARTITION) or deletes a partition of the disk, in bytes.
inline bool setPartition(int disk, int operation, uint64_t start, uint64_t length, int number = 1) {
  struct blkpg_partition partition;
  std::memset(&partition, 0, sizeof(partition));
  partition.start = static_cast<long long>(start);
  partition.length = static_cast<long long>(length);
  partition.pno = number;
  struct blkpg_ioctl_arg argument;
  std::memset(&argument, 0, sizeof(argument));
  argument.op = operation;
  argument.datalen = sizeof(partition);
  argument.data = &partition;
  return ioctl(disk, BLKPG, &argument) == 0;
}

// An image with one partition, on a loop device of its own, with ext4 on
// the partition mounted in the test's folder. When it goes, whatever is
// mounted from the disk or its partitions is taken off, wherever the test
// or the engine put it, and the disk is detached (detachLoop).
class LoopDisk {
 public:
  ~LoopDisk() {
    if (FDisk != -1) detachLoop(FDisk, disk, FBinding, {1});
  }

  // "" on success, else what failed.
  std::string create(const TempFolder& folder) {
    const std::string image = folder.path("image");
    const int file = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file == -1) return "image";
    // The loop device keeps its own reference to the image.
    std::unique_ptr<int, void (*)(int*)> closeFile(new int(file), [](int* f) {
      close(*f);
      delete f;
    });
    if (ftruncate(file, kImageBytes) != 0) return "image size";
    unsigned char table[512] = {};
    const uint32_t first = kPartitionStart / 512;
    const uint32_t count = (kImageBytes - kPartitionStart) / 512;
    table[446 + 4] = 0x83;
    std::memcpy(table + 446 + 8, &first, 4);
    std::memcpy(table + 446 + 12, &count, 4);
    table[510] = 0x55;
    table[511] = 0xaa;
    if (pwrite(file, table, sizeof(table), 0) != sizeof(table)) return "partition table";
    FDisk = attachLoop(file, disk);
    if (FDisk == -1) return "loop device";
    struct loop_info64 info;
    std::memset(&info, 0, sizeof(info));
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(FDisk, LOOP_SET_STATUS64, &info);
    FBinding = loopBindingOf(disk);
    // A detached device may keep partitions of an earlier user.
    setPartition(FDisk, BLKPG_DEL_PARTITION, 0, 0);
    if (!setPartition(FDisk, BLKPG_ADD_PARTITION, kPartitionStart, kImageBytes - kPartitionStart)) {
      return "partition: " + std::string(strerror(errno));
    }
    partition = disk + "p1";
    struct stat status;
    for (int i = 0; i < 2000 && stat(partition.c_str(), &status) != 0; ++i) usleep(1000);
    // Every table written now: mounted, the file system then writes nothing
    // of its own accord (it would zero lazily made inode tables in the
    // background), so what changes on the device is what a test wrote.
    if (!runProgram({"/sbin/mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", partition}))
      return "mkfs.ext4";
    const std::string folderPath = folder.path("mnt");
    mkdir(folderPath.c_str(), 0700);
    if (mount(partition.c_str(), folderPath.c_str(), "ext4", 0, nullptr) != 0) return "mount";
    mountPoint = folderPath;
    return "";
  }

  // The sequence number the system gave the disk now.
  uint64_t diskSequence() const {
    uint64_t sequence = 0;
    return ioctl(FDisk, BLKGETDISKSEQ, &sequence) == 0 ? sequence : 0;
  }

  std::string disk;
  std::string partition;
  // Where create mounted the partition.
  std::string mountPoint;

 private:
  int FDisk = -1;
  std::string FBinding;
};

}  // namespace LoopTest
