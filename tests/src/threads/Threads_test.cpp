/*
 * Tests the worker thread base, the recursive mutex and the current-thread id. GatedThread drives
 * most thread cases: its body counts each run through an atomic the test owns, then loops until
 * the test's release flag or a stop request ends it. Tests poll with eventually instead of fixed
 * sleeps, so a slow machine only costs time. The failed-creation case forks because it changes the
 * process-wide default thread stack size. Mutex tests capture standard output, since failed lock
 * attempts print lines there.
 */
#include "Threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Polls a condition every millisecond for at most ten seconds.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 10000; ++i) {
    // Checked once more after the loop, so a condition that turned true during the last sleep
    // still counts.
    if (condition()) return true;
    Utils::sleep(1);
  }
  return condition();
}

// A body that runs until it is released or asked to stop.
class GatedThread : public Threads::Thread {
 public:
  GatedThread() : Threads::Thread(nullptr) {}

  int32_t run() override {
    // Only the base survives a destruction that overtakes the body.
    Threads::Thread* self = this;
    // Both pointers must be set before start(); the body dereferences them without a null check,
    // and the atomics they name must outlive the worker.
    std::atomic<bool>* release = FRelease;
    std::atomic<int>* runs = FRuns;
    runs->fetch_add(1);
    while (!release->load() && !self->isStopRequested()) Utils::sleep(1);
    return 0;
  }

  // Owned by the test, not by the thread; set before each start.
  std::atomic<bool>* FRelease = nullptr;
  std::atomic<int>* FRuns = nullptr;
};

// Appends one entry per callback; the test reads FLog only after join, so the worker's writes are
// done by then.
struct Recorder : Threads::ThreadListener {
  void threadStarted(Threads::Thread* thread) override {
    FLog += "started:" + thread->getName() + ";";
  }
  void threadFinished(Threads::Thread* thread) override {
    FLog += "finished:" + thread->getName() + ";";
  }
  std::string FLog;
};

class NamedThread : public Threads::Thread {
 public:
  explicit NamedThread(Threads::ThreadListener* listener) : Threads::Thread(listener) {}
  // The returned value is not checked by any case here.
  int32_t run() override { return 7; }
};

}  // namespace

TEST(Thread, LifeCycle) {
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  GatedThread thread;
  thread.FRelease = &release;
  thread.FRuns = &runs;

  // Never started: idle, and join has nothing to wait for.
  EXPECT_FALSE(thread.isRunning());
  // A join with no worker must return at once instead of blocking the test.
  thread.join();

  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
  EXPECT_TRUE(thread.isRunning());
  // The first worker keeps running; the refused start must not disturb it.
  EXPECT_FALSE(thread.start()) << "a second worker while the first runs";

  release = true;
  ASSERT_TRUE(eventually([&] { return !thread.isRunning(); }));
  thread.join();
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(runs.load(), 1);

  // Restarted: the body runs again and the stop request of before is gone.
  release = false;
  // The stop request is made while idle; start() must clear it, or the new body would end at once.
  thread.requestStop();
  ASSERT_TRUE(thread.start());
  EXPECT_FALSE(thread.isStopRequested());
  ASSERT_TRUE(eventually([&] { return runs.load() == 2; }));
  EXPECT_TRUE(thread.isRunning());
  thread.requestStop();
  ASSERT_TRUE(eventually([&] { return !thread.isRunning(); }));
}

TEST(Thread, ControlCallsSendNoSignal) {
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  GatedThread thread;
  thread.FRelease = &release;
  thread.FRuns = &runs;
  // Before any start there is no worker, and each control call answers false.
  EXPECT_FALSE(thread.kill());
  EXPECT_FALSE(thread.suspend());
  EXPECT_FALSE(thread.resume());

  // On a running worker too: a stop or kill signal would stop or end this
  // whole test program.
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
  // Called on a live worker, each still answers false, and isRunning below shows the worker
  // untouched.
  EXPECT_FALSE(thread.suspend());
  EXPECT_FALSE(thread.kill());
  EXPECT_FALSE(thread.resume());
  EXPECT_TRUE(thread.isRunning());
  release = true;
  ASSERT_TRUE(eventually([&] { return !thread.isRunning(); }));
}

