// The repair wizard on fixture devices, driven inside its modal loop: what
// it shows is what is queued, in the order shown, and an image path that
// cannot serve is refused with a message before anything is queued.

#include "WizardControllerRepair.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/renderer.h>
#include <wx/weakref.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "../WizardTestSupport.h"
#include "Configuration.h"
#include "FileSelector.h"
#include "OperationBackupRestore.h"
#include "OperationFormat.h"
#include "OperationWipe.h"
#include "Paths.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"
#include "QivWizardPageFormat.h"
#include "QivWizardPageOperationList.h"
#include "QivWizardPageWipe.h"
#include "TranslationManager.h"

namespace {

using AppTest::App;
using WizardTest::click;
using WizardTest::pageAs;
using WizardTest::setTick;
using WizardTest::waitForPage;

enum Row { kBackup = 0, kWipe = 1, kFormat = 2, kRestore = 3 };

// A message window as the test saw it.
struct MessageSeen {
  wxString caption;
  wxString text;
  wxWindow* parent;
};

// Answers the message windows (the write confirmation, a refused image)
// with the answer set and records them; every other dialog really shows.
// With a screenshot name they show first, and a screenshot of each is saved
// under that name.
class Messages {
 public:
  Messages()
      : FHook([this](wxDialog* dialog) {
          if (wxString(dialog->GetClassInfo()->GetClassName()) != "MessageWindow") return int(wxID_NONE);
          auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
          seen.push_back({dialog->GetTitle(), text != nullptr ? text->GetLabel() : wxString(),
                          dialog->GetParent()});
          return GuiTest::answerAfterScreenshot(dialog, answer, screenshot);
        }) {}

  int answer = wxYES;
  std::string screenshot;
  std::vector<MessageSeen> seen;

 private:
  GuiTest::ModalAnswer FHook;
};

// Chooses the path in place of the file dialog and records what it was asked.
class ChosenFile {
 public:
  explicit ChosenFile(const std::string& path) : path(path) {
    WXUtils::setFileSelector([this](const WXUtils::FileSelectorRequest& request) {
      requests.push_back(request);
      parentClasses.push_back(request.parent != nullptr ? wxString(request.parent->GetClassInfo()->GetClassName())
                                                        : wxString());
      return this->path;
    });
  }
  ~ChosenFile() { WXUtils::setFileSelector(nullptr); }

  std::string path;
  std::vector<WXUtils::FileSelectorRequest> requests;
  std::vector<wxString> parentClasses;
};

// The Next button follows the controller, as it does after an idle event.
bool settled(QivWizard& wizard, WizardController& controller) {
  return GuiTest::pumpUntil([&] { return wizard.getNextButton()->IsEnabled() == controller.canGoNext(); });
}

// Clicks Next (Finish on the last page) as a user can, only while it is
// enabled; then waits for the page of the index (none after Finish).
bool next(QivWizard& wizard, WizardController& controller, int index = -1) {
  if (!settled(wizard, controller) || !wizard.getNextButton()->IsEnabled()) return false;
  WizardTest::click(wizard.getNextButton());
  return index < 0 ? !wizard.IsModal() : WizardTest::waitForPage(wizard, index);
}

std::vector<Operation*> queued() {
  std::vector<Operation*> operations;
  OperationManager& manager = theController->getOperationManager();
  for (int i = 0; i < manager.getOperationCount(); ++i) operations.push_back(manager.getOperation(i));
  return operations;
}

std::string fileNameOf(Operation* operation) {
  return static_cast<OperationBackupRestore*>(operation)->getFileName();
}

// The image page's check of a path, off the window's thread, has told its
// verdict, which comes on an idle.
bool checkEnded(QivWizardPageBackupRestore* page) {
  return GuiTest::pumpUntil([page] { return !page->isCheckingInput(); });
}

TEST(WizardRepair, PageZeroTicksTheBackupAndOffersFormatOnlyOnVolumes) {
  App app;
  app.start()->updateDevices();
  for (const char* name : {"sda", "sda1"}) {
    SCOPED_TRACE(name);
    const bool volume = std::string(name) == "sda1";
    WizardControllerRepair controller(app.disk(name));
    bool checked = false;
    WizardTest::runWizard(controller, [&](QivWizard& wizard) {
      ASSERT_TRUE(waitForPage(wizard, 0));
      auto* list = pageAs<QivWizardPageOperationList>(wizard);
      EXPECT_TRUE(list->getCheckBox(kBackup)->GetValue());
      for (int row : {kWipe, kFormat, kRestore}) EXPECT_FALSE(list->getCheckBox(row)->GetValue()) << row;
      for (int row : {kBackup, kWipe, kRestore}) EXPECT_TRUE(list->getCheckBox(row)->IsEnabled()) << row;
      EXPECT_EQ(list->getCheckBox(kFormat)->IsEnabled(), volume);
      EXPECT_TRUE(settled(wizard, controller));
      EXPECT_TRUE(wizard.getNextButton()->IsEnabled());
      EXPECT_FALSE(wizard.getPreviousButton()->IsEnabled());
      checked = true;
      click(wizard.getCancelButton());
    });
    EXPECT_TRUE(checked);
  }
  EXPECT_TRUE(queued().empty());
}

// The pixels of the check box's label (right of its tick box) drawn in the
// colour, within a small tolerance, as the page shows them.
int labelPixels(wxCheckBox* box, const wxColour& colour) {
  const wxImage page = GuiTest::captureWindow(box->GetParent());
  const int tickBox = wxRendererNative::Get().GetCheckBoxSize(box).GetWidth() + 2;
  wxRect label = box->GetRect();
  label.x += tickBox;
  label.width -= tickBox;
  return GuiTest::countPixels(page.GetSubImage(label), colour, 16);
}

// Format on a whole disk is offered to nobody: its row looks off beside the
// others (its label is not in the page's text colour, theirs is) and its
// tooltip says why, in either language.
TEST(WizardRepair, FormatOnAWholeDiskLooksOffAndSaysWhy) {
  App app;
  QivController* controller = app.start();
  controller->updateDevices();
  const wxColour text = controller->getStyleTextColor("Wizard");
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    controller->applyLanguage(language);
    WizardControllerRepair repair(app.disk("sda"));
    bool checked = false;
    WizardTest::runWizard(repair, [&](QivWizard& wizard) {
      ASSERT_TRUE(waitForPage(wizard, 0));
      auto* list = pageAs<QivWizardPageOperationList>(wizard);
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return list->getCheckBox(kFormat)->IsShownOnScreen(); }));
      GuiTest::pumpFor(100);
      GuiTest::saveScreenshot(&wizard, std::string("wizard-repair-select-disk-") + language);
      wxCheckBox* format = list->getCheckBox(kFormat);
      EXPECT_FALSE(format->IsEnabled());
      EXPECT_EQ(format->GetToolTipText(), wxString(controller->translateW("SelectOperationPage.FormatOnDisk")));
      EXPECT_FALSE(format->GetToolTipText().empty());
      EXPECT_EQ(labelPixels(format, text), 0);
      for (int row : {kBackup, kWipe, kRestore}) {
        EXPECT_TRUE(list->getCheckBox(row)->GetToolTipText().empty()) << row;
        EXPECT_GT(labelPixels(list->getCheckBox(row), text), 20) << row;
      }
      checked = true;
      click(wizard.getCancelButton());
    });
    EXPECT_TRUE(checked);
  }
}

