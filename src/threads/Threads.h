#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

namespace Threads {

// Recursive lock: code that already holds it may call code that locks it again.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  // The result of the system call, 0 on success.
  int32_t unlock();
  // Tries until the time-out has passed, at least twice; reports every failed
  // attempt on standard output.
  bool tryLock(int32_t timeoutMS);

 private:
  pthread_mutex_t* FMutex;
};

class MutexLocker {
 public:
  explicit MutexLocker(Mutex* mutex) : FMutex(mutex) { FMutex->lock(); }
  ~MutexLocker() { FMutex->unlock(); }
  MutexLocker(const MutexLocker&) = delete;
  MutexLocker& operator=(const MutexLocker&) = delete;

 private:
  Mutex* FMutex;
};

class Thread;

// Both calls arrive on the worker thread.
class ThreadListener {
 public:
  virtual ~ThreadListener() = default;
  virtual void threadStarted(Thread* thread) = 0;
  virtual void threadFinished(Thread* thread) = 0;
};

struct ThreadPrivate;

// A worker thread whose body the subclass supplies in run().
class Thread {
 public:
  explicit Thread(ThreadListener* listener);
  // Asks a still running worker to stop and waits for it. The body must look
  // at isStopRequested() for that to end; a subclass whose body touches its
  // own members stops and joins in its own destructor.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False while the worker still runs or when it cannot be created.
  virtual bool start();
  virtual int32_t run() = 0;

  void join();
  // The first call that sees the worker finished also joins it.
  bool isRunning();
  // Signals would stop or end the whole process, not one thread, so these
  // never send any; they only say that the worker cannot be controlled so.
  bool kill();
  bool suspend();
  bool resume();

  void requestStop();
  bool isStopRequested() const;

  void setName(const std::string& name);
  const std::string& getName() const;

 private:
  ThreadPrivate* FPrivate;
};

}  // namespace Threads

namespace Utils {

void sleep(uint32_t milliseconds);
// The calling thread's system-wide identifier, cut to 32 bits.
uint32_t getCurrentThreadID();

}  // namespace Utils
