// What asks the disks from a child, when a look is cut short while two
// disks do not answer and one of them answers soon after: the waiting
// askers keep only the one that still stalls from being asked again. Needs
// root, /dev/fuse and loop devices; skips itself otherwise.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../src/ChildReaper.h"
#include "AskingProgram.h"
#include "ChildQuestions.h"
#include "FailingDisk.h"
#include "TestAsker.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Waits for a state (a minute at most).
bool waitUntil(const std::function<bool()>& reached) {
  for (int i = 0; i < 6000; ++i) {
    if (reached()) return true;
    usleep(10000);
  }
  return reached();
}

// How many threads of this process's children wait in the kernel (state
// D), as those that read a disk that does not answer do.
int threadsInTheKernel() {
  int waiting = 0;
  for (const pid_t child : childrenOfThisProcess()) {
    const std::string tasks = "/proc/" + std::to_string(child) + "/task";
    DIR* folder = opendir(tasks.c_str());
    while (folder != nullptr) {
      const dirent* task = readdir(folder);
      if (task == nullptr) break;
      if (task->d_name[0] == '.') continue;
      const std::string stat = readWholeFile(tasks + "/" + task->d_name + "/stat");
      const size_t name = stat.rfind(')');
      if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'D') ++waiting;
    }
    if (folder != nullptr) closedir(folder);
  }
  return waiting;
}

}  // namespace

// Two disks stall while one child reads both, past the kernel's cache,
// where not even SIGKILL reaches it; the look is cut short, and then one
// disk answers while the other stalls on. The one that answered is asked
// again by the next look, and answers; the one that stalls is not, and no
// child is made for it.
TEST(WaitingAskers, ADiskThatAnswersAfterALookWasCutShortIsAskedAgainWhileTheOneThatStallsIsNot) {
  const std::string missing = LoopTest::FailingDisk::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder folders[2];
  LoopTest::FailingDisk disks[2];
  std::vector<Platform::AskedQuestion> questions;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(disks[i].create(folders[i], 4 * kMiB, '\0', {}, {}), "");
    struct stat status;
    ASSERT_EQ(stat(disks[i].path.c_str(), &status), 0);
    questions.push_back({static_cast<uint64_t>(status.st_rdev), {"read-direct", disks[i].path}});
  }
  LoopTest::FailingDisk& forGood = disks[0];
  LoopTest::FailingDisk& late = disks[1];
  const auto waiting = std::make_shared<Platform::WaitingAskers>();
  forGood.stall();
  late.stall();
  {
    Platform::ChildQuestions cutShort(Platform::testAskingProgram(), questions, 600000, waiting);
    EXPECT_FALSE(cutShort.collect(0));
    ASSERT_TRUE(waitUntil([] { return threadsInTheKernel() == 2; })) << "the child does not read the disks";
  }
  late.resume();
  ASSERT_TRUE(waitUntil([&] { return !waiting->stillWaitsFor(questions[1].key); }))
      << "the disk that answered is still waited for";
  // The bound only guards against a hang: the disk that stalls is not asked.
  Platform::ChildQuestions next(Platform::testAskingProgram(), questions, 60000, waiting);
  ASSERT_TRUE(next.collect(-1));
  EXPECT_EQ(next.state(1), Platform::ChildQuestions::Answered);
  EXPECT_EQ(next.answer(1), "read");
  EXPECT_EQ(next.state(0), Platform::ChildQuestions::Stalled);
  EXPECT_EQ(next.stalledAsker(0), 0);
  EXPECT_EQ(next.childrenMade(), 1u);
  forGood.resume();
  EXPECT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "the child given up on did not end";
}
