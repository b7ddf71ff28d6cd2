// The file selector every window asks through: the toolkit's dialog gets
// what the caller asked for, and a test can stand in for the dialog.

#include "FileSelector.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/frame.h>

#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>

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
      GuiTest::pumpUntil([&] {
        gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog->GetHandle()));
        openedIn = current != nullptr ? current : "";
        g_free(current);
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

// The places a chooser's sidebar lists as root's, in a mount namespace of
// the test's own and a home of its own there (a tmpfs where the toolkit
// took its home at its start): root's bookmark "Bookmarked" of the folder
// "marked" in it, a medium "stick" mounted in it (ramfs: the toolkit lists
// no tmpfs), and one, "floppy", that the file system table lets users
// mount there and that is not mounted. Needs root; unusable() says why not.
class SidebarPlaces {
 public:
  SidebarPlaces() {
    const auto folderOf = [](const gchar* folder) { return std::string(folder != nullptr ? folder : ""); };
    home = folderOf(g_get_home_dir());
    const std::string config = folderOf(g_get_user_config_dir());
    if (geteuid() != 0 || home.empty() || config.empty() || !inPrivateMountNamespace()) {
      FUnusable = "needs root, the toolkit's home and a mount namespace of the test's own";
      return;
    }
    FUnusable = "the places could not be made";
    make(config);
  }
  ~SidebarPlaces() {
    for (auto mounted = FMounted.rbegin(); mounted != FMounted.rend(); ++mounted)
      umount2(mounted->c_str(), MNT_DETACH);
  }
  SidebarPlaces(const SidebarPlaces&) = delete;
  SidebarPlaces& operator=(const SidebarPlaces&) = delete;

  // Why the places could not be made, or null.
  const char* unusable() const { return FUnusable; }
  // Whether root's bookmarks and the mounts are just what they were.
  bool untouched() const { return readWholeFile(bookmarks) == FBookmarks && mountPoints() == FMounts; }

  std::string home;
  std::string marked;
  std::string stick;
  std::string bookmarks;

