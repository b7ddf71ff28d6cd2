/*
 * Shows and edits the wipe method of an OperationWipe on a repair wizard page. CreateControls
 * builds a labelled row with a three-item choice, and setOperation, which needs the controls
 * Create made, binds the page and selects the operation's method. Each later choice event writes
 * the selected item back as the method. The choice index and the method value are cast into each
 * other directly, so the item order must match EWipeMethod.
 */
#include "QivWizardPageWipe.h"

#include <wx/choice.h>

#include "OperationWipe.h"

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPageWipe, QivWizardPage);

wxBEGIN_EVENT_TABLE(QivWizardPageWipe, QivWizardPage)
  EVT_CHOICE(10802, QivWizardPageWipe::OnChoiceMethodSelected)
wxEND_EVENT_TABLE()

QivWizardPageWipe::QivWizardPageWipe(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size, long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void QivWizardPageWipe::Init() {
  QivWizardPageRepair::Init();
  methodChoice = nullptr;
  operation = nullptr;
}

bool QivWizardPageWipe::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, long style) {
  QivWizardPage::Create(parent, id, pos, size, style);
  CreateControls();
  applyFrameStyle();
  return true;
}

void QivWizardPageWipe::CreateControls() {
  createRow(10803, 10801, "LabelWipeMethodPrefix", 1);
  // In the order of EWipeMethod.
  methodChoice = addChoice(10802, {"WipeMethod.Zero", "WipeMethod.Random", "WipeMethod.TwoPassRandom"});
}

void QivWizardPageWipe::setOperation(OperationWipe* wipe) {
  operation = wipe;
  bindOperation(wipe, "OperationPage.LabelWipeMethodPrefix");
  methodChoice->SetSelection(static_cast<int>(wipe->getMethod()));
  updateTexts();
}

void QivWizardPageWipe::OnChoiceMethodSelected(wxCommandEvent& event) {
  event.Skip();
  const int selection = methodChoice->GetSelection();
  // An event before setOperation, a selection of wxNOT_FOUND (-1) or an index past the last method
  // changes nothing.
  if (operation == nullptr || selection < Zero || selection > TwoPassRandom) return;
  operation->setMethod(static_cast<EWipeMethod>(selection));
  updateTexts();
}
