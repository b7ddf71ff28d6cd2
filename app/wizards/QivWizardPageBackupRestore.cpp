#include "QivWizardPageBackupRestore.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "FileSelector.h"
#include "Group.h"
#include "HeldFolder.h"
#include "Log.h"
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
    case OperationBackupRestore::icUnanswered:
      return "OperationPage.ImageUnanswered";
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
  EVT_IDLE(QivWizardPageBackupRestore::OnIdle)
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
  check.reset();
  verdicts.clear();
  inputRefused = false;
  folderLook.reset();
  browseWanted = false;
  browseQueued = false;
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
  // Looked at now, so that Browse need not wait.
  bool pending = false;
  isLastFolderThere(pending);
}

void QivWizardPageBackupRestore::getVariables(Translation::VariableSet& vars) const {
  QivWizardPageRepair::getVariables(vars);
  vars.set("ImageChecking", check != nullptr ? check->path : std::string());
  const std::string path = operation != nullptr ? operation->getFileName() : std::string();
  const auto found = verdicts.find(path);
  const bool unanswered = found != verdicts.end() && found->second == OperationBackupRestore::icUnanswered;
  vars.set("ImageUnanswered", unanswered ? path : std::string());
  if (!isBackup() || device == nullptr) return;
  OperationBackupRestore::findMountedReadWrite(device, theController->getOperationManager().getDiskTool(), false)
      .addVariables(vars);
}

void QivWizardPageBackupRestore::choosePath(const std::string& chosen) {
  if (operation == nullptr) return;
  inputRefused = false;
  // The field shows the path the operation uses: a name whose text there
  // does not read back as the same bytes would turn into another path.
  if (!WXUtils::showsAsItIs(chosen)) {
    refuse(chosen, "OperationPage.ImageNameNotShown", Files::PathRefusal());
    return;
  }
  // A relative path would resolve against the folder the program was
  // started in, which the user does not see; nothing need be asked.
  if (!chosen.empty() && chosen[0] != '/') {
    refuse(chosen, refusalId(OperationBackupRestore::icNotAbsolute), Files::PathRefusal());
    return;
  }
  if (check != nullptr && check->choosing && check->path == chosen) return;
  beginCheck(chosen, true);
}

bool QivWizardPageBackupRestore::isImageUsable() {
  if (operation == nullptr || operation->getFileName().empty()) return false;
  const std::string& path = operation->getFileName();
  // Asked again only once the path is chosen again, or the page opened
  // again: the verdict holds while the page shows the path.
  const auto found = verdicts.find(path);
  if (found != verdicts.end()) return found->second == OperationBackupRestore::icOK;
  if (check == nullptr) beginCheck(path, false);
  return false;
}

void QivWizardPageBackupRestore::beginCheck(const std::string& path, bool choosing) {
  // The device as listed now; an unlisted one leaves only the file's own
  // checks.
  check.reset(new ImageCheck{
      path, choosing,
      std::chrono::steady_clock::now() +
          std::chrono::milliseconds(theController->getOperationManager().getMediumCheckTime()),
      OperationBackupRestore::beginImageCheck(path, !isBackup(), device), false});
  updateTexts();
}

void QivWizardPageBackupRestore::OnIdle(wxIdleEvent& event) {
  event.Skip();
  if (browseWanted && !browseQueued) {
    bool pending = false;
    isLastFolderThere(pending);
    if (!pending) {
      browseQueued = true;
      CallAfter(&QivWizardPageBackupRestore::openChooser);
    }
  }
  if (check == nullptr || check->told) return;
  if (!check->task.finished() && std::chrono::steady_clock::now() < check->deadline) return;
  check->told = true;
  CallAfter(&QivWizardPageBackupRestore::tellVerdict);
}

void QivWizardPageBackupRestore::tellVerdict() {
  if (check == nullptr || !check->told) return;
  // A check that has not answered is left to end whenever it does: only
  // the verdict that came is kept.
  const std::shared_ptr<OperationBackupRestore::ImageVerdict> came = check->task.result();
  OperationBackupRestore::ImageVerdict verdict;
  if (came != nullptr) {
    verdict = *came;
  } else {
    verdict.check = OperationBackupRestore::icUnanswered;
    LOG_GLOBAL(Log::llWarning) << "The folder of the image file " << check->path << " did not answer in time";
  }
  const ImageCheck ended = std::move(*check);
  check.reset();
  const bool usable = verdict.check == OperationBackupRestore::icOK;
  verdicts[ended.path] = verdict.check;
  if (!ended.choosing) {
    updateTexts();
    return;
  }
  if (!usable) {
    updateTexts();
    refuse(ended.path, refusalId(verdict.check), verdict.refusal);
    return;
  }
  fileNameText->SetValue(WXUtils::showPath(ended.path));
  operation->setFileName(ended.path);
  // The next wizard opens its dialog in the same folder.
  theController->setPersonalString("ImagePath", Files::getDirectory(ended.path));
  updateTexts();
}

