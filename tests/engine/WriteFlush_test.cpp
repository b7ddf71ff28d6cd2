// When restores, wipes and backups have their data on the storage: what a
// device shows at each flush the engine asks for, and what a failed flush
// reports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../src/LogCapture.h"
#include "DiskTool.h"
#include "EngineTestSupport.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "OperationWipe.h"
#include "RawDevices.h"
#include "RecordingDiskTool.h"
#include "RecordingRawDevices.h"
#include "RepairTestSupport.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

const uint64_t kBlock = 512;
const uint64_t kBlocks = 3000;  // two chunks of 1024 blocks and a short one

// The operation with its device's flush stood in for: onFlush runs at each
// flush and returns the error number the flush fails with (0: the system's
// flush runs). afterTick gets the number of ticks so far.
template <typename Base>
class WatchedFlushes : public Base {
 public:
  WatchedFlushes(const std::string& id, std::function<int()> onFlush,
                 std::function<void(int)> afterTick)
      : Base(id), FOnFlush(std::move(onFlush)), FAfterTick(std::move(afterTick)) {}

  bool tick(int fd) override {
    const bool more = Base::tick(fd);
    if (FAfterTick) FAfterTick(++FTicks);
    return more;
  }

 protected:
  int syncDevice(int fd) override {
    const int error = FOnFlush();
    return error != 0 ? error : Base::syncDevice(fd);
  }

 private:
  std::function<int()> FOnFlush;
  std::function<void(int)> FAfterTick;
  int FTicks = 0;
};

enum class Kind { Restore, ZeroWipe, RandomWipe, TwoPassWipe };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Restore: return "restore";
    case Kind::ZeroWipe: return "zero wipe";
    case Kind::RandomWipe: return "random wipe";
    case Kind::TwoPassWipe: return "two-pass wipe";
  }
  return "";
}

// A volume "v" of kBlocks blocks of 0xFF, an image of random bytes beside
// it, and the operation of the kind over them.
struct WriteRun {
  WriteRun(Kind kind, std::function<int()> onFlush, std::function<void(int)> afterTick = nullptr) {
    devices.addVolume("v", kBlocks);
    node = devices.path("v");
    writeWholeFile(node, std::string(kBlocks * kBlock, '\xff'));
    image = randomBytes(kBlocks * kBlock, 5);
    if (kind == Kind::Restore) {
      writeWholeFile(devices.path("image"), image);
      auto* restore = new WatchedFlushes<OperationRestore>("id:v", onFlush, afterTick);
      restore->setFileName(devices.path("image"));
      operation = restore;
    } else {
      auto* wipe = new WatchedFlushes<OperationWipe>("id:v", onFlush, afterTick);
      wipe->setMethod(kind == Kind::ZeroWipe     ? Zero
                      : kind == Kind::RandomWipe ? Random
                                                 : TwoPassRandom);
      operation = wipe;
    }
  }

  // Blocks from the start that hold what a one-pass run writes: the
  // image's, zeros, or (random wipe) anything but the 0xFF they held.
  uint64_t reached(Kind kind, const std::string& content) const {
    uint64_t blocks = 0;
    for (; blocks < kBlocks; ++blocks) {
      const std::string block = content.substr(blocks * kBlock, kBlock);
      const bool done = kind == Kind::Restore    ? block == image.substr(blocks * kBlock, kBlock)
                        : kind == Kind::ZeroWipe ? block == std::string(kBlock, '\0')
                                                 : block != std::string(kBlock, '\xff');
      if (!done) break;
    }
    return blocks;
  }

  OperationIO* io() const { return static_cast<OperationIO*>(operation); }

  DeviceFixture devices;
  std::string node;
  std::string image;
  Operation* operation = nullptr;  // the manager's once added
};

}  // namespace

// Whatever flushes come between (by time or amount), the last one comes
// after the last write: the data is on the device's storage when the
// operation reports it done.
TEST(WriteFlush, RestoreAndWipesAreOnTheStorageWhenTheyComplete) {
  for (Kind kind : {Kind::Restore, Kind::ZeroWipe, Kind::RandomWipe, Kind::TwoPassWipe}) {
    SCOPED_TRACE(kindName(kind));
    std::vector<std::string> flushed;
    std::string node;
    WriteRun run(kind, [&] {
      flushed.push_back(readWholeFile(node));
      return 0;
    });
    node = run.node;
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    const OperationStatus status = runThroughManager(run.operation, disk, raw);
    EXPECT_EQ(status.state, Completed);
    EXPECT_EQ(status.result, resOK);
    ASSERT_FALSE(flushed.empty());
    const std::string final = readWholeFile(run.node);
    EXPECT_TRUE(flushed.back() == final) << "written after the last flush";
    if (kind == Kind::Restore) {
      EXPECT_TRUE(final == run.image);
    }
    // The second pass starts only once the first is on the storage: the
    // first flush that finds every block written is not the last one.
    if (kind == Kind::TwoPassWipe) {
      size_t first = 0;
      while (first < flushed.size() && run.reached(Kind::RandomWipe, flushed[first]) < kBlocks) {
        ++first;
      }
      EXPECT_LT(first + 1, flushed.size());
    }
  }
}

