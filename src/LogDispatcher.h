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

// A record with its texts taken over, so it outlives its statement.
class LoggableCopy : public Loggable {
 public:
  explicit LoggableCopy(const Loggable& source);

  std::string getPrefix() const override { return FPrefix; }
  std::string getMessage() const override { return FMessage; }

 private:
  std::string FPrefix;
  std::string FMessage;
};

}  // namespace Log
