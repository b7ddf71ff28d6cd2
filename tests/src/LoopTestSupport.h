#pragma once

// Loop devices of a test's own, set up over a file or a device node and
// detached when the test is done with them, what is mounted from them taken
// off first. Needs root and /dev/loop-control.

#include <dirent.h>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace LoopTest {

// The fields of each row of this process's mount table, as the table
// writes them (a space in a path as \040).
inline std::vector<std::vector<std::string>> mountInfoRows() {
  std::vector<std::vector<std::string>> rows;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string field;
    while (fields >> field) parts.push_back(field);
    rows.push_back(parts);
  }
  return rows;
}

// A path of the mount table as it is: the table writes space, tab, newline
// and backslash as a backslash and three octal digits.
inline std::string unescapeMountPath(const std::string& field) {
  const auto octal = [](char digit) { return digit >= '0' && digit <= '7'; };
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      path += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// The device numbers ("7:3") of the loop device at the node and of each
// partition the system has made of it now, as sysfs lists them.
inline std::vector<std::string> loopDeviceNumbers(const std::string& node) {
  const std::string name = node.substr(node.rfind('/') + 1);
  const std::string block = "/sys/block/" + name;
  std::vector<std::string> numbers;
  const auto add = [&numbers](const std::string& file) {
    std::ifstream in(file);
    std::string number;
    if (std::getline(in, number) && !number.empty()) numbers.push_back(number);
  };
  add(block + "/dev");
  if (DIR* folder = opendir(block.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string child = entry->d_name;
      if (child.compare(0, name.size() + 1, name + "p") == 0) add(block + "/" + child + "/dev");
    }
    closedir(folder);
  }
  return numbers;
}

// Takes off, in this process's mount namespace, every mount of the loop
// device at the node and of its partitions, with whatever is mounted over
// or inside them, however they came there (a test, the program under test
// mounting them back): a test may fail with one still mounted where it
// expected none. Lazily, so that a file still open there does not keep it.
// What is mounted in another namespace goes with that namespace.
inline void unmountLoopDevice(const std::string& node) {
  const std::vector<std::string> numbers = loopDeviceNumbers(node);
  // Each round takes off what is on top at the folder of the last such
  // mount: first whatever was stacked over it, then the mount itself.
  for (int round = 0; round < 64; ++round) {
    std::string folder;
    for (const std::vector<std::string>& row : mountInfoRows()) {
      if (row.size() > 4 && std::find(numbers.begin(), numbers.end(), row[2]) != numbers.end())
        folder = unescapeMountPath(row[4]);
    }
    if (folder.empty() || umount2(folder.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0) return;
  }
}

// A free loop device set up over an open file or device node: its
// descriptor, with name set to its node; -1 when none could be set up.
inline int attachLoop(int file, std::string& name) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control == -1) return -1;
  int loop = -1;
  // Other tests may take the same free device at the same moment.
  for (int attempt = 0; attempt < 20 && loop == -1; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    name = "/dev/loop" + std::to_string(number);
    const int device = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (device == -1) continue;
    if (ioctl(device, LOOP_SET_FD, file) == 0) {
      loop = device;
    } else {
      close(device);
    }
  }
  close(control);
  return loop;
}

// What tells the binding of the loop device at the node to its file from
// any made before or since: the disk sequence number the system gave it
// then, which every new binding and every detach renews, as sysfs tells it
// (without asking the file's file system, which may not answer: a FUSE
// server that stalls). "" where the system numbers no disks.
inline std::string loopBindingOf(const std::string& node) {
  std::ifstream in("/sys/block/" + node.substr(node.rfind('/') + 1) + "/diskseq");
  std::string sequence;
  std::getline(in, sequence);
  return sequence;
}

// Undoes a test's loop device open at loop, whose node is node, while it is
// still bound as the test bound it (made, as loopBindingOf told then):
// whatever is mounted from it is taken off, the partitions of the numbers
// given are deleted (detaching alone would leave them), and it is
// detached. A device detached since, and perhaps bound by someone else,
// is left alone. The descriptor is closed in any case.
inline void detachLoop(int loop, const std::string& node, const std::string& made,
                       const std::vector<int>& partitions = {}) {
  if (made.empty() || loopBindingOf(node) == made) {
    unmountLoopDevice(node);
    for (int number : partitions) {
      struct blkpg_partition partition = {};
      partition.pno = number;
      struct blkpg_ioctl_arg argument = {};
      argument.op = BLKPG_DEL_PARTITION;
      argument.datalen = sizeof(partition);
      argument.data = &partition;
      ioctl(loop, BLKPG, &argument);
    }
    // Detached once the last opener lets go of it, should another (a probe
    // the system set off) hold it now.
    ioctl(loop, LOOP_CLR_FD, 0);
  }
  close(loop);
}

// A loop device over a file or a device node, as losetup sets one up: the
// kernel holds the node's device with no process behind it. Undone when the
// object goes (detachLoop).
class LoopOver {
 public:
  explicit LoopOver(const std::string& node) {
    const int file = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (file == -1) return;
    FLoop = attachLoop(file, name);
    close(file);
    if (FLoop != -1) FBinding = loopBindingOf(name);
  }
  ~LoopOver() {
    if (FLoop != -1) detachLoop(FLoop, name, FBinding, FPartitions);
  }
  LoopOver(const LoopOver&) = delete;
  LoopOver& operator=(const LoopOver&) = delete;

  bool isSetUp() const { return FLoop != -1; }
  // Its descriptor, for the test's own transfers and requests.
  int descriptor() const { return FLoop; }
  // The partitions of these numbers, which the test makes on it, are
  // deleted before it is detached.
  void deletesPartitions(std::vector<int> numbers) { FPartitions = std::move(numbers); }
  // "loop3" for /dev/loop3.
  std::string kernelName() const { return name.substr(name.rfind('/') + 1); }

  std::string name;

 private:
  int FLoop = -1;
  std::string FBinding;
  std::vector<int> FPartitions;
};

}  // namespace LoopTest
