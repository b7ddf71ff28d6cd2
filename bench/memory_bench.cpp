// The memory a long queue keeps: runs operations of every kind through the
// operation manager and its worker, as the application does, over a device
// file, and prints what the process holds before and after them:
//   operations=<n> failed=<n> rss_before_kb=<n> rss_after_kb=<n>
//   rss_per_operation=<bytes> heap_per_operation=<bytes> fds_before=<n> fds_after=<n>
// The heap figure is what the allocator has handed out and not got back;
// the resident figure also holds what it keeps for reuse.
//
//   memory_bench <device file> <image file> [operations] [batch]
//
// The device file must be a whole number of 512-byte blocks; the image file
// (the restores' source, the backups' target) is made the same size. Every
// finished operation stays queued, as it does for the report until the user
// removes it. One batch of every kind runs first, so what the first run of a
// kind sets up for good (allocator arenas, the worker's first thread) is in
// the "before" figures. The format runs the system's FAT tool on the device
// file and is left out when there is none. Built with -DQIV_BENCH=ON;
// memory_bench.sh drives it.

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "BenchDevice.h"
#include "DeviceLookup.h"
#include "DiskTool.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationManager.h"
#include "OperationPatternIO.h"
#include "OperationWipe.h"
#include "QivDevice.h"

namespace {

class OneDevice : public DeviceLookup {
 public:
  OneDevice(const std::string& identifier, QivDevice* device)
      : FIdentifier(identifier), FDevice(device) {}
  QivDevice* findDevice(const std::string& identifier) override {
    return identifier == FIdentifier ? FDevice : nullptr;
  }

 private:
  std::string FIdentifier;
  QivDevice* FDevice;
};

long residentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int openDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int count = 0;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count - 3;  // ".", ".." and the folder's own descriptor
}

// Handed out and not given back, mapped blocks included.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

using Factory = std::function<Operation*(const std::string& device)>;

std::vector<Factory> kinds(const std::string& image) {
  std::vector<Factory> made = {
      [](const std::string& d) { return new OperationDiagnosticSequentialRead(d); },
      [](const std::string& d) {
        auto* operation = new OperationBenchmarkRandomRead(d);
        operation->setBlocksPerOperation(8);
        return operation;
      },
      [](const std::string& d) { return new OperationBenchmarkButterflyWrite(d); },
      [image](const std::string& d) {
        auto* operation = new OperationBackup(d);
        operation->setFileName(image);
        return operation;
      },
      [image](const std::string& d) {
        auto* operation = new OperationRestore(d);
        operation->setFileName(image);
        return operation;
      },
  };
  for (EWipeMethod method : {Zero, Random, TwoPassRandom}) {
    made.push_back([method](const std::string& d) {
      auto* operation = new OperationWipe(d);
      operation->setMethod(method);
      return operation;
    });
  }
  if (Platform::LinuxDiskTool().canErase("MS-DOS")) {
    made.push_back([](const std::string& d) { return new OperationFormat(d); });
  }
  return made;
}

void runBatch(OperationManager& manager) {
  manager.start();
  while (manager.isRunning()) {
    manager.poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <device file> <image file> [operations] [batch]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const std::string image = argv[2];
  const int total = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int batch = argc > 4 ? std::atoi(argv[4]) : 50;
  uint32_t blockSize = 0;
  uint64_t bytes = 0;
  if (!getGeometry(path, blockSize, bytes) || blockSize == 0 || bytes % blockSize != 0 ||
      batch < 1) {
    std::fprintf(stderr, "%s: no device file of whole blocks\n", path.c_str());
    return 1;
  }
  const int imageFd = open(image.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (imageFd == -1 || ftruncate(imageFd, static_cast<off_t>(bytes)) != 0) {
    std::perror(image.c_str());
    return 1;
  }
  close(imageFd);
  BenchDevice device(path, blockSize, bytes / blockSize);
  QivLogicalDevice view(&device);
  OneDevice lookup(path, &view);
  setDeviceLookup(&lookup);

  const std::vector<Factory> made = kinds(image);
  int failed = 0;
  {
    OperationManager manager;
    // Each batch is a run that Start let go: every backup agrees, as the
    // user does, to replace what holds the image's name then, or the image
    // a backup before it in the batch makes.
    const auto queue = [&](int count, int first) {
      OperationBackupRestore::ImagesMade imagesMade;
      for (int i = 0; i < count; ++i) {
        Operation* operation = made[(first + i) % made.size()](path);
        auto* backup = dynamic_cast<OperationBackup*>(operation);
        OperationBackupRestore::Replaceable replaceable;
        if (backup != nullptr && backup->replacesFile(imagesMade, &replaceable)) {
          backup->setReplaceable(std::move(replaceable));
        }
        manager.addOperation(operation);
      }
    };
    queue(static_cast<int>(made.size()), 0);
    runBatch(manager);
    const long rssBefore = residentKB();
    const size_t heapBefore = heapInUse();
    const int fdsBefore = openDescriptors();

    for (int done = 0; done < total; done += batch) {
      const int count = total - done < batch ? total - done : batch;
      queue(count, done);
      runBatch(manager);
    }
    const long rssAfter = residentKB();
    const size_t heapAfter = heapInUse();
    const int fdsAfter = openDescriptors();

    for (int i = 0; i < manager.getOperationCount(); ++i) {
      if (manager.getOperation(i)->getStatus().state != Completed) ++failed;
    }
    std::printf(
        "operations=%d failed=%d rss_before_kb=%ld rss_after_kb=%ld rss_per_operation=%.0f "
        "heap_per_operation=%.0f fds_before=%d fds_after=%d\n",
        total, failed, rssBefore, rssAfter, (rssAfter - rssBefore) * 1024.0 / total,
        (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / total, fdsBefore,
        fdsAfter);
  }
  setDeviceLookup(nullptr);
  return failed == 0 ? 0 : 1;
}