// Backup, wipe, format and restore of a volume, with the backup unticked on
// a first pass and ticked again: they are queued and run in the order shown,
// the wipe method and file system chosen are stored, and the restore takes
// the backup's image.
TEST(WizardRepair, AllFourAreQueuedInTheOrderShownWithTheirSettings) {
  App app;
  app.start()->updateDevices();
  Messages messages;
  const std::string image = app.path("work") + "/stick.img";
  ChosenFile chosen(image);
  WizardControllerRepair controller(app.disk("sda1"));
  bool finished = false;
  WizardTest::runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    auto* list = pageAs<QivWizardPageOperationList>(wizard);
    // The first writing row asks, Yes keeps the tick; the next ones do not ask.
    setTick(list, kWipe, true);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(list->getCheckBox(kWipe)->GetValue());
    setTick(list, kFormat, true);
    setTick(list, kRestore, true);
    EXPECT_EQ(messages.seen.size(), 1u);
    setTick(list, kBackup, false);
    GuiTest::saveScreenshot(&wizard, "wizard-repair-select");
    ASSERT_TRUE(next(wizard, controller, 2));  // the backup was left out
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    setTick(pageAs<QivWizardPageOperationList>(wizard), kBackup, true);
    ASSERT_TRUE(next(wizard, controller, 1));

    // No image yet: Next stays disabled until one is chosen.
    EXPECT_TRUE(settled(wizard, controller));
    EXPECT_FALSE(wizard.getNextButton()->IsEnabled());
    auto* backupPage = pageAs<QivWizardPageBackupRestore>(wizard);
    click(backupPage->getBrowseButton());
    ASSERT_TRUE(checkEnded(backupPage));
    EXPECT_EQ(backupPage->getFileNameText()->GetValue(), wxString::FromUTF8(image));
    ASSERT_TRUE(settled(wizard, controller));
    GuiTest::saveScreenshot(&wizard, "wizard-repair-backup");
    ASSERT_TRUE(next(wizard, controller, 2));

    wxChoice* method = pageAs<QivWizardPageWipe>(wizard)->getMethodChoice();
    EXPECT_EQ(method->GetSelection(), Zero);
    EXPECT_EQ(method->GetString(TwoPassRandom), "Twice");
    method->SetSelection(TwoPassRandom);
    WizardTest::sendCommand(method, wxEVT_CHOICE, TwoPassRandom);
    GuiTest::saveScreenshot(&wizard, "wizard-repair-wipe");
    ASSERT_TRUE(next(wizard, controller, 3));

    GuiTest::saveScreenshot(&wizard, "wizard-repair-format");
    auto* formatPage = pageAs<QivWizardPageFormat>(wizard);
    wxChoice* fileSystem = formatPage->getFileSystemChoice();
    EXPECT_EQ(fileSystem->GetCount(), 2u);
    EXPECT_EQ(fileSystem->GetString(HFSPlus), "HFS+");
    EXPECT_EQ(fileSystem->GetSelection(), FAT);
    EXPECT_FALSE(formatPage->getQuickFormatCheck()->IsShown());
    WizardTest::choose(fileSystem, fileSystem->GetString(HFSPlus));
    // Back and on: both pages show what was chosen.
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 2));
    EXPECT_EQ(pageAs<QivWizardPageWipe>(wizard)->getMethodChoice()->GetSelection(), TwoPassRandom);
    ASSERT_TRUE(next(wizard, controller, 3));
    EXPECT_EQ(pageAs<QivWizardPageFormat>(wizard)->getFileSystemChoice()->GetSelection(), HFSPlus);
    ASSERT_TRUE(next(wizard, controller, 4));

    // The restore starts with the backup's image, which the backup makes
    // before the restore runs: Finish is enabled.
    EXPECT_EQ(pageAs<QivWizardPageBackupRestore>(wizard)->getFileNameText()->GetValue(),
              wxString::FromUTF8(image));
    ASSERT_TRUE(settled(wizard, controller));
    EXPECT_EQ(wizard.getNextLabel()->GetLabel(), "Finish");
    finished = next(wizard, controller);
  });
  ASSERT_TRUE(finished);
  const std::vector<Operation*> operations = queued();
  ASSERT_EQ(operations.size(), 4u);
  EXPECT_EQ(operations[0]->getType(), RepairBackup);
  EXPECT_EQ(operations[1]->getType(), RepairWipe);
  EXPECT_EQ(operations[2]->getType(), RepairFormat);
  EXPECT_EQ(operations[3]->getType(), RepairRestore);
  EXPECT_EQ(fileNameOf(operations[0]), image);
  EXPECT_EQ(fileNameOf(operations[3]), image);
  EXPECT_EQ(static_cast<OperationWipe*>(operations[1])->getMethod(), TwoPassRandom);
  EXPECT_EQ(static_cast<OperationFormat*>(operations[2])->getFileSystem(), HFSPlus);
  for (Operation* operation : operations) EXPECT_EQ(operation->getDeviceID(), app.disk("sda1")->getIdentifier());
  // The dialog was asked for a new file, with the wizard as its parent.
  ASSERT_EQ(chosen.requests.size(), 1u);
  EXPECT_EQ(chosen.requests[0].flags, wxFD_SAVE);
  EXPECT_NE(chosen.requests[0].wildcard.Find("*.img;*.IMG"), wxNOT_FOUND);
  EXPECT_EQ(chosen.parentClasses[0], "QivWizard");
  // The next wizard starts in the image's folder.
  EXPECT_EQ(theController->getConfigString("ImagePath", ""), app.path("work"));
}

