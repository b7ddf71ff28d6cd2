// The file selector every window asks through: the toolkit's dialog gets
// what the caller asked for, and a test can stand in for the dialog.

#include "FileSelector.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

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
      openedIn = GuiTest::chooserFolder(dialog->GetHandle());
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

// Given no folder, the toolkit's chooser opened in the folder the program
// was started in (root's home under pkexec), and given a relative one, in
// a folder below that: either opens at the top of the file system, in an
// open dialog and a save dialog alike.
TEST(FileSelector, AChooserGivenNoFolderOfItsOwnOpensAtTheTopNotWhereTheProgramWasStarted) {
  TempFolder folder;
  const std::string started = folder.path("started");
  ASSERT_EQ(mkdir(started.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((started + "/sub").c_str(), 0755), 0);
  char* was = getcwd(nullptr, 0);
  ASSERT_NE(was, nullptr);
  ASSERT_EQ(chdir(started.c_str()), 0);
  for (const char* given : {"", "sub", "."}) {
    for (const long flags : {long(wxFD_OPEN), long(wxFD_SAVE)}) {
      SCOPED_TRACE(std::string("\"") + given + "\", " + (flags == wxFD_SAVE ? "save" : "open"));
      std::string openedIn;
      GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
        openedIn = GuiTest::chooserFolder(dialog->GetHandle());
        return wxID_CANCEL;
      });
      WXUtils::FileSelectorRequest request;
      request.folder = given;
      request.fileName = "disk.img";
      request.flags = flags;
      EXPECT_TRUE(WXUtils::selectFile(request).empty());
      EXPECT_EQ(answer.seen().size(), 1u);
      EXPECT_EQ(openedIn, "/");
    }
  }
  EXPECT_EQ(chdir(was), 0);
  free(was);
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
  // What became of root's bookmarks and the mounts in the home: empty when
  // they are just what they were.
  std::string changes() const {
    std::string changed;
    const std::string now = readWholeFile(bookmarks);
    if (now != FBookmarks) changed += "root's bookmarks now hold \"" + now + "\"; ";
    const std::vector<std::string> points = mountPoints();
    if (points != FMounts) {
      changed += "mounts in the home now:";
      for (const std::string& point : points) changed += " " + point;
      changed += "; ";
    }
    return changed;
  }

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

  // Where the namespace mounts something in the home or on it, in its
  // order: every place a chooser is driven at is there, and floppy is
  // mounted there. The namespace's other mounts are copies of those there
  // were as it was made, and one goes whenever the process that made it
  // removes its folder (the kernel takes a mount off every other namespace
  // as the folder it is on goes), as a test beside this one does at its
  // end, whatever the chooser does.
  std::vector<std::string> mountPoints() const {
    std::vector<std::string> points;
    std::istringstream table(readWholeFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point == home || point.compare(0, home.size() + 1, home + "/") == 0) points.push_back(point);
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
    const auto changes = [&] {
      return (places.untouched() ? std::string() : "the folder only root may enter changed; ") + sidebar.changes();
    };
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
        ASSERT_EQ(changes(), "") << action;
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
        ASSERT_EQ(changes(), "") << action;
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
    EXPECT_EQ(changes(), "");
  }
  frame->Destroy();
}

// The file where the toolkit's print dialogs keep custom paper sizes: in
// the process's own (root's) folder of settings. While it lives, the file
// holds one size, as a user who raised the program earlier stored it; the
// file as it was comes back afterwards.
class StoredPaperSize {
 public:
  static constexpr const char* kName = "Earlier User's Size";

