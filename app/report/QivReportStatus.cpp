#include <string>

#include "QivReport.h"
#include "StringUtils.h"

void QivReport::addStatusVariables(const OperationStatus& status, Translation::VariableSet& vars,
                                   bool forHTML) {
  // The + 0.1 keeps a float such as 0.29 * 100 = 28.999998 from showing 28.
  const float percent = status.progress * 100.0f;
  vars.set("OperationStatusProgressPercent",
           static_cast<int32_t>(static_cast<double>(percent) + 0.1));
  vars.set("OperationStatusPassIndex", status.passIndex);
  vars.set("OperationStatusUSElapsed", status.elapsedUS);
  vars.set("OperationStatusMSElapsed", status.elapsedUS / 1000u);
  vars.set("OperationStatusSecondsElapsed", status.elapsedUS / 1000000u);
  vars.set("OperationStatusState", std::string(getOperationStateName(status.state)));
  vars.set("OperationStatusResult", status.result);
  vars.set("OperationStatusCurrentSector", status.currentSector);
  vars.set("OperationStatusIOByteCount", status.ioByteCount);
  // Empty unless a write failed, so the texts can tell "none" from block 0.
  if (status.failedBlockCount != 0) {
    vars.set("OperationStatusFailedFirstBlock", status.failedFirstBlock);
    vars.set("OperationStatusFailedLastBlock",
             status.failedFirstBlock + status.failedBlockCount - 1);
  } else {
    vars.set("OperationStatusFailedFirstBlock", std::string());
    vars.set("OperationStatusFailedLastBlock", std::string());
  }
  if (status.alsoFailedBlockCount != 0) {
    vars.set("OperationStatusAlsoFailedFirstBlock", status.alsoFailedFirstBlock);
    vars.set("OperationStatusAlsoFailedLastBlock",
             status.alsoFailedFirstBlock + status.alsoFailedBlockCount - 1);
  } else {
    vars.set("OperationStatusAlsoFailedFirstBlock", std::string());
    vars.set("OperationStatusAlsoFailedLastBlock", std::string());
  }
  // Empty without a process, so the texts can tell "none" from a number.
  if (status.openerProcess != 0) {
    vars.set("OperationStatusOpenerProcess", status.openerProcess);
  } else {
    vars.set("OperationStatusOpenerProcess", std::string());
  }
  const auto text = [forHTML](const std::string& value) {
    return forHTML ? Utils::escapeHTML(value) : value;
  };
  vars.set("OperationStatusOpenerName", text(status.openerName));
  // A device of the kernel's is named on its own: no process stands behind it.
  vars.set("OperationStatusHolderName",
           status.openerProcess == 0 ? text(status.openerName) : std::string());
  vars.set("OperationStatusNotMountedAgain", text(status.notMountedAgain));
  vars.set("OperationStatusNotMountedReason", text(status.notMountedReason));
  vars.set("OperationStatusMountedWithFewerOptions", text(status.mountedWithFewerOptions));
  vars.set("OperationStatusLeftUnmounted", text(status.leftUnmounted));
  vars.set("OperationStatusLeftUnmountedReason",
           std::string(getLeftUnmountedName(status.leftUnmountedReason)));
  // Empty on the device's side, so the texts can tell the two apart.
  vars.set("OperationStatusImageFileFailed", std::string(status.imageFileFailed ? "true" : ""));
  vars.set("OperationStatusMountedReadWrite", text(status.mountedReadWrite));
}
