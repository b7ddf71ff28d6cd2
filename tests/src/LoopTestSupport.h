#pragma once

// Loop devices of a test's own, set up over a file or a device node and
// detached when the test is done with them. Needs root and
// /dev/loop-control.

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace LoopTest {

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

// A loop device over a device node, as losetup sets one up: the kernel
// holds the node's device with no process behind it. Detached when the
// object goes.
class LoopOver {
 public:
  explicit LoopOver(const std::string& node) {
    const int file = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (file == -1) return;
    FLoop = attachLoop(file, name);
    close(file);
  }
  ~LoopOver() {
    if (FLoop == -1) return;
    ioctl(FLoop, LOOP_CLR_FD, 0);
    close(FLoop);
  }
  LoopOver(const LoopOver&) = delete;
  LoopOver& operator=(const LoopOver&) = delete;

  bool isSetUp() const { return FLoop != -1; }
  // "loop3" for /dev/loop3.
  std::string kernelName() const { return name.substr(name.rfind('/') + 1); }

  std::string name;

 private:
  int FLoop = -1;
};

}  // namespace LoopTest