// The image page the repair controller binds after page 0 was left with the
// rows ticked as given, built as the dialog builds it, over a shown frame.
struct ImagePage {
  ImagePage(QivDevice* device, bool backup, bool restore) : controller(device) {
    frame = new wxFrame(nullptr, wxID_ANY, "owner", wxDefaultPosition, wxSize(600, 400));
    frame->Show();
    GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); });
    leavePageZero(backup, restore);
  }
  ~ImagePage() {
    controller.cancel();
    frame->Destroy();
  }
  // Page 0 again with these ticks, then on to the first page ticked.
  void leavePageZero(bool backup, bool restore) {
    delete page;
    page = nullptr;
    controller.reset();
    auto* list = wxDynamicCast(controller.createPage(0, frame), QivWizardPageOperationList);
    list->getCheckBox(kBackup)->SetValue(backup);
    list->getCheckBox(kRestore)->SetValue(restore);
    controller.nextPage();
    controller.pageClosing(0);
    delete list;
    open();
  }
  // The page of the current index, built afresh.
  void open() {
    delete page;
    page = wxDynamicCast(controller.createPage(controller.getCurrentPage(), frame),
                         QivWizardPageBackupRestore);
  }
  void browse() {
    click(page->getBrowseButton());
    EXPECT_TRUE(checkEnded(page));
  }

  WizardControllerRepair controller;
  wxFrame* frame;
  QivWizardPageBackupRestore* page = nullptr;
};

// A path typed into the field and taken with Enter gets the same checks as
// one chosen in the file dialog.
TEST(WizardRepair, ImagePathsThatCannotServeAreRefusedWithAMessage) {
  App app;
  app.start()->updateDevices();
  AppTest::FixtureDevices& devices = app.devices();
  const std::string work = app.path("work");
  writeWholeFile(work + "/small.img", "not a whole volume");
  writeWholeFile(work + "/sda1.img", "");
  std::filesystem::resize_file(work + "/sda1.img", 4096 * 512);
  ASSERT_EQ(mkfifo((work + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((work + "/sda1.img").c_str(), (work + "/link.img").c_str()), 0);
  struct Case {
    const char* device;
    bool restore;
    std::string path;
    const char* refusal;  // null: taken
  };
  std::vector<Case> cases = {
      {"sda1", true, work + "/missing.img", "OperationPage.ImageMissing"},
      {"sda1", true, work, "OperationPage.ImageNotRegularFile"},
      {"sda1", true, work + "/pipe", "OperationPage.ImageNotRegularFile"},
      {"sda1", true, work + "/link.img", "OperationPage.ImageNotRegularFile"},
      {"sda1", true, "/dev/null", "OperationPage.ImageNotRegularFile"},
      {"sda1", true, devices.node("sda1"), "OperationPage.ImageOnDevice"},
      {"sda", true, devices.node("sda2"), "OperationPage.ImageOnDevice"},
      {"sda1", true, work + "/small.img", "OperationPage.ImageWrongSize"},
      // The program's working folder is the test's "work": the file is there.
      {"sda1", true, "sda1.img", "OperationPage.ImageNotAbsolute"},
      {"sda1", false, devices.node("sda1"), "OperationPage.ImageOnDevice"},
      {"sda", false, devices.node("sda1"), "OperationPage.ImageOnDevice"},
      {"sda1", false, work + "/no/such/folder.img", "OperationPage.ImageNoFolder"},
      {"sda1", false, work + "/pipe", "OperationPage.ImageNotRegularFile"},
      {"sda1", false, work + "/link.img", "OperationPage.ImageNotRegularFile"},
      {"sda1", false, "new.img", "OperationPage.ImageNotAbsolute"},
      // The field would show these with U+FFFD and read back another path.
      {"sda1", false, work + "/CAF\xC9.img", "OperationPage.ImageNameNotShown"},
      {"sda1", false, work + "/\xE2\x80\xAE" "gmi.kcab", "OperationPage.ImageNameNotShown"},
      {"sda1", true, work + "/sda1.img", nullptr},
      {"sda1", false, work + "/small.img", nullptr},
      {"sda1", false, work + "/new.img", nullptr},
      {"sda1", false, work + "/Caf\xC3\xA9 \xD8\xA7.img", nullptr},
  };
  // In a folder like /tmp a backup could not replace another user's file.
  TempFolder shared;
  if (geteuid() == 0) {
    const std::string theirs = makeSharedFolder(shared, "shared") + "/theirs.img";
    ASSERT_EQ(asOtherUser([&] {
                writeWholeFile(theirs, "theirs");
                return 0;
              }),
              0);
    cases.push_back({"sda1", false, theirs, "OperationPage.ImageNotReplaceable"});
    cases.push_back({"sda1", false, shared.path("shared") + "/mine.img", nullptr});
    // A folder on the way that the other user made a link to a folder of
    // root's, for a backup or a restore; a link of root's own is followed.
    const std::string roots = shared.path("roots");
    ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
    std::filesystem::copy_file(work + "/sda1.img", roots + "/sda1.img");
    const std::string theirLink = shared.path("shared") + "/imgs";
    ASSERT_EQ(asOtherUser([&] { return symlink(roots.c_str(), theirLink.c_str()) == 0 ? 0 : 1; }), 0);
    cases.push_back({"sda1", true, theirLink + "/sda1.img", "OperationPage.ImageUnsafePath"});
    cases.push_back({"sda1", false, theirLink + "/new.img", "OperationPage.ImageUnsafePath"});
    ASSERT_EQ(symlink(roots.c_str(), shared.path("rootlink").c_str()), 0);
    cases.push_back({"sda1", true, shared.path("rootlink") + "/sda1.img", nullptr});
  }
  for (const bool typed : {false, true}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(typed ? "typed: " : "chosen: ") + test.device +
                   (test.restore ? " restore from " : " backup to ") + test.path);
      // Only a file dialog hands over bytes that are not UTF-8.
      if (typed && wxString::FromUTF8(test.path).empty()) continue;
      Messages messages;
      messages.answer = wxOK;
      if (!typed && test.refusal != nullptr && std::string(test.refusal) == "OperationPage.ImageUnsafePath")
        messages.screenshot = test.restore ? "image-restore-through-link" : "image-backup-through-link";
      ChosenFile chosen(test.path);
      QivDevice* device = app.disk(test.device);
      ImagePage restore(device, !test.restore, test.restore);
      ASSERT_NE(restore.page, nullptr);
      wxTextCtrl* field = restore.page->getFileNameText();
      if (typed) {
        field->SetValue(wxString::FromUTF8(test.path));
        WizardTest::sendCommand(field, wxEVT_TEXT_ENTER);
        ASSERT_TRUE(checkEnded(restore.page));
        EXPECT_TRUE(chosen.requests.empty());
      } else {
        restore.browse();
        ASSERT_EQ(chosen.requests.size(), 1u);
        EXPECT_EQ(chosen.requests[0].parent, restore.frame);
        // That a restore's image exists is the page's own check: the
        // toolkit would look on the window's thread.
        EXPECT_EQ(chosen.requests[0].flags, test.restore ? wxFD_OPEN : wxFD_SAVE);
      }
      auto* operation = restore.page->getOperation();
      if (test.refusal == nullptr) {
        EXPECT_TRUE(messages.seen.empty());
        EXPECT_EQ(operation->getFileName(), test.path);
        EXPECT_EQ(field->GetValue().utf8_string(), test.path);
        EXPECT_FALSE(restore.page->hasPendingInput());
        EXPECT_TRUE(restore.controller.canGoNext());
        continue;
      }
      ASSERT_EQ(messages.seen.size(), 1u);
      Translation::VariableSet vars;
      vars.set("Filename", test.path);
      device->getInfo(vars);
      operation->getProperties(vars);
      // The refused link is the image's folder, the other user's.
      if (std::string(test.refusal) == "OperationPage.ImageUnsafePath") {
        const struct passwd* other = getpwuid(kOtherUser);
        vars.set("UnsafePathKind", std::string("Link"));
        vars.set("UnsafePath", Files::getDirectory(test.path));
        vars.set("UnsafePathUser", other != nullptr ? std::string(other->pw_name) : std::to_string(kOtherUser));
      }
      EXPECT_EQ(messages.seen[0].caption, "Image file not usable");
      // The window wraps a long text at blanks.
      wxString shown = messages.seen[0].text;
      shown.Replace("\n", " ");
      EXPECT_EQ(shown.utf8_string(), wxString(theController->translateW(test.refusal, vars)).utf8_string());
      // A name that cannot be shown as it is shows with U+FFFD for what is
      // not UTF-8 and for every direction mark, the sentences after it in order.
      EXPECT_EQ(shown.find(wxUniChar(0x202E)), wxString::npos);
      if (std::string(test.refusal) == "OperationPage.ImageNameNotShown") {
        EXPECT_NE(shown.find(wxUniChar(0xFFFD)), wxString::npos) << shown;
        EXPECT_TRUE(shown.EndsWith(". Choose an image file whose path has none.")) << shown;
      }
      EXPECT_EQ(messages.seen[0].parent, restore.frame);
      // Nothing was taken: Next or Finish stays disabled. A typed path stays
      // in the field, to be corrected.
      EXPECT_EQ(operation->getFileName(), "");
      EXPECT_EQ(field->GetValue().utf8_string(), typed ? test.path : "");
      EXPECT_FALSE(restore.controller.canGoNext());
    }
  }
}

