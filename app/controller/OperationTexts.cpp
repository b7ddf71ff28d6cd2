#include "OperationTexts.h"

#include "Operation.h"
#include "QivController.h"
#include "VariableSet.h"

OperationTexts describeOperation(const Operation& operation) {
  Translation::VariableSet vars;
  const bool device = operation.getVariables(vars);
  OperationTexts texts;
  texts.header =
      theController->translate(device ? "OperationList.Header" : "OperationList.HeaderNoDevice", vars);
  texts.status =
      theController->translate(device ? "OperationList.Status" : "OperationList.StatusNoDevice", vars);
  texts.fullStatus = theController->translate("OperationList.ToolTip", vars);
  return texts;
}
