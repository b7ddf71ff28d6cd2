#include "WizardControllerRepair.h"

#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationWipe.h"
#include "QivDevice.h"
#include "QivWizardPage.h"
#include "QivWizardPageBackupRestore.h"
#include "QivWizardPageFormat.h"
#include "QivWizardPageWipe.h"

namespace {

enum ERepairSlot { rsBackup = 0, rsWipe = 1, rsFormat = 2, rsRestore = 3 };

}  // namespace

WizardControllerRepair::WizardControllerRepair(QivDevice* device)
    : WizardControllerBase(device, RepairBackup, 4) {
  createSlotOperation(rsBackup);
}

Operation* WizardControllerRepair::createOperation(int32_t type) {
  const std::string& id = device->getIdentifier();
  switch (type) {
    case RepairBackup:
      return new OperationBackup(id);
    case RepairWipe:
      return new OperationWipe(id);
    case RepairFormat:
      return new OperationFormat(id);
    case RepairRestore:
      return new OperationRestore(id);
    default:
      return nullptr;
  }
}

wxWindow* WizardControllerRepair::createConfigurePage(int slot, wxWindow* parent) {
  Operation* operation = getOperation(slot);
  if (operation == nullptr) return nullptr;
  const wxSize size(400, 300);
  switch (slot) {
    case rsBackup:
    case rsRestore: {
      auto* image = static_cast<OperationBackupRestore*>(operation);
      auto* backup = static_cast<OperationBackupRestore*>(getOperation(rsBackup));
      if (slot == rsRestore && image->getFileName().empty() && backup != nullptr) {
        image->setFileName(backup->getFileName());
      }
      auto* page = new QivWizardPageBackupRestore(parent, 10700, wxDefaultPosition, size, wxTAB_TRAVERSAL);
      page->setOperation(image);
      return page;
    }
    case rsWipe: {
      auto* page = new QivWizardPageWipe(parent, 10800, wxDefaultPosition, size, wxTAB_TRAVERSAL);
      page->setOperation(static_cast<OperationWipe*>(operation));
      return page;
    }
    case rsFormat: {
      auto* page = new QivWizardPageFormat(parent, 10900, wxDefaultPosition, size, wxTAB_TRAVERSAL);
      page->setOperation(static_cast<OperationFormat*>(operation));
      return page;
    }
    default:
      return nullptr;
  }
}

bool WizardControllerRepair::canLeavePage(int slot) {
  if (slot != rsBackup && slot != rsRestore) return slot == rsWipe || slot == rsFormat;
  auto* image = static_cast<OperationBackupRestore*>(getOperation(slot));
  if (image == nullptr || image->getFileName().empty()) return false;
  if (slot == rsBackup) return true;
  // The restore's image was checked when it was chosen, but the backup that
  // was to make it may have been unticked or given another file since, and
  // a restore that cannot read its image would fail only after the wipe and
  // format ahead of it had run. Its page checks it off the window's thread,
  // once for the path: this is asked on every idle.
  auto* backup = static_cast<OperationBackupRestore*>(getOperation(rsBackup));
  if (backup != nullptr && backup->getFileName() == image->getFileName()) return true;
  auto* page = dynamic_cast<QivWizardPageBackupRestore*>(getConfigurePage());
  return page != nullptr && page->getOperation() == image && page->isImageUsable();
}

wxString WizardControllerRepair::whyRowIsOff(int slot) {
  // Only a volume holds a file system to make.
  if (slot != rsFormat || device->getDeviceClass() != Devices::dcPhysical) return wxString();
  return translateWizardText("SelectOperationPage.FormatOnDisk");
}
