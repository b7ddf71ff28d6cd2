/*
 * Builds the repair wizard's format page on QivWizardPageRepair's row: a file system choice after
 * the prefix label and, in the column below, a quick format row that is hidden. An event table
 * sends the choice and the check box to handlers that write into the bound OperationFormat and
 * rebuild the texts. setOperation binds the operation through bindOperation, shows its values and
 * translates the page.
 */
#include "QivWizardPageFormat.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "OperationFormat.h"

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPageFormat, QivWizardPage);

wxBEGIN_EVENT_TABLE(QivWizardPageFormat, QivWizardPage)
  EVT_CHOICE(10902, QivWizardPageFormat::OnChoiceFileSystemSelected)
  EVT_CHECKBOX(10903, QivWizardPageFormat::OnCheckQuickFormatClick)
wxEND_EVENT_TABLE()

QivWizardPageFormat::QivWizardPageFormat(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                         const wxSize& size, long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void QivWizardPageFormat::Init() {
  // Chains to the repair Init so the base's label, operation and device pointers are null too;
  // this class keeps its own typed operation pointer beside the base's boundOperation.
  QivWizardPageRepair::Init();
  fileSystemChoice = nullptr;
  quickFormatLabel = nullptr;
  quickFormatCheck = nullptr;
  operation = nullptr;
}

bool QivWizardPageFormat::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, long style) {
  QivWizardPage::Create(parent, id, pos, size, style);
  CreateControls();
  applyFrameStyle();
  return true;
}

void QivWizardPageFormat::CreateControls() {
  // Proportion 1 lets the prefix label take the row's spare width, so the choice sits at the row's
  // end.
  wxBoxSizer* column = createRow(10904, 10901, "LabelFileSystemPrefix", 1);
  // In the order of EFileSystem.
  fileSystemChoice = addChoice(10902, {"FileSystem.FAT", "FileSystem.HFSPlus"});

  // The quick row goes into the column under the file system row, not into that row.
  wxBoxSizer* quickRow = new wxBoxSizer(wxHORIZONTAL);
  column->Add(quickRow, 0, wxEXPAND, 5);
  quickFormatLabel = new wxStaticText(innerPanel, wxID_STATIC, wxGetTranslation("LabelQuickFormatPrefix"),
                                      wxDefaultPosition, wxDefaultSize, 0, "staticText");
  quickRow->Add(quickFormatLabel, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  quickFormatCheck = new wxCheckBox(innerPanel, 10903, wxEmptyString, wxDefaultPosition,
                                    wxSize(100, -1), 0, wxDefaultValidator, "check");
  quickFormatCheck->SetValue(false);
  quickRow->Add(quickFormatCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  quickFormatLabel->Hide();
  quickFormatCheck->Hide();
}

void QivWizardPageFormat::setOperation(OperationFormat* format) {
  operation = format;
  bindOperation(format, "OperationPage.LabelFileSystemPrefix");
  // The enum's integer value is used as the item index: FAT picks item 0 and HFSPlus item 1, as
  // long as the item order is kept.
  fileSystemChoice->SetSelection(static_cast<int>(format->getFileSystem()));
  // The hidden box still mirrors the operation, so a click handler run on it would write back the
  // operation's own value.
  quickFormatCheck->SetValue(format->isQuickFormat());
  updateTexts();
}

void QivWizardPageFormat::translateLabels(const Translation::VariableSet& vars) {
  quickFormatLabel->SetLabel(translateWizardText("OperationPage.LabelQuickFormatPrefix", vars));
}

void QivWizardPageFormat::OnChoiceFileSystemSelected(wxCommandEvent&) {
  const int selection = fileSystemChoice->GetSelection();
  // The range check turns away wxNOT_FOUND (-1) when nothing is selected, and any index outside
  // the enum.
  if (operation == nullptr || selection < FAT || selection > HFSPlus) return;
  operation->setFileSystem(static_cast<EFileSystem>(selection));
  updateTexts();
}

void QivWizardPageFormat::OnCheckQuickFormatClick(wxCommandEvent&) {
  if (operation == nullptr) return;
  operation->setQuickFormat(quickFormatCheck->GetValue());
  updateTexts();
}
