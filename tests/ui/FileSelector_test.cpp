// The file selector every window asks through: the toolkit's dialog gets
// what the caller asked for, and a test can stand in for the dialog.

#include "FileSelector.h"

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/frame.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "../src/FileTestSupport.h"
#include "GuiTest.h"

namespace {

TEST(FileSelector, TheToolkitDialogGetsParentFlagsAndWildcard) {
  // The toolkit takes only a shown window as a dialog's parent.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  wxWindow* parent = nullptr;
  long style = 0;
  wxString wildcard, message;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    auto* fileDialog = wxDynamicCast(dialog, wxFileDialog);
    if (fileDialog != nullptr) {
      parent = fileDialog->GetParent();
      style = fileDialog->GetWindowStyle();
      wildcard = fileDialog->GetWildcard();
      message = fileDialog->GetMessage();
    }
    return wxID_CANCEL;
  });
  WXUtils::FileSelectorRequest request;
  request.message = "Choose the image";
  request.wildcard = "Images|*.img;*.IMG|All files|*";
  request.flags = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  request.parent = frame;
  EXPECT_TRUE(WXUtils::selectFile(request).empty());
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(parent, frame);
  EXPECT_EQ(style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  EXPECT_EQ(wildcard, request.wildcard);
  EXPECT_EQ(message, request.message);
  frame->Destroy();
}

// The toolkit's own answer for a name that is not UTF-8 is an empty path,
// which passed for a cancel: the name picked comes back byte for byte, in
// an open dialog and a save dialog alike, and the folder asked for is
// where the dialog opens.
TEST(FileSelector, TheToolkitDialogHandsOverANameThatIsNotUTF8ByteForByte) {
  TempFolder folder;
  const std::string cafe = folder.path("CAF\xC9");
  ASSERT_EQ(mkdir(cafe.c_str(), 0755), 0);
  writeWholeFile(cafe + "/disk.img", "");
  for (const long flags : {long(wxFD_OPEN | wxFD_FILE_MUST_EXIST), long(wxFD_SAVE)}) {
    SCOPED_TRACE(flags);
    std::string openedIn;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      const auto folderOf =
          reinterpret_cast<char* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
      GuiTest::pumpUntil([&] {
        char* current = folderOf != nullptr ? folderOf(dialog->GetHandle()) : nullptr;
        openedIn = current != nullptr ? current : "";
        free(current);
        return !openedIn.empty();
      });
      return GuiTest::chooseInFileDialog(dialog, cafe + "/disk.img");
    });
    WXUtils::FileSelectorRequest request;
    request.folder = cafe;
    request.flags = flags;
    EXPECT_EQ(WXUtils::selectFile(request), cafe + "/disk.img");
    EXPECT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(openedIn, cafe);
  }
}

TEST(FileSelector, AReplacementAnswersUntilTheDialogIsPutBack) {
  WXUtils::FileSelectorRequest seen;
  WXUtils::FileSelector previous = WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest& request) {
    seen = request;
    return std::string("/images/disk.img");
  });
  EXPECT_FALSE(previous);
  WXUtils::FileSelectorRequest request;
  request.folder = "/images";
  request.flags = wxFD_SAVE;
  EXPECT_EQ(WXUtils::selectFile(request), "/images/disk.img");
  EXPECT_EQ(seen.folder, "/images");
  EXPECT_EQ(seen.flags, wxFD_SAVE);

  EXPECT_TRUE(WXUtils::setFileSelector(nullptr));
  GuiTest::ModalAnswer answer(wxID_CANCEL);
  EXPECT_TRUE(WXUtils::selectFile(request).empty());
  EXPECT_EQ(answer.seen().size(), 1u);
}

// The toolkit's chooser makes folders, renames, deletes and trashes files
// itself, as root: in a raised program, a link of root's in the user's home
// led it into a folder only root may enter, and it did all of that there.
// Raised, a chooser offers none of it and nothing happens there, whatever
// the user tries; started by root alone, it offers what it always did
// (nothing of it in an open dialog).
TEST(FileSelector, ARaisedProgramsChoosersMakeRenameAndDeleteNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root";
  WXUtils::withholdChooserFileActions();
  // The toolkit takes only a shown window as a dialog's parent.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  struct Case {
    bool raised;
    long flags;
    const char* file;
    std::set<std::string> offered;  // empty for none; "delete" stands for Delete or Move to Trash
  };
  const Case cases[] = {
      {true, wxFD_SAVE, "victim", {}},
      {true, wxFD_SAVE, "inner", {}},
      {true, wxFD_OPEN, "inner", {}},
      {false, wxFD_SAVE, "victim", {"new-folder", "rename", "delete"}},
      {false, wxFD_SAVE, "inner", {"new-folder", "rename", "delete", "open"}},
      {false, wxFD_OPEN, "inner", {"open"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.raised ? "raised, " : "root alone, ") +
                 (test.flags == wxFD_SAVE ? "save, " : "open, ") + test.file);
    TempFolder folder;
    const RootsLinkInHome places(folder);
    std::unique_ptr<RaisedBy> raised(test.raised ? new RaisedBy : nullptr);
    WXUtils::FileSelectorRequest request;
    request.folder = places.home;
    request.flags = test.flags;
    request.parent = frame;
    bool shown = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      return GuiTest::whileFileDialogShows(dialog, [&](void* chooser) {
        shown = true;
        std::set<std::string> offered = GuiTest::offeredFileActions(
            chooser, places.way, test.file,
            test.raised && test.flags == wxFD_SAVE && std::string(test.file) == "victim" ? "chooser-raised" : "");
        if (offered.erase("trash") != 0) offered.insert("delete");
        EXPECT_EQ(offered, test.offered);
        if (!test.raised) return;
        // Until one acts: the chooser then lists what it did, in its own time.
        for (const char* action : {"rename", "trash", "delete", "new-folder"}) {
          GuiTest::takeFileAction(chooser, places.way, test.file, action, std::string("made-by-") + action);
          ASSERT_TRUE(places.untouched()) << action;
        }
      });
    });
    EXPECT_TRUE(WXUtils::selectFile(request).empty());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(places.untouched());
  }
  frame->Destroy();
}

}  // namespace