 private:
  void make(const std::string& config) {
    for (const std::string& own : {home, config}) {
      if (own != home && own.compare(0, home.size() + 1, home + "/") == 0) continue;
      ASSERT_EQ(mount("qiv-home", own.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0) << own;
      FMounted.push_back(own);
    }
    marked = home + "/marked";
    stick = home + "/stick";
    const std::string floppy = home + "/floppy";
    for (const std::string& folder : {marked, stick, floppy})
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    // The toolkit keeps the files used last there.
    for (const std::string& folder : {config + "/gtk-3.0", home + "/.local/share"})
      std::filesystem::create_directories(folder);
    ASSERT_EQ(mount("qiv-stick", stick.c_str(), "ramfs", MS_NOSUID | MS_NODEV, nullptr), 0);
    FMounted.push_back(stick);
    writeWholeFile(home + "/fstab", "qiv-floppy " + floppy + " ramfs noauto,user 0 0\n");
    ASSERT_EQ(mount((home + "/fstab").c_str(), "/etc/fstab", nullptr, MS_BIND, nullptr), 0);
    FMounted.push_back("/etc/fstab");
    gchar* uri = g_filename_to_uri(marked.c_str(), nullptr, nullptr);
    ASSERT_NE(uri, nullptr);
    FBookmarks = std::string(uri) + " Bookmarked\n";
    g_free(uri);
    bookmarks = config + "/gtk-3.0/bookmarks";
    writeWholeFile(bookmarks, FBookmarks);
    FMounts = mountPoints();
    FUnusable = nullptr;
  }

  // Where the namespace mounts something, in its order.
  static std::vector<std::string> mountPoints() {
    std::vector<std::string> points;
    std::istringstream table(readWholeFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      points.push_back(point);
    }
    return points;
  }

  const char* FUnusable = nullptr;
  std::vector<std::string> FMounted;
  std::vector<std::string> FMounts;
  std::string FBookmarks;
};

// The toolkit's chooser makes folders, renames, deletes and trashes files
// itself, as root: in a raised program, a link of root's in the user's home
// led it into a folder only root may enter, and it did all of that there.
// Its places sidebar, as root too, added, renamed and removed root's
// bookmarks, and mounted, unmounted and ejected volumes, from a row's menu,
// its eject button, its keys and files dropped on it, and its Other
// Locations did the same. Raised, a chooser offers none of it and nothing
// happens, whatever the user tries, while a place still opens; started by
// root alone, it offers what it always did (no new folder in an open
// dialog).
TEST(FileSelector, ARaisedProgramsChoosersChangeNoFileBookmarkOrVolume) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root";
  {
    const SidebarPlaces probe;
    if (probe.unusable() != nullptr) GTEST_SKIP() << probe.unusable();
  }
  WXUtils::withholdToolkitActions();
  // The toolkit takes only a shown window as a dialog's parent.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  struct Case {
    bool raised;
    long flags;
    const char* file;   // a file in the folder the chooser shows, or null for
    const char* place;  // a place of its sidebar
    std::set<std::string> offered;  // empty for none; "delete" stands for Delete or Move to Trash
  };
  const Case cases[] = {
      {true, wxFD_SAVE, "victim", nullptr, {}},
      {true, wxFD_SAVE, "inner", nullptr, {}},
      {true, wxFD_OPEN, "inner", nullptr, {}},
      {true, wxFD_SAVE, nullptr, "Bookmarked", {"open"}},
      {true, wxFD_OPEN, nullptr, "stick", {"open"}},
      {true, wxFD_SAVE, nullptr, "floppy", {}},
      {true, wxFD_OPEN, nullptr, "Other Locations", {}},
      {false, wxFD_SAVE, "victim", nullptr, {"new-folder", "rename", "delete"}},
      {false, wxFD_SAVE, "inner", nullptr, {"new-folder", "rename", "delete", "open", "add-shortcut"}},
      {false, wxFD_OPEN, "inner", nullptr, {"open", "add-shortcut"}},
      {false, wxFD_SAVE, nullptr, "Bookmarked", {"open", "drop", "rename", "remove"}},
      {false, wxFD_OPEN, nullptr, "stick", {"open", "drop", "bookmark", "unmount", "eject-button"}},
      {false, wxFD_SAVE, nullptr, "floppy", {"open", "drop", "bookmark", "mount"}},
      {false, wxFD_OPEN, nullptr, "Other Locations", {"open", "drop"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.raised ? "raised, " : "root alone, ") +
                 (test.flags == wxFD_SAVE ? "save, " : "open, ") + (test.file != nullptr ? test.file : test.place));
    // Anew for each case: each starts from root's bookmark and both volumes as they were.
    const SidebarPlaces sidebar;
    ASSERT_EQ(sidebar.unusable(), nullptr);
    const std::map<std::string, std::string> folders = {{"Bookmarked", sidebar.marked}, {"stick", sidebar.stick}};
    TempFolder folder;
    const RootsLinkInHome places(folder);
    std::unique_ptr<RaisedBy> raised(test.raised ? new RaisedBy : nullptr);
    const auto untouched = [&] { return places.untouched() && sidebar.untouched(); };
    const auto inFileList = [&](GtkWidget* chooser) {
      std::set<std::string> offered = GuiTest::offeredFileActions(
          chooser, places.way, test.file,
          test.raised && test.flags == wxFD_SAVE && std::string(test.file) == "victim" ? "chooser-raised" : "");
      if (offered.erase("trash") != 0) offered.insert("delete");
      EXPECT_EQ(offered, test.offered);
      if (!test.raised) return;
      // Until one acts: the chooser then lists what it did, in its own time.
      for (const char* action : {"rename", "trash", "delete", "add-shortcut", "new-folder"}) {
        GuiTest::takeFileAction(chooser, places.way, test.file, action, std::string("made-by-") + action);
        ASSERT_TRUE(untouched()) << action;
      }
    };
    const auto inSidebar = [&](GtkWidget* chooser) {
      // The sidebar lists its bookmarks in its own time, after the rest.
      ASSERT_TRUE(GuiTest::pumpUntil([&] { return GuiTest::placeShown(chooser, "Bookmarked"); }));
      EXPECT_EQ(GuiTest::offeredPlaceActions(
                    chooser, test.place,
                    test.raised && std::string(test.place) == "Bookmarked" ? "chooser-raised-places" : ""),
                test.offered);
      if (!test.raised) return;
      if (test.offered.count("open") != 0) {
        EXPECT_EQ(GuiTest::openPlace(chooser, test.place), folders.at(test.place));
      }
      for (const char* action : {"rename", "remove", "bookmark", "mount", "unmount", "eject", "eject-button",
                                 "delete-key", "rename-key", "eject-key", "enter-key"}) {
        GuiTest::takePlaceAction(chooser, test.place, action, std::string("made-by-") + action);
        ASSERT_TRUE(untouched()) << action;
      }
    };
    WXUtils::FileSelectorRequest request;
    request.folder = places.home;
    request.flags = test.flags;
    request.parent = frame;
    bool shown = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget* chooser) {
        shown = true;
        if (test.file != nullptr)
          inFileList(chooser);
        else
          inSidebar(chooser);
      });
    });
    EXPECT_TRUE(WXUtils::selectFile(request).empty());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(untouched());
  }
  frame->Destroy();
}

}  // namespace
