/*
 * Wraps POSIX threads in a recursive Mutex and a Thread, plus sleep and thread ID helpers. The
 * worker runs run() while holding its private mutex, and sets FFinished only after threadFinished
 * has returned. isRunning reads that flag and, once it is set, joins the worker. FHasHandle makes
 * sure a worker is joined at most once, whether by join, isRunning or the destructor.
 */
#include "Threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Time.h"

namespace Threads {

namespace {

// Repeats the operation for as long as it returns EAGAIN, then hands back the first other result,
// which is 0 on success.
int lockRetrying(pthread_mutex_t* mutex, int (*operation)(pthread_mutex_t*)) {
  int result;
  do {
    result = operation(mutex);
  } while (result == EAGAIN);
  return result;
}

}  // namespace

Mutex::Mutex() : FMutex(new pthread_mutex_t) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // With the recursive type, the thread that holds the mutex may lock it again; each lock needs
  // its own unlock.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(FMutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() {
  pthread_mutex_destroy(FMutex);
  delete FMutex;
}

void Mutex::lock() { lockRetrying(FMutex, pthread_mutex_lock); }

int32_t Mutex::unlock() { return lockRetrying(FMutex, pthread_mutex_unlock); }

bool Mutex::tryLock(int32_t timeoutMS) {
  int result = lockRetrying(FMutex, pthread_mutex_trylock);
  if (result == 0) return true;
  printf("%i %i %s\n", 27, result, strerror(result));
  // For example, timeoutMS 50 sets the deadline 50 ms ahead; the loop then tries, sleeps 1 ms, and
  // stops at the first try that succeeds or once the clock reaches the deadline.
  const uint64_t deadline =
      Utils::Time(true).getMilliseconds() + static_cast<uint64_t>(static_cast<int64_t>(timeoutMS));
  do {
    result = lockRetrying(FMutex, pthread_mutex_trylock);
    if (result == 0) return true;
    printf("%i %i %s\n", 37, result, strerror(result));
    Utils::sleep(1);
  } while (Utils::Time(true).getMilliseconds() < deadline);
  return false;
}

struct ThreadPrivate {
  explicit ThreadPrivate(Thread* owner, ThreadListener* listener)
      : FOwner(owner), FListener(listener) {}

  Mutex FMutex;
  std::atomic<bool> FStopRequested{false};
  // Written by the worker, read by the controlling thread without the mutex.
  std::atomic<bool> FFinished{true};
  Thread* FOwner;
  pthread_t FHandle{};
  bool FHasHandle = false;
  ThreadListener* FListener;
  int32_t FResult = 0;
  std::string FName;
};

namespace {

void* workerEntry(void* argument) {
  ThreadPrivate* state = static_cast<ThreadPrivate*>(argument);
  // The worker holds FMutex across the listener calls and run(), and releases it only after
  // FFinished is true.
  state->FMutex.lock();
  if (state->FListener != nullptr) state->FListener->threadStarted(state->FOwner);
  state->FResult = state->FOwner->run();
  if (state->FListener != nullptr) state->FListener->threadFinished(state->FOwner);
  state->FFinished = true;
  state->FMutex.unlock();
  return nullptr;
}

}  // namespace

Thread::Thread(ThreadListener* listener) : FPrivate(new ThreadPrivate(this, listener)) {}

Thread::~Thread() {
  if (isRunning()) requestStop();
  // Blocks until run() returns; a body that never checks isStopRequested() keeps the destructor
  // waiting.
  join();
  delete FPrivate;
}

bool Thread::start() {
  if (isRunning()) return false;
  // Reset before the worker exists, so it never sees the previous run's stop request or finished
  // flag.
  FPrivate->FFinished = false;
  FPrivate->FStopRequested = false;
  FPrivate->FResult = 0;
  const int result = pthread_create(&FPrivate->FHandle, nullptr, workerEntry, FPrivate);
  if (result != 0) {
    // No worker exists, so nothing may wait for or signal one.
    FPrivate->FResult = result;
    FPrivate->FHasHandle = false;
    FPrivate->FFinished = true;
    return false;
  }
  FPrivate->FHasHandle = true;
  return true;
}

void Thread::join() {
  // Skips a worker that was never created or was already joined.
  if (!FPrivate->FHasHandle) return;
  pthread_join(FPrivate->FHandle, nullptr);
  FPrivate->FHasHandle = false;
}

bool Thread::isRunning() {
  if (FPrivate->FFinished) {
    join();
    return false;
  }
  return true;
}

bool Thread::kill() { return false; }

bool Thread::suspend() { return false; }

bool Thread::resume() { return false; }

void Thread::requestStop() { FPrivate->FStopRequested = true; }

bool Thread::isStopRequested() const { return FPrivate->FStopRequested; }

void Thread::setName(const std::string& name) { FPrivate->FName = name; }

const std::string& Thread::getName() const { return FPrivate->FName; }

}  // namespace Threads

namespace Utils {

void sleep(uint32_t milliseconds) { usleep(milliseconds * 1000u); }

uint32_t getCurrentThreadID() {
  // Keeps the low 32 bits of the kernel's thread ID.
  return static_cast<uint32_t>(static_cast<uint64_t>(syscall(SYS_gettid)));
}

}  // namespace Utils
