#include "DetachedTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where the work waits, as a question to a file system that does not
// answer waits, until the test lets it on.
class Gate {
 public:
  void pass() {
    std::unique_lock<std::mutex> hold(FLock);
    FOpened.wait(hold, [this] { return FOpen; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> hold(FLock);
      FOpen = true;
    }
    FOpened.notify_all();
  }

 private:
  std::mutex FLock;
  std::condition_variable FOpened;
  bool FOpen = false;
};

void awhile() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The starter never waits for the work: while the work waits, the task has
// not finished and has no result; once it has, the result is the
// starter's, kept after the task goes. A task let go while its work waits
// leaves the work to end whenever it does, with the copies it was given and
// a result of its own: nothing it touches is gone by then, as the
// sanitizers would see.
TEST(DetachedTask, TheStarterNeverWaitsAndMayLetGoOfWorkThatWaits) {
  const auto gate = std::make_shared<Gate>();
  std::shared_ptr<std::string> result;
  {
    Threads::DetachedTask<std::string> task([gate, text = std::string("the folder answered")] {
      gate->pass();
      return text;
    });
    EXPECT_FALSE(task.finished());
    EXPECT_EQ(task.result(), nullptr);
    gate->open();
    while (!task.finished()) awhile();
    result = task.result();
  }
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(*result, "the folder answered");

  const auto later = std::make_shared<Gate>();
  Threads::DetachedTask<std::vector<char>>([later] {
    later->pass();
    return std::vector<char>(1 << 20, 'x');
  });
  later->open();
  // The work lets go of what it was given once it has ended.
  while (later.use_count() > 1) awhile();
}

}  // namespace
