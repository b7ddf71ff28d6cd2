#pragma once

#include <set>
#include <string>

#include "OperationManager.h"

namespace Log {
class ValueWriter;
}

// Tells the log what each operation did: a line when a run takes it up,
// with what runs on which device and the image file it writes or reads,
// and a line when it has ended, with its whole status as its row's tooltip
// gives it. Every operation that ends has its end logged, also one that
// failed before its work began and one that ended while it waited (a
// cancel, a backup of its device that did not complete, its device gone at
// Start), whose end no start precedes. An end is logged once its outcome
// is whole: that of an operation whose run may still mount back volumes
// it took off waits for the end of the run, so that its line names those
// that did not come back, as its row then does
// (OperationStatus::mountBackPending). Ends are logged in queue order, so
// those queued after such an end wait with it. GUI thread; the controller
// registers it with its operation manager.
class OperationLog : public OperationManagerEventHandler {
 public:
  void operationAdded(const std::string&) override {}
  void operationRemoved(const std::string& id) override;
  void operationStatusChanged(const std::string& id) override;
  bool operationFinished(const std::string& id) override;
  bool operationStarted(const std::string& id) override;
  // Ends nobody announced are found here at the latest.
  void allOperationsFinished() override;

  // Log lines show it without fields.
  void writeToLog(Log::ValueWriter&) const {}

 private:
  // Logs the operation's end once it has one and it is not logged yet,
  // after the ends not logged yet of those queued before it, as far as
  // their outcomes and its own are whole.
  void logEnd(const std::string& id);
  // Whether the operation has ended and its end is not logged yet.
  bool endPending(const Operation& operation) const;

  std::set<std::string> FEnded;
};
