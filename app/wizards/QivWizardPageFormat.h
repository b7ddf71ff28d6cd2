#pragma once

#include "QivWizardPageRepair.h"

class OperationFormat;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxStaticText;

// Configures the repair wizard's format: the file system, whose item index
// is the EFileSystem value stored in the operation. The quick-format row
// exists but stays hidden, so the operation keeps its own setting.
class QivWizardPageFormat : public QivWizardPageRepair {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPageFormat);
  wxDECLARE_EVENT_TABLE();

 public:
  QivWizardPageFormat() { Init(); }
  QivWizardPageFormat(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                      long style);

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();

  // Binds the page to the operation and shows its file system.
  void setOperation(OperationFormat* operation);

  OperationFormat* getOperation() const { return operation; }
  wxChoice* getFileSystemChoice() const { return fileSystemChoice; }
  wxCheckBox* getQuickFormatCheck() const { return quickFormatCheck; }

  // Each reads its control (not the event) and stores the value.
  void OnChoiceFileSystemSelected(wxCommandEvent& event);
  void OnCheckQuickFormatClick(wxCommandEvent& event);

 protected:
  void translateLabels(const Translation::VariableSet& vars) override;

 private:
  wxChoice* fileSystemChoice;
  wxStaticText* quickFormatLabel;
  wxCheckBox* quickFormatCheck;
  OperationFormat* operation;
};
