#include "LogDispatcher.h"

#include <cstdio>

namespace Log {

LogDispatcher::~LogDispatcher() = default;

void LogDispatcherStdOut::dispatch(const Loggable& record) {
  // One write per line, so lines of different threads never mix; a failed
  // write is of no consequence to the caller.
  std::string line = record.formatLine(false);
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

LoggableCopy::LoggableCopy(const Loggable& source)
    : Loggable(source), FPrefix(source.getPrefix()), FMessage(source.getMessage()) {}

}  // namespace Log
