/*
 * Gives the repair configure pages their frame, one labelled row and the text refresh. createRow
 * must run first: it makes the frame, the column and the row that addChoice appends to.
 * bindOperation later sets the operation, its device and the prefix label's text ID. updateTexts
 * then rebuilds the header, the prefix label, the page's own labels through translateLabels, and
 * the footer, all from getVariables.
 */
#include "QivWizardPageRepair.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Operation.h"
#include "QivController.h"
#include "QivDevice.h"

void QivWizardPageRepair::Init() {
  QivWizardPage::Init();
  prefixLabel = nullptr;
  boundOperation = nullptr;
  device = nullptr;
  row = nullptr;
  prefixId = "";
}

wxBoxSizer* QivWizardPageRepair::createRow(wxWindowID outerId, wxWindowID innerId,
                                           const char* prefixPlaceholder, int prefixProportion) {
  wxBoxSizer* innerSizer = createFrame(outerId, innerId, wxGetTranslation("LabelHeader"),
                                       wxGetTranslation("LabelFooter"));
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  innerSizer->Add(column, 1, wxEXPAND, 5);
  // Kept in a member so that addChoice can append controls after the prefix label.
  row = new wxBoxSizer(wxHORIZONTAL);
  column->Add(row, 0, wxEXPAND, 5);
  prefixLabel = new wxStaticText(innerPanel, wxID_STATIC, wxGetTranslation(prefixPlaceholder),
                                 wxDefaultPosition, wxDefaultSize, 0, "staticText");
  // With proportion 1 the label takes the row's spare width and pushes later controls to the end;
  // with 0 it keeps its text width.
  row->Add(prefixLabel, prefixProportion, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return column;
}

wxChoice* QivWizardPageRepair::addChoice(wxWindowID id, std::initializer_list<const char*> itemIds) {
  wxChoice* choice = new wxChoice(innerPanel, id, wxDefaultPosition, wxSize(100, -1), 0, nullptr, 0,
                                  wxDefaultValidator, "choice");
  row->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Items are appended in the order given, so item i is the translation of the i-th ID.
  for (const char* itemId : itemIds) choice->Append(translateWizardText(itemId));
  return choice;
}

void QivWizardPageRepair::bindOperation(Operation* operation, const char* labelId) {
  boundOperation = operation;
  prefixId = labelId;
  // findDevice may answer null; updateTexts then returns without changing any text.
  device = theController->findDevice(operation->getDeviceID());
}

void QivWizardPageRepair::getVariables(Translation::VariableSet& vars) const {
  // The null checks let this run before an operation is bound, leaving vars without those values.
  if (device != nullptr) device->getInfo(vars);
  if (boundOperation != nullptr) boundOperation->getProperties(vars);
}

void QivWizardPageRepair::updateTexts() {
  if (device == nullptr || boundOperation == nullptr) return;
  Translation::VariableSet vars;
  getVariables(vars);
  setHeader(translateWizardText("OperationPage.WizardHeader", vars));
  const wxString footer = translateWizardText("OperationPage.WizardFooter", vars);
  prefixLabel->SetLabel(translateWizardText(prefixId, vars));
  translateLabels(vars);
  // Last, so that the footer is wrapped in the layout the new texts make.
  setFooter(footer);
}
