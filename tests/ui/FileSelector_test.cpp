// The file selector every window asks through: the toolkit's dialog gets
// what the caller asked for, and a test can stand in for the dialog.

#include "FileSelector.h"

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/frame.h>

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

TEST(FileSelector, AReplacementAnswersUntilTheDialogIsPutBack) {
  WXUtils::FileSelectorRequest seen;
  WXUtils::FileSelector previous = WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest& request) {
    seen = request;
    return wxString("/images/disk.img");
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

}  // namespace