  StoredPaperSize() : FPath(std::string(g_get_user_config_dir()) + "/gtk-3.0/custom-papers") {
    FHad = std::filesystem::exists(FPath);
    if (FHad) FBefore = readWholeFile(FPath);
    std::filesystem::create_directories(std::string(g_get_user_config_dir()) + "/gtk-3.0");
    GtkPaperSize* size = gtk_paper_size_new_custom("custom-earlier", kName, 123, 45, GTK_UNIT_MM);
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size_and_default_margins(setup, size);
    GKeyFile* keys = g_key_file_new();
    gtk_page_setup_to_key_file(setup, keys, "Paper0");
    gchar* text = g_key_file_to_data(keys, nullptr, nullptr);
    FStored = text;
    g_free(text);
    g_key_file_free(keys);
    g_object_unref(setup);
    gtk_paper_size_free(size);
    writeWholeFile(FPath, FStored);
    stat(FPath.c_str(), &FStatus);
  }
  ~StoredPaperSize() {
    if (FHad)
      writeWholeFile(FPath, FBefore);
    else
      unlink(FPath.c_str());
  }
  StoredPaperSize(const StoredPaperSize&) = delete;
  StoredPaperSize& operator=(const StoredPaperSize&) = delete;

  // Whether the file is the one written, untouched: neither replaced nor
  // written to.
  bool untouched() const {
    struct stat now = {};
    return stat(FPath.c_str(), &now) == 0 && now.st_ino == FStatus.st_ino &&
           now.st_mtim.tv_sec == FStatus.st_mtim.tv_sec && now.st_mtim.tv_nsec == FStatus.st_mtim.tv_nsec &&
           readWholeFile(FPath) == FStored;
  }

 private:
  std::string FPath;
  bool FHad = false;
  std::string FBefore;
  std::string FStored;
  struct stat FStatus = {};
};

// A toolkit's window on show of the type; null when none.
GtkWidget* shownWindow(GType type) {
  GtkWidget* found = nullptr;
  for (GtkWidget* window : GuiTest::shownToolkitWindows())
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type)) found = window;
  return found;
}

// A print or page setup dialog's list of paper sizes, opened as a click
// opens it once it has filled it: the text of each item of its menu that
// shows and can be chosen, with the item, in the menu's order. The menu
// stays open.
std::vector<std::pair<std::string, GtkWidget*>> offeredPaperSizes(GtkWidget* dialog) {
  std::vector<std::pair<std::string, GtkWidget*>> offered;
  GtkWidget* combo = GTK_WIDGET(gtk_widget_get_template_child(dialog, G_OBJECT_TYPE(dialog), "paper_size_combo"));
  if (combo == nullptr) {
    ADD_FAILURE() << "the dialog has no list of paper sizes";
    return offered;
  }
  // On its page, as a user finds it.
  GtkWidget* notebook = gtk_widget_get_ancestor(combo, GTK_TYPE_NOTEBOOK);
  for (gint page = 0; notebook != nullptr && page < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++page)
    if (gtk_widget_is_ancestor(combo, gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), page)))
      gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
  if (!GuiTest::pumpUntil([&] {
        return gtk_widget_is_drawable(combo) && gtk_widget_is_sensitive(combo) &&
               gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) >= 0;
      })) {
    ADD_FAILURE() << "the dialog's list of paper sizes is not on show";
    return offered;
  }
  gtk_combo_box_popup(GTK_COMBO_BOX(combo));
  GList* menus = gtk_menu_get_for_attach_widget(combo);
  GtkWidget* menu = menus != nullptr ? GTK_WIDGET(menus->data) : nullptr;
  if (menu == nullptr || !GuiTest::pumpUntil([&] { return gtk_widget_get_mapped(menu); })) {
    ADD_FAILURE() << "the list of paper sizes did not open";
    return offered;
  }
  // Each item shows its row through the list's own cells.
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(combo));
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    GtkWidget* item = GTK_WIDGET(entry->data);
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !gtk_widget_get_visible(item) || !gtk_widget_is_sensitive(item) ||
        view == nullptr || !GTK_IS_CELL_VIEW(view))
      continue;
    GtkTreePath* path = gtk_cell_view_get_displayed_row(GTK_CELL_VIEW(view));
    GtkTreeIter row = {};
    if (path != nullptr && gtk_tree_model_get_iter(model, &row, path)) {
      gtk_cell_area_apply_attributes(area, model, &row, FALSE, FALSE);
      for (GList* cell = cells; cell != nullptr; cell = cell->next) {
        gchar* text = nullptr;
        if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) g_object_get(cell->data, "text", &text, nullptr);
        if (text != nullptr) offered.emplace_back(text, item);
        g_free(text);
      }
    }
    if (path != nullptr) gtk_tree_path_free(path);
  }
  g_list_free(items);
  g_list_free(cells);
  return offered;
}

