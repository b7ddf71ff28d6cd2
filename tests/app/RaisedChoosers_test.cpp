// The file choosers of a raised start as a user opens them from the
// program's windows, in a fresh copy of the test program that counts as
// raised from its start and whose toolkit took a home of the test's as
// root's: where each chooser opens, and what root's home holds afterwards.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <wx/filedlg.h>
#include <wx/printdlg.h>
#include <wx/weakref.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "AppTestSupport.h"
#include "GuiTest.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPageBackupRestore.h"
#include "QivWizardPageOperationList.h"
#include "RootEnvironment.h"
#include "WizardTestSupport.h"

namespace {

using WizardTest::click;
using WizardTest::pageAs;
using WizardTest::press;
using WizardTest::waitForPage;

constexpr int kReportWindow = 11000, kReportClose = 11008, kReportSave = 11009, kReportPrint = 11010;
constexpr int kOptionsWindow = 10300, kOptionsCancel = 10308, kOptionsDebugLogFile = 10312;
// Rows of the repair wizard's first page.
constexpr int kBackupRow = 0, kRestoreRow = 3;

// What a fresh copy of the test program (runChild) found wrong, said on
// its standard error, where the test shows it; counted for its status.
int failed = 0;
void check(bool holds, const std::string& what) {
  if (holds) return;
  ++failed;
  std::fprintf(stderr, "%s\n", what.c_str());
}

// A toolkit window on show of the type; null when none.
GtkWidget* shownWindow(GType type) {
  GtkWidget* found = nullptr;
  for (GtkWidget* window : GuiTest::shownToolkitWindows())
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type)) found = window;
  return found;
}

// In the print dialog on show, with the file printer chosen, opens the
// chooser of the file to print to with its button, as a click does, and
// answers the folder it shows ("" when it never showed); both are closed.
std::string printToFileChooserFolder() {
  GtkWidget* printDialog = nullptr;
  GtkWidget* fileButton = nullptr;
  GuiTest::pumpUntil([&] {
    printDialog = shownWindow(GTK_TYPE_PRINT_UNIX_DIALOG);
    GtkPrinter* printer = printDialog != nullptr
                              ? gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(printDialog))
                              : nullptr;
    if (printer == nullptr || std::strcmp(gtk_printer_get_name(printer), "Print to File") != 0) return false;
    // The file printer's option for the file: a plain button.
    for (GtkWidget* option : GuiTest::toolkitWidgetsIn(printDialog)) {
      if (std::strcmp(G_OBJECT_TYPE_NAME(option), "GtkPrinterOptionWidget") != 0) continue;
      for (GtkWidget* widget : GuiTest::toolkitWidgetsIn(option))
        if (G_OBJECT_TYPE(widget) == GTK_TYPE_BUTTON && gtk_widget_get_mapped(widget)) fileButton = widget;
    }
    return fileButton != nullptr;
  });
  std::string folder;
  if (fileButton != nullptr) {
    gtk_button_clicked(GTK_BUTTON(fileButton));
    GtkWidget* chooser = nullptr;
    if (GuiTest::pumpUntil([&] { return (chooser = shownWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; })) {
      folder = GuiTest::chooserFolder(chooser);
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    }
  }
  if (printDialog != nullptr) gtk_dialog_response(GTK_DIALOG(printDialog), GTK_RESPONSE_CANCEL);
  return folder;
}