TEST(Thread, DestroyingARunningThreadStopsAndJoinsIt) {
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  auto* thread = new GatedThread;
  thread->FRelease = &release;
  thread->FRuns = &runs;
  ASSERT_TRUE(thread->start());
  ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
  // The worker ends only by the stop request here, because release is never set.
  delete thread;  // returns only once the body has seen the stop request
  EXPECT_FALSE(release.load());
}

TEST(Thread, ListenerAndName) {
  Recorder recorder;
  NamedThread thread(&recorder);
  thread.setName("worker");
  EXPECT_EQ(thread.getName(), "worker");
  ASSERT_TRUE(thread.start());
  thread.join();
  EXPECT_EQ(recorder.FLog, "started:worker;finished:worker;");
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.getName(), "worker");
}

TEST(Thread, FailedCreationLeavesTheThreadNotRunning) {
  // The default stack size is process-wide, so it is raised beyond what any
  // address space holds in a child process only.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    // A stack of 2^60 bytes cannot be reserved, so thread creation must fail; exit codes 10 to 14
    // name the step that went wrong.
    pthread_attr_setstacksize(&huge, size_t(1) << 60);
    if (pthread_setattr_default_np(&huge) != 0) _exit(10);
    std::atomic<bool> release{true};
    std::atomic<int> runs{0};
    int code = 0;
    {
      GatedThread thread;
      thread.FRelease = &release;
      thread.FRuns = &runs;
      if (thread.start()) _exit(11);
      if (thread.isRunning()) code = 12;
      thread.join();
      // Back to 2^20 bytes (1 MiB) so the same object can start a real worker after the failure.
      pthread_attr_setstacksize(&huge, size_t(1) << 20);
      pthread_setattr_default_np(&huge);
      if (code == 0 && !thread.start()) code = 13;
      thread.join();
      if (code == 0 && runs.load() != 1) code = 14;
    }  // the destructor must neither wait for nor signal a worker that never was
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Mutex, IsRecursive) {
  Threads::Mutex mutex;
  auto freeElsewhere = [&mutex] {
    bool taken = false;
    std::thread other([&] {
      taken = mutex.tryLock(0);
      if (taken) mutex.unlock();
    });
    other.join();
    return taken;
  };
  // Output printed by the lock calls is captured and thrown away.
  testing::internal::CaptureStdout();
  mutex.lock();
  mutex.lock();
  EXPECT_EQ(mutex.unlock(), 0);
  // Another thread still cannot take the mutex while one of the two nested locks is held.
  EXPECT_FALSE(freeElsewhere());
  EXPECT_EQ(mutex.unlock(), 0);
  EXPECT_TRUE(freeElsewhere());
  testing::internal::GetCapturedStdout();
  {
    Threads::MutexLocker outer(&mutex);
    Threads::MutexLocker inner(&mutex);
    EXPECT_FALSE(freeElsewhere());
  }
  // Releasing both MutexLocker levels must leave the mutex free and print nothing.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(freeElsewhere());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Mutex, TryLockReportsEachFailedAttempt) {
  Threads::Mutex mutex;
  mutex.lock();
  bool taken = true;
  testing::internal::CaptureStdout();
  std::thread other([&] { taken = mutex.tryLock(0); });
  other.join();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(taken);
  // tryLock(0) from another thread prints two lines here, each with error 16 and its message.
  EXPECT_EQ(printed, "27 16 Device or resource busy\n37 16 Device or resource busy\n");
  mutex.unlock();
}

TEST(Mutex, TryLockWaitsForARelease) {
  Threads::Mutex mutex;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    mutex.lock();
    held = true;
    Utils::sleep(20);
    mutex.unlock();
  });
  ASSERT_TRUE(eventually([&] { return held.load(); }));
  testing::internal::CaptureStdout();
  // The holder releases after about 20, so the 60000 limit leaves ample room to succeed.
  const bool taken = mutex.tryLock(60000);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(taken);
  mutex.unlock();
  holder.join();
}

TEST(Utils, CurrentThreadID) {
  const uint32_t mine = Utils::getCurrentThreadID();
  EXPECT_EQ(Utils::getCurrentThreadID(), mine);
  uint32_t theirs = mine;
  std::thread other([&] { theirs = Utils::getCurrentThreadID(); });
  other.join();
  EXPECT_NE(theirs, mine);
  // On Linux the main thread's kernel id equals the process id.
  EXPECT_EQ(mine, static_cast<uint32_t>(getpid())) << "the main thread's id is the process id";
}
