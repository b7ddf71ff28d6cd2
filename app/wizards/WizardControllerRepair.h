#pragma once

#include "WizardController.h"

// The repair wizard: back the device up into an image file, wipe it, format
// it, restore an image onto it, queued and run in that order. The backup
// starts ticked; a whole disk cannot be formatted here, only a volume.
class WizardControllerRepair : public WizardControllerBase {
 public:
  explicit WizardControllerRepair(QivDevice* device);

  std::string getName() override { return "WizardRepair"; }
  // Types 12 to 15 with the engine's own settings: no image file, wipe
  // method Zero, file system FAT.
  Operation* createOperation(int32_t type) override;

 protected:
  // The restore page starts with the backup's image when the restore has
  // none yet.
  wxWindow* createConfigurePage(int slot, wxWindow* parent) override;
  // Backup: an image is chosen. Restore: the one the backup queued before
  // it will make, or an image its page found usable
  // (QivWizardPageBackupRestore::isImageUsable).
  bool canLeavePage(int slot) override;
  wxString whyRowIsOff(int slot) override;
};