// Opens every file chooser of the program's windows as a user does, from
// the main window over the fixture disks: the Report window's Save and
// Print to File, the repair wizard's image of a backup and of a restore,
// and Options' debug log. Answers the folder each showed ("" for one that
// never showed); each is cancelled.
std::map<std::string, std::string> foldersOfEveryChooser(AppTest::App& app) {
  std::map<std::string, std::string> folders;
  wxWeakRef<QivMain> main = new QivMain(nullptr);
  main->Show();
  std::string chooser;
  // The steps inside the window the program shows modally.
  std::map<int, std::function<void(wxDialog*)>> steps = {
      {kReportWindow,
       [&](wxDialog* report) {
         chooser = "save";
         check(press(report, kReportSave), "no Save");
         chooser = "print to file";
         check(press(report, kReportPrint), "no Print");
         check(press(report, kReportClose), "no Close");
       }},
      {kOptionsWindow,
       [&](wxDialog* options) {
         chooser = "debug log";
         check(press(options, kOptionsDebugLogFile), "no debug log chooser");
         check(press(options, kOptionsCancel), "no Cancel in Options");
       }},
  };
  const auto imageOf = [&](const char* name, int row) {
    return [&, name, row](wxDialog* dialog) {
      auto& wizard = *static_cast<QivWizard*>(dialog);
      if (!waitForPage(wizard, 0)) return;
      auto* list = pageAs<QivWizardPageOperationList>(wizard);
      WizardTest::setTick(list, kBackupRow, row == kBackupRow);
      WizardTest::setTick(list, kRestoreRow, row == kRestoreRow);
      click(wizard.getNextButton());
      if (!GuiTest::pumpUntil(
              [&] { return !wizard.isPagePending() && pageAs<QivWizardPageBackupRestore>(wizard) != nullptr; })) {
        check(false, std::string("no page for the ") + name);
        return;
      }
      chooser = name;
      click(pageAs<QivWizardPageBackupRestore>(wizard)->getBrowseButton());
    };
  };
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    if (dynamic_cast<wxFileDialogBase*>(dialog) != nullptr) {
      return GuiTest::whileFileDialogShows(
          dialog, [&](GtkWidget* shown) { folders[chooser] = GuiTest::chooserFolder(shown); });
    }
    if (auto* print = dynamic_cast<wxPrintDialogBase*>(dialog)) {
      // The file printer's name in the toolkit's English.
      print->GetPrintDialogData().GetPrintData().SetPrinterName("Print to File");
      dialog->CallAfter([&] { folders[chooser] = printToFileChooserFolder(); });
      return int(wxID_NONE);
    }
    const auto step = dynamic_cast<QivWizard*>(dialog) != nullptr ? steps.find(-1) : steps.find(dialog->GetId());
    // A message window (the restore's warning) is answered Yes.
    if (step == steps.end()) return int(wxYES);
    dialog->CallAfter([&, dialog, step] {
      if (GuiTest::pumpUntil([&] { return dialog->IsShownOnScreen(); })) step->second(dialog);
      if (dialog->IsModal()) dialog->EndModal(wxCANCEL);
    });
    return int(wxID_NONE);
  });
  check(press(main, QivMain::ID_BUTTON_REPORT), "no Report");
  check(press(main, QivMain::ID_BUTTON_OPTIONS), "no Options");
  check(GuiTest::pumpUntil([&] { return app.disk("sda1") != nullptr; }) &&
            AppTest::selectDevice(*main, app.disk("sda1")->getIdentifier()),
        "sda1 not selected");
  for (const auto& image : {std::make_pair("backup image", kBackupRow), std::make_pair("restore image", kRestoreRow)}) {
    steps[-1] = imageOf(image.first, image.second);
    check(press(main, QivMain::ID_BUTTON_REPAIR), "no Repair");
  }
  main->Destroy();
  GuiTest::pumpUntil([&] { return !main; });
  return folders;
}

// Every entry in the folder and below it, with its kind, its last change
// and what a file holds: an entry made, changed or taken away, also one
// made and taken away again meanwhile (its folder's last change), shows.
std::map<std::string, std::string> everythingIn(const std::string& folder) {
  std::map<std::string, std::string> entries;
  const auto describe = [](const std::filesystem::path& path) {
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) return std::string("gone");
    std::string text = std::to_string(status.st_mode) + " changed " + std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) text += " holding " + readWholeFile(path.string());
    return text;
  };
  entries["."] = describe(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries[std::filesystem::relative(entry.path(), folder).string()] = describe(entry.path());
  return entries;
}

