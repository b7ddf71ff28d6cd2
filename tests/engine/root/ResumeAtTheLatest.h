#pragma once

// Lets something of a test's that stalls (a failing disk, a file system
// mounted over a folder) answer again after a long while, should the test
// never do it: code that waits on it then fails the test instead of holding
// it for ever, past any signal. Anything with resume() const.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace LoopTest {

template <typename Stalling>
class ResumeAtTheLatest {
 public:
  ResumeAtTheLatest(const Stalling& stalling, std::chrono::seconds after)
      : FWaiter([this, &stalling, after] {
          std::unique_lock<std::mutex> lock(FLock);
          FDone.wait_for(lock, after, [this] { return FOver; });
          stalling.resume();
        }) {}
  ~ResumeAtTheLatest() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FOver = true;
    }
    FDone.notify_all();
    FWaiter.join();
  }
  ResumeAtTheLatest(const ResumeAtTheLatest&) = delete;
  ResumeAtTheLatest& operator=(const ResumeAtTheLatest&) = delete;

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FOver = false;
  std::thread FWaiter;
};

}  // namespace LoopTest
