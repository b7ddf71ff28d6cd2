#include "ChildQuestions.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../src/ChildReaper.h"
#include "../src/FileTestSupport.h"

namespace {

using Platform::ChildQuestions;

// Waits in the child for as long as the file exists, as a read of a disk
// that does not answer does.
void waitWhile(const std::string& flag) {
  while (access(flag.c_str(), F_OK) == 0) usleep(10000);
}

// The descriptors open in the calling process, by number.
std::string openDescriptors() {
  std::string numbers;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "?";
  const int own = dirfd(folder);
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    numbers += std::string(numbers.empty() ? "" : " ") + entry->d_name;
  }
  closedir(folder);
  return numbers;
}

// Waits for a state (a minute at most).
bool waitUntil(const std::function<bool()>& reached) {
  for (int i = 0; i < 6000; ++i) {
    if (reached()) return true;
    usleep(10000);
  }
  return reached();
}

// Each test's children are its own: it ends once they have all ended and
// been reaped, so none is left for the next test to find.
class ChildQuestionsTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "a child given up on did not end";
    EXPECT_TRUE(noChildLeft()) << "a child is left to reap";
  }

  const std::shared_ptr<Platform::WaitingAskers> waiting = std::make_shared<Platform::WaitingAskers>();
};

}  // namespace

// Every question is asked at once by one child, each on its own: those
// that hold it past the time are given up together, however many they are,
// by killing that one child, which the caller's list keeps with their keys,
// and hold up none of the others, which are answered, whole (NULs too). A
// later look does not ask them again while an asker of theirs waits (a
// killed child that a disk holds in the kernel, which a test cannot make:
// here one of the test's own that waits until it is killed), and asks them
// once it has ended.
TEST_F(ChildQuestionsTest, QuestionsThatHoldTheirChildAreGivenUpTogetherAndHoldUpNoneOfTheOthers) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  const std::vector<uint64_t> keys{11, 12, 13, 14, 15, 16};
  const std::set<size_t> holding{1, 3, 4};
  const auto answer = [&](size_t index) -> std::string {
    if (holding.count(index) != 0) waitWhile(flag);
    return std::string("answer\0", 7) + std::to_string(index);
  };
  const auto look = [&](int milliseconds) {
    auto questions = std::make_unique<ChildQuestions>(keys, answer, milliseconds, waiting);
    EXPECT_TRUE(questions->collect(-1));
    return questions;
  };
  {
    SCOPED_TRACE("the first look");
    const auto questions = look(1000);
    EXPECT_EQ(questions->childrenMade(), 1u);
    for (size_t index = 0; index < keys.size(); ++index) {
      SCOPED_TRACE(index);
      const bool held = holding.count(index) != 0;
      EXPECT_EQ(questions->state(index), held ? ChildQuestions::Stalled : ChildQuestions::Answered);
      EXPECT_EQ(questions->answer(index), held ? "" : std::string("answer\0", 7) + std::to_string(index));
      // One child was given up on, for all of them.
      EXPECT_EQ(questions->stalledAsker(index), held ? questions->stalledAsker(1) : 0);
    }
    EXPECT_NE(questions->stalledAsker(1), 0);
  }
  unlink(flag.c_str());
  ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "the child given up on did not end";
  fflush(nullptr);
  const pid_t standIn = fork();
  if (standIn == 0) {
    for (;;) pause();
  }
  ASSERT_NE(standIn, -1);
  waiting->add(standIn, {keys[1], keys[3], keys[4]});
  {
    SCOPED_TRACE("a look while an asker of the held ones still waits");
    // They would answer now: Stalled says they were not asked.
    const auto questions = look(600000);
    EXPECT_EQ(questions->childrenMade(), 1u);
    for (size_t index = 0; index < keys.size(); ++index) {
      SCOPED_TRACE(index);
      const bool held = holding.count(index) != 0;
      EXPECT_EQ(questions->state(index), held ? ChildQuestions::Stalled : ChildQuestions::Answered);
      EXPECT_EQ(questions->stalledAsker(index), 0);
    }
  }
  kill(standIn, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "the stand-in did not end";
  {
    SCOPED_TRACE("a look once it has ended");
    const auto questions = look(600000);
    for (size_t index = 0; index < keys.size(); ++index) {
      EXPECT_EQ(questions->state(index), ChildQuestions::Answered) << index;
    }
  }
}

// A question that ends the child (a signature that crashes the reader)
// fails alone: the questions it took down with it are asked again, in
// halves, until it is alone, whether the rest answer or hold their child.
TEST_F(ChildQuestionsTest, AQuestionThatEndsItsChildFailsAloneAndTheRestAreAnswered) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  const struct {
    const char* name;
    size_t ending;
    int holding;  // -1: none
  } cases[] = {{"first of eight", 0, -1}, {"in the middle", 5, -1}, {"last", 7, -1}, {"beside one that holds", 3, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(flag, "");
    {
      ChildQuestions questions(
          {1, 2, 3, 4, 5, 6, 7, 8},
          [&](size_t index) -> std::string {
            if (index == c.ending) _exit(3);
            if (static_cast<int>(index) == c.holding) waitWhile(flag);
            return "answer " + std::to_string(index);
          },
          1000, waiting);
      ASSERT_TRUE(questions.collect(-1));
      for (size_t index = 0; index < 8; ++index) {
        SCOPED_TRACE(index);
        const ChildQuestions::EState expected = index == c.ending                          ? ChildQuestions::Failed
                                                : static_cast<int>(index) == c.holding ? ChildQuestions::Stalled
                                                                                       : ChildQuestions::Answered;
        EXPECT_EQ(questions.state(index), expected);
        EXPECT_EQ(questions.answer(index),
                  expected == ChildQuestions::Answered ? "answer " + std::to_string(index) : "");
      }
    }
    unlink(flag.c_str());
    ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; }));
  }
}

// The asking thread never waits on the child beyond the time it gives:
// while the child is held, a look that waits for nothing says the answers
// are not in, and they come once it is let go.
TEST_F(ChildQuestionsTest, ALookThatWaitsForNothingReturnsWhileTheChildIsHeld) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  ChildQuestions questions(
      {1},
      [&](size_t) {
        waitWhile(flag);
        return std::string("late");
      },
      600000, waiting);
  EXPECT_FALSE(questions.collect(0));
  EXPECT_FALSE(questions.collect(20));
  EXPECT_EQ(questions.state(0), ChildQuestions::Asking);
  unlink(flag.c_str());
  ASSERT_TRUE(questions.collect(-1));
  EXPECT_EQ(questions.state(0), ChildQuestions::Answered);
  EXPECT_EQ(questions.answer(0), "late");
}

// The child keeps nothing of the program's open but its end of the pipe:
// not the display's connection, a lock file or a device of the parent's,
// which a child held by a disk would otherwise keep for as long as it waits.
TEST_F(ChildQuestionsTest, TheChildKeepsNothingOfTheParentsOpen) {
  TempFolder folder;
  const int held = open(folder.path("held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_NE(held, -1);
  ChildQuestions questions({1}, [](size_t) { return openDescriptors(); }, 600000, waiting);
  ASSERT_TRUE(questions.collect(-1));
  EXPECT_EQ(questions.answer(0), "0 1 2 3");
  close(held);
}