// Root's home as a machine has it: its own folders of settings and data,
// none of the toolkit's yet.
void makeRootsHome(const std::string& home) {
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  std::filesystem::create_directories(home + "/.config");
  std::filesystem::create_directories(home + "/.local/share");
  writeWholeFile(home + "/.profile", "root's");
}

// Raised by an id that names nobody, the program makes and saves nothing
// for anyone, and a chooser was given no folder: the toolkit then took the
// working folder, which pkexec makes root's home, and Save's and the
// wizard's choosers opened there. Every chooser opens at the top of the
// file system, Print to File's as it did.
TEST(RaisedChoosers, AStartRaisedByAnIdThatNamesNobodyOpensEveryChooserAtTheTopNotInRootsHome) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is raised";
  // The toolkit keeps its files in a home of the test's own as root's.
  TempFolder folder;
  const std::string rootsHome = folder.path("root");
  makeRootsHome(rootsHome);
  const GuiTest::RootEnvironment root(rootsHome);
  ASSERT_TRUE(root.made());
  const RaisedBy nobody(4000000000u);
  IN_CHILD(0, "", {
    AppTest::App app;
    app.start()->updateDevices();
    // As pkexec leaves it: the program's home, root's.
    if (chdir(app.path("home").c_str()) != 0) return 1;
    const std::map<std::string, std::string> folders = foldersOfEveryChooser(app);
    const std::map<std::string, std::string> expected = {
        {"save", "/"}, {"print to file", "/"}, {"backup image", "/"}, {"restore image", "/"}};
    for (const auto& chooser : expected) {
      const std::string shown = folders.count(chooser.first) != 0 ? folders.at(chooser.first) : "nothing";
      check(shown == chooser.second, chooser.first + " opened in " + shown);
    }
    return failed;
  });
}

// The toolkit's file chooser holds a view of Other Locations, which a
// raised chooser never shows; as it was made it read the list of servers
// from root's folder of the toolkit's settings and made that folder to
// watch the list, so a raised program's first chooser left a folder in
// root's home. After a raised start that opens every chooser, root's home
// is as it was, entry for entry.
TEST(RaisedChoosers, ARaisedStartThatOpensEveryChooserLeavesRootsHomeAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is raised";
  // Made anew by the copy of the test program, which runs the test again
  // from its start.
  TempFolder folder;
  makeRootsHome(folder.path("root"));
  const GuiTest::RootEnvironment root(folder.path("root"));
  ASSERT_TRUE(root.made());
  const RaisedBy raised;
  IN_CHILD(0, "", {
    // Root's home as the toolkit took it, from the folders given.
    const std::string home = std::filesystem::path(g_get_user_config_dir()).parent_path().string();
    for (const char* folder : {g_get_user_data_dir(), g_get_user_cache_dir()})
      check(std::string(folder).compare(0, home.size() + 1, home + "/") == 0, std::string(folder) + " is elsewhere");
    const std::map<std::string, std::string> before = everythingIn(home);
    {
      AppTest::App app;
      app.start()->updateDevices();
      const std::map<std::string, std::string> folders = foldersOfEveryChooser(app);
      for (const char* chooser : {"save", "print to file", "backup image", "restore image", "debug log"})
        check(folders.count(chooser) != 0 && !folders.at(chooser).empty(), std::string(chooser) + " never showed");
    }
    for (const auto& entry : everythingIn(home)) {
      const auto was = before.find(entry.first);
      check(was != before.end() && was->second == entry.second,
            entry.first + ": " + (was != before.end() ? was->second : "none") + ", now " + entry.second);
    }
    for (const auto& entry : before) check(everythingIn(home).count(entry.first) != 0, entry.first + " is gone");
    return failed;
  });
}

}  // namespace