// A printout of nothing, for a print dialog that is never answered Print.
class BlankPrintout : public wxPrintout {
 public:
  bool OnPrintPage(int) override { return true; }
};

// The toolkit's print dialog (Page Setup, Paper size) and its page setup
// dialog list the paper sizes of a user's own that they keep in the
// process's folder of settings, and their Manage Custom Sizes writes the
// sizes typed there: raised, root's folder, where every later raised
// dialog listed them, so one raising user's sizes were shown to the next,
// and root's own toolkit programs listed them too. A raised program's
// dialogs list none of the sizes kept there and offer none to manage, so
// nothing is written there; started by root alone, they list them and
// offer to manage them as they always did.
TEST(FileSelector, ARaisedProgramsPrintDialogsListAndKeepNoCustomPaperSizes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root, or root started it";
  WXUtils::withholdToolkitActions();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  const std::string manage = "Manage Custom Sizes\u2026";
  const struct {
    const char* name;
    GType (*type)();
    // Whether it lists the sizes kept as it opens: the page setup dialog
    // reads them only after it made its first list, and lists them once
    // they were managed.
    bool listsKept;
    std::function<void()> show;
  } dialogs[] = {
      {"print", &gtk_print_unix_dialog_get_type, true,
       [frame] {
         wxPrinter printer;
         BlankPrintout printout;
         printer.Print(frame, &printout, true);
       }},
      {"page-setup", &gtk_page_setup_unix_dialog_get_type, false,
       [frame] {
         wxPageSetupDialog dialog(frame);
         dialog.ShowModal();
       }},
  };
  for (const auto& kind : dialogs) {
    for (const bool raised : {false, true}) {
      const std::string name = std::string(kind.name) + (raised ? "-raised" : "-root-alone");
      SCOPED_TRACE(name);
      const StoredPaperSize stored;
      std::unique_ptr<RaisedBy> raising(raised ? new RaisedBy : nullptr);
      std::set<std::string> offered;
      bool managing = false;
      GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
        dialog->CallAfter([&] {
          GtkWidget* shown = nullptr;
          if (!GuiTest::pumpUntil([&] { return (shown = shownWindow(kind.type())) != nullptr; })) return;
          const std::vector<std::pair<std::string, GtkWidget*>> sizes = offeredPaperSizes(shown);
          for (const auto& size : sizes) offered.insert(size.first);
          if (!sizes.empty()) {
            // The last item picked out, for the screen: the sizes of the
            // user's own and the entry to manage them come last.
            GtkWidget* menu = gtk_widget_get_parent(sizes.back().second);
            gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), sizes.back().second);
            GuiTest::pumpFor(300);
            GuiTest::saveScreenshot(nullptr, "paper-sizes-" + name);
            if (sizes.back().first == manage) {
              // Chosen as a click chooses it.
              gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), sizes.back().second, TRUE);
              GtkWidget* managed = nullptr;
              managing = GuiTest::pumpUntil([&] {
                for (GtkWidget* window : GuiTest::shownToolkitWindows())
                  if (std::strcmp(G_OBJECT_TYPE_NAME(window), "GtkCustomPaperUnixDialog") == 0) managed = window;
                return managed != nullptr;
              });
              if (managed != nullptr) gtk_dialog_response(GTK_DIALOG(managed), GTK_RESPONSE_CLOSE);
            } else {
              gtk_menu_popdown(GTK_MENU(menu));
            }
          }
          gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
        });
        return int(wxID_NONE);
      });
      kind.show();
      EXPECT_FALSE(offered.empty());
      EXPECT_EQ(offered.count(StoredPaperSize::kName) != 0, !raised && kind.listsKept);
      EXPECT_EQ(offered.count(manage) != 0, !raised);
      EXPECT_EQ(managing, !raised);
      // Closing the dialog that manages the sizes writes them.
      EXPECT_EQ(stored.untouched(), raised);
    }
  }
  frame->Destroy();
}

}  // namespace