// Raised by a user, the wizard takes an image path only where that user may
// write (a backup) or read (a restore): a medium's link that says it is
// root's, or root's link in a folder anyone may write to, is refused with a
// message that says the user may not write to the folder or read the file,
// and whose it is. A folder of the user's on that medium is taken.
TEST(WizardRepair, ARaisedUsersImageWhereTheyMayNotWriteOrReadIsRefusedWithAMessage) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  const RaisedBy raised;
  App app;
  app.start()->updateDevices();
  // The restores need an image of the volume's size: the root-only one is.
  ASSERT_EQ(truncate((places.roots + "/root.img").c_str(), 4096 * 512), 0);
  struct Case {
    bool restore;
    std::string path;
    std::string says;  // "" when taken
  };
  std::vector<Case> cases;
  for (const std::string& way : places.waysToRoots()) {
    const std::string folderName = way.substr(0, way.size() - 1);
    cases.push_back({false, way + "new.img",
                     way + "new.img cannot be used: you may not write to " + folderName + ": it is root's."});
    cases.push_back({true, way + "root.img",
                     way + "root.img cannot be used: you may not read " + way + "root.img: it is root's."});
  }
  // The user's own image, which its mode keeps them from reading: its
  // permissions say so, not whose it is.
  const std::string locked = places.usersOwn() + "locked.img";
  writeWholeFile(locked, std::string(4096 * 512, 'L'));
  ASSERT_EQ(chown(locked.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  cases.push_back({true, locked,
                   locked + " cannot be used: you may not read " + locked +
                       ": its permissions do not allow it, though it is yours."});
  cases.push_back({false, places.usersOwn() + "new.img", ""});
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.restore ? "restore from " : "backup to ") + test.path);
    Messages messages;
    messages.answer = wxOK;
    if (test.path == cases[0].path) messages.screenshot = "image-backup-not-writable";
    if (test.path == locked) messages.screenshot = "image-restore-own-unreadable";
    ChosenFile chosen(test.path);
    ImagePage page(app.disk("sda1"), !test.restore, test.restore);
    ASSERT_NE(page.page, nullptr);
    page.browse();
    if (test.says.empty()) {
      EXPECT_TRUE(messages.seen.empty());
      EXPECT_EQ(page.page->getOperation()->getFileName(), test.path);
      continue;
    }
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].caption, "Image file not usable");
    wxString shown = messages.seen[0].text;
    shown.Replace("\n", " ");
    EXPECT_EQ(shown.utf8_string(), test.says);
    EXPECT_EQ(page.page->getOperation()->getFileName(), "");
  }
  EXPECT_EQ(places.rootsNames(), (std::vector<std::string>{"root.img", "victim"}));
}

