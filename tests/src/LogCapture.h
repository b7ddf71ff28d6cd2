/*
 * ScopedLogCapture puts a fresh CaptureDispatcher into Log::globalDispatcher on construction and
 * restores the previous one on destruction. Only records logged while it lives are kept, and
 * records() hands back a copy taken under the mutex.
 */
#pragma once

// Collects the records of log statements for one test, in place of the
// installed dispatcher, and puts that dispatcher back afterwards.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Log.h"

namespace LogTest {

struct CapturedRecord {
  int level;
  std::string function;
  std::string file;
  int line;
  std::string prefix;
  std::string message;
};

class CaptureDispatcher : public Log::LogDispatcher {
 public:
  void dispatch(const Log::Loggable& record) override {
    std::lock_guard<std::mutex> lock(FLock);
    // A null function or file name is stored as "", so tests can compare with plain strings.
    FRecords.push_back({record.getLevel(),
                        record.getFunctionName() != nullptr ? record.getFunctionName() : "",
                        record.getFileName() != nullptr ? record.getFileName() : "",
                        record.getLine(), record.getPrefix(), record.getMessage()});
  }
  void flush() override {}

  // Returns a copy, so a test can read it while other threads go on dispatching.
  std::vector<CapturedRecord> records() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FRecords;
  }

 private:
  mutable std::mutex FLock;
  std::vector<CapturedRecord> FRecords;
};

class ScopedLogCapture {
 public:
  ScopedLogCapture()
      : FCapture(std::make_shared<CaptureDispatcher>()), FPrevious(Log::globalDispatcher) {
    Log::globalDispatcher = FCapture;
  }
  ~ScopedLogCapture() { Log::globalDispatcher = FPrevious; }
  // Copying is deleted because two destructors would each restore the dispatcher.
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<CapturedRecord> records() const { return FCapture->records(); }

 private:
  std::shared_ptr<CaptureDispatcher> FCapture;
  std::shared_ptr<Log::LogDispatcher> FPrevious;
};

}  // namespace LogTest
