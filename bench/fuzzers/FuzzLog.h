#pragma once

// Log lines of a fuzz target are formatted, as they would be for the log
// file, and dropped.

#include "Log.h"

#include <cstddef>
#include <memory>

namespace FuzzLog {

class DroppingDispatcher : public Log::LogDispatcher {
 public:
  void dispatch(const Log::Loggable& record) override { FLength += record.formatLine(true).size(); }
  void flush() override {}

 private:
  size_t FLength = 0;
};

// Made once, in LLVMFuzzerInitialize.
inline void dropLines() { Log::globalDispatcher = std::make_shared<DroppingDispatcher>(); }

}  // namespace FuzzLog