// A backup's image on a file system mounted read-only would be taken, and
// fail only once the backup ran: it is refused when chosen, new or there,
// in words, in either language. A restore reads it.
TEST(WizardRepair, ABackupsImageOnAReadOnlyFileSystemIsRefusedWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a read-only file system";
  if (!inPrivateMountNamespace()) GTEST_SKIP() << kNoOwnMountNamespace;
  App app;
  app.start()->updateDevices();
  const std::string medium = app.path("work") + "/medium";
  ASSERT_EQ(mkdir(medium.c_str(), 0755), 0);
  ASSERT_EQ(mount("medium", medium.c_str(), "tmpfs", 0, "size=4m"), 0);
  struct Unmount {
    std::string point;
    ~Unmount() { umount2(point.c_str(), MNT_DETACH); }
  } unmount{medium};
  // Of the size of the volume, for the restore.
  writeWholeFile(medium + "/sda1.img", std::string(4096 * 512, 'i'));
  ASSERT_EQ(mount(nullptr, medium.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const struct {
    const char* language;
    const char* caption;
    const char* before;
    const char* after;
  } languages[] = {
      {"en", "Image file not usable", "",
       " cannot be written: its file system is read-only. Choose an image file on a file system that can be "
       "written to."},
      {"de", "Abbilddatei nicht verwendbar", "„",
       "“ kann nicht geschrieben werden: Das Dateisystem, auf dem sie liegt, ist schreibgeschützt. Wählen Sie "
       "eine Abbilddatei auf einem beschreibbaren Dateisystem."},
  };
  for (const auto& language : languages) {
    ASSERT_TRUE(theController->getTranslationManager()->setLanguage(language.language));
    for (const std::string& image : {medium + "/sda1.img", medium + "/new.img"}) {
      SCOPED_TRACE(std::string(language.language) + " " + image);
      Messages messages;
      messages.answer = wxOK;
      if (image == medium + "/new.img") messages.screenshot = std::string("image-backup-read-only-") + language.language;
      ChosenFile chosen(image);
      ImagePage page(app.disk("sda1"), true, false);
      ASSERT_NE(page.page, nullptr);
      page.browse();
      ASSERT_EQ(messages.seen.size(), 1u);
      EXPECT_EQ(messages.seen[0].caption.utf8_string(), language.caption);
      wxString shown = messages.seen[0].text;
      shown.Replace("\n", " ");
      EXPECT_EQ(shown.utf8_string(), language.before + image + language.after);
      EXPECT_EQ(page.page->getOperation()->getFileName(), "");
    }
  }
  ASSERT_TRUE(theController->getTranslationManager()->setLanguage("en"));
  Messages messages;
  ChosenFile chosen(medium + "/sda1.img");
  ImagePage page(app.disk("sda1"), false, true);
  ASSERT_NE(page.page, nullptr);
  page.browse();
  EXPECT_TRUE(messages.seen.empty());
  EXPECT_EQ(page.page->getOperation()->getFileName(), medium + "/sda1.img");
}

// An image picked in the toolkit's own dialog in a folder whose name is not
// UTF-8 is refused with the message that names it, U+FFFD for the byte: the
// dialog used to hand over nothing, and the field stayed empty without a
// word.
TEST(WizardRepair, AnImagePickedInAFolderWhoseNameIsNotUTF8IsNamedInARefusal) {
  App app;
  app.start()->updateDevices();
  const std::string folder = app.path("work") + "/CAF\xC9";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string image = folder + "/sda1.img";
  writeWholeFile(image, "");
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "backup");
    std::vector<wxString> refusals;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      if (dynamic_cast<wxFileDialog*>(dialog) != nullptr) return GuiTest::chooseInFileDialog(dialog, image);
      auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
      refusals.push_back(dialog->GetTitle() + "|" + (text != nullptr ? text->GetLabel() : wxString()));
      if (restore) return int(wxID_OK);
      dialog->CallAfter([dialog] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        GuiTest::saveScreenshot(dialog, "image-picked-not-utf8");
        dialog->EndModal(wxID_OK);
      });
      return int(wxID_NONE);
    });
    ImagePage page(app.disk("sda1"), !restore, restore);
    ASSERT_NE(page.page, nullptr);
    page.browse();
    ASSERT_EQ(refusals.size(), 1u);
    wxString shown = refusals[0];
    shown.Replace("\n", " ");
    EXPECT_EQ(shown.utf8_string(), "Image file not usable|" + app.path("work") +
                                       "/CAF\xEF\xBF\xBD/sda1.img cannot be shown as it is: its name holds bytes "
                                       "that are not UTF-8 or marks that change the direction of text. Choose an "
                                       "image file whose path has none.");
    EXPECT_EQ(page.page->getOperation()->getFileName(), "");
  }
}

// The image file's chooser, for a backup and for a restore, raised by a
// user, makes no folder and renames, deletes or trashes nothing: the
// toolkit would do it as root, here in a folder only root may enter that a
// link of root's in the user's home leads to.
TEST(WizardRepair, ARaisedProgramsImageChoosersOfferNoFileActionsOfTheirOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root";
  TempFolder folder;
  const RootsLinkInHome places(folder);
  const RaisedBy raised;
  App app;
  app.start()->updateDevices();
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "backup");
    bool shown = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget* chooser) {
        shown = true;
        // A folder: the chooser lists only images among the files.
        EXPECT_TRUE(GuiTest::offeredFileActions(chooser, places.way, "inner",
                                                restore ? "" : "image-chooser-raised")
                        .empty());
      });
    });
    ImagePage page(app.disk("sda1"), !restore, restore);
    ASSERT_NE(page.page, nullptr);
    page.browse();
    EXPECT_TRUE(shown);
    EXPECT_EQ(page.page->getOperation()->getFileName(), "");
    EXPECT_TRUE(places.untouched());
  }
}