// Cancelled after two chunks: what was written is flushed before the
// operation ends, and nothing after it is written.
TEST(WriteFlush, ACancelledRestoreOrWipeFlushesWhatItWrote) {
  for (Kind kind : {Kind::Restore, Kind::ZeroWipe}) {
    SCOPED_TRACE(kindName(kind));
    std::vector<std::string> flushed;
    std::string node;
    std::atomic<bool> paused{false}, cancelled{false};
    WriteRun run(
        kind,
        [&] {
          flushed.push_back(readWholeFile(node));
          return 0;
        },
        [&](int ticks) {
          if (ticks != 2) return;
          paused = true;
          while (!cancelled) usleep(1000);
        });
    node = run.node;
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    OperationManager manager(&disk, &raw);
    Operation* operation = run.operation;
    manager.addOperation(operation);
    manager.start();
    for (int i = 0; i < 200000 && !paused; ++i) {
      manager.poll();
      usleep(200);
    }
    ASSERT_TRUE(paused) << "the operation never reached its second chunk";
    manager.requestCancel();
    cancelled = true;
    pollUntilIdle(manager);

    const OperationStatus status = operation->getStatus();
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resCancelled);
    ASSERT_FALSE(flushed.empty());
    const std::string final = readWholeFile(run.node);
    EXPECT_TRUE(flushed.back() == final) << "written after the last flush";
    EXPECT_EQ(run.reached(kind, final), 2048u);
    EXPECT_TRUE(final.substr(2048 * kBlock) == std::string((kBlocks - 2048) * kBlock, '\xff'));
  }
}

// Flushes fail once the data reaches block 2048 (the device holds it in a
// cache it cannot write out): the run fails, and the blocks in doubt are
// those written since the last flush that succeeded, in the status and in
// the log. Flushed after every chunk, that is the second chunk alone.
TEST(WriteFlush, AFailedFlushFailsTheRunWithTheBlocksSinceTheLastGoodOne) {
  const std::pair<Kind, bool> cases[] = {
      {Kind::Restore, false}, {Kind::ZeroWipe, false}, {Kind::Restore, true}, {Kind::ZeroWipe, true}};
  for (const auto& c : cases) {
    const Kind kind = c.first;
    const bool everyChunk = c.second;
    SCOPED_TRACE(std::string(kindName(kind)) + (everyChunk ? ", flushed every chunk" : ""));
    std::vector<uint64_t> reachedAt;
    const WriteRun* current = nullptr;
    WriteRun run(kind, [&] {
      reachedAt.push_back(current->reached(kind, readWholeFile(current->node)));
      return reachedAt.back() >= 2048 ? EIO : 0;
    });
    current = &run;
    if (everyChunk) run.io()->setFlushInterval(OperationWipe::kChunkBlocks * kBlock, 0);
    Platform::RecordingDiskTool disk;
    Platform::RecordingRawDevices raw;
    LogTest::ScopedLogCapture capture;
    const OperationStatus status = runThroughManager(run.operation, disk, raw);

    ASSERT_FALSE(reachedAt.empty());
    const uint64_t failedAt = reachedAt.back();
    const uint64_t lastGood = reachedAt.size() > 1 ? reachedAt[reachedAt.size() - 2] : 0;
    ASSERT_GE(failedAt, 2048u);
    if (everyChunk) {
      EXPECT_EQ(reachedAt, (std::vector<uint64_t>{1024, 2048}));
    }
    EXPECT_EQ(status.state, Failed);
    EXPECT_EQ(status.result, resultFromErrno(EIO));
    EXPECT_EQ(status.failedTransfer, ftFlush);
    EXPECT_EQ(status.failedFirstBlock, lastGood);
    EXPECT_EQ(status.failedBlockCount, failedAt - lastGood);
    EXPECT_EQ(status.currentSector, failedAt);
    const std::string line = "Sync " + std::to_string(lastGood * kBlock) + "," +
                             std::to_string((failedAt - lastGood) * kBlock) + ": " +
                             std::to_string(EIO);
    bool logged = false;
    for (const auto& record : capture.records()) logged = logged || record.message == line;
    EXPECT_TRUE(logged) << line;
  }
}

