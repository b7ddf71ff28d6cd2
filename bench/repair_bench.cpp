// Runs one repair operation over a file or a block device the way the worker
// thread does (begun, the same raw open, prepare, ticks until done, the end
// of its transfers, finalize, ended) and prints what it moved, how long it
// took and the processor time it used:
//   bytes=<n> stated_us=<its own time> wall_us=<first tick to last> cpu_us=<processor time>
//   result=<code>
//
//   repair_bench backup <device> <image>    (agreeing to replace a file there)
//   repair_bench restore <device> <image>
//   repair_bench wipe-zero <device>
//   repair_bench wipe-random <device>
//   repair_bench wipe-twice <device>     (two passes of random bytes)
//
// stated_us is the operation's own figure, the time it states: from its
// start to its end, the image's opening and closing included; wall_us spans
// the whole tick loop and the end of the transfers: the image
// file's reads and writes, the device's flushes, and for a backup the final
// write-out of the image, included. cpu_us is the processor time, user and
// system, that the program used over that same span: its only thread's, not
// the kernel's own threads' (a loop device's work, say).
// Built with -DQIV_BENCH=ON; repair_bench.sh drives it.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "BenchDevice.h"
#include "OperationBackupRestore.h"
#include "OperationWipe.h"
#include "QivDevice.h"
#include "RawDevices.h"

namespace {

std::unique_ptr<OperationIO> makeOperation(const std::string& kind, const std::string& device,
                                           const std::string& image) {
  if (kind == "backup" || kind == "restore") {
    std::unique_ptr<OperationBackupRestore> operation;
    if (kind == "backup") {
      operation.reset(new OperationBackup(device));
    } else {
      operation.reset(new OperationRestore(device));
    }
    operation->setFileName(image);
    // A backup replaces only what the user agreed to when Start asked: the
    // bench agrees, as they would, to what holds the image's name now.
    OperationBackupRestore::ImagesMade made;
    OperationBackupRestore::Replaceable replaceable;
    if (operation->replacesFile(made, &replaceable)) operation->setReplaceable(std::move(replaceable));
    return operation;
  }
  if (kind == "wipe-zero" || kind == "wipe-random" || kind == "wipe-twice") {
    std::unique_ptr<OperationWipe> operation(new OperationWipe(device));
    operation->setMethod(kind == "wipe-zero" ? Zero : kind == "wipe-random" ? Random : TwoPassRandom);
    return operation;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  const bool needsImage = kind == "backup" || kind == "restore";
  if (argc < (needsImage ? 4 : 3)) {
    std::fprintf(stderr,
                 "usage: %s backup|restore <device> <image>\n"
                 "       %s wipe-zero|wipe-random|wipe-twice <device>\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string path = argv[2];
  std::unique_ptr<OperationIO> operation =
      makeOperation(kind, path, needsImage ? argv[3] : std::string());
  if (!operation) {
    std::fprintf(stderr, "unknown operation %s\n", kind.c_str());
    return 2;
  }
  uint32_t blockSize = 0;
  uint64_t bytes = 0;
  if (!getGeometry(path, blockSize, bytes) || blockSize == 0) {
    std::perror(path.c_str());
    return 1;
  }
  BenchDevice device(path, blockSize, bytes / blockSize);
  QivLogicalDevice view(&device);

  operation->begin();
  EResultCode result = operation->prepare(&view);
  Platform::LinuxRawDevices rawDevices;
  const int fd = result == resOK ? rawDevices.open(path, isWriteOperation(operation->getType())) : -1;
  if (result == resOK && fd == -1) {
    std::perror(path.c_str());
    result = resNotReady;
  }
  uint64_t wallUS = 0, cpuUS = 0;
  if (result == resOK) {
    OperationStatus status = operation->getStatus();
    status.state = Running;
    operation->setStatus(status);
    timespec cpuBegin, cpuEnd;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBegin);
    const auto begin = std::chrono::steady_clock::now();
    while (operation->tick(fd)) {
    }
    operation->endTransfers(fd);
    const auto end = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    wallUS = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count());
    cpuUS = static_cast<uint64_t>((cpuEnd.tv_sec - cpuBegin.tv_sec) * 1000000LL +
                                  (cpuEnd.tv_nsec - cpuBegin.tv_nsec) / 1000);
    result = operation->getStatus().result;
  }
  operation->finalize();
  if (fd != -1) rawDevices.close(fd);
  operation->end(operation->getStatus());

  const OperationStatus status = operation->getStatus();
  std::printf("bytes=%llu stated_us=%llu wall_us=%llu cpu_us=%llu result=%d\n",
              static_cast<unsigned long long>(status.ioByteCount),
              static_cast<unsigned long long>(status.elapsedUS),
              static_cast<unsigned long long>(wallUS), static_cast<unsigned long long>(cpuUS),
              static_cast<int>(result));
  return result == resOK ? 0 : 1;
}