// Emptying the field chooses no image: nothing is asked, and the page cannot
// be left until one is chosen again.
TEST(WizardRepair, AnEmptiedImageFieldChoosesNoImage) {
  App app;
  app.start()->updateDevices();
  ImagePage pages(app.disk("sda1"), true, false);
  Messages messages;
  wxTextCtrl* field = pages.page->getFileNameText();
  field->SetValue(wxString::FromUTF8(app.path("work") + "/image.img"));
  WizardTest::sendCommand(field, wxEVT_TEXT_ENTER);
  ASSERT_TRUE(checkEnded(pages.page));
  ASSERT_TRUE(pages.controller.canGoNext());
  field->SetValue("");
  EXPECT_TRUE(pages.page->hasPendingInput());
  WizardTest::sendCommand(field, wxEVT_TEXT_ENTER);
  EXPECT_TRUE(messages.seen.empty());
  EXPECT_EQ(pages.page->getOperation()->getFileName(), "");
  EXPECT_FALSE(pages.page->hasPendingInput());
  EXPECT_FALSE(pages.controller.canGoNext());
}

// Types the text into the empty image field with real keys, as a user does
// once a click has put the keyboard there; answers whether the field then
// holds it.
bool typeIntoField(wxTextCtrl* field, const std::string& text) {
  if (!field->GetValue().empty()) return false;
  if (!GuiTest::click(field, [&] { return wxWindow::FindFocus() == field; })) return false;
  GuiTest::typeText(text);
  return GuiTest::pumpUntil([&] { return field->GetValue().utf8_string() == text; });
}

// Next (Finish on the last page) once it is on, as a user can press it: on
// for a typed path not taken yet too, which Next then takes or refuses.
bool pressNext(QivWizard& wizard) {
  if (!GuiTest::pumpUntil([&] { return wizard.getNextButton()->IsEnabled(); })) return false;
  click(wizard.getNextButton());
  return true;
}

// A path typed into the image field and left with Back is in the field
// again when the page comes back, for Next to take: Back neither asks nor
// takes it, whether or not it can serve, and only a path Next checked is
// queued; one Next refuses stays in the field, Back after it too. For the
// backup's page and the restore's, in either language.
TEST(WizardRepair, APathTypedAndLeftWithBackIsInTheFieldWhenThePageComesBack) {
  App app;
  QivController* qiv = app.start();
  qiv->updateDevices();
  const std::string work = app.path("work");
  // Of the size of the volume, for the restore.
  const std::string image = work + "/old.img";
  writeWholeFile(image, "");
  std::filesystem::resize_file(image, 4096 * 512);
  const struct {
    const char* what;
    int row;  // the one operation ticked
    int page;
    std::string typed;
    bool refused;  // by Next
  } cases[] = {
      {"backup", kBackup, 1, work + "/typed.img", false},
      {"restore", kRestore, 4, image, false},
      {"backup refused", kBackup, 1, work + "/no/such.img", true},
      {"restore refused", kRestore, 4, work + "/missing.img", true},
  };
  const struct {
    const char* language;
    const char* refusedCaption;
  } languages[] = {{"en", "Image file not usable"}, {"de", "Abbilddatei nicht verwendbar"}};
  for (const auto& language : languages) {
    qiv->applyLanguage(language.language);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language.language) + " " + c.what);
      Messages messages;
      const size_t queuedBefore = queued().size();
      WizardControllerRepair controller(app.disk("sda1"));
      bool ended = false;
      WizardTest::runWizard(controller, [&](QivWizard& wizard) {
        ASSERT_TRUE(waitForPage(wizard, 0));
        auto* list = pageAs<QivWizardPageOperationList>(wizard);
        setTick(list, kBackup, c.row == kBackup);
        setTick(list, c.row, true);
        ASSERT_TRUE(next(wizard, controller, c.page));
        ASSERT_TRUE(typeIntoField(pageAs<QivWizardPageBackupRestore>(wizard)->getFileNameText(), c.typed));
        messages.seen.clear();

        click(wizard.getPreviousButton());
        ASSERT_TRUE(waitForPage(wizard, 0));
        EXPECT_TRUE(messages.seen.empty()) << "Back asked";
        EXPECT_EQ(fileNameOf(controller.getOperation(c.row)), "") << "Back took the path";
        ASSERT_TRUE(next(wizard, controller, c.page));
        auto* page = pageAs<QivWizardPageBackupRestore>(wizard);
        EXPECT_EQ(page->getFileNameText()->GetValue().utf8_string(), c.typed);
        EXPECT_EQ(page->getOperation()->getFileName(), "") << "still to be taken";
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return wizard.getNextButton()->IsEnabled(); }));
        ASSERT_TRUE(GuiTest::pumpUntil([&] { return page->getFileNameText()->IsShownOnScreen(); }));
        GuiTest::pumpFor(100);
        const std::string screenshot = std::string("wizard-repair-typed-back-") +
                                       (c.row == kBackup ? "backup" : "restore") +
                                       (c.refused ? "-refused-" : "-") + language.language;
        GuiTest::saveScreenshot(&wizard, screenshot);

        // Finish: the page of the one operation ticked is the last.
        ASSERT_TRUE(pressNext(wizard));
        if (!c.refused) {
          ended = GuiTest::pumpUntil([&] { return !wizard.IsModal(); });
          return;
        }
        ASSERT_TRUE(checkEnded(page));
        ASSERT_EQ(messages.seen.size(), 1u);
        EXPECT_EQ(messages.seen[0].caption.utf8_string(), language.refusedCaption);
        EXPECT_EQ(wizard.getPage(), page) << "still on the page";
        EXPECT_EQ(page->getOperation()->getFileName(), "");
        messages.seen.clear();
        // Back after the refusal keeps the path as well.
        click(wizard.getPreviousButton());
        ASSERT_TRUE(waitForPage(wizard, 0));
        ASSERT_TRUE(next(wizard, controller, c.page));
        page = pageAs<QivWizardPageBackupRestore>(wizard);
        EXPECT_EQ(page->getFileNameText()->GetValue().utf8_string(), c.typed);
        EXPECT_TRUE(messages.seen.empty());
        click(wizard.getCancelButton());
        ended = !wizard.IsModal();
      });
      EXPECT_TRUE(ended);
      const std::vector<Operation*> operations = queued();
      if (c.refused) {
        EXPECT_EQ(operations.size(), queuedBefore);
        continue;
      }
      EXPECT_EQ(operations.size(), queuedBefore + 1);
      if (operations.size() != queuedBefore + 1) continue;
      EXPECT_EQ(operations.back()->getType(), c.row == kBackup ? RepairBackup : RepairRestore);
      EXPECT_EQ(fileNameOf(operations.back()), c.typed);
    }
  }
}

