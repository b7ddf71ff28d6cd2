#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "OperationBackupRestore.h"
#include "PushButtonController.h"
#include "QivWizardPageRepair.h"

class wxBitmapButton;
class wxCommandEvent;
class wxIdleEvent;
class wxTextCtrl;

// Configures the repair wizard's backup or restore: the image file's path,
// chosen with the Browse button in a save dialog (backup) or an open dialog
// (restore), or typed into the field and taken on Enter or Next, and
// written into the operation once its check has found that it can serve; a
// path still typed when Back leaves the page is shown again, still to be
// taken, when the page comes back. A path is taken only when it can serve:
// an absolute path of a regular file, or for a backup a new file in an
// existing folder, never on the device the operation uses or a partition
// of its disk, and one whose name the field can show as it is (UTF-8
// without direction controls); a refusal is explained in a message box.
//
// The checks that ask the file system run on a thread of their own
// (OperationBackupRestore::beginImageCheck): the image's folder may lie on
// a file system that does not answer (a share that went away, a FUSE file
// system another user mounted), and whoever asks it waits for as long. The
// page takes the verdict on an idle once it has come; meanwhile the footer
// says what it checks, and the wizard's Next waits for the verdict. One
// that does not come within the answer time the Start check has
// (OperationManager::getMediumCheckTime) refuses the path, as its folder
// that did not answer.
//
// A backup's footer says when the device is mounted read-write, as the
// mount table tells whenever the texts are made: the image may then not be
// consistent.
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
  // Checks the path (its bytes) and takes it once the check finds that it
  // can serve the operation, else explains why in a message box over the
  // wizard and changes nothing. A name the field cannot show and a path
  // that does not start at the top folder are refused at once; any other
  // is checked off the window's thread (isCheckingInput), a check of
  // another path still out given up.
  void choosePath(const std::string& path);
  // Whether the operation's image was found usable on this page: checked
  // off the window's thread once for the path it has (when chosen here, or
  // when first asked), and the verdict kept for as long as the page shows
  // that path. False while that check is out, and for a path whose folder
  // did not answer in time, which the footer then says.
  bool isImageUsable();

  // A path typed into the field and not yet taken.
  bool hasPendingInput() const override;
  // Takes the typed path as choosePath does (an emptied field chooses
  // none); false when it was refused, or while its check is out. The field
  // keeps the typed text either way, to be corrected.
  bool takePendingInput() override;
  // A check of a path is out, or its verdict is still being told, or
  // Browse waits for the look at the folder its chooser is to open in.
  bool isCheckingInput() const override { return check != nullptr || browseWanted; }
  // The last path chosen was refused, or Browse chose none.
  bool wasInputRefused() const override { return inputRefused; }
  // The field's text, and that text put back into the field untaken.
  wxString getPendingInput() const override;
  void restorePendingInput(const wxString& text) override;

  OperationBackupRestore* getOperation() const { return operation; }
  wxTextCtrl* getFileNameText() const { return fileNameText; }
  wxBitmapButton* getBrowseButton() const { return browseButton; }

  // Opens the chooser: in the folder of the field's path, else in the
  // folder of the last image chosen while it is there (looked at off the
  // window's thread since the page opened, Browse waiting for the look
  // until its time runs out), else in the user's.
  void OnButtonBrowseClick(wxCommandEvent& event);
  // Tells the verdict of the check out once it has come, or once its time
  // has run out; opens the chooser Browse waits for once its folder has
  // been looked at.
  void OnIdle(wxIdleEvent& event);

 protected:
  // Adds, for a backup, where the device's volumes mounted read-write now
  // are, here and in another mount namespace only
  // (OperationBackupRestore::MountedReadWrite::addVariables); the path
  // checked now (ImageChecking), and the operation's path when its folder
  // did not answer in time (ImageUnanswered).
  void getVariables(Translation::VariableSet& vars) const override;

 private:
  // A check of a path, off the window's thread.
  struct ImageCheck {
    std::string path;
    // The verdict takes the path, or says why not; otherwise the path is
    // the operation's, checked for the wizard's Next only.
    bool choosing;
    std::chrono::steady_clock::time_point deadline;
    Threads::DetachedTask<OperationBackupRestore::ImageVerdict> task;
    // Its verdict is on its way (tellVerdict).
    bool told;
  };
  bool isBackup() const;
  void beginCheck(const std::string& path, bool choosing);
  // Takes the verdict of the check out, or says its folder did not answer:
  // after the idle, for a refusal's message box would run the next idles
  // inside it.
  void tellVerdict();
  // Explains in a message box why the path cannot serve.
  void refuse(const std::string& path, const char* refusal, const Files::PathRefusal& unsafe);
  // Whether the folder of the last image chosen is there, looked at off the
  // window's thread: a look begun for it unless one is, and false once its
  // time has run out; nothing while it is still looked at (pending).
  bool isLastFolderThere(bool& pending);
  void openChooser();

  wxTextCtrl* fileNameText;
  wxBitmapButton* browseButton;
  WXUtils::WXPushButtonController browseButtonController;
  OperationBackupRestore* operation;
  std::unique_ptr<ImageCheck> check;
  // What the checks on this page found, by path.
  std::map<std::string, OperationBackupRestore::EImageCheck> verdicts;
  bool inputRefused;
  // The look at the folder of the last image chosen.
  struct FolderLook {
    std::string folder;
    std::chrono::steady_clock::time_point deadline;
    Threads::DetachedTask<bool> task;
  };
  std::unique_ptr<FolderLook> folderLook;
  // Browse waits for that look, and its chooser is on its way.
  bool browseWanted;
  bool browseQueued;
};
