#include "ChildQuestions.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace

// Each question is answered by the child in turn; one that holds its child
// past its time is given up and the questions after it are asked by a new
// child; one whose child ends without answering fails alone. The answers
// are the child's bytes, whole (NULs too).
TEST(ChildQuestions, AQuestionThatHoldsItsChildIsGivenUpAndTheRestAreAnswered) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  std::vector<Platform::WaitingAsker> waiting;
  ChildQuestions questions(
      {11, 12, 13, 14, 15},
      [&](size_t index) -> std::string {
        if (index == 1) waitWhile(flag);
        if (index == 3) _exit(3);
        return std::string("answer\0", 7) + std::to_string(index);
      },
      300, waiting);
  ASSERT_TRUE(questions.collect(-1));
  const ChildQuestions::EState states[] = {ChildQuestions::Answered, ChildQuestions::Stalled,
                                           ChildQuestions::Answered, ChildQuestions::Failed,
                                           ChildQuestions::Answered};
  for (size_t index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(questions.state(index), states[index]);
    const bool answered = states[index] == ChildQuestions::Answered;
    EXPECT_EQ(questions.answer(index), answered ? std::string("answer\0", 7) + std::to_string(index) : "");
  }
  // The child given up on is the caller's to reap, with what it waits on.
  EXPECT_NE(questions.stalledAsker(1), 0);
  ASSERT_FALSE(waiting.empty());
  EXPECT_EQ(waiting.front().process, questions.stalledAsker(1));
  EXPECT_EQ(waiting.front().key, 12u);
  unlink(flag.c_str());
}

// The asking thread never waits on the child beyond the time it gives:
// while the child is held, a look that waits for nothing says the answers
// are not in, and they come once it is let go.
TEST(ChildQuestions, ALookThatWaitsForNothingReturnsWhileTheChildIsHeld) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  std::vector<Platform::WaitingAsker> waiting;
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
TEST(ChildQuestions, TheChildKeepsNothingOfTheParentsOpen) {
  TempFolder folder;
  const int held = open(folder.path("held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_NE(held, -1);
  std::vector<Platform::WaitingAsker> waiting;
  ChildQuestions questions({1}, [](size_t) { return openDescriptors(); }, 600000, waiting);
  ASSERT_TRUE(questions.collect(-1));
  EXPECT_EQ(questions.answer(0), "0 1 2 3");
  close(held);
}
