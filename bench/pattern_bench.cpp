// Runs one pattern operation over a file or a block device, the way the
// worker thread does (the same raw open, prepare, ticks until done,
// finalize), and prints what it moved and how long it took:
//   bytes=<n> transfer_us=<stopwatch> wall_us=<first tick to last> result=<code>
//   block_size=<bytes> blocks_per_operation=<n>
//
//   pattern_bench <seqread|seqwrite|randread|...> <path> <bytes per operation>
//                 [max MB] [start percent]
//
// The transfer size is given in bytes, so that a comparison with other tools
// holds whatever the device's block size; it must be a multiple of it.
//
// transfer_us is the operation's own figure, the time inside its transfers;
// wall_us spans the whole tick loop, status updates and the first-block
// write of a write run included. The fixed pauses of prepare and finalize
// are outside both. Built with -DQIV_BENCH=ON; pattern_bench.sh drives it.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchDevice.h"
#include "OperationPatternIO.h"
#include "QivDevice.h"
#include "RawDevices.h"

namespace {

std::unique_ptr<OperationPatternIO> makeOperation(const std::string& kind, const std::string& id) {
  if (kind == "seqread") return std::make_unique<OperationBenchmarkSequentialRead>(id);
  if (kind == "seqwrite") return std::make_unique<OperationBenchmarkSequentialWrite>(id);
  if (kind == "randread") return std::make_unique<OperationBenchmarkRandomRead>(id);
  if (kind == "randwrite") return std::make_unique<OperationBenchmarkRandomWrite>(id);
  if (kind == "butterflyread") return std::make_unique<OperationBenchmarkButterflyRead>(id);
  if (kind == "butterflywrite") return std::make_unique<OperationBenchmarkButterflyWrite>(id);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s <seqread|seqwrite|randread|randwrite|butterflyread|butterflywrite> "
                 "<path> <bytes per operation> [max MB] [start percent]\n",
                 argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const std::string path = argv[2];
  std::unique_ptr<OperationPatternIO> operation = makeOperation(kind, path);
  if (!operation) {
    std::fprintf(stderr, "unknown pattern %s\n", kind.c_str());
    return 2;
  }
  if (argc > 4) operation->setMaxMB(std::atoi(argv[4]));
  if (argc > 5) operation->setStartPositionPercent(std::atoi(argv[5]));

  uint32_t blockSize = 0;
  uint64_t bytes = 0;
  if (!getGeometry(path, blockSize, bytes) || blockSize == 0) {
    std::perror(path.c_str());
    return 1;
  }
  const unsigned long long operationBytes = std::strtoull(argv[3], nullptr, 10);
  if (operationBytes == 0 || operationBytes % blockSize != 0 ||
      operationBytes / blockSize > UINT32_MAX) {
    std::fprintf(stderr, "%s bytes per operation is no whole number of %u-byte blocks\n", argv[3],
                 blockSize);
    return 2;
  }
  operation->setBlocksPerOperation(static_cast<uint32_t>(operationBytes / blockSize));
  BenchDevice device(path, blockSize, bytes / blockSize);
  QivLogicalDevice view(&device);

  Platform::LinuxRawDevices rawDevices;
  const int fd = rawDevices.open(path, isWriteOperation(operation->getType()));
  if (fd == -1) {
    std::perror(path.c_str());
    return 1;
  }

  EResultCode result = operation->prepare(&view);
  uint64_t wallUS = 0;
  if (result == resOK) {
    OperationStatus status = operation->getStatus();
    status.state = Running;
    operation->setStatus(status);
    const auto begin = std::chrono::steady_clock::now();
    while (operation->tick(fd)) {
    }
    const auto end = std::chrono::steady_clock::now();
    wallUS = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count());
    result = operation->getStatus().result;
  }
  operation->finalize();
  rawDevices.close(fd);

  const OperationStatus status = operation->getStatus();
  std::printf(
      "bytes=%llu transfer_us=%llu wall_us=%llu result=%d block_size=%u blocks_per_operation=%u\n",
      static_cast<unsigned long long>(status.ioByteCount),
      static_cast<unsigned long long>(status.elapsedUS), static_cast<unsigned long long>(wallUS),
      static_cast<int>(result), blockSize, operation->getBlocksPerOperation());
  return result == resOK ? 0 : 1;
}
