/*
 * Lists the wizard's operations as check boxes on one page. addOperation appends a check box whose
 * window id is kFirstRowId plus its position, stores it with its warning in rows, and greys out
 * and disables a row given a reason. OnCheckboxClick turns the event's id back into a row index
 * and asks for confirmation when a tick leaves exactly one writing operation ticked.
 * isOperationChecked reads a row's box by position.
 */
#include "QivWizardPageOperationList.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include "QivController.h"

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPageOperationList, QivWizardPage);

QivWizardPageOperationList::QivWizardPageOperationList(wxWindow* parent, wxWindowID id,
                                                       const wxPoint& pos, const wxSize& size,
                                                       long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void QivWizardPageOperationList::Init() {
  QivWizardPage::Init();
  listSizer = nullptr;
  rows.clear();
}

bool QivWizardPageOperationList::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                        const wxSize& size, long style) {
  QivWizardPage::Create(parent, id, pos, size, style);
  CreateControls();
  applyFrameStyle();
  return true;
}

void QivWizardPageOperationList::CreateControls() {
  wxBoxSizer* innerSizer = createFrame(10402, 10401, wxGetTranslation("LabelHeader"),
                                       wxGetTranslation("LabelFooter"), wxSize(300, 200));
  listSizer = new wxBoxSizer(wxVERTICAL);
  // listSizer takes the inner panel's spare space, and every row added later goes into it in
  // order.
  innerSizer->Add(listSizer, 1, wxEXPAND | wxALL, 5);
}

void QivWizardPageOperationList::addOperation(const wxString& label, bool ticked,
                                              const wxString& whyOff, const wxString& warning) {
  // Read before the push below, so the first row gets 13000, the second 13001.
  const int id = kFirstRowId + getRowCount();
  wxCheckBox* checkbox =
      new wxCheckBox(innerPanel, id, wxGetTranslation("Checkbox"), wxDefaultPosition, wxDefaultSize,
                     0, wxDefaultValidator, "check");
  checkbox->SetValue(ticked);
  // The given label replaces the placeholder text set at creation.
  checkbox->SetLabel(label);
  if (!whyOff.empty()) {
    checkbox->Enable(false);
    // The box has the skin's text colour in every state, so that a row off
    // would read like the others: its label is drawn halfway to the page.
    const wxColour text = checkbox->GetForegroundColour();
    const wxColour page = checkbox->GetBackgroundColour();
    // Each channel is the integer mean of text and background: black text (0,0,0) on white
    // (255,255,255) becomes (127,127,127).
    checkbox->SetForegroundColour(wxColour((text.Red() + page.Red()) / 2,
                                           (text.Green() + page.Green()) / 2,
                                           (text.Blue() + page.Blue()) / 2));
    checkbox->SetToolTip(whyOff);
  }
  // Bound to this id alone, so each box's click reaches the handler with its own id.
  checkbox->Bind(wxEVT_CHECKBOX, &QivWizardPageOperationList::OnCheckboxClick, this, id);
  listSizer->Add(checkbox, 0, wxEXPAND | wxALL, 5);
  rows.push_back(OperationRow{checkbox, warning});
}

bool QivWizardPageOperationList::isOperationChecked(int row) const {
  return rows.at(static_cast<size_t>(row)).checkbox->GetValue();
}

void QivWizardPageOperationList::OnCheckboxClick(wxCommandEvent& event) {
  wxCheckBox* checkbox = dynamic_cast<wxCheckBox*>(event.GetEventObject());
  if (checkbox == nullptr) return;
  // The inverse of the id given in addOperation: id 13002 gives row 2, and ids outside the list
  // are ignored.
  const int row = event.GetId() - kFirstRowId;
  if (row < 0 || row >= getRowCount()) return;
  // Unticking, and ticking an operation with no warning, need no confirmation.
  if (!checkbox->GetValue() || rows[row].warning.empty()) return;
  int writesTicked = 0;
  for (const OperationRow& each : rows) {
    if (!each.warning.empty() && each.checkbox->GetValue()) ++writesTicked;
  }
  // Only the first writing operation asks; once the user has agreed to lose
  // the device's data, further writes add nothing to that.
  if (writesTicked != 1) return;
  // The tick is taken off before asking, so it stays off while the box is up and after No; only
  // Yes sets it back. If rows A and B both write, ticking A asks and then ticking B counts 2 and
  // does not; if A is unticked first, ticking B counts 1 and asks again.
  checkbox->SetValue(false);
  const wxString caption = translateWizardText("SelectOperationPage.OperationWarningTitle");
  // The wizard is the box's parent, so the box stacks above the modal wizard.
  const int answer = theController->messageBox(
      rows[row].warning, caption, wxYES | wxNO | wxNO_DEFAULT, wxGetTopLevelParent(this));
  if (answer == wxYES) checkbox->SetValue(true);
}