// The third chunk's write is refused (its descriptor no longer writes), and
// the flush of the two before it fails as well: the refused transfer stays
// the result, and both spans are in doubt. No flush comes between: the
// interval is set to none.
TEST(WriteFlush, ARefusedWriteWhoseEarlierWritesFailToFlushNamesBothSpans) {
  for (Kind kind : {Kind::Restore, Kind::ZeroWipe}) {
    SCOPED_TRACE(kindName(kind));
    int flushes = 0;
    int fd = -1;
    std::string node;
    WriteRun run(
        kind,
        [&] {
          ++flushes;
          return EIO;
        },
        [&](int ticks) {
          if (ticks != 2) return;
          Descriptor readOnly(node, O_RDONLY);
          ASSERT_NE(dup3(readOnly.get(), fd, O_CLOEXEC), -1);
        });
    node = run.node;
    std::unique_ptr<Operation> owner(run.operation);
    run.io()->setFlushInterval(0, 0);
    ASSERT_TRUE(prepareRunning(*run.operation, run.devices.findDevice("id:v")));
    Descriptor device(run.node, O_RDWR);
    fd = device.get();
    const std::vector<OperationStatus> ticks = tickToEnd(*run.operation, fd);
    ASSERT_EQ(ticks.size(), 3u);
    const EResultCode refused = ticks.back().result;
    EXPECT_NE(refused, resOK);
    EXPECT_EQ(flushes, 0);
    run.operation->endTransfers(fd);
    run.operation->finalize();
    EXPECT_EQ(flushes, 1);

    const OperationStatus status = run.operation->getStatus();
    EXPECT_EQ(status.result, refused);
    EXPECT_EQ(status.failedTransfer, ftWrite);
    EXPECT_EQ(status.failedFirstBlock, 2048u);
    EXPECT_EQ(status.failedBlockCount, kBlocks - 2048);
    EXPECT_EQ(status.alsoFailedFirstBlock, 0u);
    EXPECT_EQ(status.alsoFailedBlockCount, 2048u);
  }
}

// However fast or slow the device, no flush waits for more than its share
// of data: a random wipe of that share and two chunks flushes at least once
// before its end. The node starts sparse (zeros); a chunk shows written
// once its first bytes are not.
TEST(WriteFlush, AWipeFlushesAtLeastOncePerShareOfData) {
  const uint64_t chunkBlocks = OperationWipe::kChunkBlocks;
  const uint64_t blocks = (OperationIO::kFlushBytes / kBlock) + 2 * chunkBlocks;
  DeviceFixture devices;
  devices.addVolume("v", 1);
  const std::string node = devices.path("v");
  {
    Descriptor create(node, O_RDWR | O_TRUNC);
    ASSERT_EQ(ftruncate(create.get(), static_cast<off_t>(blocks * kBlock)), 0);
  }
  FakeDeviceManager manager;
  QivLogicalDevice view(manager.addLogical({"id:big", node, 512, blocks}));
  Descriptor reader(node, O_RDONLY);
  const auto chunkWritten = [&](uint64_t chunk) {
    uint64_t head = 0;
    return pread(reader.get(), &head, sizeof(head), static_cast<off_t>(chunk * chunkBlocks * kBlock)) ==
               static_cast<ssize_t>(sizeof(head)) &&
           head != 0;
  };
  std::vector<uint64_t> reachedAt;
  WatchedFlushes<OperationWipe> wipe(
      "id:big",
      [&] {
        // The chunks written form a prefix: the first one not written ends it.
        uint64_t low = 0, high = blocks / chunkBlocks;
        while (low < high) {
          const uint64_t middle = (low + high) / 2;
          if (chunkWritten(middle)) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
        reachedAt.push_back(low * chunkBlocks);
        return 0;
      },
      nullptr);
  wipe.setMethod(Random);
  ASSERT_TRUE(prepareRunning(wipe, &view));
  {
    Descriptor fd(node, O_RDWR);
    tickToEnd(wipe, fd.get());
  }
  wipe.finalize();
  EXPECT_EQ(wipe.getStatus().result, resOK);
  ASSERT_GE(reachedAt.size(), 2u);
  EXPECT_EQ(reachedAt.back(), blocks);
  uint64_t before = 0;
  for (uint64_t reached : reachedAt) {
    EXPECT_LE(reached - before, OperationIO::kFlushBytes / kBlock) << "flushed at " << reached;
    before = reached;
  }
}

// Each chunk of a backup reaches the image file in one system call, not
// split by a stream buffer.
TEST(WriteFlush, ABackupWritesEachChunkToTheImageInOneCall) {
  const auto writeCalls = [] {
    const std::string io = readWholeFile("/proc/thread-self/io");
    const size_t at = io.find("syscw: ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
  };
  if (writeCalls() < 0) GTEST_SKIP() << "the system counts no write calls per thread";
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  writeWholeFile(devices.path("v"), randomBytes(kBlocks * kBlock, 3));
  OperationBackup backup("id:v");
  backup.setFileName(devices.path("image"));
  ASSERT_TRUE(prepareRunning(backup, devices.findDevice("id:v")));
  long long calls = 0;
  {
    Descriptor fd(devices.path("v"), O_RDONLY);
    const long long before = writeCalls();
    const std::vector<OperationStatus> ticks = tickToEnd(backup, fd.get());
    calls = writeCalls() - before;
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks.back().result, resOK);
  }
  backup.finalize();
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(readWholeFile(devices.path("image")) == readWholeFile(devices.path("v")));
}