// Back on the first page with a path typed, the path stays with its
// operation while that stays ticked, also unticked and ticked again there;
// once the operation was left out it goes with it, as a chosen path does:
// neither another operation's page nor the operation ticked again later
// shows it.
TEST(WizardRepair, APathLeftWithBackStaysWithItsOperationOnly) {
  App app;
  app.start()->updateDevices();
  const std::string typed = app.path("work") + "/typed.img";
  Messages messages;
  WizardControllerRepair controller(app.disk("sda1"));
  bool checked = false;
  WizardTest::runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    ASSERT_TRUE(next(wizard, controller, 1));
    ASSERT_TRUE(typeIntoField(pageAs<QivWizardPageBackupRestore>(wizard)->getFileNameText(), typed));
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    auto* list = pageAs<QivWizardPageOperationList>(wizard);
    setTick(list, kBackup, false);
    setTick(list, kBackup, true);
    ASSERT_TRUE(next(wizard, controller, 1));
    EXPECT_EQ(pageAs<QivWizardPageBackupRestore>(wizard)->getFileNameText()->GetValue().utf8_string(), typed);

    // The backup left out for a restore: the restore's field is empty.
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    list = pageAs<QivWizardPageOperationList>(wizard);
    setTick(list, kBackup, false);
    setTick(list, kRestore, true);
    ASSERT_TRUE(next(wizard, controller, 4));
    EXPECT_EQ(controller.getOperation(kBackup), nullptr);
    EXPECT_EQ(pageAs<QivWizardPageBackupRestore>(wizard)->getFileNameText()->GetValue().utf8_string(), "");
    // The backup ticked again is a new one, with no image.
    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    setTick(pageAs<QivWizardPageOperationList>(wizard), kBackup, true);
    ASSERT_TRUE(next(wizard, controller, 1));
    EXPECT_EQ(pageAs<QivWizardPageBackupRestore>(wizard)->getFileNameText()->GetValue().utf8_string(), "");
    EXPECT_TRUE(settled(wizard, controller));
    EXPECT_FALSE(wizard.getNextButton()->IsEnabled());
    checked = true;
    click(wizard.getCancelButton());
  });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(queued().empty());
}

// A chosen image deleted from the field with the keys and left with Back
// comes back as an empty field, not as the image still held: Next then
// chooses none, as for an emptied field, and the page cannot be left until
// one is chosen again.
TEST(WizardRepair, AnImageFieldEmptiedAndLeftWithBackComesBackEmpty) {
  App app;
  app.start()->updateDevices();
  const std::string image = app.path("work") + "/chosen.img";
  ChosenFile chosen(image);
  Messages messages;
  WizardControllerRepair controller(app.disk("sda1"));
  bool checked = false;
  WizardTest::runWizard(controller, [&](QivWizard& wizard) {
    ASSERT_TRUE(waitForPage(wizard, 0));
    ASSERT_TRUE(next(wizard, controller, 1));
    auto* page = pageAs<QivWizardPageBackupRestore>(wizard);
    click(page->getBrowseButton());
    ASSERT_TRUE(checkEnded(page));
    wxTextCtrl* field = page->getFileNameText();
    ASSERT_EQ(field->GetValue().utf8_string(), image);
    ASSERT_TRUE(GuiTest::click(field, [&] { return wxWindow::FindFocus() == field; }));
    GuiTest::typeKey('a', wxMOD_CONTROL);
    GuiTest::typeKey(WXK_BACK);
    ASSERT_TRUE(GuiTest::pumpUntil([&] { return field->GetValue().empty(); }));

    click(wizard.getPreviousButton());
    ASSERT_TRUE(waitForPage(wizard, 0));
    ASSERT_TRUE(next(wizard, controller, 1));
    page = pageAs<QivWizardPageBackupRestore>(wizard);
    EXPECT_EQ(page->getFileNameText()->GetValue().utf8_string(), "");
    EXPECT_EQ(page->getOperation()->getFileName(), image) << "still to be taken";
    ASSERT_TRUE(pressNext(wizard));
    ASSERT_TRUE(wizard.IsModal()) << "Finish went on with the image the field no longer held";
    EXPECT_EQ(wizard.getPage(), page) << "still on the page";
    EXPECT_EQ(page->getOperation()->getFileName(), "");
    EXPECT_TRUE(settled(wizard, controller));
    EXPECT_FALSE(wizard.getNextButton()->IsEnabled());
    EXPECT_TRUE(messages.seen.empty());
    checked = true;
    click(wizard.getCancelButton());
  });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(queued().empty());
}

// A restore that took the backup's image passes while the backup queued
// before it makes that image; once the backup is left out, the image must
// exist and serve by itself, as its page checks it, once while it shows
// the path: the page opened again checks again.
TEST(WizardRepair, ARestoreKeepsTheBackupsImageOnlyWhileTheBackupMakesIt) {
  App app;
  app.start()->updateDevices();
  const std::string image = app.path("work") + "/sda1.img";
  ImagePage pages(app.disk("sda1"), true, true);
  ASSERT_EQ(pages.controller.getCurrentPage(), 1);
  {
    ChosenFile chosen(image);
    pages.browse();
  }
  pages.controller.nextPage();
  ASSERT_EQ(pages.controller.getCurrentPage(), 4);
  pages.open();
  EXPECT_EQ(pages.page->getOperation()->getFileName(), image);
  EXPECT_TRUE(pages.controller.canGoNext());

  // The backup left out: the image that is not there yet cannot be restored.
  pages.leavePageZero(false, true);
  ASSERT_EQ(pages.controller.getCurrentPage(), 4);
  EXPECT_EQ(pages.page->getOperation()->getFileName(), image);
  EXPECT_FALSE(pages.controller.canGoNext());
  ASSERT_TRUE(checkEnded(pages.page));
  EXPECT_FALSE(pages.controller.canGoNext());
  writeWholeFile(image, "");
  std::filesystem::resize_file(image, 4096 * 512);
  EXPECT_FALSE(pages.controller.canGoNext());
  EXPECT_FALSE(pages.page->isCheckingInput()) << "checked again";
  pages.open();
  EXPECT_FALSE(pages.controller.canGoNext());
  ASSERT_TRUE(checkEnded(pages.page));
  EXPECT_TRUE(pages.controller.canGoNext());
}

