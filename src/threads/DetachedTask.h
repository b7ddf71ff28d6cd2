#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "Log.h"

namespace Threads {

// Work run on a thread of its own that nobody ever waits for, for work that
// may wait in the kernel for good: whoever asks a file system that does not
// answer (a network share that went away, a FUSE server that stalls) waits
// there, past SIGKILL. The thread that started it only looks whether it has
// finished, never blocking, and gives up on it by letting the task go. The
// work gets copies of all it uses, and what it produces lives in a place
// the thread shares with the task, never in the starter's objects: nothing
// it touches goes under it, whichever of the two ends first, and the
// program's end does not wait for it (the thread is never joined).
template <typename Result>
class DetachedTask {
 public:
  // A task that never finishes: nothing was started.
  DetachedTask() = default;
  // Starts work at once. Where no thread can be made it never finishes, as
  // work that waits for good.
  explicit DetachedTask(std::function<Result()> work) : FState(std::make_shared<State>()) {
    try {
      std::thread([state = FState, work = std::move(work)]() mutable {
        Result result = work();
        // What it was given goes here, on its own thread, before the
        // starter may take the result.
        work = nullptr;
        state->result = std::move(result);
        state->finished.store(true, std::memory_order_release);
      }).detach();
    } catch (const std::system_error& error) {
      LOG_GLOBAL(Log::llError) << "Could not start a thread: " << error.what();
    }
  }

  bool finished() const { return FState != nullptr && FState->finished.load(std::memory_order_acquire); }
  // What the work produced, once finished, kept for as long as anyone
  // holds it; null before.
  std::shared_ptr<Result> result() const {
    if (!finished()) return nullptr;
    return std::shared_ptr<Result>(FState, &FState->result);
  }

 private:
  struct State {
    std::atomic<bool> finished{false};
    Result result{};
  };
  std::shared_ptr<State> FState;
};

}  // namespace Threads