void QivWizardPageBackupRestore::refuse(const std::string& path, const char* refusal,
                                        const Files::PathRefusal& unsafe) {
  inputRefused = true;
  Translation::VariableSet vars;
  vars.set("Filename", path);
  // The part of the path another user can change, and who.
  vars.set("UnsafePathKind", std::string(unsafe.getKindName()));
  vars.set("UnsafePath", unsafe.path);
  vars.set("UnsafePathUser", unsafe.userName);
  getVariables(vars);
  theController->messageBox(translateWizardText(refusal, vars), translateWizardText("OperationPage.ImageRefusedTitle"),
                            wxOK, wxGetTopLevelParent(this));
}

bool QivWizardPageBackupRestore::hasPendingInput() const {
  return operation != nullptr && std::string(fileNameText->GetValue().utf8_str()) != operation->getFileName();
}

bool QivWizardPageBackupRestore::takePendingInput() {
  if (!hasPendingInput()) return true;
  // An emptied field chooses no image (and Next stays off until one is).
  if (fileNameText->GetValue().empty()) {
    check.reset();
    operation->setFileName(std::string());
    updateTexts();
    return true;
  }
  choosePath(std::string(fileNameText->GetValue().utf8_str()));
  return false;
}

wxString QivWizardPageBackupRestore::getPendingInput() const { return fileNameText->GetValue(); }

void QivWizardPageBackupRestore::restorePendingInput(const wxString& text) { fileNameText->SetValue(text); }

bool QivWizardPageBackupRestore::isLastFolderThere(bool& pending) {
  pending = false;
  const std::string folder = theController->getPersonalString("ImagePath", "");
  if (folder.empty()) return false;
  // Its file system may not answer, as an image's may not.
  if (folderLook == nullptr || folderLook->folder != folder) {
    folderLook.reset(new FolderLook{
        folder,
        std::chrono::steady_clock::now() +
            std::chrono::milliseconds(theController->getOperationManager().getMediumCheckTime()),
        Threads::DetachedTask<bool>([folder] { return Files::isDirectory(folder); })});
  }
  const std::shared_ptr<bool> there = folderLook->task.result();
  if (there != nullptr) return *there;
  pending = std::chrono::steady_clock::now() < folderLook->deadline;
  return false;
}

void QivWizardPageBackupRestore::OnButtonBrowseClick(wxCommandEvent& event) {
  event.StopPropagation();
  if (operation == nullptr || browseWanted) return;
  browseWanted = true;
  bool pending = false;
  if (fileNameText->GetValue().empty()) isLastFolderThere(pending);
  if (pending) return;
  browseQueued = true;
  openChooser();
}

void QivWizardPageBackupRestore::openChooser() {
  if (!browseQueued) return;
  browseWanted = false;
  browseQueued = false;
  const bool backup = isBackup();
  const std::string current(fileNameText->GetValue().utf8_str());
  WXUtils::FileSelectorRequest request;
  if (current.empty()) {
    // The folder of the last image chosen while it is there, else the
    // user's: never the folder the program was started in.
    bool pending = false;
    const bool there = isLastFolderThere(pending);
    if (!there && folderLook != nullptr && !folderLook->task.finished()) {
      LOG_GLOBAL(Log::llWarning) << "The folder " << folderLook->folder << " did not answer in time";
    }
    request.folder = there ? folderLook->folder : theController->getUserFolder();
  } else {
    request.folder = Files::getDirectory(current);
    request.fileName = wxString::FromUTF8(Files::getFileName(current));
  }
  request.message = translateWizardText(backup ? "OperationPage.SaveDialogTitle" : "OperationPage.OpenDialogTitle");
  request.wildcard =
      translateWizardText(backup ? "OperationPage.SaveDialogFilter" : "OperationPage.OpenDialogFilter");
  // A backup over a file that exists is asked about at Start, however its
  // path came, not here. That a restore's file exists is the page's own
  // check, off the window's thread: the toolkit would look on it.
  request.flags = backup ? wxFD_SAVE : wxFD_OPEN;
  request.parent = wxGetTopLevelParent(this);
  const std::string path = WXUtils::selectFile(request);
  // Nothing chosen: a Next that waited for it does not go on.
  inputRefused = path.empty();
  if (!path.empty()) choosePath(path);
}