// The first Browse opens in the folder of the last image chosen in any
// wizard while it is there, else in the user's folder, never in the folder
// the program was started in; later ones in the folder of the page's own
// image, its name given.
TEST(WizardRepair, BrowseStartsWhereTheImageIs) {
  // The user's folder is this process's home: no user raised it. (ctest
  // runs each test in a process of its own.)
  unsetenv("SUDO_UID");
  unsetenv("PKEXEC_UID");
  App app;
  app.start()->updateDevices();
  const std::string work = app.path("work");
  const std::string images = app.path("images");
  ASSERT_TRUE(Files::createDirectory(images));
  const struct {
    const char* what;
    std::string imagePath;  // "" when no image was chosen yet
    std::string folder;
  } cases[] = {
      {"no image chosen yet", "", app.path("home")},
      {"the last image's folder", images, images},
      {"the last image's folder gone", app.path("gone"), app.path("home")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    theController->getConfiguration()->getValue("ImagePath").setString(c.imagePath);
    ImagePage pages(app.disk("sda1"), true, false);
    ChosenFile chosen(work + "/first.img");
    pages.browse();
    chosen.path = work + "/second.img";
    pages.browse();
    ASSERT_EQ(chosen.requests.size(), 2u);
    EXPECT_EQ(chosen.requests[0].folder, c.folder);
    EXPECT_EQ(chosen.requests[0].fileName, "");
    EXPECT_EQ(chosen.requests[1].folder, work);
    EXPECT_EQ(chosen.requests[1].fileName, "first.img");
    EXPECT_EQ(pages.page->getOperation()->getFileName(), work + "/second.img");
    EXPECT_EQ(theController->getConfigString("ImagePath", ""), work);
  }
  // Raised by an id that names nobody, the program makes no image for
  // anyone: no folder is proposed, root's home least of all. Only root
  // takes a raising user from the environment.
  if (geteuid() == 0) {
    theController->getConfiguration()->getValue("ImagePath").setString("");
    setenv("SUDO_UID", "4000000000", 1);
    ImagePage pages(app.disk("sda1"), true, false);
    ChosenFile cancelled("");
    pages.browse();
    unsetenv("SUDO_UID");
    ASSERT_EQ(cancelled.requests.size(), 1u);
    EXPECT_EQ(cancelled.requests[0].folder, "");
  }
}

// Every raised start and root started alone share root's one
// configuration: the folder of the image a user raising the program chose
// (one only they may enter) is offered again in their own later starts,
// never in a start raised by someone else nor in root's own.
TEST(WizardRepair, TheLastImagesFolderIsOfferedOnlyToTheUserWhoChoseIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is raised";
  App app;
  const std::string theirs = app.path("theirs");
  const std::vector<AppTest::RaisedStart> starts = AppTest::raisedOneAfterAnother(app.path(""), theirs, app.path("home"));
  ASSERT_FALSE(starts.empty()) << "a user is missing";
  for (const AppTest::RaisedStart& start : starts) {
    SCOPED_TRACE(start.what);
    std::unique_ptr<RaisedBy> raised(start.raisedBy != 0 ? new RaisedBy(start.raisedBy) : nullptr);
    app.stop();
    app.start()->updateDevices();
    ImagePage pages(app.disk("sda1"), true, false);
    const std::string image = start.choosing ? theirs + "/backup.img" : "";
    ChosenFile chosen(image);
    Messages messages;
    pages.browse();
    ASSERT_EQ(chosen.requests.size(), 1u);
    EXPECT_EQ(chosen.requests[0].folder, start.offered);
    EXPECT_EQ(pages.page->getOperation()->getFileName(), image);
    EXPECT_TRUE(messages.seen.empty());
  }
}

// The main window's Repair button opens the repair wizard over the window
// for the selected device; what it finishes is queued and listed.
TEST(WizardRepair, TheMainWindowsRepairButtonQueuesWhatTheWizardFinishes) {
  App app;
  app.start();
  wxWeakRef<QivMain> main = new QivMain(nullptr);
  main->Show();
  auto* devices = dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES));
  auto* operations = dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_OPERATIONS));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return devices->GetNumberRows() > 1; }));
  const std::vector<std::string> rows = app.rows();
  const int row = static_cast<int>(std::find(rows.begin(), rows.end(), "sdb1") - rows.begin());
  ASSERT_LT(row, static_cast<int>(rows.size()));
  devices->SelectRow(row);
  wxWindow* repairButton = main->FindWindow(QivMain::ID_BUTTON_REPAIR);
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return repairButton->IsEnabled(); }));

  const std::string image = app.path("work") + "/stick.img";
  ChosenFile chosen(image);
  wxWindow* parent = nullptr;
  bool finished = false;
  GuiTest::ModalAnswer hook([&](wxDialog* dialog) {
    auto* wizard = dynamic_cast<QivWizard*>(dialog);
    if (wizard == nullptr) return int(wxOK);
    parent = wizard->GetParent();
    wizard->CallAfter([&, wizard] {
      if (!waitForPage(*wizard, 0) || pageAs<QivWizardPageOperationList>(*wizard)->getRowCount() != 4) {
        return;
      }
      click(wizard->getNextButton());
      if (!waitForPage(*wizard, 1)) return;
      click(pageAs<QivWizardPageBackupRestore>(*wizard)->getBrowseButton());
      finished = GuiTest::pumpUntil([&] { return wizard->getNextButton()->IsEnabled(); });
      if (finished) click(wizard->getNextButton());
      if (wizard->IsModal()) wizard->EndModal(wxCANCEL);
    });
    return int(wxID_NONE);
  });
  WizardTest::click(repairButton);
  EXPECT_TRUE(finished);
  EXPECT_EQ(parent, main.get());
  const std::vector<Operation*> queue = queued();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0]->getType(), RepairBackup);
  EXPECT_EQ(queue[0]->getDeviceID(), app.disk("sdb1")->getIdentifier());
  EXPECT_EQ(fileNameOf(queue[0]), image);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return operations->GetNumberRows() == 1; }));
  main->Destroy();
  GuiTest::pumpUntil([&] { return !main; });
}

}  // namespace
