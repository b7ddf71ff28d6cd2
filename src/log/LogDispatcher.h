#pragma once

// Back ends of the log statement. Dispatchers are shared objects, made with
// std::make_shared and held by std::shared_ptr.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "LogStatement.h"

namespace Log {

class LogDispatcher {
 public:
  LogDispatcher() = default;
  virtual ~LogDispatcher();
  LogDispatcher(const LogDispatcher&) = delete;
  LogDispatcher& operator=(const LogDispatcher&) = delete;

  virtual void dispatch(const Loggable& record) = 0;
  virtual void flush() = 0;

  int getMinLevel() const { return FMinLevel; }

 protected:
  int FMinLevel = 0;
};

// One line per record on standard output, without the prefix.
class LogDispatcherStdOut : public LogDispatcher {
 public:
  void dispatch(const Loggable& record) override;
  void flush() override {}
};

// One line per record, with its prefix, on standard error: for what must
// reach the user when nothing else will.
class LogDispatcherStdErr : public LogDispatcher {
 public:
  void dispatch(const Loggable& record) override;
  void flush() override {}
};

// Hands each record to every child, one record at a time. A child must not
// log from inside its dispatch: the lock is not recursive.
class LogDispatcherMultiplex : public LogDispatcher {
 public:
  // Appends the dispatcher unless it is already a child.
  void addDispatcher(const std::shared_ptr<LogDispatcher>& dispatcher);
  void removeDispatcher(const std::shared_ptr<LogDispatcher>& dispatcher);

  void dispatch(const Loggable& record) override;
  void flush() override;

 private:
  std::mutex FLock;
  std::list<std::shared_ptr<LogDispatcher>> FChildren;
};

// A record with its texts taken over, so it outlives its statement.
class LoggableCopy : public Loggable {
 public:
  explicit LoggableCopy(const Loggable& source);
  // A record of the logging machinery itself, stamped with the time and
  // thread given.
  LoggableCopy(uint64_t time, pthread_t thread, const char* functionName, const char* fileName,
               int line, int level, std::string message);

  std::string getPrefix() const override { return FPrefix; }
  std::string getMessage() const override { return FMessage; }

 private:
  std::string FPrefix;
  std::string FMessage;
};

// Keeps copies of the records until a real target exists, then replays them.
// Kept are the first records of the run (start-up) and the newest ones; those
// in between are dropped and the replay says how many, where they were.
class LogDispatcherHold : public LogDispatcher {
 public:
  explicit LogDispatcherHold(std::size_t keepFirst = 10000, std::size_t keepLast = 90000);

  void dispatch(const Loggable& record) override;
  void flush() override {}
  // Dispatches every kept copy in order into the target; the copies stay.
  void replayTo(const std::shared_ptr<LogDispatcher>& target);

 private:
  using Records = std::list<std::unique_ptr<LoggableCopy>>;

  std::mutex FLock;
  const std::size_t FKeepFirst;
  const std::size_t FKeepLast;
  Records FFirst;
  Records FLast;
  std::size_t FDropped = 0;
  // Time and thread of the first dropped record, where the note goes.
  uint64_t FDroppedTime = 0;
  pthread_t FDroppedThread = pthread_t();
};

}  // namespace Log
