#pragma once

#include "QivWizardPageRepair.h"

class OperationWipe;
class wxChoice;
class wxCommandEvent;

// Configures the repair wizard's wipe: the wipe method, whose item index is
// the EWipeMethod value stored in the operation.
class QivWizardPageWipe : public QivWizardPageRepair {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPageWipe);
  wxDECLARE_EVENT_TABLE();

 public:
  QivWizardPageWipe() { Init(); }
  QivWizardPageWipe(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                    long style);

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();

  // Binds the page to the operation and shows its method.
  void setOperation(OperationWipe* operation);

  OperationWipe* getOperation() const { return operation; }
  wxChoice* getMethodChoice() const { return methodChoice; }

  // Reads the choice (not the event) and stores the method.
  void OnChoiceMethodSelected(wxCommandEvent& event);

 private:
  wxChoice* methodChoice;
  OperationWipe* operation;
};
