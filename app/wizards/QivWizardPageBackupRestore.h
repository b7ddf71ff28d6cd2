#pragma once

#include "PushButtonController.h"
#include "QivWizardPageRepair.h"

class OperationBackupRestore;
class wxBitmapButton;
class wxCommandEvent;
class wxTextCtrl;

// Configures the repair wizard's backup or restore: the image file's path,
// chosen with the Browse button in a save dialog (backup) or an open dialog
// (restore) and written into the operation at once, or typed into the field
// and taken on Enter or Next; a path still typed when Back leaves the page
// is shown again, still to be taken, when the page comes back. A path is
// taken only when it can serve: an absolute path of a regular file, or for
// a backup a new file in an existing folder, never on the device the
// operation uses or a partition of its disk, and one whose name the field
// can show as it is (UTF-8 without direction controls); a refusal is
// explained in a message box. A backup's footer says when the device is
// mounted read-write, as the mount table tells whenever the texts are made:
// the image may then not be consistent.
class QivWizardPageBackupRestore : public QivWizardPageRepair {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPageBackupRestore);
  wxDECLARE_EVENT_TABLE();

 public:
  QivWizardPageBackupRestore() { Init(); }
  QivWizardPageBackupRestore(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style);

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();

  // Binds the page to the operation: the mode follows its type, the field
  // shows its path.
  void setOperation(OperationBackupRestore* operation);
  // Takes the path (its bytes) when it can serve the operation, else
  // explains why in a message box over the wizard and changes nothing. True
  // when taken.
  bool choosePath(const std::string& path);

  // A path typed into the field and not yet taken.
  bool hasPendingInput() const override;
  // Takes the typed path as choosePath does (an emptied field chooses
  // none); false when it was refused. The field keeps the typed text either
  // way, to be corrected.
  bool takePendingInput() override;
  // The field's text, and that text put back into the field untaken.
  wxString getPendingInput() const override;
  void restorePendingInput(const wxString& text) override;

  OperationBackupRestore* getOperation() const { return operation; }
  wxTextCtrl* getFileNameText() const { return fileNameText; }
  wxBitmapButton* getBrowseButton() const { return browseButton; }

  void OnButtonBrowseClick(wxCommandEvent& event);

 protected:
  // Adds, for a backup, where the device's volumes mounted read-write now
  // are, here and in another mount namespace only
  // (OperationBackupRestore::MountedReadWrite::addVariables).
  void getVariables(Translation::VariableSet& vars) const override;

 private:
  bool isBackup() const;

  wxTextCtrl* fileNameText;
  wxBitmapButton* browseButton;
  WXUtils::WXPushButtonController browseButtonController;
  OperationBackupRestore* operation;
};
