/*
 * Checks that OperationWipe overwrites a volume as each method promises, reports the expected
 * status after every tick, and fails as expected on a refused write or an unusable block size.
 * Each test adds a volume to a DeviceFixture, sets the method, and prepares the wipe through
 * prepareRunning. It then calls tick with a writable descriptor until tick returns false, reads
 * getStatus, and ends with finalize. The seed test replays the clock-seeded C library generator
 * through RandomBytes to rebuild every byte the wipe wrote.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "OperationWipe.h"
#include "RandomBytes.h"
#include "RepairTestSupport.h"
#include "Time.h"

using namespace EngineTest;
using namespace RepairTest;

namespace {

// 3000 blocks split into chunks of 1024, 1024 and 952 blocks, so the last chunk is short.
const uint64_t kBlock = 512;
const uint64_t kBlocks = 3000;

// The status expected after one tick; ioBlocks counts blocks written over all passes so far.
struct Checkpoint {
  int32_t passIndex;
  uint64_t sector;
  double progress;
  uint64_t ioBlocks;
};

// Cuts whole blocks out of a device image, e.g. chunk(d, 2048, 952) is bytes 1048576 to 1536000.
std::string chunk(const std::string& device, uint64_t firstBlock, uint64_t blocks) {
  return device.substr(firstBlock * kBlock, blocks * kBlock);
}

}  // namespace

// Ticks of 1024, 1024 and 952 blocks per pass; between two passes the
// status shows the new pass at block 0 and half the progress.
TEST(Wipe, ContentsAndStatusOfEachMethod) {
  // Single-pass progress after the first two ticks: 1024/3000 ≈ 0.341 and 2048/3000 ≈ 0.683.
  const double third = 1024.0 / 3000, twoThirds = 2048.0 / 3000;
  const std::vector<Checkpoint> onePass = {
      {0, 1024, third, 1024}, {0, 2048, twoThirds, 2048}, {0, 3000, 1.0, 3000}};
  // With two passes each pass counts for half the progress, and ioBlocks keeps adding up, e.g.
  // 3000 + 1024 = 4024 after the second pass's first chunk.
  const struct {
    EWipeMethod method;
    std::vector<Checkpoint> checkpoints;
  } cases[] = {
      {Zero, onePass},
      {Random, onePass},
      {TwoPassRandom,
       {{0, 1024, third / 2, 1024},
        {0, 2048, twoThirds / 2, 2048},
        {1, 0, 0.5, 3000},
        {1, 1024, 0.5 + third / 2, 4024},
        {1, 2048, 0.5 + twoThirds / 2, 5048},
        {1, 3000, 1.0, 6000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    DeviceFixture devices;
    devices.addVolume("v", kBlocks);
    const std::string node = devices.path("v");
    writeWholeFile(node, randomBytes(kBlocks * kBlock, 11));
    OperationWipe wipe("id:v");
    wipe.setMethod(c.method);
    Translation::VariableSet queued;
    wipe.getProperties(queued);
    EXPECT_EQ(queued.get("OperationPassCount"), "1");
    ASSERT_TRUE(prepareRunning(wipe, devices.findDevice("id:v")));
    Translation::VariableSet prepared;
    wipe.getProperties(prepared);
    EXPECT_EQ(prepared.get("OperationPassCount"), c.method == TwoPassRandom ? "2" : "1");
    EXPECT_EQ(prepared.get("OperationBlockCount"), "3000");

    std::vector<std::string> afterPass;
    std::vector<OperationStatus> statuses;
    {
      Descriptor fd(node, O_RDWR);
      bool more = true;
      // The cap of 10 ticks ends a wipe that never stops; the size check below then fails.
      while (more && statuses.size() < 10) {
        more = wipe.tick(fd.get());
        statuses.push_back(wipe.getStatus());
        // A status at sector 0 follows the last chunk of the first pass, so this snapshot holds
        // one whole pass; the final tick adds the second.
        if (statuses.back().currentSector == 0 || !more) afterPass.push_back(readWholeFile(node));
      }
    }
    wipe.finalize();
    ASSERT_EQ(statuses.size(), c.checkpoints.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(statuses[i].passIndex, c.checkpoints[i].passIndex);
      EXPECT_EQ(statuses[i].currentSector, c.checkpoints[i].sector);
      EXPECT_FLOAT_EQ(statuses[i].progress, static_cast<float>(c.checkpoints[i].progress));
      EXPECT_EQ(statuses[i].ioByteCount, c.checkpoints[i].ioBlocks * kBlock);
      EXPECT_EQ(statuses[i].result, resOK);
      EXPECT_EQ(statuses[i].state, Running);
    }

    const std::string wiped = readWholeFile(node);
    ASSERT_EQ(wiped.size(), kBlocks * kBlock);
    if (c.method == Zero) {
      EXPECT_TRUE(wiped == std::string(kBlocks * kBlock, '\0'));
      continue;
    }
    // New bytes for every chunk, the short last one included, and for the
    // second pass.
    EXPECT_NE(chunk(wiped, 0, 1024), std::string(1024 * kBlock, '\0'));
    // A single random buffer reused for every chunk would make these chunks equal.
    EXPECT_NE(chunk(wiped, 0, 1024), chunk(wiped, 1024, 1024));
    EXPECT_NE(chunk(wiped, 2048, 952), chunk(wiped, 1024, 952));
    EXPECT_NE(chunk(wiped, 2048, 952), chunk(wiped, 0, 952));
    ASSERT_EQ(afterPass.size(), c.method == TwoPassRandom ? 2u : 1u);
    if (c.method == TwoPassRandom) {
      // Compares the first 952 blocks of each chunk across the two passes, so a second pass that
      // repeats the first one's bytes fails.
      for (uint64_t first : {0u, 1024u, 2048u}) {
        EXPECT_NE(chunk(afterPass[0], first, 952), chunk(afterPass[1], first, 952)) << first;
      }
    }
  }
}

// prepare seeds the C library generator from the clock in milliseconds,
// and the random bytes of every chunk of both passes follow from that seed
// alone: trying each millisecond around prepare replays the wipe exactly
// once, and a wipe seeded later writes other bytes.
TEST(Wipe, TheSeedReplaysTheWholeWipe) {
  const size_t deviceBytes = kBlocks * kBlock;
  std::string earlier;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    DeviceFixture devices;
    devices.addVolume("v", kBlocks);
    const std::string node = devices.path("v");
    OperationWipe wipe("id:v");
    wipe.setMethod(TwoPassRandom);
    // The milliseconds before and after prepare bound the seed it can have read.
    const uint64_t firstMS = Utils::Time::getCurrentUnixTimeUS() / 1000;
    ASSERT_TRUE(prepareRunning(wipe, devices.findDevice("id:v")));
    const uint64_t lastMS = Utils::Time::getCurrentUnixTimeUS() / 1000;
    std::string written;
    {
      Descriptor fd(node, O_RDWR);
      // The first pass takes three chunks.
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(wipe.tick(fd.get()));
      written = readWholeFile(node);
      tickToEnd(wipe, fd.get());
    }
    written += readWholeFile(node);
    wipe.finalize();
    ASSERT_EQ(written.size(), 2 * deviceBytes);

    int replays = 0;
    // Every candidate seed is tried, and the test expects exactly one of them to reproduce both
    // passes.
    for (uint64_t ms = firstMS; ms <= lastMS; ++ms) {
      srand(static_cast<unsigned>(ms));
      RandomBytes random;
      random.reset();
      std::string replayed(2 * deviceBytes, '\0');
      // Both passes are drawn as one continuous stream of 2 × 1536000 bytes.
      random.fill(reinterpret_cast<uint8_t*>(&replayed[0]), replayed.size());
      if (replayed == written) ++replays;
    }
    EXPECT_EQ(replays, 1) << "seeds " << firstMS << " to " << lastMS;
    if (run == 1) {
      EXPECT_FALSE(written == earlier);
    }
    earlier = written;
    // The next prepare reads another millisecond.
    usleep(2000);
  }
}

TEST(Wipe, AWriteFailureInTheSecondPassEndsTheWipe) {
  DeviceFixture devices;
  devices.addVolume("v", kBlocks);
  OperationWipe wipe("id:v");
  wipe.setMethod(TwoPassRandom);
  ASSERT_TRUE(prepareRunning(wipe, devices.findDevice("id:v")));
  {
    Descriptor writable(devices.path("v"), O_RDWR);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(wipe.tick(writable.get()));
  }
  // A read-only descriptor makes the second pass's first write fail.
  Descriptor readOnly(devices.path("v"), O_RDONLY);
  EXPECT_FALSE(wipe.tick(readOnly.get()));
  const OperationStatus status = wipe.getStatus();
  EXPECT_EQ(status.passIndex, 1);
  EXPECT_NE(status.result, resOK);
  // The refused chunk was the second pass's first: the first pass alone
  // was written.
  EXPECT_EQ(status.currentSector, 0u);
  // ioByteCount still shows only the first pass's 3000 blocks, since the refused chunk added
  // nothing.
  EXPECT_EQ(status.ioByteCount, kBlocks * 512);
  wipe.finalize();
}

TEST(Wipe, AnUnusableBlockSizeIsRefused) {
  FakeDeviceManager manager;
  // Both a zero block size and one of 1 MiB must make prepare return resInvalidParameter.
  for (const uint32_t blockSize : {0u, 1u << 20}) {
    QivLogicalDevice view(manager.addLogical({"id:z", "/nonexistent", blockSize, 8}));
    OperationWipe wipe("id:z");
    EXPECT_EQ(wipe.prepare(&view), resInvalidParameter) << blockSize;
  }
}
