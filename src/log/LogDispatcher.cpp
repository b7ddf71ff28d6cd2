/*
 * Provides the concrete dispatchers. The standard output and standard error writers format each
 * record into a single line and write it out. A multiplexer hands each record, under one mutex, to
 * every child whose minimum level it reaches. LoggableCopy holds a record's texts so it can
 * outlive its statement. The hold dispatcher keeps copies of the first and the newest records and
 * later replays them, with one warning record standing in for the records dropped in between.
 */
#include "LogDispatcher.h"

#include <cstdio>

namespace Log {

LogDispatcher::~LogDispatcher() = default;

namespace {

// One write per line, so lines of different threads never mix; a failed
// write is of no consequence to the caller.
void writeLine(FILE* stream, const Loggable& record, bool withPrefix) {
  std::string line = record.formatLine(withPrefix);
  line += '\n';
  fwrite(line.data(), 1, line.size(), stream);
  // Each line is flushed at once, so it shows up even when the stream is buffered.
  fflush(stream);
}

}  // namespace

void LogDispatcherStdOut::dispatch(const Loggable& record) { writeLine(stdout, record, false); }

void LogDispatcherStdErr::dispatch(const Loggable& record) { writeLine(stderr, record, true); }

void LogDispatcherMultiplex::addDispatcher(const std::shared_ptr<LogDispatcher>& dispatcher) {
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& child : FChildren) {
    // Owning pointers are compared, so the same object is never added twice.
    if (child == dispatcher) return;
  }
  FChildren.push_back(dispatcher);
}

void LogDispatcherMultiplex::removeDispatcher(const std::shared_ptr<LogDispatcher>& dispatcher) {
  std::lock_guard<std::mutex> lock(FLock);
  for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
    if (*it == dispatcher) {
      FChildren.erase(it);
      return;
    }
  }
}

void LogDispatcherMultiplex::dispatch(const Loggable& record) {
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& child : FChildren) {
    const std::shared_ptr<LogDispatcher> keep = child;
    // Each child applies its own minimum; the multiplexer's own minimum was already checked by
    // Loggable::dispatch.
    if (record.getLevel() >= keep->getMinLevel()) keep->dispatch(record);
  }
}

void LogDispatcherMultiplex::flush() {
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& child : FChildren) child->flush();
}

LoggableCopy::LoggableCopy(const Loggable& source)
    : Loggable(source), FPrefix(source.getPrefix()), FMessage(source.getMessage()) {}

LoggableCopy::LoggableCopy(uint64_t time, pthread_t thread, const char* functionName,
                           const char* fileName, int line, int level, std::string message)
    : Loggable(functionName, fileName, line, level), FMessage(std::move(message)) {
  // These replace the current time and thread stamped by the base constructor; the prefix stays
  // empty.
  FTime = time;
  FThread = thread;
}

LogDispatcherHold::LogDispatcherHold(std::size_t keepFirst, std::size_t keepLast)
    : FKeepFirst(keepFirst), FKeepLast(keepLast) {}

void LogDispatcherHold::dispatch(const Loggable& record) {
  // Copying the texts happens before the lock is taken, so other threads wait only for the list
  // updates.
  std::unique_ptr<LoggableCopy> copy(new LoggableCopy(record));
  std::lock_guard<std::mutex> lock(FLock);
  // With keepFirst 2 and keepLast 3, records 1 to 7 leave 1 and 2 in FFirst and 5, 6 and 7 in
  // FLast, with 3 and 4 dropped and FDropped at 2.
  if (FFirst.size() < FKeepFirst) {
    FFirst.push_back(std::move(copy));
    return;
  }
  FLast.push_back(std::move(copy));
  if (FLast.size() <= FKeepLast) return;
  const LoggableCopy& oldest = *FLast.front();
  // Only the first dropped record's time and thread are kept, so the note stands where the gap
  // begins.
  if (FDropped == 0) {
    FDroppedTime = oldest.getTime().getMicroseconds();
    FDroppedThread = oldest.getThread();
  }
  ++FDropped;
  FLast.pop_front();
}

void LogDispatcherHold::replayTo(const std::shared_ptr<LogDispatcher>& target) {
  std::lock_guard<std::mutex> lock(FLock);
  const auto replay = [&target](const Loggable& record) {
    // The target's minimum applies here; the hold itself keeps every level.
    if (record.getLevel() >= target->getMinLevel()) target->dispatch(record);
  };
  for (const auto& record : FFirst) replay(*record);
  if (FDropped != 0) {
    std::string message = std::to_string(FDropped) + " log lines dropped here: kept are the first " +
                          std::to_string(FKeepFirst) + " and the newest " + std::to_string(FKeepLast);
    // The note is logged at warning level between the two lists and names replayTo and this source
    // as its origin.
    replay(LoggableCopy(FDroppedTime, FDroppedThread, __func__, QIV_LOG_SOURCE, __LINE__, llWarning,
                        std::move(message)));
  }
  for (const auto& record : FLast) replay(*record);
}

}  // namespace Log
