#include "QivWizardPageBackupRestore.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "FileSelector.h"
#include "Group.h"
#include "HeldFolder.h"
#include "OperationBackupRestore.h"
#include "Paths.h"
#include "QivController.h"

namespace {

// The text that explains why a path was refused.
const char* refusalId(OperationBackupRestore::EImageCheck check) {
  switch (check) {
    case OperationBackupRestore::icOnDevice:
      return "OperationPage.ImageOnDevice";
    case OperationBackupRestore::icNotRegularFile:
      return "OperationPage.ImageNotRegularFile";
    case OperationBackupRestore::icMissing:
      return "OperationPage.ImageMissing";
    case OperationBackupRestore::icUnreadable:
      return "OperationPage.ImageUnreadable";
    case OperationBackupRestore::icWrongSize:
      return "OperationPage.ImageWrongSize";
    case OperationBackupRestore::icNotReplaceable:
      return "OperationPage.ImageNotReplaceable";
    case OperationBackupRestore::icNotAbsolute:
      return "OperationPage.ImageNotAbsolute";
    case OperationBackupRestore::icUnsafePath:
      return "OperationPage.ImageUnsafePath";
    case OperationBackupRestore::icReadOnly:
      return "OperationPage.ImageReadOnly";
    case OperationBackupRestore::icNoFolder:
    case OperationBackupRestore::icOK:
      break;
  }
  return "OperationPage.ImageNoFolder";
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPageBackupRestore, QivWizardPage);

wxBEGIN_EVENT_TABLE(QivWizardPageBackupRestore, QivWizardPage)
  EVT_BUTTON(10703, QivWizardPageBackupRestore::OnButtonBrowseClick)
wxEND_EVENT_TABLE()

QivWizardPageBackupRestore::QivWizardPageBackupRestore(wxWindow* parent, wxWindowID id,
                                                       const wxPoint& pos, const wxSize& size,
                                                       long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void QivWizardPageBackupRestore::Init() {
  QivWizardPageRepair::Init();
  fileNameText = nullptr;
  browseButton = nullptr;
  operation = nullptr;
}

bool QivWizardPageBackupRestore::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                        const wxSize& size, long style) {
  QivWizardPage::Create(parent, id, pos, size, style);
  CreateControls();
  applyFrameStyle();
  return true;
}

void QivWizardPageBackupRestore::CreateControls() {
  createRow(10704, 10701, "LabelFilenamePrefix", 0);
  fileNameText = new wxTextCtrl(innerPanel, 10702, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
  fileNameText->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { takePendingInput(); });
  getRow()->Add(fileNameText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Its look comes from the skin once the page is bound.
  browseButton = new wxBitmapButton(innerPanel, 10703, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE, wxDefaultValidator, "button");
  getRow()->Add(browseButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

bool QivWizardPageBackupRestore::isBackup() const {
  return operation != nullptr && operation->getType() == RepairBackup;
}

void QivWizardPageBackupRestore::setOperation(OperationBackupRestore* image) {
  operation = image;
  bindOperation(image, "OperationPage.LabelFileNamePrefix");
  const std::string mode = isBackup() ? "Backup" : "Restore";
  browseButtonController.setWindow(browseButton);
  browseButtonController.loadFromOEM(
      *theController->getOEM()->getGroup("UI/Graphics/WizardRepair/Page" + mode + "/ButtonBrowse"));
  browseButton->InvalidateBestSize();
  GetSizer()->Layout();
  fileNameText->SetValue(WXUtils::showPath(image->getFileName()));
  updateTexts();
}

void QivWizardPageBackupRestore::getVariables(Translation::VariableSet& vars) const {
  QivWizardPageRepair::getVariables(vars);
  if (!isBackup() || device == nullptr) return;
  OperationBackupRestore::findMountedReadWrite(device, theController->getOperationManager().getDiskTool(), false)
      .addVariables(vars);
}

bool QivWizardPageBackupRestore::choosePath(const std::string& chosen) {
  if (operation == nullptr) return false;
  // The field shows the path the operation uses: a name whose text there
  // does not read back as the same bytes would turn into another path.
  const char* refusal = "OperationPage.ImageNameNotShown";
  Files::PathRefusal unsafe;
  if (WXUtils::showsAsItIs(chosen)) {
    // The device as listed now; an unlisted one leaves only the file's own checks.
    const OperationBackupRestore::EImageCheck check =
        OperationBackupRestore::checkImageFile(chosen, !isBackup(), device, &unsafe);
    refusal = check != OperationBackupRestore::icOK ? refusalId(check) : nullptr;
  }
  if (refusal != nullptr) {
    Translation::VariableSet vars;
    vars.set("Filename", chosen);
    // The part of the path another user can change, and who.
    vars.set("UnsafePathKind", std::string(unsafe.getKindName()));
    vars.set("UnsafePath", unsafe.path);
    vars.set("UnsafePathUser", unsafe.userName);
    getVariables(vars);
    theController->messageBox(translateWizardText(refusal, vars),
                              translateWizardText("OperationPage.ImageRefusedTitle"), wxOK,
                              wxGetTopLevelParent(this));
    return false;
  }
  fileNameText->SetValue(WXUtils::showPath(chosen));
  operation->setFileName(chosen);
  // The next wizard opens its dialog in the same folder.
  theController->setPersonalString("ImagePath", Files::getDirectory(chosen));
  updateTexts();
  return true;
}

bool QivWizardPageBackupRestore::hasPendingInput() const {
  return operation != nullptr && std::string(fileNameText->GetValue().utf8_str()) != operation->getFileName();
}

bool QivWizardPageBackupRestore::takePendingInput() {
  if (!hasPendingInput()) return true;
  // An emptied field chooses no image (and Next stays off until one is).
  if (fileNameText->GetValue().empty()) {
    operation->setFileName(std::string());
    updateTexts();
    return true;
  }
  return choosePath(std::string(fileNameText->GetValue().utf8_str()));
}

wxString QivWizardPageBackupRestore::getPendingInput() const { return fileNameText->GetValue(); }

void QivWizardPageBackupRestore::restorePendingInput(const wxString& text) { fileNameText->SetValue(text); }

void QivWizardPageBackupRestore::OnButtonBrowseClick(wxCommandEvent& event) {
  event.StopPropagation();
  if (operation == nullptr) return;
  const bool backup = isBackup();
  const std::string current(fileNameText->GetValue().utf8_str());
  WXUtils::FileSelectorRequest request;
  if (current.empty()) {
    // The folder of the last image chosen while it is there, else the
    // user's: never the folder the program was started in.
    std::string folder = theController->getPersonalString("ImagePath", "");
    if (!Files::isDirectory(folder)) folder = theController->getUserFolder();
    request.folder = folder;
  } else {
    request.folder = Files::getDirectory(current);
    request.fileName = wxString::FromUTF8(Files::getFileName(current));
  }
  request.message = translateWizardText(backup ? "OperationPage.SaveDialogTitle" : "OperationPage.OpenDialogTitle");
  request.wildcard =
      translateWizardText(backup ? "OperationPage.SaveDialogFilter" : "OperationPage.OpenDialogFilter");
  // A backup over a file that exists is asked about at Start, however its
  // path came, not here; a restore needs a file that exists.
  request.flags = backup ? wxFD_SAVE : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  request.parent = wxGetTopLevelParent(this);
  const std::string path = WXUtils::selectFile(request);
  if (!path.empty()) choosePath(path);
}
