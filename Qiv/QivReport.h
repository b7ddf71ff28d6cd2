#pragma once

#include "Operation.h"
#include "VariableSet.h"

// The report window. Its status variables are shared with the list renderers
// that show an operation's state.
class QivReport {
 public:
  // Adds the nine status variables of one status record to vars.
  static void addStatusVariables(const OperationStatus& status, Translation::VariableSet& vars);
};
